// ZIP archives for the log layers: list the members (name, size, time) and unpack one member
// to a named file with progress and cancel. Results follow the unzip library the engine was
// written for: 0 success, 48 cancelled by the user, any other number a failure.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum : int {
  kUnzipOk = 0,
  kUnzipCannotOpen = 2,    // missing or unreadable file, or no ZIP directory in it
  kUnzipBadArchive = 3,    // damaged directory or member header
  kUnzipNoMember = 4,      // index beyond the members
  kUnzipUnsupported = 5,   // encrypted member or compression method not supported
  kUnzipDataError = 6,     // damaged compressed data or checksum mismatch
  kUnzipWriteError = 7,    // the output file cannot be created or written
  kUnzipTooLarge = 8,      // the member holds more than the caller's byte budget allows
  kUnzipCancelled = 48,
};

struct UnzipMember {
  std::string name;
  uint64_t size = 0;           // unpacked size as the directory states it
  uint32_t time = 0;           // modification time, zone-free seconds since 1970
  bool isDirectory = false;    // name ends with "/" or "\"
};

// Gets a percent (0-100) of the member written so far; returns true to cancel.
using UnzipProgress = std::function<bool(int percent)>;
// Receives each piece of unpacked data; returns false to stop with kUnzipWriteError.
using UnzipSink = std::function<bool(const char* data, size_t size)>;

// One open archive. Data before the archive (a self-extracting stub) is tolerated.
class UnzipArchive {
 public:
  UnzipArchive();
  ~UnzipArchive();
  UnzipArchive(const UnzipArchive&) = delete;
  UnzipArchive& operator=(const UnzipArchive&) = delete;

  // Opens an archive file (found without case); kUnzipOk or kUnzipCannotOpen.
  int Open(std::string_view path);
  // Opens an archive held in memory; the bytes must outlive the archive.
  int OpenMemory(const void* data, size_t size);
  // Number of members as the directory states it.
  int Count(uint32_t* count);
  // Name, size and time of member `index` (0-based, directory order).
  int Member(uint32_t index, UnzipMember* out);
  // Unpacks member `index` into `sink`, checking the checksum at the end.
  [[nodiscard]] int Extract(uint32_t index, const UnzipSink& sink, const UnzipProgress& progress = {});
  // Unpacks member `index` into the file `outPath`, replacing it; a failed or cancelled
  // unpack deletes the partial file. With `budget`, the bytes written are taken from it and
  // the unpack stops with kUnzipTooLarge before writing more than it holds.
  [[nodiscard]] int ExtractToFile(uint32_t index, std::string_view outPath, const UnzipProgress& progress = {},
                                  uint64_t* budget = nullptr);

 private:
  int Seek(uint32_t index);
  struct State;
  std::unique_ptr<State> state_;
};
