// A command-line report with host-name look-ups on, against a real DNS server (dnsmasq) on
// 127.0.0.1: names the server knows reach the report, addresses it does not know or whose
// server never answers stay addresses, a repeated address is asked once, and the next report
// answers from the cache without asking the server; with more addresses than the cache holds,
// the next report asks only for the ones that did not fit.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.h"
#include "program_test_support.h"
#include "qvwin.h"
#include "test_support.h"

namespace host_names_run_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using progtest::ProgramCopy;
using progtest::ProgramProcess;

// dnsmasq answering PTR questions from a hosts file the test writes; private addresses it
// does not know answer NXDOMAIN, and questions about 1.2.3.x go to a server that never answers.
class DnsServer {
 public:
  DnsServer(const fs::path& dir, const std::map<std::string, std::string>& hosts) : log_(dir / "queries.log") {
    std::ofstream out(dir / "hosts");
    for (const auto& [address, name] : hosts) out << address << ' ' << name << '\n';
    out.close();
    port_ = qvtest::FreePort(SOCK_DGRAM);
    std::vector<std::string> args = {"dnsmasq",
                                     "--no-daemon",
                                     "--conf-file=/dev/null",
                                     "--port=" + std::to_string(port_),
                                     "--listen-address=127.0.0.1",
                                     "--bind-interfaces",
                                     "--no-resolv",
                                     "--no-hosts",
                                     "--bogus-priv",
                                     "--pid-file=",
                                     "--cache-size=0",
                                     "--addn-hosts=" + (dir / "hosts").string(),
                                     "--server=/3.2.1.in-addr.arpa/127.0.0.1#" + std::to_string(silent_.port()),
                                     "--log-queries",
                                     "--log-facility=" + log_.string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir / "dnsmasq.err").c_str(), O_WRONLY | O_CREAT, 0600);
    if (posix_spawnp(&pid_, "dnsmasq", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Up once it has read the hosts file.
    for (int i = 0; i < 200 && pid_ > 0 && Log().find("read " + (dir / "hosts").string()) == std::string::npos; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
      std::this_thread::sleep_for(25ms);
    }
    up_ = pid_ > 0 && Log().find("read ") != std::string::npos;
  }
  ~DnsServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Up() const { return up_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string Log() const { return qvtest::ReadAll(log_); }
  // PTR questions about `address` the server has logged.
  int Asked(const std::string& address) const {
    in_addr a{};
    inet_pton(AF_INET, address.c_str(), &a);
    const auto* b = reinterpret_cast<const unsigned char*>(&a);
    const std::string name = "query[PTR] " + std::to_string(b[3]) + "." + std::to_string(b[2]) + "." +
                             std::to_string(b[1]) + "." + std::to_string(b[0]) + ".in-addr.arpa ";
    const std::string log = Log();
    int n = 0;
    for (size_t at = log.find(name); at != std::string::npos; at = log.find(name, at + 1)) ++n;
    return n;
  }
  int AllQuestions() const {
    const std::string log = Log();
    int n = 0;
    for (size_t at = log.find("query["); at != std::string::npos; at = log.find("query[", at + 1)) ++n;
    return n;
  }

 private:
  fs::path log_;
  qvtest::LoopbackSocket silent_{SOCK_DGRAM};  // a server that never answers
  int port_ = 0;
  pid_t pid_ = -1;
  bool up_ = false;
};

// The memorized report of the profile NAME, written to NAME/report.htm of the program folder;
// its path.
std::string AddReport(const ProgramCopy& copy, const std::string& name, const fs::path& log) {
  const fs::path data = copy.dir() / "qvm_site/datfiles";
  fs::create_directories(data);
  const std::string report = (fs::path(copy.dir() / "Reports") / name / "report.htm").string();
  std::ofstream(data / (name + ".wlp"), std::ios::binary) << "[Profile]\r\nVersion=4\r\nDescription=" << name
                                                           << "\r\nLogFilePath=" << log.string() << "\r\nDNSLookup=1\r\n";
  std::ofstream(data / (name + ".MSS"), std::ios::binary)
      << "[General]\r\nDescription=" << name << " report\r\n\r\n[Range]\r\nOrderBy=0\r\nReportRange=0\r\n\r\n"
      << "[Style]\r\nReportLanguage=English\r\nReportStyle=Standard\r\n\r\n[SaveAs]\r\nSaveReportAs=" << report
      << "\r\n\r\n[Content]\r\n";
  return report;
}

std::string CommonLine(const std::string& client, int minute) {
  char line[200];
  std::snprintf(line, sizeof line, "%s - - [04/Mar/2024:10:%02d:00 +0000] \"GET /p%d.html HTTP/1.0\" 200 %d\r\n",
                client.c_str(), minute, minute % 5, 100 + minute);
  return line;
}

TEST(HostNamesRun, NamesFromTheServerThenFromTheCache) {
  qvtest::TempDir serverDir;
  const std::map<std::string, std::string> known = {{"10.1.0.1", "alpha.dns.test"}, {"10.1.0.2", "beta.dns.test"},
                                                    {"10.1.0.3", "gamma.dns.test"}};
  DnsServer dns(serverDir.path(), known);
  if (!dns.Up()) GTEST_SKIP() << "dnsmasq could not be started on 127.0.0.1: " << qvtest::ReadAll(serverDir / "dnsmasq.err");

  // Known addresses (one of them many times), one the server does not know, one whose
  // server never answers, and a client that is a name already.
  const std::vector<std::string> clients = {"10.1.0.1", "10.1.0.2", "10.1.0.1", "10.1.0.99", "1.2.3.4",
                                            "10.1.0.3", "10.1.0.1", "named.client.test", "10.1.0.2", "10.1.0.1"};
  ProgramCopy copy;
  const fs::path data = copy.dir() / "qvm_site/datfiles";
  fs::create_directories(data);
  fs::create_directories(copy.dir() / "logs");
  std::string log;
  for (size_t i = 0; i < clients.size(); ++i) log += CommonLine(clients[i], static_cast<int>(i));
  std::ofstream(copy.dir() / "logs/access.log", std::ios::binary) << log;
  const std::string report = copy.dir() / "Reports/DNS/report.htm";
  std::ofstream(data / "DNS.wlp", std::ios::binary) << "[Profile]\r\nVersion=4\r\nDescription=DNS\r\nLogFilePath="
                                                    << std::string(copy.dir() / "logs/access.log")
                                                    << "\r\nDNSLookup=1\r\n";
  std::ofstream(data / "DNS.MSS", std::ios::binary)
      << "[General]\r\nDescription=DNS report\r\n\r\n[Range]\r\nOrderBy=0\r\nReportRange=0\r\n\r\n"
         "[Style]\r\nReportLanguage=English\r\nReportStyle=Standard\r\n\r\n[SaveAs]\r\nSaveReportAs="
      << report << "\r\n\r\n[Content]\r\n";

  const std::vector<std::string> env = {"QV_DNS_SERVER=" + dns.Address()};
  {
    ProgramProcess run(copy, {"/rf", "DNS.wlp", "DNS.MSS"}, env);
    ASSERT_EQ(run.Wait(120s), 0) << run.Errors();
  }
  const std::string first = qvtest::ReadAll(report);
  for (const auto& [address, name] : known) {
    EXPECT_NE(first.find(name), std::string::npos) << name;
    EXPECT_EQ(first.find(">" + address + "<"), std::string::npos) << address << " shown as an address";
    EXPECT_EQ(dns.Asked(address), 1) << address;  // asked once, however often it occurs
  }
  for (const char* unresolved : {"10.1.0.99", "1.2.3.4", "named.client.test"})
    EXPECT_NE(first.find(unresolved), std::string::npos) << unresolved;
  EXPECT_GE(dns.Asked("10.1.0.99"), 1);
  EXPECT_GE(dns.Asked("1.2.3.4"), 1);

  // Every answer, the failures too, is in the cache: the second report asks nothing.
  const std::string cached = qvtest::ReadAll(data / "NSLOOKUP.DTX");
  for (const auto& [address, name] : known) EXPECT_NE(cached.find(name + " " + address + " "), std::string::npos);
  EXPECT_NE(cached.find("10.1.0.99 10.1.0.99 "), std::string::npos);
  EXPECT_NE(cached.find("1.2.3.4 1.2.3.4 "), std::string::npos);
  const int questions = dns.AllQuestions();
  fs::remove(report);
  {
    ProgramProcess run(copy, {"/rf", "DNS.wlp", "DNS.MSS"}, env);
    ASSERT_EQ(run.Wait(120s), 0) << run.Errors();
  }
  const std::string second = qvtest::ReadAll(report);
  for (const auto& [address, name] : known) EXPECT_NE(second.find(name), std::string::npos) << name;
  EXPECT_NE(second.find("10.1.0.99"), std::string::npos);
  EXPECT_EQ(dns.AllQuestions(), questions);
}

// 1100 addresses against a cache of 1000 positions: the first report asks for all of them and
// keeps the 1000 used last; each later report asks only for the 100 that did not fit, and the
// cache files stay at 1000 answers.
TEST(HostNamesRun, MoreAddressesThanTheCacheHoldsAreNotAllAskedAgain) {
  constexpr int kAddresses = 1100;
  qvtest::TempDir serverDir;
  std::map<std::string, std::string> known;
  std::string log;
  for (int i = 0; i < kAddresses; ++i) {
    const std::string address = "10.2." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1);
    known[address] = "n" + std::to_string(i) + ".fit.test";
    char line[200];
    std::snprintf(line, sizeof line, "%s - - [04/Mar/2024:%02d:%02d:%02d +0000] \"GET /p.html HTTP/1.0\" 200 10\r\n",
                  address.c_str(), i / 3600, i / 60 % 60, i % 60);
    log += line;
  }
  DnsServer dns(serverDir.path(), known);
  if (!dns.Up()) GTEST_SKIP() << "dnsmasq could not be started on 127.0.0.1: " << qvtest::ReadAll(serverDir / "dnsmasq.err");
  ProgramCopy copy;
  fs::create_directories(copy.dir() / "logs");
  std::ofstream(copy.dir() / "logs/many.log", std::ios::binary) << log;
  const std::string report = AddReport(copy, "MANY", copy.dir() / "logs/many.log");
  const std::string ini = copy.dir() / "qvm_site/qvm_site.ini";
  ASSERT_TRUE(WritePrivateProfileStringA("Defaults", "DNSCacheEntries", "1000", ini.c_str()));
  const fs::path data = copy.dir() / "qvm_site/datfiles";

  const std::vector<std::string> env = {"QV_DNS_SERVER=" + dns.Address()};
  int before = 0;
  for (int run = 0; run < 3; ++run) {
    fs::remove(report);
    ProgramProcess program(copy, {"/rf", "MANY.wlp", "MANY.MSS"}, env);
    ASSERT_EQ(program.Wait(120s), 0) << program.Errors();
    const int asked = dns.AllQuestions() - before;
    before += asked;
    EXPECT_EQ(asked, run == 0 ? kAddresses : 100) << "report " << run;
    const std::string text = qvtest::ReadAll(report);
    EXPECT_NE(text.find("fit.test"), std::string::npos);
    const std::string cached = qvtest::ReadAll(data / "NSLOOKUP.DTX");
    EXPECT_EQ(std::count(cached.begin(), cached.end(), '\n'), 1000) << "report " << run;
    EXPECT_EQ(fs::file_size(data / "NSLOOKUP.DIN"), 8000u);
  }
}

}  // namespace
}  // namespace host_names_run_test
