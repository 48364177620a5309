/*
 * Brings a profile's log within reach of a report and fills in the times its range needs. A remote
 * log is polled to completion through the engine's URL transfer, which also updates the profile
 * when it is closed; a local path is split into entries or normalised, and compressed logs have
 * their times read on request. The caller's cancel word links the progress window to the polling
 * loop, so the loop must keep pumping messages for a click to reach it.
 */
#include "log_retrieval.h"

// Before the engine headers: their progress-message macros share names with its constants.
#include "progress_window.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "hitcore/log_source.h"
#include "hitcore/settings.h"
#include "hitcore/transfer.h"
#include "qvwin.h"
#include "qvwin/qvpath.h"
#include "report_error.h"
#include "report_ranges.h"
#include "site_module.h"
#include "module_texts.h"

namespace site {

namespace {

constexpr UINT kTextCouldNotOpen = 8016, kTextCouldNotOpenCaption = 8017;
constexpr UINT kTextInvalidLog = 8021, kTextInvalidLogCaption = 8022;


// Replaces only the first %s by plain text substitution, so percent signs inside the value are
// harmless; a null value becomes empty text.
std::string Format(UINT id, const char* value) {
  std::string format = LangText(id);
  size_t at = format.find("%s");
  if (at != std::string::npos) format.replace(at, 2, value ? value : "");
  return format;
}

}  // namespace

// A null path counts as local. The comparison ignores case and covers just these two schemes.
bool IsRemoteLogPath(const char* path) {
  return path && (strncasecmp(path, "ftp://", 6) == 0 || strncasecmp(path, "http://", 7) == 0);
}

std::vector<std::string> LogPathEntries(std::string_view text) {
  std::vector<std::string> entries;
  std::string folder;
  // The last entry has no bar after it: bar becomes text.size() and start one more, which ends the
  // loop.
  for (size_t start = 0; start <= text.size();) {
    size_t bar = std::min(text.find('|', start), text.size());
    std::string entry = qvp::NativePath(text.substr(start, bar - start));
    start = bar + 1;
    if (entry.empty()) continue;
    // The first non-empty entry sets the folder for the later relative ones:
    // "/srv/a.log|b.log||/x/c.log" gives /srv/a.log, /srv/b.log and /x/c.log.
    if (entries.empty()) {
      size_t cut = entry.find_last_of('/');
      folder = cut == std::string::npos ? std::string() : entry.substr(0, cut + 1);
    } else if (entry[0] != '/') {
      entry = folder + entry;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

RemoteRetrieval RetrieveRemoteLog(HWND dialog, HWND rangePage, int rangeIndex, CorvexEntry* p, int* cancel) {
  char file[80];
  std::snprintf(file, sizeof file, "%s.%s", p->Name, p->Extension);
  HGLOBAL transfer = nullptr;
  SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  WORD opened = CVX_OpenURL(ProgressWindow(), file, &transfer);
  SetCursor(LoadCursorA(nullptr, IDC_ARROW));
  if (opened == 0) {
    int sent = -1;
    // Either value of the cancel word ends the polling. The window is updated only when the
    // percentage changes, and the 100 ms sleep keeps the wait from using a whole processor.
    while (*cancel == 0 && CVX_PeekURL() == 0) {
      int percent = CVX_GetURLDonePercent(transfer);
      if (percent != sent) {
        SetProgressPercent(percent);
        sent = percent;
      }
      PumpMessages();
      Sleep(100);
    }
    SetProgressPercent(CVX_GetURLDonePercent(transfer));
  }
  // A full cancel still closes the transfer, but its result no longer matters and nothing is
  // reported.
  if (*cancel == kCancelCancel) {
    (void)CVX_CloseURL(ProgressWindow(), transfer, p);
    // The next run fetches everything again.
    DeleteFileA((DataFolder() + p->Name + ".dir").c_str());
    return RemoteRetrieval::kEnd;
  }
  WORD closed = CVX_CloseURL(ProgressWindow(), transfer, p);
  RemoteRetrieval result = RemoteRetrieval::kOk;
  if (opened != 0 || closed != 0) {
    // The word is read again because a cancel can arrive while the transfer is being closed; a
    // cancelled run shows no error.
    if (*cancel == kCancelCancel) return RemoteRetrieval::kEnd;
    DisplayReportError(dialog, nullptr, Format(kTextCouldNotOpen, p->LogFilePath).c_str(), kTextCouldNotOpenCaption, 0,
                       1);
    result = RemoteRetrieval::kFailed;
  } else if (*cancel == kCancelCancel) {
    result = RemoteRetrieval::kEnd;
  } else if (p->LogSizeKB || p->FirstRecordTime || p->LastRecordTime || p->SpindrelFirstDate || p->SpindrelLastDate) {
    // A size or any one of the times is enough to accept the log. With none of them it is reported
    // as invalid and the run ends.
    if (rangePage) UpdateReportRangeFields(rangePage, rangeIndex, p);
  } else {
    DisplayReportError(dialog, nullptr, nullptr, kTextInvalidLogCaption, kTextInvalidLog, 0);
    result = RemoteRetrieval::kEnd;
  }
  // A "Stop Here" during the download ends the download; the run goes on with what is whole.
  *cancel = 0;
  return result;
}

std::string LocalLogPath(const CorvexEntry& profile) {
  char path[MAX_PATH + 100];
  // A file address ("file:///srv/access.log", as the profile sheet writes it) names its path.
  const bool address = strncasecmp(profile.LogFilePath, "file://", 7) == 0;
  std::snprintf(path, sizeof path, "%s", profile.LogFilePath + (address ? 7 : 0));
  // A path too long to normalise stays as it was given, and is then found or reported missing.
  (void)NormalizeLogPath(path, DataFolder().c_str(), sizeof path);
  return path;
}

bool ReadCompressedLogTimes(CorvexEntry* p) {
  // Logs whose times are known already, and logs that are not compressed, need no reading and
  // count as success.
  if (p->LogAvailable || !(p->LogSourceKind & (LOGSOURCE_ZIP | LOGSOURCE_GZIP))) return true;
  if (strncasecmp(p->LogFilePath, "odbc:", 5) == 0) return true;
  DWORD first = 0, last = 0;
  // A last time before the first is treated as a failed reading, and the profile is left
  // unchanged.
  if (!GetLogFileStartAndEndTimes(p, LocalLogPath(*p).c_str(), &first, &last) || last < first) return false;
  p->FirstRecordTime = first;
  p->LastRecordTime = last;
  p->LogAvailable = 1;
  return true;
}

}  // namespace site
