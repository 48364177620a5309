// Saving the viewer's text: as ASCII (codes removed, tabs expanded to the tab columns) or
// colour coded (the lines as stored). Lines are read one by one from the control, so a view
// of any size saves without being held in memory.
#include <cstdio>
#include <cstring>
#include <string>

#include "qvshell/helpers.h"
#include "qvshell/winhelpers.h"
#include "viewer_internal.h"

namespace {

// Bytes collected before a write, so that short lines do not each cost a call to the system.
constexpr size_t kFlushAt = 64 * 1024;

// Collects text and writes it in blocks, remembering any failure. The destructor closes the file
// without writing what is pending, so finish() must be called, and its result is the only report
// of a failed write.
class Output {
 public:
  Output(const std::string& path, bool append) {
    file_ = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, append ? OPEN_ALWAYS : CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    // OPEN_ALWAYS keeps the old content but starts at its beginning, so appending has to move to
    // the end first.
    if (file_ != INVALID_HANDLE_VALUE && append) {
      LARGE_INTEGER zero{};
      if (!SetFilePointerEx(file_, zero, nullptr, FILE_END)) ok_ = false;
    }
  }
  ~Output() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  bool open() const { return file_ != INVALID_HANDLE_VALUE; }
  void add(std::string_view bytes) {
    pending_.append(bytes);
    if (pending_.size() >= kFlushAt) flush();
  }
  [[nodiscard]] bool finish() {
    flush();
    return ok_;
  }

 private:
  void flush() {
    if (pending_.empty() || !ok_) return;
    DWORD written = 0;
    // A write that takes fewer bytes than asked, as on a full disk, counts as a failure too.
    if (!WriteFile(file_, pending_.data(), static_cast<DWORD>(pending_.size()), &written, nullptr) ||
        written != pending_.size())
      ok_ = false;
    pending_.clear();
  }
  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::string pending_;
  bool ok_ = true;
};

// The results of creating the folders are ignored, since they usually exist already.
std::string StartFolder(const ViewerRecord* r) {
  char base[MAX_PATH] = "";
  QVUI_GetLocalDirectory(nullptr, base);
  std::string folder = std::string(base) + "Reports";
  CreateDirectoryA(folder.c_str(), nullptr);
  if (r->Kind == 0) {
    folder += "/Web Analysis";
    CreateDirectoryA(folder.c_str(), nullptr);
  }
  return folder;
}

// The file and type the user chooses; false when the dialog was cancelled.
bool AskFile(HWND dialog, const ViewerRecord* r, std::string* name, int* type) {
  std::string folder = StartFolder(r);
  char file[MAX_PATH] = "";
  // Pairs of title and pattern, ended by an empty title.
  std::string filters = ViewerText(dialog, r->Kind == 0 ? 9192 : 9193, "ASCII Report");
  // The NULs are appended one by one because a literal passed as a C string would end at the first
  // of them.
  filters.append(1, '\0').append("*.RPT").append(1, '\0');
  if (r->Kind == 0) filters.append("Color Coded Report").append(1, '\0').append("*.CCR").append(1, '\0');
  filters.push_back('\0');
  std::string title = ViewerText(dialog, 9194, "Save Report As...");
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = dialog;
  ofn.lpstrFilter = filters.c_str();
  // Filter indexes count from 1, so 2 preselects the colour coded type, which is offered only for
  // kind 0.
  ofn.nFilterIndex = r->Kind == 0 ? 2 : 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrInitialDir = folder.c_str();
  ofn.lpstrTitle = title.c_str();
  ofn.Flags = OFN_HIDEREADONLY | (r->Kind == 0 ? OFN_OVERWRITEPROMPT : 0);
  ofn.lpstrDefExt = r->Kind == 0 ? "ccr" : nullptr;
  if (!GetSaveFileNameA(&ofn)) return false;
  *name = file;
  *type = r->Kind == 0 && ofn.nFilterIndex == 2 ? 2 : 1;
  return true;
}

}  // namespace

// The engine gets the message first, and a nonzero answer from its routeError means no box is
// shown.
void ReportSaveFailure(HWND dialog, ViewerRecord* r) {
  std::string text = ViewerText(dialog, 9206, "Could NOT save the report.");
  if (r->Engine && r->Engine->routeError && r->Engine->routeError(r->Job, text.c_str())) return;
  MessageBoxA(dialog, text.c_str(), ViewerText(dialog, 9205, "Error").c_str(), MB_OK | MB_ICONEXCLAMATION);
}

// Returns 1 when saved or when the user cancelled, and 0 on failure. A cancel is told apart by the
// emptied name.
int QVUI_SaveViewerText(HWND dialog, ViewerRecord* r, bool several, bool first, std::string* name, int* type) {
  const ViewerEngineOps* ops = r->Kind == 0 ? r->Engine : nullptr;
  std::string chosen;
  int chosenType = 1;
  // A target supplied by the engine replaces the file dialog altogether.
  bool unattended = ops && ops->eventSaveTarget && ops->eventSaveTarget(r->Job, &chosen, &chosenType);
  if (!unattended) {
    if (several && !first) {
      // Later buffers reuse the name and type stored by the first one and are appended to the same
      // file.
      chosen = *name;
      chosenType = *type;
    } else if (!AskFile(dialog, r, &chosen, &chosenType)) {
      name->clear();
      return 1;  // nothing saved: the user changed their mind
    }
  }
  if (first) {
    *name = chosen;
    *type = chosenType;
  }
  if (ops && ops->saveProgress) ops->saveProgress(r->Job, -1);
  // Each exit from here on goes through this, so the engine gets its closing progress calls even
  // when the file could not be opened.
  auto close = [&](int result) {
    if (ops && ops->saveProgress) {
      ops->saveProgress(r->Job, 100);
      ops->saveProgress(r->Job, 101);
    }
    return result;
  };
  Output out(chosen, several && !first);
  if (!out.open()) return close(0);
  HWND control = GetDlgItem(dialog, kViewText);
  const long count = static_cast<long>(SendMessageA(control, FVM_GETLINECOUNT, 0, 0));
  // Progress is reported about a hundred times: every 2 lines for 250. Short texts use 1, which
  // also avoids a remainder by zero.
  const long every = count / 100 > 0 ? count / 100 : 1;
  const std::vector<int> columns = ViewerTabColumns(r);
  int* stop = ops && ops->skipSaveWord ? ops->skipSaveWord(r->Job) : nullptr;
  char line[kViewerLineBuffer];
  for (long i = 0; i < count; ++i) {
    // A stop ends the loop early, but the lines gathered so far are still written and the result
    // can be 1.
    if (stop && *stop) break;
    if (chosenType == 2) {
      SendMessageA(control, FVM_READCODEDLINE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line));
      // Empty lines are left out of the file, in both formats.
      if (line[0]) {
        out.add(line);
        out.add("\r\n");
      }
    } else {
      SendMessageA(control, FVM_READLINE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line));
      std::string text = ExpandTabs(line, columns);
      if (!text.empty()) {
        out.add(text);
        out.add("\r\n");
      }
    }
    if (i % every == 0) {
      if (ops && ops->saveProgress) ops->saveProgress(r->Job, static_cast<int>(i * 100 / count));
      QVUI_MyPeekMessage();
    }
  }
  // Blank lines set this buffer apart from the next one in the shared file.
  if (several) out.add("\r\n\r\n\r\n\r\n");
  return close(out.finish() ? 1 : 0);
}
