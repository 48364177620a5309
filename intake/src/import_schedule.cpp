// Scheduled events: each old event whose profile was imported becomes an event file of the
// current schedule, its profile and memorized report named as imported.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "event_files.h"
#include "report_job.h"
#include "import_context.h"
#include "import_log.h"
#include "old_formats.h"
#include "qvwin/qvpath.h"

namespace intake {
namespace {

constexpr size_t kScheduleLimit = kOldEventSize * 65536;
constexpr int kMaxNewerEvents = 100000;


const ImportedProfileNode* FindProfile(const ImportContext& ctx, const char* oldName) {
  for (const ImportedProfileNode& n : ctx.profiles) {
    if (qvp::EqualNoCase(n.oldName, oldName)) return &n;
  }
  return nullptr;
}

const ImportedReportNode* FindReport(const ImportContext& ctx, const char* oldName) {
  for (const ImportedReportNode& n : ctx.reports) {
    if (n.oldName == oldName) return &n;
  }
  return nullptr;
}

// True when the event file at `path` holds this event (its profile, time and target).
bool IsOurEvent(const std::string& path, const EventFileRecord& event) {
  auto found = qvp::ResolveExisting(path);
  auto stored = NewZeroed<EventFileRecord>();
  return found && stored && qvmod::ReadEventFile(found->c_str(), stored.get(), qvmod::kEventSection) &&
         std::strcmp(stored->SetName, event.SetName) == 0 && stored->Time == event.Time &&
         std::strcmp(stored->SaveAsFilename, event.SaveAsFilename) == 0;
}

class ScheduleImport {
 public:
  explicit ScheduleImport(ImportContext& ctx) : ctx_(ctx) {}

  // Maps the event's names and writes it; `keepUnknownReport` keeps a memorized report name
  // that no imported report has (the newer layout), else it is emptied.
  void Add(const std::string& key, EventFileRecord* event, bool keepUnknownReport) {
    const Journal::Entry* e = ctx_.journal.Find("event", key);
    if (e && e->done) {
      ++written_;
      return;
    }
    const ImportedProfileNode* profile = FindProfile(ctx_, event->SetName);
    if (!profile) {
      AppendImportLog(std::string("\tScheduled event of profile \"") + event->SetName +
                      "\" dropped: the profile was not imported");
      return;
    }
    CopyField(event->SetName, profile->newName);
    if (const ImportedReportNode* report = FindReport(ctx_, event->Memorized)) {
      CopyField(event->Memorized, report->newDescription);
    } else if (!keepUnknownReport) {
      event->Memorized[0] = '\0';
    }
    // Written before the run stopped: the event file is whole, only the journal lags. An event
    // another program made under that name meanwhile is not taken for ours.
    if (e && e->fields.size() == 1 && IsOurEvent(e->fields[0], *event)) return Done(key);
    std::string target;
    for (int attempt = 0; attempt < 100 && target.empty(); ++attempt) {
      target = qvmod::NewEventFileName();
      if (!ctx_.journal.Set("event", key, false, {target})) {
        AppendImportLog("\tScheduled event \"" + key + "\" could not be written");
        return;
      }
      if (qvp::ResolveExisting(target)) target.clear();  // taken meanwhile: the next one
    }
    if (target.empty()) {
      AppendImportLog("\tScheduled event \"" + key + "\" could not be written");
      return;
    }
    CopyField(event->EventFile, target);
    const bool ok = qvmod::WriteEventFile(TargetPath(target).c_str(), *event, qvmod::kEventSection);
    CountWrite();
    if (!ok) {
      AppendImportLog("\tScheduled event \"" + key + "\" could not be written");
      return;
    }
    Done(key);
  }

  // The count of events now in the schedule.
  void Finish() { AppendImportLog("\t" + std::to_string(written_) + " schedule events imported successfully"); }

 private:
  void Done(const std::string& key) {
    (void)ctx_.journal.Set("event", key, true, {});
    ++written_;
  }

  ImportContext& ctx_;
  int written_ = 0;
};

void FromOldEvent(const OldEvent& old, EventFileRecord* r) {
  r->Version = 256;
  r->Immediate = static_cast<uint16_t>(old.immediate);
  r->Active = static_cast<uint16_t>(old.active);
  r->Time = static_cast<uint32_t>(old.time);
  r->RepeatIncrement = static_cast<uint16_t>(old.repeatIncrement);
  r->RepeatType = static_cast<uint16_t>(old.repeatType);
  CopyField(r->Memorized, old.memorized);
  CopyField(r->Server, old.server);
  CopyField(r->SetName, old.profileName);
  CopyField(r->SetExtension, "WLP");
  CopyField(r->SetDescription, old.setDescription);
  r->Remote = old.remote;
  r->ActivityType = static_cast<uint16_t>(old.activityType);
  CopyField(r->SaveAsUsername, old.saveAsUser);
  CopyField(r->SaveAsPassword, old.saveAsPassword);
  CopyField(r->SaveAsFilename, old.saveAsFilename);
  r->SaveAsFileType = static_cast<uint16_t>(old.saveAsFileType);
}

// The old schedule file of the layout, or nothing once that is logged.
std::optional<std::string> OldScheduleFile(ImportContext& ctx) {
  std::vector<Skipped> skipped;
  const std::optional<std::string> folder =
      ctx.newerLayout ? FindOldFolder(ctx.oldFolder, "qvm_site", &skipped) : ctx.OldDatfiles();
  auto file = folder ? FindOldFile(*folder, ctx.newerLayout ? "logsched.dat" : "schedule.das", &skipped) : std::nullopt;
  LogSkipped(&skipped);
  if (file) ShowFile(ctx, *file);
  else AppendImportLog("\tDid not find any scheduled events to import");
  return file;
}

// The records of schedule.das; false when the file cannot be read (the step then ends).
bool AddOldEvents(const std::string& file, EventFileRecord* event, ScheduleImport& import) {
  std::string bytes, why;
  if (!ReadOldFile(file, kScheduleLimit, &bytes, &why)) {
    AppendImportLog("\tError reading old schedule database");
    AppendImportLog("\t" + file + ": skipped, " + why);
    return false;
  }
  const size_t count = bytes.size() / kOldEventSize;
  for (size_t i = 0; i < count; ++i) {
    OldEvent old;
    const std::string reason = DecodeOldEvent(std::string_view(bytes).substr(i * kOldEventSize, kOldEventSize), &old);
    if (!reason.empty()) {
      AppendImportLog("\t" + file + ": event " + std::to_string(i + 1) + " skipped, " + reason);
      continue;
    }
    std::memset(event, 0, sizeof *event);
    FromOldEvent(old, event);
    import.Add(std::to_string(i + 1), event, false);
  }
  if (bytes.size() % kOldEventSize) AppendImportLog("\t" + file + ": the last event is cut and was skipped");
  return true;
}

// The sections "Event1", "Event2", ... of logsched.dat up to the first without a Version.
void AddNewerEvents(const std::string& file, EventFileRecord* event, ScheduleImport& import) {
  for (int n = 1; n <= kMaxNewerEvents; ++n) {
    std::memset(event, 0, sizeof *event);
    const std::string section = "Event" + std::to_string(n);
    if (!qvmod::ReadEventFile(file.c_str(), event, section.c_str())) break;
    event->EventFile[0] = '\0';
    import.Add(section, event, true);
  }
}

}  // namespace

void ImportSchedule(ImportContext& ctx) {
  const std::optional<std::string> file = OldScheduleFile(ctx);
  if (!file) return;
  auto event = NewZeroed<EventFileRecord>();
  if (!event) {
    AppendImportLog("\tNot enough memory to import schedule database");
    return;
  }
  ScheduleImport import(ctx);
  if (ctx.newerLayout) AddNewerEvents(*file, event.get(), import);
  else if (!AddOldEvents(*file, event.get(), import)) return;
  import.Finish();
}

}  // namespace intake
