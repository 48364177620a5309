// The registry store over arbitrary bytes: every key and value of the store is walked through
// the registry calls with small and large buffers; sizes stay within the buffers given.
#include <stdio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "qvwin/error.h"
#include "qvwin/qvpath.h"
#include "qvwin/registry.h"

namespace {

char g_folder[] = "/tmp/qv_registry_fuzz.XXXXXX";

const std::string& Folder() {
  static const std::string folder = [] {
    const char* made = mkdtemp(g_folder);
    if (!made) std::abort();
    // The folder goes when the run ends.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(g_folder, ignored);
    });
    qvp::SetProgramDir(made);
    return std::string(made);
  }();
  return folder;
}

// A new file each time (written aside, then renamed), so the store is never taken from the cache.
void WriteStore(const uint8_t* data, size_t size) {
  const std::string aside = Folder() + "/registry.tmp";
  FILE* f = fopen(aside.c_str(), "wb");
  if (!f || (size && fwrite(data, 1, size, f) != size) || fclose(f) != 0) std::abort();
  if (rename(aside.c_str(), (Folder() + "/registry.ini").c_str()) != 0) std::abort();
}

void CheckValue(HKEY key, const char* name) {
  DWORD type = 0, needed = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &needed) != ERROR_SUCCESS) return;
  BYTE small[4];
  DWORD smallSize = sizeof small;
  LSTATUS r = RegQueryValueExA(key, name, nullptr, &type, small, &smallSize);
  if (r == ERROR_SUCCESS && smallSize > sizeof small) __builtin_trap();
  if (r == ERROR_MORE_DATA && smallSize != needed) __builtin_trap();
  std::string big(needed + 1, '\0');
  DWORD bigSize = needed + 1;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(big.data()), &bigSize) != ERROR_SUCCESS ||
      bigSize != needed)
    __builtin_trap();
}

void Walk(HKEY key, int depth) {
  for (DWORD i = 0; i < 64; ++i) {
    char name[256];
    DWORD nameSize = sizeof name;
    BYTE data[8];
    DWORD dataSize = sizeof data, type = 0;
    LSTATUS r = RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data, &dataSize);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r == ERROR_SUCCESS) {
      // A name too long for the buffer answers ERROR_MORE_DATA with the size left as it was.
      if (nameSize >= sizeof name) __builtin_trap();
      if (dataSize > sizeof data) __builtin_trap();
      CheckValue(key, name);
    }
  }
  if (depth == 0) return;
  for (DWORD i = 0; i < 64; ++i) {
    char name[256];
    DWORD nameSize = sizeof name;
    LSTATUS r = RegEnumKeyExA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS) continue;
    if (nameSize >= sizeof name) __builtin_trap();
    HKEY child = nullptr;
    if (RegOpenKeyExA(key, name, 0, KEY_READ, &child) != ERROR_SUCCESS) continue;
    Walk(child, depth - 1);
    RegCloseKey(child);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteStore(data, size);
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT, HKEY_USERS}) Walk(root, 4);
  return 0;
}
