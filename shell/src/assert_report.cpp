// The class library's precondition report. It goes through the platform's message-box hook, so
// it never waits for a user: unanswered, the box takes its default button (Ignore) and is
// written to the run's log.
#include "qvshell/assert_report.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "helpers_internal.h"
#include "qvwin/msgbox.h"

namespace {

const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}

}  // namespace

extern "C" int QVUI_AssertFailed(const char* expression, const char* source, int line) {
  std::string text = "Assertion failed!\n\nFile: ";
  text += BaseName(source ? source : "");
  text += "\nLine: " + std::to_string(line);
  text += "\n\nExpression: ";
  text += expression ? expression : "";
  const int answer =
      MessageBoxA(nullptr, text.c_str(), qvui::kLibraryCaption, MB_ABORTRETRYIGNORE | MB_ICONHAND | MB_DEFBUTTON3 | MB_TASKMODAL);
#ifndef NDEBUG
  // Only a checking build stops, and only on an explicit Abort. Retry ("debug") goes on: a
  // debugger catches the report through a breakpoint on this function.
  if (answer == IDABORT) std::abort();
#else
  (void)answer;
#endif
  return 1;
}
