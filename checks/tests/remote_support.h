// The remote web interface of a running service, for the end-to-end tests: a copy of the
// program folder with the sample profile, two accounts (admin, the administrator, and bob),
// the server on a free loopback port, and a raw HTTP client.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "loopback_server.h"
#include "program_test_support.h"

namespace remotetest {

constexpr const char* kAdminPassword = "admin-secret-1";
constexpr const char* kUserPassword = "bob-secret-2";
// Seconds a request may take to arrive in these runs (the server's deadline, made short).
constexpr int kReadTimeout = 2;

class RemoteService {
 public:
  // `prepare` (may be empty) adds to the copy before the service starts.
  explicit RemoteService(const std::function<void(const progtest::ProgramCopy&)>& prepare = {});
  ~RemoteService();
  int port() const { return port_; }
  const progtest::ProgramCopy& copy() const { return copy_; }
  progtest::ProgramProcess& process() { return *process_; }
  std::string Errors() const { return process_->Errors(); }

 private:
  progtest::ProgramCopy copy_;
  int port_ = 0;
  std::unique_ptr<progtest::ProgramProcess> process_;
};

using qvtest::Exchange;
// A GET of `target` with a Host header.
std::string Get(int port, const std::string& target);
// A form POST of `body` to `target`.
std::string Post(int port, const std::string& target, const std::string& body);
// The session id a log-on gives (0 when it was refused).
uint32_t LogOn(int port, const std::string& user, const std::string& password);
// The status code of an answer (0 when there is none).
int StatusOf(const std::string& answer);
// The value of `key` in the text of a settings or profile file (section aside; nullopt when no
// line sets it).
std::optional<std::string> KeyValue(const std::string& text, const std::string& key);

}  // namespace remotetest

namespace remotetest {

// A test suite whose tests share one running service; they are skipped where the platform
// cannot run it.
class ServiceSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (progtest::PanelControlsExist()) service_ = new RemoteService();
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  void SetUp() override {
    if (!service_) GTEST_SKIP() << "the platform has no list view or tab control yet";
  }
  int port() const { return service_->port(); }
  static inline RemoteService* service_ = nullptr;
};

}  // namespace remotetest
