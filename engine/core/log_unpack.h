// Compressed logs never reach the record reader as such: when a log path is expanded, ZIP
// archives and gzip files are unpacked once into the profile's unpack folder and the list
// carries the unpacked files instead. QV_ZIP.INI in that folder records which member became
// which "UNZIP<n>.LOG", together with the archive's size and time, so an unchanged archive is
// not unpacked again and a changed one is. Only a complete unpack is recorded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "log_handle.h"

// Results of GetCompressedFileType.
inline constexpr WORD kFileNotCompressed = 0;
inline constexpr WORD kFileZip = 1;
inline constexpr WORD kFileGzip = 3;

// How unpacking shows progress and learns of a cancel. The report session points it at its
// progress window (PDM_SETPERCENT, PDM_SETSTATUS) and its cancel flag; with nothing installed
// unpacking runs silently and cannot be cancelled.
struct UnpackFeedback {
  void* context = nullptr;
  void (*setPercent)(void* context, int percent) = nullptr;
  void (*setStatus)(void* context, const char* text) = nullptr;
  // Pumps the thread's waiting messages; true when the user asked to cancel.
  bool (*pumpMessagesCheckCancel)(void* context) = nullptr;
};
// Installs the feedback (null removes it); the previous one is returned.
const UnpackFeedback* SetUnpackFeedback(const UnpackFeedback* feedback);
// Pumps waiting messages through the installed feedback; true when the user asked to cancel.
bool PumpMessagesCheckCancel();

// 3 for a file starting 0x1F 0x8B, 1 for one starting "PK" or "MZ" with "PK" at least twice in
// its last 256 bytes (so self-extracting archives count), else 0 (also when it cannot be opened).
WORD GetCompressedFileType(const char* path);

// The profile's unpack folder, ending with "/": program folder + "qvm_site/datfiles/" + the
// profile file's name without folder and extension + ".ZIP/".
std::string UnpackFolder(std::string_view profileName);
// QV_ZIP.INI key of a member: its name with "%", "=" and bytes the INI cannot hold escaped as
// "%XX", followed by its index in decimal.
std::string UnpackIndexKey(std::string_view memberName, int index);

// Finds the file recorded for member `index` named `member` of the archive `section`: 1 with
// its path when recorded and still present in the unpack folder; otherwise 0 with a new path
// "UNZIP<n>.LOG" (n = NumUnzippedFiles + 1, written back) that is not recorded yet.
int LookupUnzippedFileName(std::string_view profileName, std::string_view section, std::string_view member,
                           int index, std::string* path);
// Records `path` as the unpacked file of the member; false when QV_ZIP.INI cannot be written.
[[nodiscard]] bool RecordUnzippedFileName(std::string_view profileName, std::string_view section, std::string_view member,
                            int index, std::string_view path);

// The most bytes one expansion may unpack from one archive, the smallest of: [Defaults]
// MaxUnpackMB of the module settings (0 or less: the default); MaxUnpackRatio times the
// archive's size, but never under 1 MB (so a small log is never refused for its ratio); and
// half the space free in `folder` when unpacking starts. Text logs deflate 10 to 40 times, a
// bomb about a thousand: the ratio stops a bomb after a few MB, the cap and the free space keep
// a real but huge log from filling the disk. `text` is the message naming what to raise.
inline constexpr int kDefaultMaxUnpackMB = 2048;
inline constexpr int kDefaultMaxUnpackRatio = 100;
inline constexpr uint64_t kUnpackRatioFloorBytes = uint64_t{1} << 20;
struct UnpackLimit {
  uint64_t bytes = 0;
  WORD text = 0;  // kTextUnpackLimit, kTextUnpackRatio or kTextUnpackDisk
};
UnpackLimit UnpackLimitFor(const std::string& folder, uint64_t archiveSize);

// Appends the unpacked members of a ZIP archive (unpacking those not yet unpacked) as
// "<<VornZIP>>" entries; true when every member was added. A damaged archive or failed unpack
// shows message 5716, one past the unpack limit the limit's message, a cancel shows nothing;
// then the partial file goes, nothing is added and false is returned. Members unpacked whole
// before stay recorded for the next expansion.
[[nodiscard]] bool ExtractZippedLog(std::string_view profileName, const char* archive, std::vector<LogFileEntry>* list);
// Appends the unpacked copy of a gzip file (unpacking it when needed). A failure shows message
// 5717 (the limit's message past the unpack limit); failure and cancel add nothing and return
// false.
[[nodiscard]] bool GunzipLog(std::string_view profileName, const char* gzipPath, std::vector<LogFileEntry>* list);
