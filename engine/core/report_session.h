// The report session inside the engine: the hooks through which it drives the analysis
// (type 6) and the detail report (types 1-4), the record hand-over behind the host-name ring,
// and the small pure rules of the step.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "hitcore/session.h"

class ChunkHelp;

// What the session needs of the summary analysis (the engine's description names it); without it
// a type-6 session has no context, so its first record that passes the filters fails the
// session (0x8009).
struct ReportAnalysisHooks {
  // Creates the session's analysis context (SetupAnalysis with its tables): stores
  // AnalysisHandle and the locked Analysis in the session. 1, or 0 with nothing left behind.
  int (*setup)(WORD clientSlot, ReportSession* session, int withTables);
  // Copies the report title into the context's title field.
  void (*setTitle)(ReportSession* session, const char* title);
  // Counts one record that passed the filters (AnalyzeReportRecord): 1 handled, 0 failed
  // (a cancel answered by DispatchIdleCallback, or a table operation that failed).
  int (*analyzeRecord)(ReportSession* session, HitRecord* record);
  // Frees the context (FreeAnalysisContext) and clears AnalysisHandle and Analysis.
  void (*freeContext)(ReportSession* session);
  // The reading has ended: every record handed over is counted once this returns (workers of a
  // split analysis joined): 1, or 0 when the counting failed. May be null.
  int (*finishReading)(ReportSession* session);
};
void SetReportAnalysisHooks(const ReportAnalysisHooks* hooks);
const ReportAnalysisHooks* GetReportAnalysisHooks();

// What the session needs of the detail report and its group files (the engine's description
// names it); without it no group file can be made, so detail sessions cannot be created.
struct DetailReportHooks {
  // Adds a group with its new file and makes it the WriteGroup (NewGroupFile): 0 or 0xFFFF.
  WORD (*newGroupFile)(ReportSession* session);
  // Writes the header to the WriteGroup's file once (WriteGroupHeader): 0 or 0x8008.
  WORD (*writeGroupHeader)(ReportSession* session);
  // Makes the group's file open and positioned at its end (TouchGroupFile).
  void (*touchGroupFile)(ReportSession* session, int index);
  // Formats the record's detail lines (FormatDetailLine, with RecordEnd) and appends them to
  // the group's file, opening new groups as the sort key asks: 1, or 0 when a file could not
  // be made or written.
  int (*writeRecord)(ReportSession* session, HitRecord* record);
  // Closes every group file (deleting it when `deleteFiles`), frees the groups and their array
  // and clears GroupsHandle.
  void (*closeGroups)(ReportSession* session, bool deleteFiles);
};
void SetDetailReportHooks(const DetailReportHooks* hooks);
const DetailReportHooks* GetDetailReportHooks();

// The web-log engine's session exports under internal names (see hitcore/session.h): its
// export file gives them the exported names.
WORD OpenReportSession(HWND owner, WORD clientSlot, CorvexEntry* profile, LPCSTR profileFileName,
                       LPCSTR description, LPSTR outputFolder, int outputFolderSize, HGLOBAL* session,
                       DWORD lineWidth, WORD modeFlag, DWORD rangeStart, LONG rangeEnd, DWORD reportType,
                       DWORD sortOrder, LPCSTR styleName, LPCSTR languageName, LPCSTR title,
                       HGLOBAL templateSections, WORD templateSectionCount, WORD* errorCode);
WORD CloseReportSession(HGLOBAL session, WORD* errorCode);
DWORD ReportSessionPercent(HGLOBAL session);
DWORD ReportSessionRecordCount(HGLOBAL session);

// One step of an open session (CVX_PeekReport's): 0 go on; 0xFFFF finished or failed, with
// *error as CVX_PeekReport gives it. Memory that runs out ends the session (0x8009).
WORD StepReportSession(ReportSession* session, int* refresh, WORD* error);

// Sets the record's server host from its server text (at most 99 bytes; none for "-") before
// the record goes into the host-name ring. False when memory runs out.
bool SetServerHost(HitRecord& record, const char* server);

// Hands one record on after the host-name ring: counts its length into HandedOverBytes,
// applies the profile's filters and gives a passing record to the analysis (type 6) or the
// detail report (types 1-4); type 5 stops after the filters. 1 go on; 0 the hand-over failed,
// with HandOverError 0 for the user's cancel, 0x8008 for a detail write, 0x8009 for the analysis.
int DeliverRecord(ReportSession* session, HitRecord* record);

// True for the report types that write detail groups (1-4).
inline bool HasDetailGroups(DWORD reportType) { return reportType >= 1 && reportType <= 4; }

// Percent of a log set read: `done` of `total` bytes, both counted in kilobytes from 2048 bytes
// on; never above 100.
DWORD ComputePercentDone(uint64_t total, uint64_t done);
// ComputePercentDone(total, done), and the least `done` above it that gives another percent
// (UINT64_MAX when none does): the step recomputes only when the reading gets there.
struct PercentStep {
  DWORD percent = 0;
  uint64_t changesAt = 0;
};
PercentStep PercentDoneUntilChange(uint64_t total, uint64_t done);
// The folder above `folder`: one trailing separator removed, then cut right after the last
// "/" or "\" (which stays); empty when there is none.
std::string ParentFolderOf(std::string_view folder);

// Step counters of a running session, kept in its report run.
struct SessionRuntime {
  WORD stepCounter = 0;       // reads modulo 301; one in 301 asks for a refresh
  DWORD lastReloadIndex = 0;  // position / LogFileReloadSize of the last look at the log
  bool hostNamesChanged = false;  // a look-up finished since the last read
  HGLOBAL templateSections = nullptr;  // the session's template sections, for the report writer
  WORD templateSectionCount = 0;
  // The last percent computed: it holds for `done` in [percentFrom, percentUntil) of this total.
  uint64_t percentTotal = 0;
  uint64_t percentFrom = 0;
  uint64_t percentUntil = 0;
  DWORD percent = 0;
  // The record of this step when the read ahead lent it (it stays in the read ahead's batch),
  // and what keeps that batch from reuse; see LentRecordHold.
  const HitRecord* lentRecord = nullptr;
  std::shared_ptr<void> lentHold;
  uint8_t lentNotes = 0;  // what the reading thread found about the lent record (kRecordTextsInLine, ...)
  // The read ahead's records get their server host and client host classes on the threads that
  // parse them (asked for once a run), the classes with the tables of this language.
  bool finishAsked = false;
  HINSTANCE finishLanguage = nullptr;
};
// What keeps `record` where it is when it is the session's record lent by the read ahead: a
// holder that keeps a copy of it may keep the record (and not copy it) for as long. Null for
// any other record, which is the caller's only for the call. With a hold, *inLine tells whether
// the parsing found every text of the record in its line (it may then be handed on without that
// check), else it is false.
const std::shared_ptr<void>* LentRecordHold(const ReportSession* session, const HitRecord* record, bool* inLine);
// Where the threads that count the session's records may help parse its log while they wait
// for records (see ChunkHelp).
std::shared_ptr<ChunkHelp> SessionChunkHelp(const ReportSession* session);
// The default run's runtime (report writing outside a session).
SessionRuntime& ReportRuntime();
// Set by the host-name ring when a look-up finished: the session's next step asks for a refresh.
void MarkHostNamesChanged(ReportSession* session);
