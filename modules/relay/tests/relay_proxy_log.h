// A generated proxy log with its own count, and a program folder where the proxy engine reports
// on it: the shipped content, the module's pack, the engine registered there and a profile of
// the log. The report tests read the report's figures against the count.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>

#include "qvwin.h"
#include "qvwin/qvpath.h"
#include "relay_engine.h"
#include "relay_module.h"
#include "test_support.h"

namespace relaytest {

constexpr uint32_t kWeekStart = 1772409600;  // 2026-03-02 00:00:00 UTC

// A week of bracketed (common-log form) proxy lines from a fixed seed, and its own count.
struct ProxyLog {
  std::string text;
  int hits = 0;
  std::set<std::string> users, sites;
  std::map<std::string, int> userHits;
};

inline std::string TwoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

inline ProxyLog MakeProxyLog(unsigned seed, int lines) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::mt19937 random(seed);
  ProxyLog log;
  for (int i = 0; i < lines; ++i) {
    // In time order: the reader expects a log as a proxy writes it.
    const time_t t = kWeekStart + static_cast<uint32_t>(i) * (6 * 86400 / lines) + random() % 60;
    std::tm tm{};
    gmtime_r(&t, &tm);
    const std::string client = "10.0.0." + std::to_string(1 + random() % 6);
    const std::string site = "site" + std::to_string(1 + random() % 9) + ".example.com";
    log.text += client + " - - [" + TwoDigits(tm.tm_mday) + "/" + kMonths[tm.tm_mon] + "/" +
                std::to_string(tm.tm_year + 1900) + ":" + TwoDigits(tm.tm_hour) + ":" + TwoDigits(tm.tm_min) + ":" +
                TwoDigits(tm.tm_sec) + " +0000] \"GET http://" + site + "/p" + std::to_string(i % 5) +
                ".htm HTTP/1.0\" 200 " + std::to_string(100 + random() % 4000) + "\r\n";
    ++log.hits;
    log.users.insert(client);
    ++log.userHits[client];
    log.sites.insert(site);
  }
  return log;
}

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A program folder with the shipped content and the module's pack, the proxy engine registered
// there, and a profile of a generated week of proxy log.
class ProxyReportFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    setenv("TZ", "UTC", 1);
    tzset();
    for (const char* item : {"res/qvm_relay", "qvm_relay", "Style.ini", "Base"})
      if (fs::exists(std::string(QV_TEST_PROGRAM_DIR) + "/" + item)) {
        fs::create_directories(fs::path(dir_ / item).parent_path());
        fs::copy(std::string(QV_TEST_PROGRAM_DIR) + "/" + item, dir_ / item,
                 fs::copy_options::recursive | fs::copy_options::skip_existing);
      }
    fs::remove_all(dir_ / "qvm_relay/datfiles");
    fs::create_directories(dir_ / "qvm_relay/datfiles");
    qvp::SetProgramDir(dir_.path());
    saved_ = proxy::Module();
    pack_ = LoadLibraryExA("qvm_relay.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    proxy::Module().instance = pack_;
    proxy::Module().language = pack_;
    proxy::Module().moduleFolder = dir_.path() + "/qvm_relay/";
    proxy::Module().dataFolder = dir_.path() + "/qvm_relay/datfiles/";
    ASSERT_TRUE(qvmod::ThisModule().registerEngine(proxy::Module()));

    log_ = MakeProxyLog(7, 300);
    dir_.Write("logs/access.log", log_.text);
    profile_ = static_cast<relay::ProxyProfile*>(std::calloc(1, sizeof(relay::ProxyProfile)));
    std::strcpy(profile_->Description, "Proxy");
    std::snprintf(profile_->LogFilePath, sizeof profile_->LogFilePath, "%s", (dir_ / "logs/access.log").c_str());
    ASSERT_EQ(CreateProxyProfile(profile_), 0);
    ProxyFastRefresh(profile_, 0, 0, nullptr);
  }
  void TearDown() override {
    qvmod::ThisModule().deregisterEngine(proxy::Module());
    proxy::FreeProfileRecord(profile_);
    proxy::Module() = saved_;
    if (pack_) FreeLibrary(pack_);
    qvp::SetProgramDir(QV_TEST_PROGRAM_DIR);
  }

  qvtest::TempDir dir_;
  proxy::ModuleState saved_;
  HINSTANCE pack_ = nullptr;
  ProxyLog log_;
  relay::ProxyProfile* profile_ = nullptr;
};

}  // namespace relaytest
