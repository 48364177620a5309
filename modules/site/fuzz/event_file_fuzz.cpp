// Scheduled-event files over arbitrary bytes: every text field of the event read ends inside
// its field.
#include <stdio.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "event_files.h"
#include "report_job.h"

namespace {

char g_folder[] = "/tmp/qv_event_fuzz.XXXXXX";

const std::string& Folder() {
  static const std::string folder = [] {
    const char* made = mkdtemp(g_folder);
    if (!made) abort();
    // The folder goes when the run ends.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(g_folder, ignored);
    });
    return std::string(made);
  }();
  return folder;
}

// A new file each time (written aside, then renamed), so no cached copy of an earlier input is read.
std::string WriteInput(const uint8_t* data, size_t size) {
  const std::string aside = Folder() + "/input.tmp", path = Folder() + "/log0000.las";
  FILE* f = fopen(aside.c_str(), "wb");
  if (!f || (size && fwrite(data, 1, size, f) != size) || fclose(f) != 0) abort();
  if (rename(aside.c_str(), path.c_str()) != 0) abort();
  return path;
}

template <size_t N>
void CheckEnds(const char (&field)[N]) {
  if (std::memchr(field, 0, N) == nullptr) __builtin_trap();
}

void CheckRecord(const EventFileRecord& r) {
  CheckEnds(r.Memorized);
  CheckEnds(r.Server);
  CheckEnds(r.SetName);
  CheckEnds(r.SetExtension);
  CheckEnds(r.SetDescription);
  CheckEnds(r.SaveAsUsername);
  CheckEnds(r.SaveAsPassword);
  CheckEnds(r.SaveAsFilename);
  CheckEnds(r.OverlongSaveAs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = WriteInput(data, size);
  EventFileRecord event{};
  if (qvmod::ReadEventFile(path.c_str(), &event, qvmod::kEventSection)) CheckRecord(event);
  return 0;
}
