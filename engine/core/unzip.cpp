/*
 * Reads zip archives through minizip, from a file or from a block of memory, and lists or extracts
 * members by index. An object opens one archive in its lifetime, and the other calls report
 * kUnzipCannotOpen until that has succeeded. Member and Extract both go through Seek, which
 * remembers directory positions so that repeated access need not walk the directory again. Extract
 * hands the data to a sink block by block, and ExtractToFile supplies a sink that writes to disk.
 */
#include "unzip.h"

#include <minizip/unzip.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "qvwin.h"

namespace {

constexpr size_t kBlock = 64 * 1024;

// An archive held in memory, read through minizip's file functions.
struct MemoryStream {
  // Borrowed, not copied: the caller's block must stay valid as long as the archive is in use.
  const unsigned char* data = nullptr;
  uint64_t size = 0;
  uint64_t pos = 0;
};

// The opaque pointer is the MemoryStream itself, so it serves as the stream handle and there is
// nothing to allocate or to free in MemClose.
voidpf MemOpen(voidpf opaque, const void*, int) { return opaque; }

uLong MemRead(voidpf, voidpf stream, void* buf, uLong size) {
  auto* m = static_cast<MemoryStream*>(stream);
  // Reads are cut at the end of the data: with size 100 and pos 90, a request for 64 bytes returns
  // 10, and the next one returns 0.
  uint64_t n = std::min<uint64_t>(size, m->pos < m->size ? m->size - m->pos : 0);
  if (n) memcpy(buf, m->data + m->pos, n);
  m->pos += n;
  return static_cast<uLong>(n);
}

uLong MemWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T MemTell(voidpf, voidpf stream) { return static_cast<MemoryStream*>(stream)->pos; }

long MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* m = static_cast<MemoryStream*>(stream);
  uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = m->pos; break;
    case ZLIB_FILEFUNC_SEEK_END: base = m->size; break;
    default: return -1;
  }
  // Written as a subtraction so that base + offset cannot overflow. With size 100 and base 60,
  // offset 40 is allowed and lands exactly on the end, while 41 fails because 60 > 59.
  if (offset > m->size || base > m->size - offset) return -1;
  m->pos = base + offset;
  return 0;
}

int MemClose(voidpf, voidpf) { return 0; }
int MemError(voidpf, voidpf) { return 0; }

// The fields are taken as UTC, so a member gets the same value whatever the machine's time zone. A
// time before 1970 or beyond 32 bits becomes 0.
uint32_t ZoneFreeTime(const tm_unz& t) {
  struct tm tm {};
  // minizip gives the full year but a month counted from 0, so only the year is shifted: 1980
  // becomes 80.
  tm.tm_year = static_cast<int>(t.tm_year) - 1900;
  tm.tm_mon = static_cast<int>(t.tm_mon);
  tm.tm_mday = static_cast<int>(t.tm_mday);
  tm.tm_hour = static_cast<int>(t.tm_hour);
  tm.tm_min = static_cast<int>(t.tm_min);
  tm.tm_sec = static_cast<int>(t.tm_sec);
  time_t v = timegm(&tm);
  return v < 0 || v > static_cast<time_t>(UINT32_MAX) ? 0 : static_cast<uint32_t>(v);
}

}  // namespace

struct UnzipArchive::State {
  unzFile zip = nullptr;
  // minizip keeps a pointer to this field while the archive is open, so it must not move; State
  // lives on the heap for as long as the archive object owns it.
  MemoryStream memory;
  std::vector<unz64_file_pos> positions;  // directory position of each member visited so far
};

UnzipArchive::UnzipArchive() : state_(std::make_unique<State>()) {}

UnzipArchive::~UnzipArchive() {
  if (state_->zip) unzClose(state_->zip);
}

int UnzipArchive::Open(std::string_view path) {
  if (state_->zip) return kUnzipCannotOpen;
  auto resolved = qvp::ResolveExisting(path);
  // Only a regular file: opening a FIFO would wait for a writer.
  struct stat st {};
  if (!resolved || stat(resolved->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kUnzipCannotOpen;
  state_->zip = unzOpen64(resolved->c_str());
  return state_->zip ? kUnzipOk : kUnzipCannotOpen;
}

int UnzipArchive::OpenMemory(const void* data, size_t size) {
  if (state_->zip) return kUnzipCannotOpen;
  state_->memory = MemoryStream{static_cast<const unsigned char*>(data), size, 0};
  zlib_filefunc64_def funcs{};
  funcs.zopen64_file = MemOpen;
  funcs.zread_file = MemRead;
  funcs.zwrite_file = MemWrite;
  funcs.ztell64_file = MemTell;
  funcs.zseek64_file = MemSeek;
  funcs.zclose_file = MemClose;
  funcs.zerror_file = MemError;
  funcs.opaque = &state_->memory;
  state_->zip = unzOpen2_64("memory", &funcs);
  return state_->zip ? kUnzipOk : kUnzipCannotOpen;
}

int UnzipArchive::Count(uint32_t* count) {
  *count = 0;
  if (!state_->zip) return kUnzipCannotOpen;
  unz_global_info64 info{};
  if (unzGetGlobalInfo64(state_->zip, &info) != UNZ_OK) return kUnzipBadArchive;
  *count = static_cast<uint32_t>(std::min<ZPOS64_T>(info.number_entry, UINT32_MAX));
  return kUnzipOk;
}

int UnzipArchive::Seek(uint32_t index) {
  State& s = *state_;
  if (!s.zip) return kUnzipCannotOpen;
  // positions[i] belongs to member i and the list has no gaps, so any index below its size can be
  // reached directly.
  if (index < s.positions.size()) {
    return unzGoToFilePos64(s.zip, &s.positions[index]) == UNZ_OK ? kUnzipOk : kUnzipBadArchive;
  }
  // Walk the directory from the last member visited, keeping each position on the way.
  int rc;
  if (s.positions.empty()) {
    rc = unzGoToFirstFile(s.zip);
  } else {
    // An earlier Seek may have left minizip at another member, so the walk first returns to the
    // last stored one. With members 0 to 2 stored, index 5 starts at 2 and appends 3, 4 and 5.
    rc = unzGoToFilePos64(s.zip, &s.positions.back());
    if (rc == UNZ_OK) rc = unzGoToNextFile(s.zip);
  }
  while (true) {
    if (rc == UNZ_END_OF_LIST_OF_FILE) return kUnzipNoMember;
    if (rc != UNZ_OK) return kUnzipBadArchive;
    unz64_file_pos pos{};
    if (unzGetFilePos64(s.zip, &pos) != UNZ_OK) return kUnzipBadArchive;
    s.positions.push_back(pos);
    if (s.positions.size() == static_cast<size_t>(index) + 1) return kUnzipOk;
    rc = unzGoToNextFile(s.zip);
  }
}

int UnzipArchive::Member(uint32_t index, UnzipMember* out) {
  if (int rc = Seek(index)) return rc;
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(state_->zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    return kUnzipBadArchive;
  }
  // The first query gave only the name's length; the second fills a buffer of that size.
  std::string name(info.size_filename, '\0');
  if (info.size_filename &&
      unzGetCurrentFileInfo64(state_->zip, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr,
                              0) != UNZ_OK) {
    return kUnzipBadArchive;
  }
  // Cuts the name at an embedded null byte, before its last character decides whether it is a
  // directory.
  name.resize(strnlen(name.c_str(), name.size()));
  out->isDirectory = !name.empty() && (name.back() == '/' || name.back() == '\\');
  out->name = std::move(name);
  out->size = info.uncompressed_size;
  out->time = ZoneFreeTime(info.tmu_date);
  return kUnzipOk;
}

int UnzipArchive::Extract(uint32_t index, const UnzipSink& sink, const UnzipProgress& progress) {
  if (int rc = Seek(index)) return rc;
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(state_->zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    return kUnzipBadArchive;
  }
  // Bit 0 of the flags marks an encrypted member. Only stored and deflated data is read.
  if ((info.flag & 1) || (info.compression_method != 0 && info.compression_method != Z_DEFLATED)) {
    return kUnzipUnsupported;
  }
  if (unzOpenCurrentFile(state_->zip) != UNZ_OK) return kUnzipBadArchive;
  std::vector<char> buffer(kBlock);
  uint64_t done = 0;
  int result = kUnzipOk;
  while (true) {
    int n = unzReadCurrentFile(state_->zip, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (n == 0) break;
    if (n < 0) {
      result = kUnzipDataError;
      break;
    }
    if (!sink(buffer.data(), static_cast<size_t>(n))) {
      result = kUnzipWriteError;
      break;
    }
    done += static_cast<uint64_t>(n);
    if (progress) {
      uint64_t total = info.uncompressed_size;
      // An empty total counts as 100 to avoid dividing by zero, and the cap holds when the data
      // outgrows the declared size. 65536 of 262144 bytes gives 25.
      int percent = total == 0 ? 100 : static_cast<int>(std::min(100.0, static_cast<double>(done) * 100.0 / static_cast<double>(total)));
      if (progress(percent)) {
        result = kUnzipCancelled;
        break;
      }
    }
  }
  // Closing is where minizip reports a checksum mismatch of a fully read member, so its result
  // matters only if the loop ended well.
  int closed = unzCloseCurrentFile(state_->zip);
  if (result == kUnzipOk && closed != UNZ_OK) result = kUnzipDataError;
  return result;
}

int UnzipArchive::ExtractToFile(uint32_t index, std::string_view outPath, const UnzipProgress& progress,
                                uint64_t* budget) {
  std::string path(outPath);
  HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return kUnzipWriteError;
  bool overBudget = false;
  int rc = Extract(
      index,
      [out, budget, &overBudget](const char* data, size_t size) {
        if (budget) {
          // Compared before subtracting, so the unsigned budget cannot wrap. From 100000, a block
          // of 65536 leaves 34464 and the next full block is refused. The caller's counter stays
          // reduced, so several calls can share one budget.
          if (size > *budget) {
            overBudget = true;
            return false;
          }
          *budget -= size;
        }
        DWORD written = 0;
        return WriteFile(out, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
      },
      progress);
  // Extract reports any refusal by the sink as a write error; the flag tells the exceeded budget
  // apart.
  if (overBudget) rc = kUnzipTooLarge;
  if (!CloseHandle(out) && rc == kUnzipOk) rc = kUnzipWriteError;
  // Runs after the handle is closed, so a failed or cancelled extraction leaves no partial file
  // behind.
  if (rc != kUnzipOk) DeleteFileA(path.c_str());
  return rc;
}
