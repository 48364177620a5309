// The main of every test program: a fixed zone and locale and the build's program folder, so
// no test depends on the machine it runs on, whether started by CTest or by hand.
//
// CTest runs a whole program (or one shard of it) as one process, so a hung test would hold up
// every test after it: each test gets QV_TEST_TIMEOUT seconds (none when unset or 0), after
// which the process aborts with the test's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

unsigned g_seconds = 0;
char g_timeout_text[640];  // written before the test starts: the handler only writes it out
size_t g_timeout_length = 0;

extern "C" void OnTestTimeout(int) {
  (void)!write(STDERR_FILENO, g_timeout_text, g_timeout_length);
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

// alarm() rather than a watching thread: several tests count the process's threads.
class TestTimeout : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& test) override {
    const int n = std::snprintf(g_timeout_text, sizeof g_timeout_text, "\n%s.%s took longer than %u s: stopping\n",
                                test.test_suite_name(), test.name(), g_seconds);
    g_timeout_length = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof g_timeout_text - 1);
    alarm(g_seconds);
  }
  void OnTestEnd(const ::testing::TestInfo&) override { alarm(0); }
};

}  // namespace

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// The drawing library is not built with the sanitizer, so the atomics with which it hands its
// pooled objects between drawing threads are unseen, and the copies it makes into a block another
// thread used before would be reported: races with the library's code on the stack are left
// unreported. (Ignoring its calls into the sanitizer altogether would hide its mutex locks but not
// every unlock, which is then reported as an unlock of an unlocked mutex.)
extern "C" const char* __tsan_default_suppressions() { return "race:libcairo.so.2\n"; }
#endif
#endif

int main(int argc, char** argv) {
  setenv("TZ", "UTC", 1);
  tzset();
  setenv("LC_ALL", "C", 1);
  setenv("QV_PROGRAM_DIR", QV_TEST_PROGRAM_DIR, 0);
  ::testing::InitGoogleTest(&argc, argv);
  if (const char* limit = std::getenv("QV_TEST_TIMEOUT")) g_seconds = static_cast<unsigned>(std::strtoul(limit, nullptr, 10));
  if (g_seconds > 0) {
    std::signal(SIGALRM, OnTestTimeout);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TestTimeout);
  }
  return RUN_ALL_TESTS();
}
