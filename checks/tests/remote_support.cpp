// The running service of the remote end-to-end tests.
#include "remote_support.h"

#include "remote_accounts.h"

namespace remotetest {

using namespace std::chrono_literals;

// The order matters: the port goes into the settings file, and the profile and both accounts must
// be in the copy before the process starts. The constructor returns once the server has answered a
// request or the start has been recorded as a failure.
RemoteService::RemoteService(const std::function<void(const progtest::ProgramCopy&)>& prepare)
    : port_(qvtest::FreePort()) {
  progtest::ScheduledSample sample(copy_);
  if (prepare) prepare(copy_);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the service can read it.
  std::ofstream(copy_.dir() / "quorvane.ini", std::ios::binary)
      << "[Defaults]\r\nWebEnable=TRUE\r\nWebAddress=127.0.0.1:" << port_
      << "\r\nWebAdmin=uadmin\r\nWebAllowReport=1\r\nWebLogging=1\r\nWebReadTimeout=" << kReadTimeout << "\r\n";
  std::string folder = copy_.dir().path() + "/", error;
  EXPECT_TRUE(host::StoreRemoteAccount(folder, "admin", kAdminPassword, "", &error)) << error;
  EXPECT_TRUE(host::StoreRemoteAccount(folder, "bob", kUserPassword, "staff", &error)) << error;
  process_ = std::make_unique<progtest::ProgramProcess>(copy_, std::vector<std::string>{"/service"});
  auto until = std::chrono::steady_clock::now() + 60s;
  // An empty answer means the server is not up yet. ADD_FAILURE records the failure without
  // throwing, so after an early exit or 60 seconds the object is still complete and its destructor
  // runs.
  while (Exchange(port_, "GET / HTTP/1.0\r\nHost: x\r\n\r\n", 2000).empty()) {
    if (!process_->Running() || std::chrono::steady_clock::now() > until) {
      ADD_FAILURE() << "the remote server did not start:\n" << process_->Errors();
      break;
    }
    std::this_thread::sleep_for(50ms);
  }
}

RemoteService::~RemoteService() {
  // The process is given up to 30 seconds to end before the members go: process_ is destroyed
  // first, then the folder copy it runs in.
  process_->Signal(SIGTERM);
  process_->Wait(30s);
}

std::string Get(int port, const std::string& target) {
  return Exchange(port, "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
}

std::string Post(int port, const std::string& target, const std::string& body) {
  return Exchange(port, "POST " + target + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
                            "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body);
}

uint32_t LogOn(int port, const std::string& user, const std::string& password) {
  // Both values go into the form body as they are, so they must not need form encoding.
  std::string answer = Post(port, "/logon.htm", "Username=" + user + "&Password=" + password);
  size_t at = answer.find("reports.htm?User=");
  if (StatusOf(answer) != 301 || at == std::string::npos) return 0;
  // 17 is the length of "reports.htm?User=", so parsing starts at the id and stops at the first
  // character that is no digit.
  return static_cast<uint32_t>(std::strtoul(answer.c_str() + at + 17, nullptr, 10));
}

int StatusOf(const std::string& answer) {
  if (answer.rfind("HTTP/1.0 ", 0) != 0) return 0;
  return std::atoi(answer.c_str() + 9);
}

std::optional<std::string> KeyValue(const std::string& text, const std::string& key) {
  // The newline in front makes the whole key match: "Address" does not find the line
  // "WebAddress=...".
  size_t at = text.find("\n" + key + "=");
  if (at == std::string::npos) return std::nullopt;
  at += key.size() + 2;
  // On a last line without a line end the search gives npos, and substr then takes the rest of the
  // text.
  return text.substr(at, text.find_first_of("\r\n", at) - at);
}

}  // namespace remotetest
