// Loading a link profile and reading an event file and a memorized report from arbitrary
// bytes: every text ends inside its field and the loaded numbers keep their bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "link_settings.h"
#include "qvwin/qvpath.h"

namespace {

// Points the program folder at a new temporary directory, once per process. The path returned is a
// subfolder of it, which the caller has to create before writing there.
const std::string& Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/linksetfuzzXXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    qvp::SetProgramDir(pattern);
    return std::string(pattern) + "/QVM_GRAPH/";
  }();
  return folder;
}

void Put(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  std::fwrite(data, 1, size, file);
  std::fclose(file);
}

// N is deduced from the array, so a field is checked over its whole declared size and a bare
// pointer does not compile.
template <size_t N>
void CheckEnds(const char (&text)[N]) {
  if (strnlen(text, N) == N) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string folder = Folder();
  // create_directories answers false for a folder that already exists, so is_directory decides
  // that case. The static makes this run on the first input alone.
  static const bool made = std::filesystem::create_directories(folder) || std::filesystem::is_directory(folder);
  if (!made) std::abort();
  const std::string profile = folder + "LINK0.LAP";
  Put(profile, data, size);
  // The same bytes serve as the profile and as the settings file, so one input exercises both
  // readers.
  Put(folder + "ZIROVEDA.INI", data, size);
  auto record = std::make_unique<LinkAnalysisDataStruct>();
  QVLA_GetLinkAnalysisDataStruct(record.get(), profile.c_str(), true);
  CheckEnds(record->description);
  CheckEnds(record->webServerName);
  CheckEnds(record->startingPage);
  CheckEnds(record->password);
  CheckEnds(record->uploadPassword);
  CheckEnds(record->userAgent);
  for (const LinkFilterEntry& f : record->filters) CheckEnds(f.url);
  if (record->searchMode < 0 || record->searchMode > 1 || record->numThreads < 1 || record->numThreads > 60)
    std::abort();
  // Each of the ten table sizes must lie between 1 and the maximum of its own table, whatever the
  // file says.
  for (int i = 0; i < 10; ++i)
    if (record->tableSizes[i] < 1 || record->tableSizes[i] > GetReportTableMaximum(i)) std::abort();

  ScheduledEvent event;
  // The profile file is now read again as an event file, and further down as a memorized report:
  // one input, three formats.
  ReadLinkEventFile(&event, profile.c_str());
  // Event texts are reached through accessors, so the size comes from LinkEventFieldSize and
  // CheckEnds can't be used.
  for (LinkEventText f : {LinkEventText::ProfilePath, LinkEventText::SaveAs, LinkEventText::Username,
                          LinkEventText::Password, LinkEventText::MemorizedReport})
    if (strnlen(LinkEventField(&event, f), static_cast<size_t>(LinkEventFieldSize(f))) ==
        static_cast<size_t>(LinkEventFieldSize(f)))
      std::abort();

  MemorizedLinkReport report;
  ReadMemorizedLinkReport(&report, profile.c_str());
  CheckEnds(report.description);
  CheckEnds(report.saveAsTarget);
  CheckEnds(report.user);
  CheckEnds(report.password);
  CheckEnds(report.language);
  CheckEnds(report.style);
  CheckEnds(report.title);
  // Stricter than the terminator check above: at most 39 characters may be loaded.
  if (strnlen(report.description, sizeof report.description) > 39) std::abort();
  // Just 0, 1 and 3 are accepted; a 2 in the file must not come through.
  if (report.saveAsKind != 0 && report.saveAsKind != 1 && report.saveAsKind != 3) std::abort();
  for (int i = 0; i < 10; ++i)
    if (report.tableSizes[i] < 1 || report.tableSizes[i] > GetReportTableMaximum(i)) std::abort();
  return 0;
}
