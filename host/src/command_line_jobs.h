// Report requests from command lines: the program's own and those that later starts forward to
// it. While a module handles a line it queues the report as a scheduler event (host callback 9);
// the job follows that event to the end of its run. Such runs skip the count-down, run even when
// scheduled items are disabled (a command line must end), and leave the event list afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/plugin.h"
#include "single_instance.h"

namespace host {

// Opens the capture of the events the modules add while they handle one command line.
void BeginCommandLineCapture();
// Host callback 9 reports each added event here; outside a capture nothing happens.
void NoteAddedEvent(ScheduledEvent* event);
// Closes the capture. With `queued` the captured event becomes a job: the program's own
// (`forwarded` null) or a later start's. A module that queued no event left nothing to wait for:
// the job is finished as succeeded at once.
void EndCommandLineCapture(bool queued, const std::string& commandLine, std::shared_ptr<ForwardedRun> forwarded);

// The scheduler log's size when the last capture began: what a module wrote about that line
// comes after it.
uint64_t CommandLineCaptureOffset();

// True when the event is a command line's report that has not run yet.
bool IsCommandLineEvent(const ScheduledEvent* event);
// After the event's run, with the module's result: the job ends (the program keeps its own
// outcome; a later start is told the result and, on failure, the reason).
void FinishCommandLineRun(const ScheduledEvent* event, int result);

struct OwnCommandLineOutcome {
  bool finished = false;
  bool succeeded = false;
};
// How the program's own command-line job ended so far.
OwnCommandLineOutcome OwnCommandLine();

// The program ends: every job that has not run fails; each is written to the scheduler log and
// stderr, and its later start is told.
void AbandonCommandLineJobs();
// Forgets every job (a new panel, tests).
void ResetCommandLineJobs();

// The scheduler log's size now, where a run's entries will begin.
[[nodiscard]] uint64_t SchedulerLogSize();
// The last detail line (an indented line) that the scheduler log gained after `offset`: the
// reason a refused line or a failed run left there; empty when there is none.
[[nodiscard]] std::string SchedulerLogReasonSince(uint64_t offset);

}  // namespace host
