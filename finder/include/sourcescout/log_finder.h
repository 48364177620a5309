// The log finder's hand-over record: the caller (the web-log module) fills the provider code,
// its work folder and three of its routines; the finder writes the result and up to ten found
// log sources. Only these two programs exchange it, in one process, so it holds named fields
// rather than a fixed byte layout.
#pragma once

#include <cstdint>

#include "qvwin/gdi_types.h"
#include "qvwin/types.h"

enum LogFinderResult : int16_t {
  kFinderFound = 1,
  kFinderCancelled = 2,
  kFinderUnknownProvider = 3,
  kFinderLoginStopped = 4,  // network libraries missing, or a stop asked for before the login
  kFinderManual = 5,        // manual mode chosen, or a stop asked for before the search
};
enum FoundLogKind : int16_t { kFoundAccessLog = 0, kFoundReferrerLog = 7, kFoundAgentLog = 8 };
constexpr int kMaxFoundLogs = 10;
constexpr int kFinderText = 260;

struct FoundLogSource {
  int16_t kind;                // FoundLogKind
  char host[kFinderText];      // server or domain (group 0 is also the dialog's first field)
  char user[kFinderText];
  char password[kFinderText];  // in the clear: never stored or logged by the finder
  char location[kFinderText];  // "ftp://" URL with wildcards, patterns separated by "|"
  char homePage[kFinderText];  // put behind "http://<host>/" by the caller, or a full URL
  int32_t dnsLookup;
  int32_t spindrelFlag;
};

struct LogFinderRequest {
  int16_t result;            // LogFinderResult
  char provider[20];         // "404", "444", "456", "620" or "626"
  char workFolder[268];      // ends with "/"; the finder keeps its listings in a folder of its own
  HFONT (*prepWindowFonts)(HWND dialog);
  int (*switchFontToBold)(HWND dialog, int controlId, HFONT font);
  void (*closeStatus)(void);  // takes the caller's status window away before an error box
  int16_t count;
  FoundLogSource found[kMaxFoundLogs];
};

// The status callback: nonzero asks the finder to stop.
typedef int (*LogFinderCallback)(HWND parent, const char* text);
// The library's one entry point; the outcome is in the request only.
typedef void (*LogFinderProc)(HWND parent, LogFinderRequest* request, LogFinderCallback callback, LPARAM unused);

// Dialogs and controls of the finder's own resource pack (res/sourcescout/).
constexpr int kFinderDialog = 101, kFinderShellDialog = 102;
namespace FinderId {
constexpr int kHost = 1000, kUser = 1001, kPassword = 1002, kAutomatic = 1003, kManual = 1004;
constexpr int kHostLabel = 1006, kUserLabel = 1007, kPasswordLabel = 1008, kExample = 1009, kBanner = 31111;
}  // namespace FinderId
