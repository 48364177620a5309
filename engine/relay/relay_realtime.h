// The proxy trend database's update: the proxy forms of the update driver, the period-file
// reader and writer over the shared database handle, and the update exports' work.
#pragma once

#include "hitcore/client.h"  // RealtimeProgressProc
#include "hitcore/trenddb.h"
#include "qvwin/types.h"
#include "realtime_steps.h"
#include "relay_context.h"
#include "relay_update.h"

namespace relay {

struct ProxyProfile;

// The proxy profile as the shared update and report passes see it: its database in the
// data-files folder, its recorded log times, its day analysis in a proxy report session.
TrendUpdateTarget ProxyTrendTarget(ProxyProfile* profile);

// The trend database's trace point: records nothing.
void NullStep(const char* text);

// Stores the analysis' day as the entry's pending period file (committed by RewriteLastEntry):
// 7, or 6 with nothing left behind and the refusal NotStored recorded.
[[nodiscard]] WORD WritePeriodFile(MasterTableEntry* entry, RealtimeDatabase* db, AnalysisContext* analysis);
// Loads the entry's stored day into the analysis (its tables replaced): 23, 22 when nothing is
// stored, 21 / 24 with the refusal Damaged naming the file and day (a web-log engine's file
// named as such); the analysis' tables are unchanged then.
[[nodiscard]] WORD ReadPeriodFile(const MasterTableEntry* entry, RealtimeDatabase* db, AnalysisContext* analysis);

// Brings the profile's current stored day up to date from the log at `logPath`: 1 when the update
// ran (a day stored or nothing new) or the profile has no recorded log times (its log is taken as
// lost), 0 when the profile has no real-time analysis or the update failed (the stored days and
// master entry then unchanged). *added: records were stored; *upToDate: nothing more for now.
// `client` is handed to the progress calls.
int UpdateRealtimeDatabase(const char* logPath, ProxyProfile* profile, HWND window, BOOL* added, BOOL* upToDate,
                           void* client = nullptr);
// Replaces master.dat's entry just read by `entry` (committing its day): 1, or 0 with both left
// as they were.
[[nodiscard]] BOOL RewriteLastEntry(RealtimeDatabase* db, const MasterTableEntry* entry);

}  // namespace relay
