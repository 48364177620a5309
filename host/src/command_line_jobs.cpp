// Command-line report jobs and the reasons their failures left in the scheduler log.
#include "command_line_jobs.h"

#include <sys/stat.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "host_state.h"
#include "qvshell/helpers.h"
#include "qvshell/schedlog.h"
#include "qvwin/annotated_mutex.h"
#include "qvwin/qvpath.h"
#include "qvwin/strings.h"
#include "qvwin/system.h"

namespace host {
namespace {

// Follows a command-line report from the moment a module queues its event until that event's run
// ends or the program does. A capture on one thread turns the first event added into a job in the
// open list; FinishCommandLineRun or AbandonCommandLineJobs takes the job out and hands the result
// to Finish. All state sits in one Jobs object behind one mutex, and log access and Finish calls
// happen after the locked blocks. The log size noted when the capture begins lets a failure reason
// be read from what was written since.
struct Job {
  const ScheduledEvent* event;
  std::string commandLine;
  std::shared_ptr<ForwardedRun> forwarded;  // null: the program's own line
  uint64_t logOffset;                       // the scheduler log's size when the line was queued
};

// There is one capture slot, so a new BeginCommandLineCapture replaces the previous capture. The
// offset stays readable after the capture ends.
struct Jobs {
  qvp::Mutex lock;
  std::vector<Job> open GUARDED_BY(lock);
  bool capturing GUARDED_BY(lock) = false;
  std::thread::id captureThread GUARDED_BY(lock);
  ScheduledEvent* captured GUARDED_BY(lock) = nullptr;
  uint64_t captureOffset GUARDED_BY(lock) = 0;
  OwnCommandLineOutcome own GUARDED_BY(lock);
};

Jobs& JobState() {
  static Jobs* jobs = new Jobs;  // lives to the end: callbacks may come late
  return *jobs;
}

// Falls back to the name as delivered when it does not resolve to an existing file, for example
// before the log is first written.
std::string LogPath() {
  char path[MAX_PATH] = "";
  QVUI_GetScheduleLogFilename(nullptr, path);
  return qvp::ResolveExisting(path).value_or(path);
}

// Takes the lock itself for the program's own line, so callers must have left their locked block
// first.
void Finish(const Job& job, bool succeeded, const std::string& reason) {
  if (job.forwarded) {
    job.forwarded->Finish(succeeded, reason);
  } else {
    Jobs& j = JobState();
    qvp::MutexLock g(&j.lock);
    j.own = {true, succeeded};
  }
}

}  // namespace

void BeginCommandLineCapture() {
  Jobs& j = JobState();
  // Read before the lock is taken, so no file access happens while other threads wait for it.
  uint64_t offset = SchedulerLogSize();
  qvp::MutexLock g(&j.lock);
  j.capturing = true;
  j.captureThread = std::this_thread::get_id();
  j.captured = nullptr;
  j.captureOffset = offset;
}

// The first event of a capture wins; later ones that the same line adds are not followed.
void NoteAddedEvent(ScheduledEvent* event) {
  Jobs& j = JobState();
  qvp::MutexLock g(&j.lock);
  // Remote requests add events from other threads at any time: only the handling thread counts.
  if (j.capturing && j.captureThread == std::this_thread::get_id() && !j.captured) j.captured = event;
}

void EndCommandLineCapture(bool queued, const std::string& commandLine, std::shared_ptr<ForwardedRun> forwarded) {
  Jobs& j = JobState();
  Job job{nullptr, commandLine, std::move(forwarded), 0};
  {
    qvp::MutexLock g(&j.lock);
    j.capturing = false;
    job.event = j.captured;
    job.logOffset = j.captureOffset;
    j.captured = nullptr;
    // A refused line creates no job and no outcome; the forwarded run is not told anything here.
    if (!queued) return;
    // Clears the outcome of an earlier own line, so OwnCommandLine reports unfinished until this
    // one ends.
    if (!job.forwarded) j.own = {};
    if (job.event) {
      j.open.push_back(job);
      return;
    }
  }
  Finish(job, true, "");
}

uint64_t CommandLineCaptureOffset() {
  Jobs& j = JobState();
  qvp::MutexLock g(&j.lock);
  return j.captureOffset;
}

bool IsCommandLineEvent(const ScheduledEvent* event) {
  Jobs& j = JobState();
  qvp::MutexLock g(&j.lock);
  for (const Job& job : j.open) {
    if (job.event == event) return true;
  }
  return false;
}

void FinishCommandLineRun(const ScheduledEvent* event, int result) {
  Jobs& j = JobState();
  std::vector<Job> done;
  {
    qvp::MutexLock g(&j.lock);
    // Walks backwards so that an erase shifts only entries already visited. With matches at 0 and
    // 2 of three jobs, index 2 goes first and index 0 is still right. An empty list skips the
    // loop.
    for (size_t i = j.open.size(); i-- > 0;) {
      if (j.open[i].event != event) continue;
      done.push_back(j.open[i]);
      j.open.erase(j.open.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  for (const Job& job : done) {
    bool succeeded = result == PslResult::kDone;
    std::string reason;
    if (!succeeded) {
      reason = SchedulerLogReasonSince(job.logOffset);
      if (reason.empty()) reason = "the report failed";
    }
    Finish(job, succeeded, reason);
  }
}

OwnCommandLineOutcome OwnCommandLine() {
  Jobs& j = JobState();
  qvp::MutexLock g(&j.lock);
  return j.own;
}

void AbandonCommandLineJobs() {
  Jobs& j = JobState();
  std::vector<Job> lost;
  {
    qvp::MutexLock g(&j.lock);
    // The swap empties the list under the lock, so each job is abandoned once and the slow log
    // writing runs unlocked.
    lost.swap(j.open);
  }
  for (const Job& job : lost) {
    const char* reason = "the program ended before the report ran";
    char date[64] = "", time[64] = "";
    QVUI_GetDate(date);
    QVUI_GetTime(time);
    const std::string stamp = std::string(date) + " " + time;
    if (!qvui::WriteSchedulerLogEntry({{stamp, "", std::string("Failed: ") + reason}}, job.commandLine.c_str())) {
      qvp::SayOnStderr("quorvane: the scheduler log cannot be written");
    }
    qvp::SayOnStderr("quorvane: %s: %s", reason, job.commandLine.c_str());
    Finish(job, false, reason);
  }
}

// Drops the jobs without calling Finish, unlike AbandonCommandLineJobs, so no outcome is recorded
// or passed on.
void ResetCommandLineJobs() {
  Jobs& j = JobState();
  qvp::MutexLock g(&j.lock);
  j.open.clear();
  j.capturing = false;
  j.captured = nullptr;
  j.own = {};
}

uint64_t SchedulerLogSize() {
  struct stat st {};
  // A log that cannot be examined counts as size 0, so one created later is read from its start.
  return stat(LogPath().c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

std::string SchedulerLogReasonSince(uint64_t offset) {
  FILE* file = std::fopen(LogPath().c_str(), "rb");
  if (!file) return "";
  std::string tail;
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
      tail.append(buffer, n);
      // Bounds memory on a large log: once more than 1,048,576 bytes are held, just the last
      // 65,536 are kept.
      if (tail.size() > (1u << 20)) tail.erase(0, tail.size() - (1u << 16));  // only the end matters
    }
  }
  std::fclose(file);
  std::string reason;
  size_t at = 0;
  while (at < tail.size()) {
    size_t end = tail.find('\n', at);
    // A last line without a newline still counts; the position then moves past the end and stops
    // the loop.
    if (end == std::string::npos) end = tail.size();
    std::string line = tail.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] != '\t') continue;
    size_t first = line.find_first_not_of('\t');
    // Entries are written escaped; the reason goes on as the text it was.
    if (first != std::string::npos) reason = qvp::UnescapeControls(std::string_view(line).substr(first));
  }
  return reason;
}

}  // namespace host
