// qvlinkcrawl: the link bench's side of the crawl.
//   qvlinkcrawl run FOLDER     loads FOLDER/qvm_graph.so as the main program does and starts the
//                              module's first scheduled event, as the scheduler starts a due one:
//                              the profile is crawled with its settings, the database saved and
//                              the report written. Exits 0 when the module reports success.
//   qvlinkcrawl faults FOLDER  reads the saved link database of the profile LINK0.LAP and prints
//                              what the crawl found wrong on the site, one line each, sorted:
//                              "broken <path>" (answered 404, the path after redirects),
//                              "loop <path>" (too many redirects, the path first asked for),
//                              "error <status> <path>" and "unchecked <path>" for anything else;
//                              and on stderr "pages <n>": the inside pages fetched and parsed.
// FOLDER is a program folder (the build's dist/ or a copy); the module reads its settings,
// profiles and events from FOLDER/QVM_GRAPH/.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/plugin.h"
#include "link_database.h"
#include "link_settings.h"
#include "link_types.h"
#include "qvwin/module.h"
#include "qvwin/qvpath.h"

namespace {

int Usage() {
  std::fputs("usage: qvlinkcrawl run FOLDER | qvlinkcrawl faults FOLDER\n", stderr);
  return 2;
}

int Run(const std::string& folder) {
  qvp::SetProgramDir(folder);
  const std::string library = folder + "/qvm_graph.so";
  HMODULE module = LoadLibraryA(library.c_str());
  if (module == nullptr) {
    std::fprintf(stderr, "qvlinkcrawl: %s could not be loaded\n", library.c_str());
    return 1;
  }
  auto initialize = reinterpret_cast<InitializeSupportLibraryProc>(GetProcAddress(module, PSL_EXPORT_INITIALIZE));
  auto supported = reinterpret_cast<IsFunctionSupportedProc>(GetProcAddress(module, PSL_EXPORT_IS_SUPPORTED));
  int kind = 0, second = 0, id = 0;
  char name[100] = "";
  if (initialize == nullptr || supported == nullptr || initialize(nullptr, &kind, &second, &id, name) == 0) {
    std::fputs("qvlinkcrawl: the module did not start\n", stderr);
    return 1;
  }
  auto findProfile = reinterpret_cast<PSL_FindProfileProc>(supported(PSL_ID_FindProfile));
  auto findEvent = reinterpret_cast<PSL_FindScheduledEventProc>(supported(PSL_ID_FindScheduledEvent));
  auto start = reinterpret_cast<PSL_StartScheduledEventProc>(supported(PSL_ID_StartScheduledEvent));
  if (findProfile == nullptr || findEvent == nullptr || start == nullptr) {
    std::fputs("qvlinkcrawl: the module lacks the scheduler's operations\n", stderr);
    return 1;
  }
  // The scheduler lists the profiles first: an event is tied to its profile's summary.
  ProfileSummary* summary = nullptr;
  while (findProfile(nullptr, summary, nullptr, &summary) == PslResult::kDone) {
  }
  ScheduledEvent* event = nullptr;
  if (findEvent(nullptr, nullptr, &event) != PslResult::kDone || event == nullptr) {
    std::fputs("qvlinkcrawl: the module has no scheduled event\n", stderr);
    return 1;
  }
  return start(nullptr, event) == PslResult::kDone ? 0 : 1;
}

int Faults(const std::string& folder) {
  qvp::SetProgramDir(folder);
  const std::string profile = folder + "/QVM_GRAPH/LINK0.LAP";
  LinkAnalysisDataStruct record;
  QVLA_GetLinkAnalysisDataStruct(&record, profile.c_str(), false);
  if (LoadLinkDatabase(&record) != 1) {
    std::fprintf(stderr, "qvlinkcrawl: the link database of %s could not be read\n", profile.c_str());
    return 1;
  }
  std::vector<std::string> lines;
  // A page reached by a redirect too is parsed twice; it counts once.
  std::set<std::string> pages;
  for (int32_t i = 0; i < record.items.count(); ++i) {
    const LinkDatabaseItem& item = record.items[i];
    if ((item.crawlFlags & kCrawlOutside) != 0) continue;
    if ((item.crawlFlags & kCrawlParsed) != 0) pages.insert(item.path);
    const std::string path = item.path;
    // The summary files a redirect that ended well under its first status (a 3xx).
    if (item.status == kStatusOk || (item.status >= 300 && item.status < 400)) continue;
    if (item.status == kStatusBroken) {
      lines.push_back("broken " + path);
    } else if (item.status == kStatusTooManyRedirects) {
      const std::string source = ReadLinkText(&record, item, LinkTextField::RedirectSource);
      lines.push_back("loop " + (source.empty() ? path : source));
    } else if (item.status == 0) {
      lines.push_back("unchecked " + path);
    } else {
      lines.push_back("error " + std::to_string(item.status) + " " + path);
    }
  }
  std::sort(lines.begin(), lines.end());
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  std::fprintf(stderr, "pages %zu\n", pages.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Usage();
  if (std::strcmp(argv[1], "run") == 0) return Run(argv[2]);
  if (std::strcmp(argv[1], "faults") == 0) return Faults(argv[2]);
  return Usage();
}
