// The bytes of one open log as the record reader reads them. The log handle layer supplies
// files and ODBC tables through this interface; memory and plain-file sources serve tests,
// fuzzers and tools. The reader keeps its buffer for the source it read last and tells
// sources apart by Identity(): whoever closes a source calls ResetLogReader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qvwin/types.h"

class LogByteSource {
 public:
  virtual ~LogByteSource() = default;
  // What the reader's buffer belongs to; adapters over a handle give the handle.
  virtual const void* Identity() const { return this; }
  // Current size in positions (bytes; rows x 100 for a row source). Taken again on every
  // read, so a log that grows is read on.
  virtual uint64_t Size() = 0;
  // Up to `count` bytes at `position` into `buffer`, the number read in `got` (0 at the end).
  // false on a read error, which the source has already reported.
  [[nodiscard]] virtual bool ReadAt(uint64_t position, void* buffer, uint32_t count, uint32_t* got) = 0;
  // Row sources (ODBC tables) deliver one text line per row through ReadRow instead.
  virtual bool IsRowSource() const { return false; }
  // The row at `position` as one text line ending in CR LF, its length and the next row's
  // position: 3 with a line; any other result (1 end, error codes) is the reader's result.
  [[nodiscard]] virtual int ReadRow(uint64_t position, char* buffer, uint32_t capacity, uint32_t* length, uint64_t* next);
};

// A log held in memory; Append lets tests grow it between reads.
class MemoryLogSource final : public LogByteSource {
 public:
  explicit MemoryLogSource(std::string_view data = {}) : data_(data) {}
  void Append(std::string_view more) { data_.append(more); }
  uint64_t Size() override { return data_.size(); }
  [[nodiscard]] bool ReadAt(uint64_t position, void* buffer, uint32_t count, uint32_t* got) override;

 private:
  std::string data_;
};

// A plain file read through the platform's file calls (one positioned read per block).
class FileLogSource final : public LogByteSource {
 public:
  FileLogSource() = default;
  FileLogSource(const FileLogSource&) = delete;
  FileLogSource& operator=(const FileLogSource&) = delete;
  ~FileLogSource() override { Close(); }
  // false when the file cannot be opened (last error set).
  bool Open(const char* path);
  void Close();
  uint64_t Size() override;
  [[nodiscard]] bool ReadAt(uint64_t position, void* buffer, uint32_t count, uint32_t* got) override;

 private:
  HANDLE file_ = nullptr;
};
