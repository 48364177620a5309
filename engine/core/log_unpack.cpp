/*
 * Recognizes ZIP and gzip logs, unpacks them into a folder belonging to the profile and appends
 * the unpacked files to the caller's list. An index file in that folder remembers which numbered
 * copy came from which archive member, so an unchanged archive is not unpacked twice. Both
 * unpackers keep one order: create the folder, forget copies of a changed archive, look up or
 * reserve a name, write within the limit, record the name, then list the file. The index and its
 * counter are shared between processes and are touched only under the folder lock. Progress and
 * cancelling go through callbacks kept in the engine state.
 */
#include "log_unpack.h"

#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "engine_description.h"
#include "engine_state.h"
#include "error_display.h"
#include "hitcore/settings.h"
#include "unzip.h"

namespace {

// Lies in the unpack folder beside the copies, with one section for each archive and a main
// section for the counter.
constexpr const char kIndexFile[] = "QV_ZIP.INI";
constexpr const char kMainSection[] = "Main";
// The last number handed out, not a count of files present: deleting copies does not lower it.
constexpr const char kCountKey[] = "NumUnzippedFiles";
// Keys of an archive's section that are not members; member keys always end with a digit.
constexpr const char kArchiveSizeKey[] = "ArchiveSize";
constexpr const char kArchiveTimeKey[] = "ArchiveTime";
// Unpacked bytes requested at a time; the limit and a cancel are looked at once for each such
// block.
constexpr DWORD kGzipBlock = 31744;

// An archive that cannot be unpacked: its message, and the note the client reads.
void ReportArchiveProblem(WORD textId, const char* archive) {
  ShowEngineErrorById(nullptr, textId, archive);
  // The three limit texts share one note for the client; every other text, a changed archive
  // included, is noted as an archive problem.
  const bool limit = textId == kTextUnpackLimit || textId == kTextUnpackRatio || textId == kTextUnpackDisk;
  NoteLogInputError(limit ? kLogErrorUnpackLimit : kLogErrorArchive, archive);
}

// Null when nobody listens, so each user tests the pointer and then the single callback.
const UnpackFeedback* Feedback() { return hitcore::Engine().Progress.unpack; }

void SetPercent(int percent) {
  const UnpackFeedback* feedback = Feedback();
  if (feedback && feedback->setPercent) feedback->setPercent(feedback->context, percent);
}

void SetStatus(const char* text) {
  const UnpackFeedback* feedback = Feedback();
  if (feedback && feedback->setStatus) feedback->setStatus(feedback->context, text);
}

std::string NamePart(std::string_view path) {
  size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// Holds an advisory lock on the unpack folder while QV_ZIP.INI is read and written, so a
// desktop copy and a service copy sharing the folder never hand out one number twice. The
// folder is locked rather than the file because every write replaces the file by a rename.
class IndexLock {
 public:
  // The folder must exist by now, so the unpackers create it first. A second lock on the same
  // folder within one thread would wait for the first forever: code holding one must not call the
  // lookup, record or forget functions, which take their own.
  explicit IndexLock(const std::string& folder) {
    handle_ = CreateFileA(folder.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) return;
    int fd = qvp::FdOfHandle(handle_);
    // A signal can interrupt the wait, and only then is it tried again; another error ends the
    // loop.
    while (fd >= 0 && flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~IndexLock() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);  // closing releases the lock
  }
  IndexLock(const IndexLock&) = delete;
  IndexLock& operator=(const IndexLock&) = delete;

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// A missing key and an empty value both come back as an empty string.
std::string ReadIndexValue(const std::string& ini, const std::string& section, const std::string& key) {
  std::string value(4096, '\0');
  DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), "", value.data(),
                                     static_cast<DWORD>(value.size()), ini.c_str());
  value.resize(n);
  return value;
}

std::vector<std::string> ReadSectionKeys(const std::string& ini, const std::string& section) {
  std::vector<char> buffer(4096);
  DWORD n;
  // With a null key the call gives all key names, each zero-terminated, and returns size - 2 when
  // they did not fit. The buffer then grows fourfold, from 4096 bytes up to 64 MB at most.
  while ((n = GetPrivateProfileStringA(section.c_str(), nullptr, "", buffer.data(), static_cast<DWORD>(buffer.size()),
                                       ini.c_str())) >= buffer.size() - 2 &&
         buffer.size() < (1u << 26)) {
    buffer.resize(buffer.size() * 4);
  }
  std::vector<std::string> keys;
  for (size_t i = 0; i < n && buffer[i];) {
    keys.emplace_back(&buffer[i]);
    i += keys.back().size() + 1;
  }
  return keys;
}

// True when `path` names a file directly inside `folder` (which ends with "/").
bool InsideFolder(const std::string& path, const std::string& folder) {
  // Paths read from the index are opened or deleted, so one leading elsewhere must be refused.
  // With the folder "/d/p.ZIP/", "/d/p.ZIP/UNZIP3.LOG" passes, while "/d/p.ZIP/sub/a.LOG" and the
  // folder itself do not.
  std::string native = qvp::NativePath(path);
  return native.size() > folder.size() && native.compare(0, folder.size(), folder) == 0 &&
         native.find('/', folder.size()) == std::string::npos;
}

struct FileFacts {
  uint64_t size = 0;
  uint64_t writeTime = 0;  // FILETIME units
};

bool GetFileFacts(const std::string& path, FileFacts* facts) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // On false, also for a directory, the caller's facts stay as they were.
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  facts->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  facts->writeTime = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                     data.ftLastWriteTime.dwLowDateTime;
  return true;
}

// Forgets what was unpacked from an archive whose size or time changed since, deleting those
// files, and records the archive as it is now.
void ForgetIfArchiveChanged(const std::string& folder, const std::string& section, const std::string& archive) {
  FileFacts facts;
  // An archive that cannot be examined leaves the index alone; the unpackers notice it at their
  // own size query.
  if (!GetFileFacts(archive, &facts)) return;
  std::string size = std::to_string(facts.size);
  std::string time = std::to_string(facts.writeTime);
  std::string ini = folder + kIndexFile;
  IndexLock lock(folder);
  // Both stamps are compared as decimal text. An archive never seen has neither, so it takes the
  // changed path too: no keys to go through, and its stamps are written for the first time.
  if (ReadIndexValue(ini, section, kArchiveSizeKey) == size && ReadIndexValue(ini, section, kArchiveTimeKey) == time) {
    return;
  }
  // The keys must be read before the section is removed below, or the names of the files to delete
  // would be lost.
  for (const std::string& key : ReadSectionKeys(ini, section)) {
    // The two stamps hold numbers, not paths.
    if (qvp::EqualNoCase(key, kArchiveSizeKey) || qvp::EqualNoCase(key, kArchiveTimeKey)) continue;
    std::string old = ReadIndexValue(ini, section, key);
    if (InsideFolder(old, folder)) DeleteFileA(old.c_str());
  }
  // An index that cannot be updated costs only a fresh unpack next time: the members deleted
  // above are not found, and the archive still reads as changed.
  (void)(WritePrivateProfileStringA(section.c_str(), nullptr, nullptr, ini.c_str()) &&
         WritePrivateProfileStringA(section.c_str(), kArchiveSizeKey, size.c_str(), ini.c_str()) &&
         WritePrivateProfileStringA(section.c_str(), kArchiveTimeKey, time.c_str(), ini.c_str()));
}

// Adds "<<VornZIP>>" + path with the file's size and time; false when the file is not there.
[[nodiscard]] bool AddUnpackedEntry(const std::string& path, std::vector<LogFileEntry>* list) {
  FileFacts facts;
  if (!GetFileFacts(path, &facts)) return false;
  FILETIME ft{static_cast<DWORD>(facts.writeTime), static_cast<DWORD>(facts.writeTime >> 32)};
  int64_t unix = qvp::UnixFromFileTime(ft);
  LogFileEntry entry;
  entry.path = std::string(kUnpackedPrefix) + path;
  entry.size = facts.size;
  // The entry's time has 32 bits: a time before 1970 becomes 0, one too late for the field becomes
  // its maximum.
  entry.time = unix < 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(unix, UINT32_MAX));
  list->push_back(std::move(entry));
  return true;
}

// The section of an archive: its real path, so every spelling of one file shares it.
std::string ArchiveSection(const char* path) {
  auto resolved = qvp::ResolveExisting(path);
  std::string section = resolved ? *resolved : qvp::NativePath(path);
  char full[4096];
  DWORD n = GetFullPathNameA(section.c_str(), sizeof full, full, nullptr);
  // A result as large as the buffer means the full path did not fit; the text found before is used
  // instead.
  return n > 0 && n < sizeof full ? std::string(full, n) : section;
}

// gzopen on a path would wait forever on a FIFO: the file is opened as a log is first.
gzFile OpenGzip(const std::string& path) {
  HANDLE file = INVALID_HANDLE_VALUE;
  if (OpenRegularFileForReading(path.c_str(), &file) != LogOpenResult::kOpened) return nullptr;
  // Closing the handle closes its descriptor, so zlib gets a duplicate that outlives it.
  int fd = dup(qvp::FdOfHandle(file));
  CloseHandle(file);
  if (fd < 0) return nullptr;
  gzFile gz = gzdopen(fd, "rb");
  // After success the descriptor belongs to gz and gzclose closes it; after failure it is still
  // ours to close.
  if (!gz) close(fd);
  return gz;
}

// The archive as it was when its unpacking began: one rotated, replaced, cut short or rewritten
// meanwhile gave members of two files, or not all of one.
class ArchiveWatch {
 public:
  explicit ArchiveWatch(const std::string& path)
      : log_(LogOpenForReading(path.c_str())), identity_(LogIdentityOf(log_)) {}
  ~ArchiveWatch() { LogCloseHandle(log_); }
  ArchiveWatch(const ArchiveWatch&) = delete;
  ArchiveWatch& operator=(const ArchiveWatch&) = delete;
  bool Unchanged() { return LogUnchangedSince(log_, identity_); }

 private:
  // Must stay declared before identity_: members are initialized in this order, and the identity
  // is taken from the open log.
  LogHandle* log_;
  LogFileIdentity identity_;
};

}  // namespace

// The smallest of three limits wins and brings the text that explains it. With a setting of 100
// MB, a ratio of 20, a 2 MB archive and a ratio floor below 40 MB, the ratio gives 40 MB; with 50
// MB free on the disk, half of that, 25 MB, decides.
UnpackLimit UnpackLimitFor(const std::string& folder, uint64_t archiveSize) {
  int mb = GetModuleProfileInt("Defaults", "MaxUnpackMB", kDefaultMaxUnpackMB);
  // Zero or a negative setting means the default, so the limit cannot be switched off this way.
  if (mb <= 0) mb = kDefaultMaxUnpackMB;
  int ratio = GetModuleProfileInt("Defaults", "MaxUnpackRatio", kDefaultMaxUnpackRatio);
  if (ratio <= 0) ratio = kDefaultMaxUnpackRatio;
  UnpackLimit limit{static_cast<uint64_t>(mb) << 20, kTextUnpackLimit};
  uint64_t byRatio = 0;
  // A product past 64 bits would wrap to a small number; the maximum leaves the decision to the
  // other limits.
  if (__builtin_mul_overflow(archiveSize, static_cast<uint64_t>(ratio), &byRatio)) byRatio = UINT64_MAX;
  // Small archives may grow by more than the ratio, up to this floor.
  byRatio = std::max(byRatio, kUnpackRatioFloorBytes);
  if (byRatio < limit.bytes) limit = {byRatio, kTextUnpackRatio};
  struct statvfs fs {};
  // When the file system cannot be queried, the disk sets no limit.
  if (statvfs(qvp::NativePath(folder).c_str(), &fs) == 0) {
    uint64_t half = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize / 2;
    if (half < limit.bytes) limit = {half, kTextUnpackDisk};
  }
  return limit;
}

const UnpackFeedback* SetUnpackFeedback(const UnpackFeedback* feedback) {
  // The old pointer is returned so that a caller can put it back afterwards. Only the pointer is
  // stored: the feedback must live until it is replaced.
  const UnpackFeedback* previous = Feedback();
  hitcore::Engine().Progress.unpack = feedback;
  return previous;
}

bool PumpMessagesCheckCancel() {
  const UnpackFeedback* feedback = Feedback();
  // Without a feedback or its callback nothing can cancel, and the answer is false.
  return feedback && feedback->pumpMessagesCheckCancel && feedback->pumpMessagesCheckCancel(feedback->context);
}

WORD GetCompressedFileType(const char* path) {
  HANDLE file = INVALID_HANDLE_VALUE;
  // A file that cannot be opened counts as not compressed, so the caller gets no error from here.
  if (OpenRegularFileForReading(path, &file) != LogOpenResult::kOpened) return kFileNotCompressed;
  unsigned char head[256];
  DWORD n = 0;
  WORD type = kFileNotCompressed;
  if (ReadFile(file, head, sizeof head, &n, nullptr) && n >= 2) {
    if (head[0] == 0x1F && head[1] == 0x8B) {
      type = kFileGzip;
    } else if ((head[0] == 'P' && head[1] == 'K') || (head[0] == 'M' && head[1] == 'Z')) {
      LARGE_INTEGER size{};
      GetFileSizeEx(file, &size);
      LARGE_INTEGER at{};
      // Only the last 256 bytes are examined, or the whole file when it is shorter.
      at.QuadPart = size.QuadPart > 256 ? size.QuadPart - 256 : 0;
      unsigned char tail[256];
      DWORD t = 0;
      if (SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ReadFile(file, tail, sizeof tail, &t, nullptr)) {
        // A ZIP's central directory entries and its end record both begin with "PK", so two marks
        // are wanted near the end. A text that merely starts with "PK", or an ordinary program
        // starting with "MZ", is thus not taken for an archive, while a self-extracting one can
        // be.
        int marks = 0;
        for (DWORD i = 0; i + 1 < t && marks < 2; ++i) {
          if (tail[i] == 'P' && tail[i + 1] == 'K') ++marks;
        }
        if (marks >= 2) type = kFileZip;
      }
    }
  }
  CloseHandle(file);
  return type;
}

// "/p/site.one.cfg" gives a folder ending in "/datfiles/site.one.ZIP/". Only the name without its
// last extension counts, so profiles sharing it share the folder. Callers append file names
// directly and InsideFolder compares against the text, so the closing slash is needed.
std::string UnpackFolder(std::string_view profileName) {
  std::string stem = NamePart(profileName);
  size_t dot = stem.find_last_of('.');
  if (dot != std::string::npos) stem.resize(dot);
  return qvp::JoinPath(qvp::ProgramDir(), std::string(hitcore::ThisEngine().moduleFolder) + "/datfiles/" + stem + ".ZIP/");
}

std::string UnpackIndexKey(std::string_view memberName, int index) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string key;
  for (size_t i = 0; i < memberName.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(memberName[i]);
    bool edge = i == 0 || i + 1 == memberName.size();
    // These characters would break an INI line: "=" ends the key, a leading "[" or ";" starts a
    // section or comment, and blanks or quotes at the edges may be stripped. "a=b.log" with index
    // 3 becomes "a%3Db.log3"; "%" is escaped too, so an escape differs from the same text in a
    // name.
    bool escape = c == '%' || c == '=' || c < 0x20 || c == 0x7F || (i == 0 && (c == '[' || c == ';')) ||
                  (edge && (c == ' ' || c == '\t' || c == '"'));
    if (escape) {
      key += '%';
      key += kHex[c >> 4];
      key += kHex[c & 15];
    } else {
      key += static_cast<char>(c);
    }
  }
  // The index keeps two members with the same name in one archive apart.
  return key + std::to_string(index);
}

// Gives 1 with the path of an existing copy, 0 with a new path the caller must fill, or -1, path
// untouched, when the counter cannot be saved.
int LookupUnzippedFileName(std::string_view profileName, std::string_view section, std::string_view member, int index,
                           std::string* path) {
  std::string folder = UnpackFolder(profileName);
  std::string ini = folder + kIndexFile;
  std::string sec(section);
  IndexLock lock(folder);
  std::string recorded = ReadIndexValue(ini, sec, UnpackIndexKey(member, index));
  // A recorded name counts only while its file still exists inside the folder; otherwise the
  // member gets a new number.
  if (!recorded.empty() && InsideFolder(recorded, folder) && qvp::FileExists(recorded)) {
    *path = recorded;
    return 1;
  }
  // The raised counter is saved before the name is handed out, still under the lock, so no other
  // process gets the same one. A stored 7 becomes 8 and gives UNZIP8.LOG; an unpacking that fails
  // later just leaves a gap.
  UINT n = GetPrivateProfileIntA(kMainSection, kCountKey, 0, ini.c_str()) + 1;
  if (!WritePrivateProfileStringA(kMainSection, kCountKey, std::to_string(n).c_str(), ini.c_str())) return -1;
  *path = folder + "UNZIP" + std::to_string(n) + ".LOG";
  return 0;
}

// Called only once the copy has been written: recording it earlier would let an interrupted run
// leave a partial file that the next lookup takes for a finished one.
bool RecordUnzippedFileName(std::string_view profileName, std::string_view section, std::string_view member, int index,
                            std::string_view path) {
  std::string folder = UnpackFolder(profileName);
  std::string ini = folder + kIndexFile;
  IndexLock lock(folder);
  return WritePrivateProfileStringA(std::string(section).c_str(), UnpackIndexKey(member, index).c_str(),
                                    std::string(path).c_str(), ini.c_str());
}

bool ExtractZippedLog(std::string_view profileName, const char* archive, std::vector<LogFileEntry>* list) {
  std::string folder = UnpackFolder(profileName);
  // Begins before the archive is opened, so a change during the whole unpacking is noticed.
  ArchiveWatch watch(archive);
  // The list may already hold other logs; a failure cuts it back to this length and leaves those
  // in place.
  const size_t listed = list->size();
  UnzipArchive zip;
  uint32_t count = 0;
  // Each step needs the one before it, and an archive without members is reported as a problem
  // too.
  if (!qvp::MakeDirs(folder) || zip.Open(archive) != kUnzipOk || zip.Count(&count) != kUnzipOk || count == 0) {
    ReportArchiveProblem(kTextZipProblem, archive);
    return false;
  }
  std::string section = ArchiveSection(archive);
  ForgetIfArchiveChanged(folder, section, section);
  FileFacts facts;
  if (!GetFileFacts(section, &facts)) {
    ReportArchiveProblem(kTextZipProblem, archive);
    return false;
  }
  const UnpackLimit limit = UnpackLimitFor(folder, facts.size);
  // Lives outside the loop and goes by address to each extraction, so it belongs to the archive,
  // not to a single member. Copies found from an earlier run do not pass through it.
  uint64_t budget = limit.bytes;
  // Set at the first member really unpacked; when all copies exist already, no progress is shown.
  bool started = false;
  // The archive gives all its members or none.
  auto fail = [&](WORD textId) {
    list->resize(listed);
    // Zero stands for a cancel, which the user asked for and needs no message.
    if (textId) ReportArchiveProblem(textId, archive);
    return false;
  };
  for (uint32_t i = 0; i < count; ++i) {
    UnzipMember member;
    if (zip.Member(i, &member) != kUnzipOk) return fail(kTextZipProblem);
    // Folders hold no data, but they still use up a position, so the index in a member's key is
    // its place in the archive.
    if (member.isDirectory) continue;
    int index = static_cast<int>(std::min<uint32_t>(i, INT32_MAX));
    std::string out;
    int found = LookupUnzippedFileName(profileName, section, member.name, index, &out);
    if (found < 0) return fail(kTextZipProblem);
    if (found == 0) {
      // A member that says it is too big is refused before a byte of it is written; one that
      // says less than it holds is stopped by the budget while it is written.
      if (member.size > budget) return fail(limit.text);
      if (!started) {
        SetPercent(0);
        SetStatus(NamePart(archive).c_str());
        started = true;
      }
      int rc = zip.ExtractToFile(
          i, out,
          [](int percent) {
            SetPercent(percent);
            return PumpMessagesCheckCancel();
          },
          &budget);
      if (rc == kUnzipCancelled) return fail(0);
      if (rc != 0 && rc != 11 && rc != 49) return fail(rc == kUnzipTooLarge ? limit.text : WORD{kTextZipProblem});
      // A member left unrecorded is unpacked again next time; this run reads it all the same.
      (void)RecordUnzippedFileName(profileName, section, member.name, index, out);
    }
    if (!AddUnpackedEntry(out, list)) return fail(kTextZipProblem);
  }
  if (started) SetPercent(100);
  if (!watch.Unchanged()) {
    // Nothing unpacked from it is kept or listed: the next expansion unpacks it afresh.
    ForgetIfArchiveChanged(folder, section, section);
    return fail(kTextArchiveChanged);
  }
  return true;
}

bool GunzipLog(std::string_view profileName, const char* gzipPath, std::vector<LogFileEntry>* list) {
  std::string folder = UnpackFolder(profileName);
  if (!qvp::MakeDirs(folder)) {
    ReportArchiveProblem(kTextGzipProblem, gzipPath);
    return false;
  }
  std::string section = ArchiveSection(gzipPath);
  ForgetIfArchiveChanged(folder, section, section);
  std::string out;
  // A gzip file is treated as a single member, so its own section name serves as the member name,
  // with index 0.
  int found = LookupUnzippedFileName(profileName, section, section, 0, &out);
  if (found < 0) {
    ReportArchiveProblem(kTextGzipProblem, gzipPath);
    return false;
  }
  if (found == 1) {
    if (AddUnpackedEntry(out, list)) return true;
    ReportArchiveProblem(kTextGzipProblem, gzipPath);  // gone since it was looked up
    return false;
  }

  FileFacts facts;
  if (!GetFileFacts(section, &facts)) {
    ReportArchiveProblem(kTextGzipProblem, gzipPath);
    return false;
  }
  SetPercent(0);
  SetStatus(NamePart(gzipPath).c_str());
  // The unpacked size is not known beforehand; ten times the packed size is a guess used for the
  // percentage alone. For a 1 MB file, 5 MB written shows 50, and anything past 10 MB stays at
  // 100.
  uint64_t expected = facts.size * 10;
  const UnpackLimit limit = UnpackLimitFor(folder, facts.size);
  const uint64_t budget = limit.bytes;
  bool failed = false;
  bool cancelled = false;
  bool tooLarge = false;
  std::vector<char> buffer(kGzipBlock);
  // Taken before the file is opened for unpacking, so a replacement between the two is caught as
  // well.
  ArchiveWatch watch(section);
  gzFile gz = OpenGzip(section);
  // The output is created only once the input is open; otherwise an unreadable archive would leave
  // an empty file.
  HANDLE file = gz ? CreateFileA(out.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
                   : INVALID_HANDLE_VALUE;
  if (!gz || file == INVALID_HANDLE_VALUE) failed = true;
  uint64_t written = 0;
  while (!failed) {
    int n = gzread(gz, buffer.data(), kGzipBlock);
    if (n == 0) {
      int err = Z_OK;
      gzerror(gz, &err);
      failed = err != Z_OK;  // zlib ends a truncated file like a complete one, but notes it
      break;
    }
    // Tested before writing, so the copy never exceeds the limit; the min keeps the subtraction
    // from going below zero. With a budget of 100000, three full blocks make 95232 bytes, 4768
    // remain, and a fourth full block is refused.
    if (n > 0 && static_cast<uint64_t>(n) > budget - std::min(budget, written)) {
      tooLarge = true;
      break;
    }
    DWORD put = 0;
    // A negative count is a read error and must be tested first, before the cast to an unsigned
    // length. A short write, as on a full disk, fails like an error.
    if (n < 0 || !WriteFile(file, buffer.data(), static_cast<DWORD>(n), &put, nullptr) ||
        put != static_cast<DWORD>(n)) {
      failed = true;
      break;
    }
    written += static_cast<uint64_t>(n);
    SetPercent(expected ? static_cast<int>(std::min<uint64_t>(100, written * 100 / expected)) : 100);
    if (PumpMessagesCheckCancel()) {
      cancelled = true;
      break;
    }
  }
  if (gz) gzclose(gz);
  // A write error may surface only at closing, so a failed close spoils the copy too. Both files
  // are closed before the copy is deleted or listed.
  if (file != INVALID_HANDLE_VALUE && !CloseHandle(file)) failed = true;
  // Asked only when all else went well, so an earlier failure keeps its own message.
  const bool changed = !failed && !cancelled && !tooLarge && !watch.Unchanged();
  if (failed || cancelled || tooLarge || changed) {
    // The partial copy was never recorded, so the index needs no change.
    DeleteFileA(out.c_str());
    // A cancel alone is not reported.
    if (failed || tooLarge || changed)
      ReportArchiveProblem(changed ? WORD{kTextArchiveChanged} : tooLarge ? limit.text : WORD{kTextGzipProblem}, gzipPath);
    return false;
  }
  // A copy left unrecorded is unpacked again next time; this run reads it all the same.
  (void)RecordUnzippedFileName(profileName, section, section, 0, out);
  SetPercent(100);
  if (AddUnpackedEntry(out, list)) return true;
  ReportArchiveProblem(kTextGzipProblem, gzipPath);
  return false;
}

// Deletes matching files directly in the folder and leaves subfolders alone. It takes no lock
// itself, so a caller may hold one.
void CVX_DeleteFiles(LPCSTR folder, LPCSTR pattern) {
  if (!folder || !pattern) return;
  std::string dir = qvp::NativePath(folder);
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA(qvp::JoinPath(dir, pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      DeleteFileA(qvp::JoinPath(dir, found.cFileName).c_str());
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

void CVX_DeleteTempZIPFiles(LPCSTR profileName) {
  if (!profileName) return;
  std::string folder = UnpackFolder(profileName);
  // No folder means nothing was unpacked, and there would be nothing to lock.
  if (!qvp::IsDirectory(folder)) return;
  // The lock is on the folder, not on a file in it, so it holds while the contents disappear.
  IndexLock lock(folder);
  // The index goes along with the copies, so numbering starts again at 1.
  CVX_DeleteFiles(folder.c_str(), "*.*");
}
