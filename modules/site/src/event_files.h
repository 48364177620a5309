// Scheduled-event files: one private-profile file per event ("log%04d.las" in the schedule
// folder), the one-time split of the older single schedule file, and loading all events.
#pragma once

#include <string>
#include <vector>

#include "report_job.h"

namespace site {

// Section that holds an event in its own file.
constexpr const char* kEventSection = "Main";

// The schedule folder (module folder + "datfiles/").
std::string GetModuleDatfilesFolder();
// The older single schedule file (module folder + "logsched.dat").
std::string GetLegacyScheduleFile();
// First name folder + prefix + n (at least four digits) + pattern's extension that does not
// exist, counting n from 0.
std::string FindFreeNumberedFile(const std::string& folder, const char* prefix, const char* pattern);
// A free event-file name in the schedule folder.
std::string NewEventFileName();
// Full paths of the files of the schedule folder matching "*.las" (no folders).
std::vector<std::string> ListEventFiles();

// Reads the section's keys into the record; false (record untouched) when Version is missing.
[[nodiscard]] bool ReadEventFile(const char* path, EventFileRecord* record, const char* section);
// Writes every stored key of the record into the section in one replacement of the file
// (password scrambled; file mode 0600). False, with the last error set and the old file kept,
// when it cannot be written.
[[nodiscard]] bool WriteEventFile(const char* path, const EventFileRecord& record, const char* section);
// Splits the older schedule file into new event files, keeping a ".bak" copy; false when it
// exists but cannot be read, or when the copy or an event file cannot be written (the old file
// then stays and no event file of this pass is left).
[[nodiscard]] bool MigrateLegacySchedule();
// Migration, then every event file with a Version key into the event list.
bool LoadScheduleEvents();
// Deletes an event's file; false when it cannot be removed.
bool DeleteEventFile(const char* path);

// The scrambled stored form of a password ("Encrypt://" + hex of each byte XOR key).
std::string ScramblePassword(const std::string& plain, int key);
// A stored password back in the clear; a value without the scrambled prefix stays as it is.
std::string UnscramblePassword(const std::string& stored, int key);

}  // namespace site
