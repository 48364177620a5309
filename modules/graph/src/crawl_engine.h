// The crawl: start-up of the shared state and the workers, the workers' loop (take the next
// untaken record, check it, scan its page, write it back), stopping and clean-up. The
// analysis dialog starts it, watches it with CrawlIsIdle and stops it.
#pragma once

#include <cstdint>

#include "link_types.h"
#include "qvwin/thread.h"

// Prepares one crawl in `record` and starts its workers. 1 when the crawl runs; 0 when it
// could not start (the reason was reported, or the memory-failure flag is set).
int QVLA_AnalysisEngineStartUp(HWND dialog, LinkAnalysisDataStruct* record);
// Frees the per-crawl resources; accepts a half-built state. Call it after StopAnalysisEngine.
void QVLA_AnalysisEngineCleanUp(HWND dialog, LinkAnalysisDataStruct* record);
// Starts worker `number`; 1 when it runs.
int StartAnalysisThread(LPTHREAD_START_ROUTINE proc, LinkAnalysisDataStruct* record, int number);
// The worker.
DWORD WINAPI AnalysisThreadProc(LPVOID threadRecord);
// The index of the next record the thread now owns (copied into `buffer`), or -1 when the run
// was stopped or the copy failed.
int32_t GetNextUncheckedItem(LinkAnalysisDataStruct* record, LinkDatabaseItem* buffer, LinkAnalysisThreadStruct* thread);
// A worker's last step.
void FinishAnalysisThread(LinkAnalysisDataStruct* record, LinkAnalysisThreadStruct* thread);
// Dispatches the calling thread's waiting messages (yielding when asked); 0 when the record's
// run is stopped (1 for a null record).
int PumpAnalysisMessages(LinkAnalysisDataStruct* record, bool yield);
// Pumps until `ms` milliseconds have passed (1) or the run is stopped (0).
int DelayPumping(LinkAnalysisDataStruct* record, bool yield, int ms);
// Stores a worker's state (an aborted worker is remembered for its LED).
void SetThreadState(LinkAnalysisThreadStruct* thread, int32_t state);
// Puts the address of the record about to be fetched into the analysis window's status line
// (the host in front for outside web links).
void ShowCurrentLink(LinkAnalysisDataStruct* record, const LinkDatabaseItem& item);
// True when no worker holds a record and no record is left untaken: the crawl is over.
bool CrawlIsIdle(LinkAnalysisDataStruct* record);
// Asks the workers to stop, waits (pumping) until none runs and clears the running flag.
void StopAnalysisEngine(LinkAnalysisDataStruct* record);
