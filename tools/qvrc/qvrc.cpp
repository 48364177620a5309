// qvrc --check <folder or file.qvr>...: checks resource packs before they ship.
// Every folder holding .qvr files (searched below each folder given) is one library; files
// named on the command line form a library with the other named files of their folder.
// Reports parse errors (file:line), duplicates, unknown style names, and ids that one language
// file of a library defines and another lacks. Exit status 1 when anything is reported.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "resource_pack.h"

namespace fs = std::filesystem;

namespace {

int Usage() {
  std::fprintf(stderr, "usage: qvrc --check <folder or file.qvr>...\n");
  return 2;
}

bool IsQvr(const fs::path& p) {
  std::string ext = p.extension().string();
  return ext.size() == 4 && ext[0] == '.' && (ext[1] | 0x20) == 'q' && (ext[2] | 0x20) == 'v' && (ext[3] | 0x20) == 'r';
}

// Adds every folder below `root` (itself included) that holds .qvr files.
bool CollectFolder(const fs::path& root, std::map<std::string, std::vector<std::string>>* libs) {
  std::error_code ec;
  auto add = [&](const fs::path& dir) {
    auto files = qvp::ResourceFilesIn(dir.string());
    if (!files.empty()) (*libs)[dir.string()] = files;
  };
  add(root);
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec))
    if (it->is_directory(ec)) add(it->path());
  if (ec) std::fprintf(stderr, "%s: %s\n", root.c_str(), ec.message().c_str());
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[1], "--check") != 0) return Usage();
  std::map<std::string, std::vector<std::string>> libs;  // folder -> its files
  size_t problems = 0;
  for (int i = 2; i < argc; ++i) {
    fs::path p(argv[i]);
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      if (!CollectFolder(p, &libs)) ++problems;
    } else if (fs::is_regular_file(p, ec) && IsQvr(p)) {
      libs[p.parent_path().string()].push_back(p.string());
    } else {
      std::fprintf(stderr, "%s: not a folder or .qvr file\n", argv[i]);
      ++problems;
    }
  }
  size_t files = 0;
  for (const auto& [dir, paths] : libs) {
    qvp::PackBuilder b;
    for (const auto& f : paths) b.AddFile(f);
    files += paths.size();
    auto pack = b.Finish();
    std::vector<std::string> msgs = pack->Errors();
    for (auto& m : qvp::CheckLanguageCoverage(*pack)) msgs.push_back(std::move(m));
    for (const auto& m : msgs) std::fprintf(stderr, "%s\n", m.c_str());
    problems += msgs.size();
  }
  std::printf("qvrc: %zu libraries, %zu files, %zu problems\n", libs.size(), files, problems);
  return problems ? 1 : 0;
}
