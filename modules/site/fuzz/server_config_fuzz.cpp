// The Apache and nginx configuration readers over arbitrary bytes, written as each server's
// main file in a folder of its own: every access log found carries a path, and reading ends.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "server_config.h"

namespace {

std::string Root() {
  static std::string root = [] {
    char pattern[] = "/tmp/qvfuzz-config-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) std::abort();
    std::string r = made;
    for (const char* d : {"/etc", "/etc/apache2", "/etc/nginx"}) (void)mkdir((r + d).c_str(), 0700);
    // The fuzzer ends through exit(): the folder goes with it. The name is kept in a plain
    // buffer, which outlives the strings destroyed at exit.
    static char folder[sizeof pattern];
    std::memcpy(folder, made, sizeof folder);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    return r + "/";
  }();
  return root;
}

void Write(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  if (std::fclose(f) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string root = Root();
  Write(root + "etc/apache2/apache2.conf", data, size);
  Write(root + "etc/nginx/nginx.conf", data, size);
  bool found = false;
  for (const auto& log : site::FindApacheLogs(root, &found))
    if (log.path.empty()) __builtin_trap();
  for (const auto& log : site::FindNginxLogs(root, &found))
    if (log.path.empty()) __builtin_trap();
  return 0;
}
