// The detail report (log view) of a report session: its groups, one per distinct value of the
// sort key, each written to a group file that begins with the report header, and the
// accessors through which a viewer picks a group and reads its file.
#pragma once

#include "qvwin/types.h"

// Display attributes inside detail text: the byte 0x01 followed by one of these.
enum : char {
  kDetailNormal = 0x01,
  kDetailLabel = 0x02,
  kDetailFailure = 0x06,
  kDetailTitle = 0x0A,
  kDetailValue = 0x0E,
};

// Group files a session keeps open at once before it closes the least recently used.
inline constexpr int kDetailOpenFiles = 5;

extern "C" {
// Number of groups.
QV_EXPORT LONG ADT_ViewReportCount(HGLOBAL session);
// The group selected for viewing.
QV_EXPORT LONG ADT_GetViewReportBufferNum(HGLOBAL session);
// The key of group `index` (valid until the session is closed); "" for an unknown index.
QV_EXPORT LPCSTR ADT_GetViewReportDescPtr(HGLOBAL session, LONG index);
// Selects group `index` for viewing and reopens its file; its attached value.
QV_EXPORT LONG ADT_SetViewReportBuffer(HGLOBAL session, LONG index);
// The previous / next group (circular), reopened; its attached value.
QV_EXPORT LONG ADT_PreviousViewReportBuffer(HGLOBAL session);
QV_EXPORT LONG ADT_NextViewReportBuffer(HGLOBAL session);
// The viewed group's file, open for reading and writing and positioned at its end;
// INVALID_HANDLE_VALUE when it cannot be opened.
QV_EXPORT HANDLE ADT_GetReportASCII_fh(HGLOBAL session);
// The viewed group's file name, into a buffer of `size` bytes.
QV_EXPORT void ADT_GetReportASCII_Filename(HGLOBAL session, LPSTR name, int size);
// Stores `value` as the viewed group's attached value.
QV_EXPORT void ADT_AttachLongToReport(HGLOBAL session, LONG value);
}

struct DetailReportHooks;
// The detail report and its group files (the web-log engine description's seam).
extern const DetailReportHooks kDetailReportHooks;
// Puts the detail report back in place of a stand-in.
void InstallDetailReport();
