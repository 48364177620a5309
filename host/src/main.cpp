// quorvane: the main program.
#include <sys/resource.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "program.h"
#include "qvwin/gdi.h"
#include "qvwin/module.h"
#include "qvwin/window.h"

namespace {

std::terminate_handler g_defaultTerminate = nullptr;

// Memory that ran out where no caller took the failure (on any thread) ends the program with
// a reason and a failed status, never with an abort and its core dump. Other escapes keep the
// default end.
[[noreturn]] void EndOnUncaughtFailure() {
  if (std::exception_ptr failure = std::current_exception()) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
      // No allocation here: there may be none to be had.
      static const char kText[] = "quorvane: there was not enough memory, so the program ended\n";
      ssize_t written = ::write(STDERR_FILENO, kText, sizeof kText - 1);
      (void)written;
      _exit(1);
    } catch (...) {
    }
  }
  g_defaultTerminate();
  std::abort();
}

// Under a limit on the address space (ulimit -v) the threads share the allocator's arenas: each
// thread's own arena reserves 64 MB of address space that it hardly uses, and a report's threads
// would take most of the limit that way, leaving too little for the report itself or for the
// one-worker analysis that follows a shortage.
void ShareArenasUnderAddressLimit() {
#ifdef __GLIBC__
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) mallopt(M_ARENA_MAX, 2);
#endif
}

constexpr const char kUsage[] =
    "Usage:\n"
    "  quorvane\n"
    "      Starts the program: its windows on a desktop (DISPLAY set), headless otherwise.\n"
    "      A later start brings the running copy to the front.\n"
    "  quorvane /r \"<profile description>\" \"<memorized report>\" [\"<output path>\"]\n"
    "      Runs the memorized report of the profile with that description, with no display,\n"
    "      and exits 0 on success, non-zero with the reason on stderr and in SCHEDLOG.TXT.\n"
    "  quorvane /rf \"<profile file>\" \"<memorized report file or name>\" [\"<output path>\"]\n"
    "      The same, naming the profile by its file.\n"
    "  quorvane /service [<start-hidden flag>]\n"
    "      Runs as the service: scheduled and real-time reports and the remote web interface,\n"
    "      until SIGTERM.\n"
    "  quorvane --help\n"
    "      Shows this text.\n"
    "  quorvane --version\n"
    "      Shows the version.\n";

// --help and --version answer before anything starts: no folder is taken, no running copy is
// looked for and nothing is loaded. -1 when the command line asks for neither.
int AnswerEarlyOption(int argc, char** argv) {
  if (argc < 2) return -1;
  const char* text = nullptr;
  if (std::strcmp(argv[1], "--help") == 0) text = kUsage;
  else if (std::strcmp(argv[1], "--version") == 0) text = "Zovevevuv " QV_VERSION "\n";
  else return -1;
  return std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (int answered = AnswerEarlyOption(argc, argv); answered >= 0) return answered;
  g_defaultTerminate = std::set_terminate(EndOnUncaughtFailure);
  if (!g_defaultTerminate) g_defaultTerminate = std::abort;
  ShareArenasUnderAddressLimit();
  // Fonts are first measured well into start-up; their set-up runs meanwhile.
  qvp::StartFontSetup();
  std::string line = host::JoinCommandLine(argc - 1, argv + 1);
  return host::WinMain(GetModuleHandleA(nullptr), nullptr, line.c_str(), SW_SHOWNORMAL);
}
