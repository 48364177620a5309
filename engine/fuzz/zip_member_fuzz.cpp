// ZIP archive listing and unpacking on arbitrary bytes: never a crash, overrun or hang.
#include <cstddef>
#include <cstdint>

#include "unzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UnzipArchive archive;
  if (archive.OpenMemory(data, size) != kUnzipOk) return 0;
  uint32_t count = 0;
  if (archive.Count(&count) != kUnzipOk) return 0;
  for (uint32_t i = 0; i < count && i < 64; ++i) {
    UnzipMember member;
    if (archive.Member(i, &member) != kUnzipOk) break;
    size_t produced = 0;
    // Stop after 1 MB so that a small input claiming a huge member stays quick. A damaged member
    // is an answer like any other here; only a crash, overrun or hang counts.
    (void)archive.Extract(i, [&](const char*, size_t n) { return (produced += n) <= (1u << 20); });
  }
  return 0;
}
