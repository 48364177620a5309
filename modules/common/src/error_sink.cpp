/*
 * Sends one error text to the place where the current run can show it, then keeps it for later
 * questions. DisplayReportError settles caption and message, takes the route from the module's
 * current run and stores the text in g_lastError. While g_loading is set it returns before either
 * step, so the previous text stays.
 */
#include "error_sink.h"

#include "qvshell/schedlog.h"
#include "qvwin.h"
#include "qvwin/system.h"
#include "module_state.h"

namespace qvmod {

namespace {

bool g_loading = false;
std::string g_lastError;

// The text, else the string of `id`, else the fallback, cut to `limit` characters.
std::string TextOrId(LPCSTR text, UINT id, const char* fallback, size_t limit) {
  // An empty text goes straight to the fallback: the string of id is looked up just for a null
  // text.
  std::string s = text ? text : (id ? LangText(id) : "");
  if (s.empty()) s = fallback;
  if (s.size() > limit) s.resize(limit);
  return s;
}

// The message, CR LF and a zero byte become the whole report file, so the reader finds it.
void ReplaceOutputWithMessage(const char* path, const std::string& message) {
  std::string content = message + "\r\n";
  // The zero counts in content.size(), so it reaches the file: "Failed" gives 6 + 2 + 1 = 9 bytes.
  content.push_back('\0');
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  const bool ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(file);
  // The requester then finds no message in the report: the failure still goes on record.
  if (!ok) LogSchedulerEntry(nullptr, message.c_str());
}

}  // namespace

bool Loading() { return g_loading; }
void SetLoading(bool loading) { g_loading = loading; }
const std::string& LastErrorText() { return g_lastError; }
void ClearLastErrorText() { g_lastError.clear(); }

void LogSchedulerEntry(const char* line, const char* detail) {
  std::vector<qvui::SchedulerLogLine> lines;
  if (line) lines.push_back({line});
  LogSchedulerEntry(lines, detail);
}

void LogSchedulerEntry(const std::vector<qvui::SchedulerLogLine>& lines, const char* detail) {
  if (qvui::WriteSchedulerLogEntry(lines, detail)) return;
  std::string text;
  for (const qvui::SchedulerLogLine& fields : lines) {
    for (std::string_view field : fields) {
      if (field.empty()) continue;
      // Fields "a", "" and "b" with detail "c" come out as "a b c".
      text.append(text.empty() ? "" : " ").append(field);
    }
  }
  if (detail) text.append(text.empty() ? "" : " ").append(detail);
  qvp::SayOnStderr("quorvane: the scheduler log cannot be written: %s", text.c_str());
}

}  // namespace qvmod

PSL_MODULE_API void DisplayReportError(HWND window, LPCSTR caption, LPCSTR message, UINT captionId, UINT messageId,
                                       int keepOutput) {
  using namespace qvmod;
  if (Loading()) return;
  std::string cap = TextOrId(caption, captionId, "Zovevevuv", 95);
  std::string msg = TextOrId(message, messageId, "Report failed", 495);
  const RunRouting run = ThisModule().currentRun();
  // An event decides before the realtime flag. In a remote run with keepOutput set no branch shows
  // the text, and g_lastError below is its one trace.
  if (run.hasEvent) {
    if (run.remote == 0) {
      LogSchedulerEntry(nullptr, msg.c_str());
    } else if (!keepOutput) {
      ReplaceOutputWithMessage(run.target, msg);
    }
  } else if (run.realtime) {
    LogSchedulerEntry(nullptr, msg.c_str());
  } else {
    MessageBoxA(window, msg.c_str(), cap.c_str(), MB_OK);
  }
  g_lastError = msg.substr(0, 499);
}
