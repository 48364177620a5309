/*
 * Stores scheduled events as one ini-style file each in the module's data folder and loads them
 * into the event list. Loading first splits an old single schedule file into such files, then
 * lists the folder and reads each file into a record of its own. Reading and writing use the same
 * keys and the same password scrambling, so a change to one side must be made to the other.
 */
#include "event_files.h"

#include <sys/stat.h>

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "event_list.h"
#include "qvshell/helpers.h"
#include "qvshell/password.h"
#include "qvwin.h"
#include "qvwin/qvfault.h"
#include "qvwin/qvpath.h"
#include "site_module.h"

namespace site {

namespace {

// Key byte of the scrambled FTP password in event files; constant so old files read back.
constexpr int kPasswordKey = 0x5A;
constexpr size_t kLegacyLineMax = 2000;

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Unsigned decimal of at most `max`; the default when the key is missing or not a number.
uint32_t ReadNumber(const char* path, const char* section, const char* key, uint32_t def, uint32_t max) {
  char text[32] = {};
  GetPrivateProfileStringA(section, key, "", text, sizeof text, path);
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  // Only blanks are skipped before the digits, so "-1" gives the default, while "12abc" reads as
  // 12.
  if (*p < '0' || *p > '9') return def;
  uint64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + static_cast<uint64_t>(*p - '0');
    // Tested after every digit, so the 64-bit value cannot overflow however long the text is. With
    // a maximum of 65535, "70000" gives 65535.
    if (v > max) return static_cast<uint32_t>(max);
    ++p;
  }
  return static_cast<uint32_t>(v);
}

void ReadText(const char* path, const char* section, const char* key, char* out, size_t size) {
  GetPrivateProfileStringA(section, key, "", out, static_cast<DWORD>(size), path);
}

void WriteNumber(const char* path, const char* section, const char* key, uint32_t value) {
  // Sixteen bytes hold the ten digits of the largest 32-bit value and the terminating zero.
  char text[16];
  std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
  WritePrivateProfileStringA(section, key, text, path);
}

}  // namespace

std::string ScramblePassword(const std::string& plain, int key) { return qvui::EncryptPassword(plain, key); }

std::string UnscramblePassword(const std::string& stored, int key) { return qvui::DecryptPassword(stored, key); }

std::string GetModuleDatfilesFolder() { return Module().moduleFolder + "datfiles/"; }

std::string GetLegacyScheduleFile() { return Module().moduleFolder + "logsched.dat"; }

// Counts up from 0 until a name is free: prefix "log" and pattern "*.las" give log0000.las, then
// log0001.las. Four is the least number of digits, so 10000 gives log10000.las. The name is not
// reserved, so the caller must create the file before asking again.
std::string FindFreeNumberedFile(const std::string& folder, const char* prefix, const char* pattern) {
  const char* ext = pattern[0] == '*' ? pattern + 1 : pattern;
  for (unsigned long n = 0;; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%.*lu%s", prefix, 4, n, ext);
    char full[MAX_PATH * 2];
    QVUI_ConstructFullFilename(folder.c_str(), name, full);
    if (!Exists(full)) return full;
  }
}

std::string NewEventFileName() { return FindFreeNumberedFile(GetModuleDatfilesFolder(), "log", "*.las"); }

// Returns full paths, or an empty list when the folder has no matching file. The count taken
// beforehand also limits the result, so files that appear during the walk cannot lengthen it.
std::vector<std::string> ListEventFiles() {
  std::vector<std::string> paths;
  std::string folder = GetModuleDatfilesFolder();
  int count = QVUI_CountFiles(folder.c_str(), "*.las");
  if (count <= 0) return paths;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder + "*.las").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return paths;
  do {
    // In a do-while loop `continue` goes to the condition, so the search still moves on past a
    // folder.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    paths.push_back(folder + data.cFileName);
  } while (static_cast<int>(paths.size()) < count && FindNextFileA(find, &data));
  FindClose(find);
  return paths;
}

bool ReadEventFile(const char* path, EventFileRecord* record, const char* section) {
  // 65535 serves as the sign of a missing version. A stored version of 65535 or more reads as the
  // same value, so it is refused too.
  uint32_t version = ReadNumber(path, section, "Version", 65535, 0xFFFF);
  if (version == 65535) return false;
  // The record is touched only from here on, so a refused file leaves it unchanged. EventFile is
  // not set here; LoadScheduleEvents does that.
  EventFileRecord& r = *record;
  r.Version = static_cast<uint16_t>(version);
  r.Immediate = static_cast<uint16_t>(ReadNumber(path, section, "Immediate", 0, 0xFFFF));
  r.Active = static_cast<uint16_t>(ReadNumber(path, section, "Active", 0, 0xFFFF));
  r.Time = ReadNumber(path, section, "Time", 0, 0xFFFFFFFFu);
  r.RepeatIncrement = static_cast<uint16_t>(ReadNumber(path, section, "RepeatIncrement", 0, 0xFFFF));
  r.RepeatType = static_cast<uint16_t>(ReadNumber(path, section, "RepeatType", 0, 0xFFFF));
  r.Remote = static_cast<uint8_t>(ReadNumber(path, section, "Remote", 0, 0xFF));
  r.ActivityType = static_cast<uint16_t>(ReadNumber(path, section, "ActivityType", 0, 0xFFFF));
  r.SaveAsFileType = static_cast<uint16_t>(ReadNumber(path, section, "SaveAsFileType", 0, 0xFFFF));
  ReadText(path, section, "Memorized", r.Memorized, sizeof r.Memorized);
  ReadText(path, section, "Server", r.Server, sizeof r.Server);
  ReadText(path, section, "SetName", r.SetName, sizeof r.SetName);
  ReadText(path, section, "SetExtension", r.SetExtension, sizeof r.SetExtension);
  ReadText(path, section, "SetDescription", r.SetDescription, sizeof r.SetDescription);
  ReadText(path, section, "SaveAsFilename", r.SaveAsFilename, sizeof r.SaveAsFilename);
  ReadText(path, section, "SaveAsUsername", r.SaveAsUsername, sizeof r.SaveAsUsername);
  // The scrambled text is read into a buffer of its own and only the plain password goes into the
  // record, cut to the field's size.
  char stored[91] = {};
  ReadText(path, section, "SaveAsPassword", stored, sizeof stored);
  CopyText(r.SaveAsPassword, sizeof r.SaveAsPassword, UnscramblePassword(stored, kPasswordKey).c_str());
  return true;
}

// Writes key by key into the named section, so keys that are not listed here stay in an existing
// file.
void WriteEventFile(const char* path, const EventFileRecord& r, const char* section) {
  WriteNumber(path, section, "Version", r.Version);
  WriteNumber(path, section, "Immediate", r.Immediate);
  WriteNumber(path, section, "Active", r.Active);
  WriteNumber(path, section, "Time", r.Time);
  WriteNumber(path, section, "RepeatIncrement", r.RepeatIncrement);
  WriteNumber(path, section, "RepeatType", r.RepeatType);
  WriteNumber(path, section, "Remote", r.Remote);
  WriteNumber(path, section, "ActivityType", r.ActivityType);
  WriteNumber(path, section, "SaveAsFileType", r.SaveAsFileType);
  WritePrivateProfileStringA(section, "Memorized", r.Memorized, path);
  WritePrivateProfileStringA(section, "Server", r.Server, path);
  WritePrivateProfileStringA(section, "SetName", r.SetName, path);
  WritePrivateProfileStringA(section, "SetExtension", r.SetExtension, path);
  WritePrivateProfileStringA(section, "SetDescription", r.SetDescription, path);
  WritePrivateProfileStringA(section, "SaveAsFilename", r.SaveAsFilename, path);
  WritePrivateProfileStringA(section, "SaveAsUsername", r.SaveAsUsername, path);
  WritePrivateProfileStringA(section, "SaveAsPassword", ScramblePassword(r.SaveAsPassword, kPasswordKey).c_str(), path);
  // The file holds a password: owner only.
  if (auto resolved = qvp::ResolveExisting(path)) chmod(resolved->c_str(), 0600);
}

bool DeleteEventFile(const char* path) { return DeleteFileA(path) != FALSE; }

// Splits the old schedule file into one event file per bracketed header. Returns true also when
// there is no such file, and false when it cannot be opened.
bool MigrateLegacySchedule() {
  std::string legacy = GetLegacyScheduleFile();
  auto resolved = qvp::ResolveExisting(legacy);
  if (!resolved) return true;
  // FALSE lets the copy replace an earlier backup. It is made before anything else, because the
  // legacy file is removed at the end.
  CopyFileA(legacy.c_str(), (legacy + ".bak").c_str(), FALSE);
  if (int err = qvp::CheckFault(qvp::FaultPoint::Open, *resolved)) {
    qvp::SetLastErrorFromErrno(err);
    return false;
  }
  std::ifstream in(*resolved, std::ios::binary);
  if (!in) {
    qvp::SetLastErrorFromErrno(errno);
    return false;
  }
  // Needed before the first event file is created; the result is ignored because the folder may
  // already exist.
  CreateDirectoryA(GetModuleDatfilesFolder().c_str(), nullptr);
  std::FILE* out = nullptr;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > kLegacyLineMax) line.resize(kLegacyLineMax);
    // Each header closes the file before it and starts the next. Opening the file right away takes
    // its number, so the next header gets a different one.
    if (!line.empty() && line[0] == '[') {
      if (out) std::fclose(out);
      out = nullptr;
      std::string target = qvp::ResolveForCreate(NewEventFileName());
      if (qvp::CheckFault(qvp::FaultPoint::Open, target) != 0) continue;
      out = std::fopen(target.c_str(), "wb");
      if (!out) continue;
      fchmod(fileno(out), 0600);
      // The header takes the line end of the legacy file's own header.
      std::fprintf(out, "[%s]%s\n", kEventSection, line.back() == '\r' ? "\r" : "");
      continue;
    }
    // Lines before the first header have no file and are dropped. A carriage return stays in
    // `line`, so the line ends of the old file are carried over.
    if (out) std::fprintf(out, "%s\n", line.c_str());
  }
  if (out) std::fclose(out);
  in.close();
  // With the old file gone, the next load finds nothing to split and does not create the events
  // twice.
  if (qvp::CheckFault(qvp::FaultPoint::Remove, *resolved) == 0) std::remove(resolved->c_str());
  return true;
}

bool LoadScheduleEvents() {
  // Runs before the listing, so events taken from the old file are loaded in this same call. Its
  // result does not stop the loading of existing event files.
  MigrateLegacySchedule();
  for (const std::string& path : ListEventFiles()) {
    auto* record = static_cast<EventFileRecord*>(std::calloc(1, sizeof(EventFileRecord)));
    if (!record) continue;
    CopyText(record->EventFile, sizeof record->EventFile, path.c_str());
    // On success the list keeps the record. A file without a usable version, or a record the list
    // does not take, is freed here, and the loop goes on with the next file.
    if (!ReadEventFile(path.c_str(), record, kEventSection) || !AddEventToList(record)) std::free(record);
  }
  return true;
}

}  // namespace site
