// Period files on disk: a day is written to a pending file beside its period file and becomes
// the day's data only when its master entry is committed; reading takes the committed file
// whole and decodes it into the analysis.
#include <algorithm>
#include <functional>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine_description.h"
#include "hitcore/engine.h"
#include "hitcore/trenddb.h"
#include "le_bytes.h"
#include "period_file_format.h"
#include "qvwin.h"
#include "qvwin/qvpath.h"
#include "trend_files.h"
#include "trend_store.h"

namespace {

constexpr size_t kWriteBuffer = 64 * 1024;

// Buffered sequential writes to an open file; the first word is patched in place at the end.
class FilePeriodSink : public PeriodSink {
 public:
  explicit FilePeriodSink(HANDLE file) : file_(file) { buffer_.reserve(kWriteBuffer); }

  [[nodiscard]] bool Append(const uint8_t* data, size_t size) override {
    written_ += size;
    if (buffer_.size() + size > kWriteBuffer && !Flush()) return false;
    if (size >= kWriteBuffer) return WriteAll(data, size);
    buffer_.insert(buffer_.end(), data, data + size);
    return true;
  }

  bool PatchFirstWord(uint32_t value) override {
    if (!Flush()) return false;
    uint8_t bytes[4];
    lebytes::PutU32(bytes, value);
    return SetFilePointer(file_, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER && WriteAll(bytes, sizeof bytes);
  }

  [[nodiscard]] bool Flush() {
    const bool ok = buffer_.empty() || WriteAll(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok;
  }

  // Bytes the file must hold.
  uint64_t written() const { return written_; }

 private:
  [[nodiscard]] bool WriteAll(const uint8_t* data, size_t size) {
    while (size > 0) {
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
      DWORD done = 0;
      if (!WriteFile(file_, data, chunk, &done, nullptr) || done != chunk) return false;
      data += chunk;
      size -= chunk;
    }
    return true;
  }

  HANDLE file_;
  std::vector<uint8_t> buffer_;
  uint64_t written_ = 0;
};

const MasterTableEntry* EntryOfDay(const RealtimeDatabase* db, DWORD dayStart) {
  if (!db->entries || db->entryCount == 0 || dayStart < db->entries[0].StartTime) return nullptr;
  const DWORD n = (dayStart - db->entries[0].StartTime) / kSecondsPerDay;
  if (n >= db->entryCount || db->entries[n].StartTime != dayStart) return nullptr;
  return &db->entries[n];
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

[[nodiscard]] bool ParseHex8(const char* text, DWORD* value) {
  DWORD v = 0;
  for (int i = 0; i < 8; ++i) {
    const int d = HexDigit(text[i]);
    if (d < 0) return false;
    v = (v << 4) | static_cast<DWORD>(d);
  }
  *value = v;
  return true;
}

// The file that holds the entry's committed day: a pending write for its CurrentTime whose
// rename has not happened yet, else the period file.
std::string CommittedPeriodPath(const RealtimeDatabase* db, const MasterTableEntry* entry) {
  const std::string pending = PendingPeriodPath(db, entry->StartTime, entry->CurrentTime);
  if (GetFileAttributesA(pending.c_str()) != INVALID_FILE_ATTRIBUTES) return pending;
  return PeriodFilePath(db, entry->StartTime);
}

}  // namespace

std::string PeriodFilePath(const RealtimeDatabase* db, DWORD dayStart) {
  char name[20];
  snprintf(name, sizeof name, "%08x.dat", static_cast<unsigned>(dayStart));
  return qvp::JoinPath(db->periodFolder, name);
}

std::string PendingPeriodPath(const RealtimeDatabase* db, DWORD dayStart, DWORD stamp) {
  char name[32];
  snprintf(name, sizeof name, "%08x.dat.%08x.new", static_cast<unsigned>(dayStart), static_cast<unsigned>(stamp));
  return qvp::JoinPath(db->periodFolder, name);
}

bool ParsePendingName(const char* name, DWORD* dayStart, DWORD* stamp) {
  if (std::string_view(name).size() != 25) return false;
  return ParseHex8(name, dayStart) && std::string_view(name + 8, 5) == ".dat." && ParseHex8(name + 13, stamp) &&
         std::string_view(name + 21) == ".new";
}

bool SettleCommittedDay(RealtimeDatabase* db, DWORD dayStart) {
  const MasterTableEntry* entry = EntryOfDay(db, dayStart);
  if (!entry || entry->CurrentTime == 0) return true;
  const std::string pending = PendingPeriodPath(db, dayStart, entry->CurrentTime);
  if (GetFileAttributesA(pending.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  const std::string target = PeriodFilePath(db, dayStart);
  return MoveFileExA(pending.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void ReconcilePendingWrites(RealtimeDatabase* db, bool oneDay, DWORD dayStart) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(qvp::JoinPath(db->periodFolder, "*.new").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    names.emplace_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  for (const std::string& name : names) {
    DWORD start, stamp;
    if (!ParsePendingName(name.c_str(), &start, &stamp) || (oneDay && start != dayStart)) continue;
    const std::string pending = qvp::JoinPath(db->periodFolder, name);
    const MasterTableEntry* entry = EntryOfDay(db, start);
    if (entry && stamp != 0 && entry->CurrentTime == stamp) {
      const std::string target = PeriodFilePath(db, start);
      // A day that cannot be settled now keeps its pending file and is settled at the next open.
      (void)MoveFileExA(pending.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    } else {
      DeleteFileA(pending.c_str());
    }
  }
}

WORD WriteStoredPeriod(MasterTableEntry* entry, RealtimeDatabase* db, const std::function<bool(PeriodSink*)>& encode) {
  auto fail = [&](DWORD error) {
    RefuseTrendWrite(TrendFolderOf(db), entry->StartTime, TrendWriteReason(error));
    return kPeriodWriteFailed;
  };
  // The day's committed data must be in its period file before a new write may replace it.
  if (!SettleCommittedDay(db, entry->StartTime)) return fail(GetLastError());
  const std::string path = PendingPeriodPath(db, entry->StartTime, entry->CurrentTime);
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail(GetLastError());
  FilePeriodSink sink(file);
  LARGE_INTEGER size{};
  SetLastError(ERROR_SUCCESS);
  // A file whose size is not what was written is a failed write like a short one.
  bool ok = encode(&sink) && sink.Flush() && GetFileSizeEx(file, &size) &&
            static_cast<uint64_t>(size.QuadPart) == sink.written() && FlushFileBuffers(file);
  DWORD error = ok ? ERROR_SUCCESS : GetLastError();
  if (!CloseHandle(file) && ok) {
    ok = false;
    error = GetLastError();
  }
  if (!ok) {
    DeleteFileA(path.c_str());
    return fail(error);
  }
  return kPeriodWritten;
}

void DiscardPeriodFileWrite(RealtimeDatabase* db, const MasterTableEntry* entry) {
  if (!db || !entry || db->kind == SpindrelOdbc) return;
  const MasterTableEntry* committed = EntryOfDay(db, entry->StartTime);
  if (committed && committed->CurrentTime == entry->CurrentTime) return;  // that one is the day's data
  DeleteFileA(PendingPeriodPath(db, entry->StartTime, entry->CurrentTime).c_str());
}

WORD ReadStoredPeriod(const MasterTableEntry* entry, RealtimeDatabase* db, const StoredPeriodDecoder& decoder) {
  if (entry->CurrentTime == 0) return kPeriodEmpty;
  // From here the entry says the day is stored: a file that cannot give it is refused, never
  // taken as a day without records.
  const std::string path = CommittedPeriodPath(db, entry);
  auto refuse = [&](WORD code, const char* what) {
    RefuseDamagedTrendFile(path, entry->StartTime, what);
    return code;
  };
  std::string bytes;
  switch (qvp::ReadWholeFile(path, bytes, kTrendFileLimit).status) {
    case qvp::ReadStatus::Missing: return refuse(kPeriodDamaged, "the day's period file is missing");
    case qvp::ReadStatus::CannotOpen: return refuse(kPeriodCannotOpen, "the day's period file cannot be opened");
    case qvp::ReadStatus::TooLarge:
    case qvp::ReadStatus::ReadError: return refuse(kPeriodDamaged, "it cannot be read whole");
    case qvp::ReadStatus::Ok: break;
  }
  if (bytes.empty()) return refuse(kPeriodDamaged, "it is empty");
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  // Another engine's day has other record sizes: it is told apart and named, never misread.
  if (const char* writer = PeriodFileWriter(hitcore::ThisEngine(), data, bytes.size())) {
    RefuseForeignTrendFile(path, entry->StartTime, writer);
    return kPeriodDamaged;
  }
  const char* why = "";
  DWORD first = 0;
  if (!decoder.decode(data, bytes.size(), &first, &why)) return refuse(kPeriodDamaged, why);
  // The day's first record starts its day text; it lies within the day and at or before the
  // time the entry is stored up to.
  if (first != 0 && (first < entry->StartTime || first > entry->EndTime || first > entry->CurrentTime)) {
    decoder.discard();
    return refuse(kPeriodDamaged, "its first record lies outside the day's stored time");
  }
  return kPeriodLoaded;
}

void DeletePeriodFilesByName(RealtimeDatabase* db) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(qvp::JoinPath(db->periodFolder, "*.dat").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    DWORD day;
    if (std::string_view(found.cFileName).size() == 12 && ParseHex8(found.cFileName, &day) &&
        std::string_view(found.cFileName + 8) == ".dat") {
      names.emplace_back(found.cFileName);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
  for (const std::string& name : names) DeleteFileA(qvp::JoinPath(db->periodFolder, name).c_str());
}
