// Profile files in the set folder: reading, atomic writing, names, copies and deletion.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine_description.h"
#include "engine_settings.h"
#include "engine_state.h"
#include "transfer_state.h"
#include "filter_records.h"
#include "hitcore/filter.h"
#include "hitcore/profile.h"
#include "profile_names.h"
#include "profile_text.h"
#include "qvwin.h"

namespace {

constexpr mode_t kProfileMode = 0600;  // profiles hold scrambled credentials

// A name from a caller or a record that must stay one component of the set folder.
bool IsPlainComponent(std::string_view name) {
  // Both separators are refused because ReadCorvexFile splits paths at either one. A name such as
  // "a\b" is turned away just like "a/b".
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos;
}

std::string ProfileFileName(const CorvexEntry& profile) {
  return std::string(profile.Name) + "." + profile.Extension;
}

// Releases what the record owns, not the record itself, so it serves stack and heap records alike.
// The look-up pointers are nulled because FreeTabulon accepts null, which makes a repeated release
// of them harmless.
void FreeProfileContents(CorvexEntry& profile) {
  hitcore::FreeWebProfileFilters(&profile);
  FreeTabulon(profile.TabulonIP);
  FreeTabulon(profile.TabulonAuthUser);
  profile.TabulonIP = profile.TabulonAuthUser = nullptr;
}

// The profile's file, replaced atomically; false with the old file intact on any failure.
[[nodiscard]] bool WriteCorvexFile(const CorvexEntry& profile) {
  if (!IsPlainComponent(profile.Name) || !IsPlainComponent(profile.Extension)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  std::string text;
  // The whole text is built before the path is touched, so a value holding CR or LF ends here with
  // the stored file unchanged.
  if (!hitcore::FormatProfile(profile, text)) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  std::string path = qvp::ResolveForCreate(hitcore::SetFolderFile(ProfileFileName(profile)));
  return qvp::WriteFileAtomic(path, text, kProfileMode);
}

}  // namespace

DWORD LargestHexFileName(const std::string& pattern) {
  DWORD largest = 0;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    // In a do-while loop, continue jumps to the condition, so the search still advances past a
    // folder.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    DWORD value = 0;
    // Reading stops at the first character that is not a hexadecimal digit: "0000001F.wlp" gives
    // 31, "backup.wlp" gives 0xBAC (2988), and a name starting with another letter gives 0. OR
    // with 0x20 turns 'F' into 'f', hence 15. Beyond eight digits only the low 32 bits remain.
    for (const char* p = found.cFileName; *p && *p != '.' && std::isxdigit(static_cast<unsigned char>(*p)); ++p)
      value = value * 16 + static_cast<DWORD>(std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0'
                                                                                            : (*p | 0x20) - 'a' + 10);
    if (value > largest) largest = value;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return largest;
}

namespace hitcore {

WORD DeleteWebProfileFile(LPCSTR fileName) {
  if (fileName && IsPlainComponent(fileName)) {
    DeleteFileA(SetFolderFile(fileName).c_str());
    // A remote log's downloaded copies and their state go with the profile.
    DeleteProfileDownloads(fileName);
  }
  // The counter rises and the result is 0 even when the name was refused or no file was deleted.
  ++Engine().SetListChangeCounter;
  return 0;
}

}  // namespace hitcore

extern "C" {

// Returns 4 on success and 0 on failure. The record must be zeroed or hold a valid profile,
// because its old contents are freed here. That happens only after the text has been read, so a
// missing or empty file leaves the record as it was, while a failed parse has already discarded
// the old contents.
int ReadCorvexFile(LPCSTR path, CorvexEntry* profile) {
  if (!path || !profile) return 0;
  std::string text;
  if (!qvp::ReadWholeFile(path, text) || text.empty()) return 0;
  FreeProfileContents(*profile);
  std::memset(profile, 0, sizeof *profile);
  if (!hitcore::ParseProfile(text, *profile, hitcore::Engine().Settings.FTPDownload)) {
    FreeProfileContents(*profile);
    return 0;
  }
  // The name comes from the path and not from the text: "set/0000001F.wlp" gives "0000001F". The
  // extension is the engine's own, whatever the path ends with.
  std::string_view file(path);
  if (size_t slash = file.find_last_of("/\\"); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  file = file.substr(0, file.rfind('.'));
  std::snprintf(profile->Name, sizeof profile->Name, "%.*s", static_cast<int>(file.size()), file.data());
  std::snprintf(profile->Extension, sizeof profile->Extension, "%s", hitcore::ThisEngine().profileExtension);
  return 4;
}

// The caller owns the returned record and its contents. The zeroed allocation matters, since
// ReadCorvexFile frees the record's pointers before filling it.
CorvexEntry* CVX_GetSet(LPCSTR fileName) {
  if (!fileName || !IsPlainComponent(fileName)) return nullptr;
  auto* profile = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
  if (!profile) return nullptr;
  if (ReadCorvexFile(hitcore::SetFolderFile(fileName).c_str(), profile) != 4) {
    std::free(profile);
    return nullptr;
  }
  return profile;
}

// With 0000001F as the largest name present, this gives "00000020". Each output may be null;
// `name` needs room for nine bytes, eight digits and the NUL. Nothing is reserved: until a file of
// that name is written, another call gives the same answer.
void __BuildUniqueCorvexFileName(LPSTR fullPath, LPSTR name, LPSTR extension) {
  char next[16];
  std::snprintf(next, sizeof next, "%08X", LargestHexFileName(hitcore::SetFolderFile(hitcore::ThisEngine().profilePattern)) + 1);
  if (name) std::memcpy(name, next, 9);
  const char* ext = hitcore::ThisEngine().profileExtension;
  if (extension) std::memcpy(extension, ext, std::strlen(ext) + 1);
  if (fullPath) hitcore::CopyPath(fullPath, hitcore::SetFolderFile(std::string(next) + "." + ext));
}

// Overwrites the record's Name and Extension with a new file name before writing. A record without
// filters gets one named "Include Everything", which stays attached to it even when the write
// fails.
WORD CVX_CreateCorvexEntry(CorvexEntry* profile) {
  if (!profile) return CVX_FAILED;
  __BuildUniqueCorvexFileName(nullptr, profile->Name, profile->Extension);
  if (!profile->Filters) {
    FilterStruct* everything = hitcore::CreateWebIncludeFilter();
    if (!everything) return CVX_FAILED;
    std::snprintf(everything->Name, sizeof everything->Name, "Include Everything");
    profile->Filters = everything;
  }
  return WriteCorvexFile(*profile) ? 0 : CVX_FAILED;
}

// Writes to the file named by the record's current Name and Extension, so changing either first
// writes a different file and leaves the earlier one in place.
WORD CVX_UpdateCorvexEntry(CorvexEntry* profile) { return profile && WriteCorvexFile(*profile) ? 0 : CVX_FAILED; }

// Copies the file on disk, so changes to `source` not yet written are absent from the duplicate.
// In `copy` only Name and Extension are set; its other fields must be loaded separately.
WORD CVX_DuplicateCorvexEntry(const CorvexEntry* source, CorvexEntry* copy) {
  if (!source || !copy || !IsPlainComponent(source->Name) || !IsPlainComponent(source->Extension)) return CVX_FAILED;
  __BuildUniqueCorvexFileName(nullptr, copy->Name, copy->Extension);
  std::string from = hitcore::SetFolderFile(ProfileFileName(*source));
  std::string to = hitcore::SetFolderFile(ProfileFileName(*copy));
  return CopyFileA(from.c_str(), to.c_str(), FALSE) ? 0 : CVX_FAILED;
}

// Gives a path under the data folder, whereas BuildLogProfileFilename below gives the set folder,
// where the profile itself is stored. With a null profile the buffer is returned untouched.
LPSTR GenerateCorvexFilePath(LPSTR out, const CorvexEntry* profile) {
  if (out && profile) hitcore::CopyPath(out, hitcore::DataFolder() + ProfileFileName(*profile));
  return out;
}

LPSTR BuildLogProfileFilename(LPSTR out, const CorvexEntry* profile) {
  if (out && profile) hitcore::CopyPath(out, hitcore::SetFolderFile(ProfileFileName(*profile)));
  return out;
}

// Zeroed memory gives a null Columns chain, which FreeTabulon relies on when a section is
// abandoned before its first column.
TabulonStruct* AllocTabulon(void) { return static_cast<TabulonStruct*>(std::calloc(1, sizeof(TabulonStruct))); }

TabulonDataStruct* AllocTabulonData(void) {
  return static_cast<TabulonDataStruct*>(std::calloc(1, sizeof(TabulonDataStruct)));
}

void FreeTabulonColumns(TabulonDataStruct* first) {
  while (first) {
    // The link is saved first because it lies in the block about to be freed.
    TabulonDataStruct* next = first->Next;
    std::free(first);
    first = next;
  }
}

void FreeTabulon(TabulonStruct* record) {
  if (!record) return;
  FreeTabulonColumns(record->Columns);
  std::free(record);
}

}  // extern "C"
