// Scheduled events: each old event whose profile was imported becomes an event file of the
// current schedule, its profile and memorized report named as imported.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "event_files.h"
#include "import_context.h"
#include "import_log.h"
#include "old_formats.h"
#include "qvwin/qvpath.h"

namespace intake {
namespace {

// The size limit for reading the older schedule, equal to 65536 whole records.
constexpr size_t kScheduleLimit = kOldEventSize * 65536;
// Bounds the loop over the newer layout, which otherwise ends at the first section that cannot be
// read.
constexpr int kMaxNewerEvents = 100000;

// Takes the size from the array itself and cuts the text to fit, always with a terminator: "WLPX"
// in a field of four becomes "WLP". Bytes behind the terminator keep their old values.
template <size_t N>
void Copy(char (&field)[N], const std::string& text) {
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// The records come from malloc, so they must go back through free and not through delete.
struct Freer {
  void operator()(void* p) const { std::free(p); }
};
using EventPtr = std::unique_ptr<EventFileRecord, Freer>;

// Compares without regard to case and returns the first match, or null. The pointer leads into the
// context's own list and holds as long as that list is not changed.
const ImportedProfileNode* FindProfile(const ImportContext& ctx, const char* oldName) {
  for (const ImportedProfileNode& n : ctx.profiles) {
    if (qvp::EqualNoCase(n.oldName, oldName)) return &n;
  }
  return nullptr;
}

const ImportedReportNode* FindReport(const ImportContext& ctx, const char* oldName) {
  for (const ImportedReportNode& n : ctx.reports) {
    // Unlike profile names, report names must match exactly, case included.
    if (n.oldName == oldName) return &n;
  }
  return nullptr;
}

// Writes events so that a stopped import can be run again. The journal first gets the chosen file
// name, then the event file is written, then the entry is marked done; on the next run the state
// of the entry tells which of these steps remain.
class ScheduleImport {
 public:
  explicit ScheduleImport(ImportContext& ctx) : ctx_(ctx) {}

  // Maps the event's names and writes it; `keepUnknownReport` keeps a memorized report name
  // that no imported report has (the newer layout), else it is emptied.
  void Add(const std::string& key, EventFileRecord* event, bool keepUnknownReport) {
    const Journal::Entry* e = ctx_.journal.Find("event", key);
    // An event finished by an earlier run is not written again but still counted, so the final
    // figure covers the whole schedule.
    if (e && e->done) {
      ++written_;
      return;
    }
    // The lookup needs the old name, so it has to come before SetName is overwritten with the new
    // one.
    const ImportedProfileNode* profile = FindProfile(ctx_, event->SetName);
    if (!profile) {
      AppendImportLog(std::string("\tScheduled event of profile \"") + event->SetName +
                      "\" dropped: the profile was not imported");
      return;
    }
    Copy(event->SetName, profile->newName);
    if (const ImportedReportNode* report = FindReport(ctx_, event->Memorized)) {
      Copy(event->Memorized, report->newDescription);
    } else if (!keepUnknownReport) {
      event->Memorized[0] = '\0';
    }
    std::string target;
    // An unfinished entry already names its file. Taking that name again, instead of a new one,
    // keeps a second run from leaving two files for one event.
    if (e && e->fields.size() == 1) {
      target = e->fields[0];
      // Written before the run stopped: the event file is whole, only the journal lags.
      if (qvp::ResolveExisting(target)) return Done(key);
    } else {
      target = site::NewEventFileName();
      // The name is journaled before the file exists. In the reverse order, a stop between the two
      // steps would leave a file the journal does not know, and the next run would add another.
      if (!ctx_.journal.Set("event", key, false, {target})) {
        AppendImportLog("\tScheduled event \"" + key + "\" could not be written");
        return;
      }
    }
    // The record carries the name of its own file, so this must be set before it is written.
    Copy(event->EventFile, target);
    const bool ok = site::WriteEventFile(TargetPath(target).c_str(), *event, site::kEventSection);
    CountWrite();
    // The entry stays unfinished after a failed write, so a later run tries the event again.
    if (!ok) {
      AppendImportLog("\tScheduled event \"" + key + "\" could not be written");
      return;
    }
    Done(key);
  }

  // The count of events now in the schedule.
  void Finish() { AppendImportLog("\t" + std::to_string(written_) + " schedule events imported successfully"); }

 private:
  // A failure to store the mark is ignored: the event file is already there, and the event counts
  // as imported.
  void Done(const std::string& key) {
    (void)ctx_.journal.Set("event", key, true, {});
    ++written_;
  }

  ImportContext& ctx_;
  int written_ = 0;
};

// Expects a zeroed record, since fields it does not set, such as EventFile, keep what they held.
// The profile and report names are copied as the old installation had them; Add maps them
// afterwards.
void FromOldEvent(const OldEvent& old, EventFileRecord* r) {
  r->Version = 256;
  r->Immediate = static_cast<uint16_t>(old.immediate);
  r->Active = static_cast<uint16_t>(old.active);
  r->Time = static_cast<uint32_t>(old.time);
  r->RepeatIncrement = static_cast<uint16_t>(old.repeatIncrement);
  r->RepeatType = static_cast<uint16_t>(old.repeatType);
  Copy(r->Memorized, old.memorized);
  Copy(r->Server, old.server);
  Copy(r->SetName, old.profileName);
  // The extension is fixed, whatever the old profile file was called.
  Copy(r->SetExtension, "WLP");
  Copy(r->SetDescription, old.setDescription);
  r->Remote = old.remote;
  r->ActivityType = static_cast<uint16_t>(old.activityType);
  Copy(r->SaveAsUsername, old.saveAsUser);
  Copy(r->SaveAsPassword, old.saveAsPassword);
  Copy(r->SaveAsFilename, old.saveAsFilename);
  r->SaveAsFileType = static_cast<uint16_t>(old.saveAsFileType);
}

void ImportOldSchedule(ImportContext& ctx) {
  std::vector<Skipped> skipped;
  auto datfiles = ctx.OldDatfiles();
  auto file = datfiles ? FindOldFile(*datfiles, "schedule.das", &skipped) : std::nullopt;
  LogSkipped(&skipped);
  if (!file) {
    AppendImportLog("\tDid not find any scheduled events to import");
    return;
  }
  ShowFile(ctx, *file);
  std::string bytes, why;
  if (!ReadOldFile(*file, kScheduleLimit, &bytes, &why)) {
    AppendImportLog("\tError reading old schedule database");
    AppendImportLog("\t" + *file + ": skipped, " + why);
    return;
  }
  EventPtr event(static_cast<EventFileRecord*>(std::malloc(sizeof(EventFileRecord))));
  if (!event) {
    AppendImportLog("\tNot enough memory to import schedule database");
    return;
  }
  ScheduleImport import(ctx);
  // Counts whole records only: a file of two and a half records gives 2, and the rest is reported
  // after the loop.
  const size_t count = bytes.size() / kOldEventSize;
  for (size_t i = 0; i < count; ++i) {
    OldEvent old;
    const std::string reason = DecodeOldEvent(std::string_view(bytes).substr(i * kOldEventSize, kOldEventSize), &old);
    // A skipped record still uses up its number, so the journal keys of the events behind it are
    // the same in each run.
    if (!reason.empty()) {
      AppendImportLog("\t" + *file + ": event " + std::to_string(i + 1) + " skipped, " + reason);
      continue;
    }
    // One buffer serves all records; without clearing it, values of the previous event could stay
    // in fields the next one does not set.
    std::memset(event.get(), 0, sizeof *event);
    FromOldEvent(old, event.get());
    import.Add(std::to_string(i + 1), event.get(), false);
  }
  if (bytes.size() % kOldEventSize) AppendImportLog("\t" + *file + ": the last event is cut and was skipped");
  import.Finish();
}

void ImportNewSchedule(ImportContext& ctx) {
  std::vector<Skipped> skipped;
  auto module = FindOldFolder(ctx.oldFolder, "qvm_site", &skipped);
  auto file = module ? FindOldFile(*module, "logsched.dat", &skipped) : std::nullopt;
  LogSkipped(&skipped);
  if (!file) {
    AppendImportLog("\tDid not find any scheduled events to import");
    return;
  }
  ShowFile(ctx, *file);
  EventPtr event(static_cast<EventFileRecord*>(std::malloc(sizeof(EventFileRecord))));
  if (!event) {
    AppendImportLog("\tNot enough memory to import schedule database");
    return;
  }
  ScheduleImport import(ctx);
  // Sections count up from Event1 without gaps: if Event3 cannot be read, the loop ends there even
  // when an Event4 follows.
  for (int n = 1; n <= kMaxNewerEvents; ++n) {
    std::memset(event.get(), 0, sizeof *event);
    const std::string section = "Event" + std::to_string(n);
    if (!site::ReadEventFile(file->c_str(), event.get(), section.c_str())) break;
    // The name of the old event file must not carry over; Add fills in the new one.
    event->EventFile[0] = '\0';
    import.Add(section, event.get(), true);
  }
  import.Finish();
}

}  // namespace

void ImportSchedule(ImportContext& ctx) { ctx.newerLayout ? ImportNewSchedule(ctx) : ImportOldSchedule(ctx); }

}  // namespace intake
