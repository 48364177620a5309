/*
 * Keeps each scheduled event as a section of its own profile file and brings the events back into
 * the module's list. The codec knows no record type: reading and writing walk the same key table
 * of the module's form and reach members by offset and size. A load first splits an older single
 * schedule file into event files, then lists the folder, reads each file into a zeroed record and
 * hands it to the form's list hook. Migration passes the cause of a failure on through the last
 * error, which the load puts into its log text.
 */
#include "event_files.h"

#include <sys/stat.h>

#include <strings.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "qvshell/helpers.h"
#include "qvshell/schedlog.h"
#include "qvwin.h"
#include "qvwin/atomic_file.h"
#include "qvwin/qvfault.h"
#include "qvwin/qvpath.h"
#include "module_state.h"

namespace qvmod {

namespace {

constexpr size_t kLegacyLineMax = 2000;

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Unsigned decimal of at most `max`; the default when the key is missing or not a number.
uint32_t ReadNumber(const char* path, const char* section, const char* key, uint32_t def, uint32_t max) {
  char text[32] = {};
  GetPrivateProfileStringA(section, key, "", text, sizeof text, path);
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  // A sign or letter in front gives the default, while text after the digits is ignored: "-5" is
  // the default, "12abc" is 12.
  if (*p < '0' || *p > '9') return def;
  uint64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + static_cast<uint64_t>(*p - '0');
    // Testing after each digit keeps v far from 64-bit overflow. With a max of 65535, "70000"
    // returns 65535.
    if (v > max) return static_cast<uint32_t>(max);
    ++p;
  }
  return static_cast<uint32_t>(v);
}

void ReadText(const char* path, const char* section, const char* key, char* out, size_t size) {
  GetPrivateProfileStringA(section, key, "", out, static_cast<DWORD>(size), path);
}

const EventRecordForm& Form() { return *ThisModule().eventForm; }

// The most a number key's member holds.
uint32_t NumberMax(const EventKey& key) { return key.size >= 4 ? 0xFFFFFFFFu : (1u << (8 * key.size)) - 1; }

uint32_t GetNumber(const EventKey& key, const void* r) {
  // The member is known just as a byte offset, so wider values are copied with memcpy instead of
  // being read through a cast pointer.
  const auto* at = static_cast<const uint8_t*>(r) + key.member;
  switch (key.size) {
    case 1: return *at;
    case 2: {
      uint16_t v;
      std::memcpy(&v, at, 2);
      return v;
    }
    default: {
      uint32_t v;
      std::memcpy(&v, at, 4);
      return v;
    }
  }
}

void SetNumber(const EventKey& key, void* r, uint32_t value) {
  auto* at = static_cast<uint8_t*>(r) + key.member;
  switch (key.size) {
    case 1: *at = static_cast<uint8_t>(value); break;
    case 2: {
      // The cast loses nothing for values from ReadNumber, which were already held to NumberMax:
      // 255 for one byte, 65535 for two.
      const auto v = static_cast<uint16_t>(value);
      std::memcpy(at, &v, 2);
      break;
    }
    default: std::memcpy(at, &value, 4); break;
  }
}

char* TextOf(size_t member, void* r) { return static_cast<char*>(r) + member; }
const char* TextOf(size_t member, const void* r) { return static_cast<const char*>(r) + member; }

}  // namespace

std::string GetModuleDatfilesFolder() { return Module().moduleFolder + "datfiles/"; }

std::string GetLegacyScheduleFile() { return Module().moduleFolder + ThisModule().legacyScheduleFile; }

std::string FindFreeNumberedFile(const std::string& folder, const char* prefix, const char* pattern) {
  const char* ext = pattern[0] == '*' ? pattern + 1 : pattern;
  for (unsigned long n = 0;; ++n) {
    char name[64];
    // The precision pads to four digits but does not cut: 7 becomes 0007, 12345 stays 12345.
    std::snprintf(name, sizeof name, "%s%.*lu%s", prefix, 4, n, ext);
    char full[MAX_PATH * 2];
    QVUI_ConstructFullFilename(folder.c_str(), name, full);
    // The name is found, not reserved: a second call before the file exists returns the same name.
    if (!Exists(full)) return full;
  }
}

std::string NewEventFileName() {
  return FindFreeNumberedFile(GetModuleDatfilesFolder(), ThisModule().eventPrefix, ThisModule().eventPattern);
}

std::vector<std::string> ListEventFiles() {
  std::vector<std::string> paths;
  std::string folder = GetModuleDatfilesFolder();
  const char* pattern = ThisModule().eventPattern;
  int count = QVUI_CountFiles(folder.c_str(), pattern);
  if (count <= 0) return paths;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder + pattern).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return paths;
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    paths.push_back(folder + data.cFileName);
  } while (static_cast<int>(paths.size()) < count && FindNextFileA(find, &data));
  // The continue above jumps to the loop condition, so a folder entry still advances the search.
  // The count is tested first, which stops the search once enough paths are held.
  FindClose(find);
  return paths;
}

bool ReadEventRecord(const char* path, void* record, size_t size, const char* section) {
  const EventRecordForm& form = Form();
  // The offsets in the key table hold for one record layout only; another size would let the
  // writes below land outside the record.
  if (size != form.recordSize) return false;
  const EventKey& version = form.keys[0];
  constexpr uint32_t kMissing = 65535;
  // Done before any member is set, so a refused section leaves the record untouched. A two-byte
  // Version stored as 65535 or more also reads as missing, because the clamp gives the same value.
  if (ReadNumber(path, section, version.name, kMissing, NumberMax(version)) == kMissing) return false;
  // Version is read again here, now into the record. Other keys that are missing become 0 or empty
  // text, so old member values do not survive.
  for (const EventKey& key : std::span(form.keys, form.keyCount)) {
    switch (key.kind) {
      case EventKeyKind::Number: SetNumber(key, record, ReadNumber(path, section, key.name, 0, NumberMax(key))); break;
      case EventKeyKind::Text: ReadText(path, section, key.name, TextOf(key.member, record), key.size); break;
      case EventKeyKind::Password: {
        // Room for the protected form of a password that fills the member: the prefix, two
        // digits a byte and the NUL.
        std::vector<char> stored(sizeof "Encrypt://" + 2 * (key.size - 1), '\0');
        // The whole protected form is read before it is decoded and cut to the member. For a
        // 41-byte member the buffer is 11 + 2 * 40 = 91 bytes.
        ReadText(path, section, key.name, stored.data(), stored.size());
        CopyText(TextOf(key.member, record), key.size, UnscramblePassword(stored.data()).c_str());
        break;
      }
      case EventKeyKind::Target: {
        // Cut, a report path would name another file: one that does not fit is kept aside.
        std::vector<char> stored(form.overlongSize + 1, '\0');
        ReadText(path, section, key.name, stored.data(), stored.size());
        // Strictly less, to leave room for the NUL: a 260-byte member takes 259 characters, and
        // 260 go to the overlong member.
        const bool fits = std::strlen(stored.data()) < key.size;
        CopyText(TextOf(key.member, record), key.size, fits ? stored.data() : "");
        CopyText(TextOf(form.overlongMember, record), form.overlongSize, fits ? "" : stored.data());
        break;
      }
    }
  }
  return true;
}

bool WriteEventRecord(const char* path, const void* r, size_t size, const char* section) {
  const EventRecordForm& form = Form();
  if (!path || !*path || size != form.recordSize) return false;
  const std::span keys(form.keys, form.keyCount);
  std::vector<std::string> lines;
  for (const EventKey& key : keys) {
    std::string value;
    switch (key.kind) {
      case EventKeyKind::Number: value = std::to_string(GetNumber(key, r)); break;
      case EventKeyKind::Text: value = TextOf(key.member, r); break;
      case EventKeyKind::Password: value = ScramblePassword(TextOf(key.member, r)); break;
      case EventKeyKind::Target:
        // A target refused as too long when read is written back from the overlong member, so
        // saving the event does not lose it.
        value = TextOf(key.member, r)[0] ? TextOf(key.member, r) : TextOf(form.overlongMember, r);
        break;
    }
    lines.push_back(std::string(key.name) + "=" + value);
  }
  // Keys of the section that this record does not know stay behind ours.
  std::vector<char> old(64 * 1024);
  GetPrivateProfileSectionA(section, old.data(), static_cast<DWORD>(old.size()), path);
  // The section arrives as strings that each end in a NUL, with an empty string after the last, as
  // in "Version=256", "Active=1", "". An empty section ends the loop at once.
  for (const char* p = old.data(); *p; p += std::strlen(p) + 1) {
    const std::string_view line(p);
    // Without a '=' the whole line is the name. Names compare without case, so "version=1" is
    // replaced by our line instead of standing beside it.
    const std::string_view name = line.substr(0, line.find('='));
    bool ours = false;
    for (const EventKey& key : keys) ours = ours || qvp::EqualNoCase(key.name, name);
    if (!ours) lines.emplace_back(line);
  }
  std::string block;
  for (const std::string& line : lines) block.append(line).push_back('\0');
  // This second NUL marks the end of the block.
  block.push_back('\0');
  // One write of the whole section: a failure leaves the old file as it was.
  if (!WritePrivateProfileSectionA(section, block.data(), path)) return false;
  // The file holds a password: owner only.
  auto resolved = qvp::ResolveExisting(path);
  return resolved && chmod(resolved->c_str(), 0600) == 0;
}

bool DeleteEventFile(const char* path) { return DeleteFileA(path) != FALSE; }

bool MigrateLegacySchedule() {
  std::string legacy = GetLegacyScheduleFile();
  auto resolved = qvp::ResolveExisting(legacy);
  // Having no old file is the normal state after a migration, so it counts as success.
  if (!resolved) return true;
  if (int err = qvp::CheckFault(qvp::FaultPoint::Open, *resolved)) {
    qvp::SetLastErrorFromErrno(err);
    return false;
  }
  std::ifstream in(*resolved, std::ios::binary);
  if (!in) {
    qvp::SetLastErrorFromErrno(errno);
    return false;
  }
  // Every event is split out in memory first; lines before the first header are dropped.
  std::vector<std::string> events;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > kLegacyLineMax) line.resize(kLegacyLineMax);
    // A line starting with '[' opens a new event whatever its section name, so two sections become
    // two files, each with the section name that ReadEventRecord is given.
    if (!line.empty() && line[0] == '[') {
      // The header takes the line end of the legacy file's own header.
      events.push_back(std::string("[") + kEventSection + "]" + (line.back() == '\r' ? "\r" : "") + "\n");
      continue;
    }
    if (!events.empty()) events.back() += line + "\n";
  }
  // Tells a read error from the plain end of the file; otherwise a half-read schedule would be
  // split and its source removed.
  if (in.bad()) {
    qvp::SetLastErrorFromErrno(EIO);
    return false;
  }
  in.close();
  // The old file goes only when its backup and every event file are written; any failure
  // removes what this pass wrote and keeps the old file for the next load.
  if (!CopyFileA(legacy.c_str(), (legacy + ".bak").c_str(), FALSE)) return false;
  CreateDirectoryA(GetModuleDatfilesFolder().c_str(), nullptr);
  std::vector<std::string> written;
  auto undo = [&written] {
    // Deleting files can change the last error, so the one that caused the undo is saved and put
    // back for the caller.
    const DWORD error = GetLastError();
    for (const std::string& path : written) DeleteFileA(path.c_str());
    SetLastError(error);
    return false;
  };
  for (const std::string& event : events) {
    // The name is sought anew in each round, after the previous file was written, so successive
    // events get successive free numbers.
    const std::string target = qvp::ResolveForCreate(NewEventFileName());
    if (!qvp::WriteFileAtomic(target, event, 0600)) return undo();
    written.push_back(target);
  }
  if (int err = qvp::CheckFault(qvp::FaultPoint::Remove, *resolved)) {
    qvp::SetLastErrorFromErrno(err);
    return undo();
  }
  // Removal comes last, while the new files can still be undone. If it failed and they stayed, the
  // next load would split the same events again.
  if (std::remove(resolved->c_str()) != 0) {
    qvp::SetLastErrorFromErrno(errno);
    return undo();
  }
  return true;
}

bool LoadScheduleEvents() {
  // A schedule file that cannot be converted stays for the next load; the log says why.
  if (!MigrateLegacySchedule()) {
    const std::string text = "The schedule file " + GetLegacyScheduleFile() +
                             " could not be converted and is kept: " + qvp::SystemErrorText(GetLastError());
    if (!QVUI_WriteSchedulerLogFile(nullptr, text.c_str(), nullptr)) qvp::SayOnStderr("quorvane: %s", text.c_str());
  }
  for (const std::string& path : ListEventFiles()) {
    const EventRecordForm& form = Form();
    // Zeroed, so members outside the key table start at 0. Allocated with calloc because event
    // records are released with std::free.
    void* record = std::calloc(1, form.recordSize);
    if (!record) continue;
    // The path is not among the stored keys, so it is set from the listing; later edits and
    // deletion find the file through it.
    CopyText(TextOf(form.eventFileMember, record), form.eventFileSize, path.c_str());
    // Once addToList returns true the list owns the record; on either failure it is still ours and
    // is freed.
    if (!ReadEventRecord(path.c_str(), record, form.recordSize, kEventSection) || !form.addToList(record)) {
      std::free(record);
    }
  }
  return true;
}

}  // namespace qvmod
