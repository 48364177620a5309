// Scheduled-event files: one private-profile file per event (the module's prefix, four digits
// and its extension, in the datfiles folder), the one-time split of the module's older single
// schedule file, and loading all events. The record itself is the module's: its stored keys are
// an EventKey table of its description, which the codec walks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "module_description.h"
#include "stored_password.h"

namespace qvmod {

// Section that holds an event in its own file.
constexpr const char* kEventSection = "Main";

enum class EventKeyKind : uint8_t {
  Number,    // unsigned decimal, at most what the member holds
  Text,      // the member's text, cut to its buffer when read
  Password,  // text, stored in the protected form
  Target,    // text never cut: a longer one is kept in the form's overlong member, this one left empty
};

// One stored key: its name, kind, and the member's offset and size in the module's record.
struct EventKey {
  const char* name;
  EventKeyKind kind;
  size_t member;
  size_t size;
};

template <typename M>
consteval EventKey MakeEventKey(const char* name, size_t member, EventKeyKind text = EventKeyKind::Text) {
  if constexpr (std::is_array_v<M>) {
    static_assert(std::is_same_v<std::remove_extent_t<M>, char>, "a stored text is a char array");
    return {name, text, member, sizeof(M)};
  } else {
    static_assert(std::is_unsigned_v<M> && sizeof(M) <= 4, "a stored number is unsigned, at most 32 bits");
    return {name, EventKeyKind::Number, member, sizeof(M)};
  }
}

// A key of `Record` for its member, checked against the member's type.
#define QV_EVENT_KEY(Record, name, member, ...)                                           \
  ::qvmod::MakeEventKey<std::remove_reference_t<decltype(std::declval<Record&>().member)>>( \
      name, offsetof(Record, member) __VA_OPT__(, ) __VA_ARGS__)

// The keys both modules' event records share, each a run of the table in the order written:
// the schedule (Version first) with the Remote flag, the memorized report and profile, and the
// FTP credentials of the output target.
#define QV_EVENT_SCHEDULE_KEYS(Record)                                                          \
  QV_EVENT_KEY(Record, "Version", Version), QV_EVENT_KEY(Record, "Immediate", Immediate),       \
      QV_EVENT_KEY(Record, "Active", Active), QV_EVENT_KEY(Record, "Time", Time),               \
      QV_EVENT_KEY(Record, "RepeatIncrement", RepeatIncrement),                                 \
      QV_EVENT_KEY(Record, "RepeatType", RepeatType), QV_EVENT_KEY(Record, "Remote", Remote)
#define QV_EVENT_PROFILE_KEYS(Record)                                                            \
  QV_EVENT_KEY(Record, "Memorized", Memorized), QV_EVENT_KEY(Record, "Server", Server),          \
      QV_EVENT_KEY(Record, "SetName", SetName), QV_EVENT_KEY(Record, "SetExtension", SetExtension), \
      QV_EVENT_KEY(Record, "SetDescription", SetDescription)
#define QV_EVENT_CREDENTIAL_KEYS(Record) \
  QV_EVENT_KEY(Record, "SaveAsUsername", SaveAsUsername),  \
      QV_EVENT_KEY(Record, "SaveAsPassword", SaveAsPassword, ::qvmod::EventKeyKind::Password)

// The members both modules' event records begin with.
#define QV_EVENT_SCHEDULE_MEMBERS                                  \
  uint16_t Version;         /* 256 */                              \
  uint16_t Immediate;       /* 1 run at the next scheduler tick */ \
  uint16_t Active;          /* 1 enabled */                        \
  uint32_t Time;            /* next run, seconds since 1970 */     \
  uint16_t RepeatIncrement; /* 0 no repeat */                      \
  uint16_t RepeatType;      /* 0 minutes ... 4 months */           \
  char Memorized[41];       /* the memorized report's description */ \
  char Server[40];          /* the memorized report's server field */ \
  char SetName[15];         /* profile file name without extension */ \
  char SetExtension[4];                                            \
  char SetDescription[80];                                         \
  char EventFile[260];      /* full path of its file; empty for real-time and one-shot events */ \
  uint8_t Remote            /* 0 scheduled, 1 remote one-shot job, 2 real-time report event */

// A module's event record as its files hold it. Version is the first key: a section without it
// is no event.
struct EventRecordForm {
  const EventKey* keys;
  size_t keyCount;
  size_t recordSize;
  size_t eventFileMember, eventFileSize;  // the file's own path, never stored
  size_t overlongMember, overlongSize;    // where a Target key too long for its member is kept
  // Appends a record read at load (the list takes it); false when it cannot.
  bool (*addToList)(void* record);
};

// The schedule folder (module folder + "datfiles/").
std::string GetModuleDatfilesFolder();
// The older single schedule file (module folder + the module's legacy file name).
std::string GetLegacyScheduleFile();
// First name folder + prefix + n (at least four digits) + pattern's extension that does not
// exist, counting n from 0.
std::string FindFreeNumberedFile(const std::string& folder, const char* prefix, const char* pattern);
// A free event-file name in the schedule folder.
std::string NewEventFileName();
// Full paths of the files of the schedule folder matching the module's event pattern (no folders).
std::vector<std::string> ListEventFiles();

// Reads the section's keys into the record (of the module's form); false (record untouched) when
// Version is missing.
[[nodiscard]] bool ReadEventRecord(const char* path, void* record, size_t size, const char* section);
// Writes every stored key of the record into the section in one replacement of the file
// (password protected; file mode 0600). False, with the last error set and the old file kept,
// when it cannot be written.
[[nodiscard]] bool WriteEventRecord(const char* path, const void* record, size_t size, const char* section);

// The form of `Record` over its key table, its list hook and its overlong member.
template <typename Record, size_t N>
constexpr EventRecordForm MakeEventRecordForm(const EventKey (&keys)[N], bool (*addToList)(void*)) {
  return {keys,
          N,
          sizeof(Record),
          offsetof(Record, EventFile),
          sizeof(Record::EventFile),
          offsetof(Record, OverlongSaveAs),
          sizeof(Record::OverlongSaveAs),
          addToList};
}

template <typename Record>
[[nodiscard]] bool ReadEventFile(const char* path, Record* record, const char* section) {
  return ReadEventRecord(path, record, sizeof(Record), section);
}
template <typename Record>
[[nodiscard]] bool WriteEventFile(const char* path, const Record& record, const char* section) {
  return WriteEventRecord(path, &record, sizeof(Record), section);
}

// Splits the older schedule file into new event files, keeping a ".bak" copy; false when it
// exists but cannot be read, or when the copy or an event file cannot be written (the old file
// then stays and no event file of this pass is left).
[[nodiscard]] bool MigrateLegacySchedule();
// Migration, then every event file with a Version key into the module's event list.
bool LoadScheduleEvents();
// Deletes an event's file; false when it cannot be removed.
bool DeleteEventFile(const char* path);

}  // namespace qvmod
