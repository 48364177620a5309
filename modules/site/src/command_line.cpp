// Report requests from the program's command line: "/r" with a profile description, or "/rf"
// with a profile file name, then a memorized report and an optional output path, each quoted.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "event_list.h"
#include "memorized.h"
#include "profile_ops.h"
#include "report_error.h"
#include "report_paths.h"
#include "qvshell/dates.h"
#include "qvshell/schedlog.h"
#include "qvwin.h"
#include "site_module.h"
#include "module_texts.h"

namespace site {

namespace {

// The events come from calloc, so they must go back through free and not through delete.
struct FreeDeleter {
  void operator()(ScheduledEvent* event) const { std::free(event); }
};
// The host's records of queued requests: the host's list only points at them, so the module
// keeps them until it is unloaded.
std::vector<std::unique_ptr<ScheduledEvent, FreeDeleter>> g_queued;

// The pieces of `text` between double quotes, empty pieces skipped.
std::vector<std::string> SplitAtQuotes(std::string_view text) {
  // After the switch, ` "Site" "Weekly"` gives a blank, Site, a blank and Weekly, so quoted values
  // stand at odd positions. ParseCommandLine counts on that layout.
  std::vector<std::string> pieces;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('"', at);
    // A last piece without a closing quote runs to the end of the text; `at` then passes the end
    // and the loop stops.
    if (end == std::string_view::npos) end = text.size();
    if (end > at) pieces.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return pieces;
}

// `reason` empty: the usage of the switch says what is wrong.
void LogFailure(const char* commandLine, CommandLineRequest::Switch kind, const std::string& reason) {
  char date[32] = "", time[32] = "";
  GetCurrentDateText(date);
  GetCurrentTimeText(time);
  UINT usage = kind == CommandLineRequest::Switch::kR    ? kTextCmdUsageR
               : kind == CommandLineRequest::Switch::kRf ? kTextCmdUsageRf
                                                         : kTextCmdUsageNone;
  const std::string stamp = std::string(date) + " " + time;
  const std::string scheduled = LangText(kTextCmdScheduled), failed = LangText(kTextFailed);
  LogSchedulerEntry({{stamp, "", scheduled}, {"", failed}, {"", commandLine}},
                    reason.empty() ? LangText(usage).c_str() : reason.c_str());
}

// The profile of the module that the request names; the last match counts.
CorvexEntry* MatchProfile(const CommandLineRequest& request) {
  CorvexEntry* match = nullptr;
  for (CorvexEntry* p : ProfileArray()) {
    // For /rf the key is name, dot and extension, for the other switch the description. Both are
    // compared without regard to case.
    std::string key = request.kind == CommandLineRequest::Switch::kRf ? std::string(p->Name) + "." + p->Extension
                                                                      : std::string(p->Description);
    if (qvp::EqualNoCase(key, request.profile)) match = p;
  }
  return match;
}

// kNotMine leaves the request to other modules, kFailed means that a profile here matched but the
// report could not be queued, and kQueued means that the host has taken the event.
enum class Outcome { kNotMine, kFailed, kQueued };

// Builds an event record and the host's event for one request. Until AddEventToList succeeds the
// record belongs to this function alone; after that, each failure must take it off the list before
// freeing it. `reason` is filled only where there is more to say than the usage text.
Outcome Queue(const CommandLineRequest& request, std::string* reason) {
  CorvexEntry* profile = MatchProfile(request);
  if (!profile) return Outcome::kNotMine;
  // Checked after the profile match, so a malformed request for a profile of another module still
  // counts as kNotMine.
  if (!request.valid) return Outcome::kFailed;
  // Zeroed memory leaves the fields that are not set below, such as the repeat settings, at zero
  // or empty.
  auto* record = static_cast<EventFileRecord*>(std::calloc(1, sizeof(EventFileRecord)));
  if (!record) return Outcome::kFailed;
  record->ActivityType = 3;
  CopyText(record->SetName, sizeof record->SetName, profile->Name);
  CopyText(record->SetExtension, sizeof record->SetExtension, profile->Extension);
  CopyText(record->SetDescription, sizeof record->SetDescription, profile->Description);
  record->Active = 1;
  record->Version = 256;
  record->Time = static_cast<uint32_t>(qvp::UnixNow());
  record->Immediate = 1;
  char name[41] = "", server[40] = "", output[260] = "", file[MAX_PATH] = "";
  MemorizedReportFinder find = Seams().findMemorizedReport;
  bool byFileName = request.kind == CommandLineRequest::Switch::kRf;
  // Zero means that no report was found, also when no finder is installed. A negative result
  // matters only when the request brings no output path of its own, because then the stored target
  // is the one that does not fit.
  const int found = find ? find(3, "", record->SetName, record->SetExtension, request.memorized.c_str(), byFileName,
                                name, server, output, file)
                         : 0;
  if (!found) {
    std::free(record);
    std::string format = LangText(kTextCmdNoMemorized);
    char text[600];
    // The format comes from the language texts, so its placeholders must take two strings in this
    // order: profile description, then report name.
    std::snprintf(text, sizeof text, format.c_str(), profile->Description, request.memorized.c_str());
    *reason = text;
    return Outcome::kFailed;
  }
  // A target longer than the event holds is refused by name: cut, it would name another file.
  constexpr size_t kTargetRoom = sizeof(EventFileRecord::SaveAsFilename) - 1;
  // A path of exactly kTargetRoom characters still fits, since the constant already leaves out the
  // terminating zero.
  const bool ownTooLong = request.output.size() > kTargetRoom;
  if (ownTooLong || (request.output.empty() && found < 0)) {
    std::free(record);
    *reason = TooLongReportPathText(ownTooLong ? request.output : ReadMemorizedTarget(file), kTargetRoom);
    return Outcome::kFailed;
  }
  // The path from the command line wins over the one stored in the memorized report.
  std::snprintf(record->SaveAsFilename, sizeof record->SaveAsFilename, "%s",
                request.output.empty() ? output : request.output.c_str());
  CopyText(record->Memorized, sizeof record->Memorized, name);
  CopyText(record->Server, sizeof record->Server, server);
  ProfileSummary* summary = nullptr;
  auto* event = static_cast<ScheduledEvent*>(std::calloc(1, sizeof(ScheduledEvent)));
  // AddEventToList stands last on purpose: if any part of this condition fails, the record is not
  // on the list and both blocks can simply be freed.
  if (!event || CallFindProfile(profile, &summary) != PslResult::kDone || !summary || !AddEventToList(record)) {
    std::free(event);
    std::free(record);
    return Outcome::kFailed;
  }
  FillScheduledEvent(record, summary, false, event);
  try {
    // If the vector cannot grow, it has not taken over the pointer, so the handler must free the
    // event itself.
    g_queued.emplace_back(event);
  } catch (const std::bad_alloc&) {
    RemoveEventFromList(record);
    std::free(event);
    std::free(record);
    return Outcome::kFailed;
  }
  // The event is stored in g_queued before the host gets its address. On refusal pop_back removes
  // and frees just this event, which is still the last one, and the record leaves the list before
  // it is freed.
  if (CallAddScheduledEvent(event) != PslResult::kDone) {
    RemoveEventFromList(record);
    g_queued.pop_back();
    std::free(record);
    return Outcome::kFailed;
  }
  return Outcome::kQueued;
}

}  // namespace

std::vector<CommandLineRequest> ParseCommandLine(const char* commandLine) {
  std::vector<CommandLineRequest> requests;
  std::string_view line = commandLine ? commandLine : "";
  // One kind holds for the whole line. "/rf" is looked for first because "/r" is also found inside
  // it.
  CommandLineRequest::Switch kind = line.find("/rf") != std::string_view::npos  ? CommandLineRequest::Switch::kRf
                                    : line.find("/r") != std::string_view::npos ? CommandLineRequest::Switch::kR
                                                                                : CommandLineRequest::Switch::kNone;
  // Writing the bound as `at + 1` keeps an empty line from wrapping the unsigned size below zero.
  for (size_t at = 0; at + 1 < line.size(); ++at) {
    if (line[at] != '/' || (line[at + 1] != 'r' && line[at + 1] != 'R')) continue;
    CommandLineRequest r;
    r.kind = kind;
    size_t skip = kind == CommandLineRequest::Switch::kRf && line.substr(at, 3) == "/rf" ? 3 : 2;
    // The pieces run from this switch to the end of the line, not to the next switch.
    std::vector<std::string> pieces = SplitAtQuotes(line.substr(at + skip));
    if (pieces.size() > 1) r.profile = pieces[1];
    if (pieces.size() > 3) r.memorized = pieces[3];
    if (pieces.size() > 5) r.output = pieces[5];
    // Four pieces are a blank, the profile, a blank and the report; six add a blank and the output
    // path. Five mean that text follows the report without a quoted path, which is refused.
    r.valid = pieces.size() >= 4 && pieces.size() != 5;
    requests.push_back(r);
  }
  return requests;
}

// Returns kDone once a request is queued, kCancelled when the requests name no profile of this
// module, and kFailed with an entry in the scheduler log otherwise. A line without any request
// also ends in that log, with the general usage text.
int LogCommandLineReport(HWND, const char* commandLine) {
  std::vector<CommandLineRequest> requests = ParseCommandLine(commandLine);
  bool mine = false;
  std::string reason;
  CommandLineRequest::Switch kind = CommandLineRequest::Switch::kNone;
  for (const CommandLineRequest& r : requests) {
    kind = r.kind;
    if (r.kind == CommandLineRequest::Switch::kNone) continue;
    Outcome outcome = Queue(r, &reason);
    // Stops at the first success. An output path such as /srv/reports/a.htm also contains "/r" and
    // yields a further request, which must not be tried once the real one is queued.
    if (outcome == Outcome::kQueued) return PslResult::kDone;
    if (outcome == Outcome::kFailed) mine = true;
  }
  // A request naming no profile of this module is another module's.
  if (!mine && kind != CommandLineRequest::Switch::kNone && !requests.empty()) return PslResult::kCancelled;
  LogFailure(commandLine ? commandLine : "", kind, reason);
  return PslResult::kFailed;
}

}  // namespace site
