// A temporary program folder for the module's tests: the module's language pack and settings
// copied from the built program folder; the module's code either loaded as the real plug-in
// (through the host's loading code) or linked into the test with the pack loaded as data.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "hitcore/profile.h"
#include "hitcore/templates.h"
#include "progress_window.h"
#include "report_job.h"
#include "qvwin.h"
#include "site_module.h"
#include "test_support.h"

namespace sitetest {

// One combined-format access-log line of March 2024 at 10:MM, CR LF ended.
inline std::string AccessLine(int host, int day, int minute, int page, int bytes) {
  char line[200];
  std::snprintf(line, sizeof line, "10.0.0.%d - - [%02d/Mar/2024:10:%02d:00 +0000] \"GET /p%d.html HTTP/1.0\" 200 %d\r\n",
                host, day, minute, page, bytes);
  return line;
}

class ProgramFolder {
 public:
  ProgramFolder() {
    Copy("res/qvm_site");
    // The module's folder without its data: other tests running at the same time may be
    // writing profiles into the shared program folder's datfiles.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(QV_TEST_PROGRAM_DIR) + "/qvm_site"))
      if (entry.path().filename() != "datfiles") Copy("qvm_site/" + entry.path().filename().string());
    std::filesystem::create_directories(dir_ / "qvm_site/datfiles");
    qvp::SetProgramDir(dir_.path());
  }
  ~ProgramFolder() { qvp::SetProgramDir(QV_TEST_PROGRAM_DIR); }
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  void Copy(const std::string& relative) const {
    std::filesystem::create_directories(std::filesystem::path(dir_ / relative).parent_path());
    std::filesystem::copy(std::string(QV_TEST_PROGRAM_DIR) + "/" + relative, dir_ / relative,
                          std::filesystem::copy_options::recursive);
  }
  // What a report needs beside the module's own files.
  void CopyReportFiles() const {
    for (const char* item : {"Style.ini", "keywords.ini", "ADVIEWS.TXT", "Base", "gswdll32.so", "vic32.so"}) Copy(item);
  }
  std::string Path(const std::string& relative) const { return dir_ / relative; }
  std::string Folder() const { return dir_.path() + "/"; }
  std::string Read(const std::string& relative) const {
    std::ifstream in(Path(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const std::string& relative, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(Path(relative)).parent_path());
    std::ofstream(Path(relative), std::ios::binary) << text;
  }
  // `text` gzip-compressed into the file, as a log rotation leaves its older logs; false when
  // it could not be written.
  [[nodiscard]] bool WriteGzip(const std::string& relative, const std::string& text) const {
    gzFile out = gzopen(Path(relative).c_str(), "wb");
    if (!out) return false;
    const bool whole = gzwrite(out, text.data(), static_cast<unsigned>(text.size())) == static_cast<int>(text.size());
    return gzclose(out) == Z_OK && whole;
  }

 private:
  qvtest::TempDir dir_;
};

// A new profile "Site" over `log`, written to the folder's logs/access.log first, stored by the
// engine; null when the engine refuses it. The caller frees it with site::FreeProfileRecord.
inline CorvexEntry* NewSiteProfile(const ProgramFolder& folder, const std::string& log) {
  folder.Write("logs/access.log", log);
  auto* profile = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
  std::strcpy(profile->Description, "Site");
  std::snprintf(profile->LogFilePath, sizeof profile->LogFilePath, "%s", folder.Path("logs/access.log").c_str());
  if (CVX_CreateCorvexEntry(profile) == 0) return profile;
  std::free(profile);
  return nullptr;
}

// The template's sections a user may choose (kinds 1 and 2) as the engine reads them from the
// folder's "qvm_site/Template/template.var"; none when it cannot be read.
inline std::vector<TemplateSectionInfo> ChoosableSections(const ProgramFolder& folder) {
  std::vector<TemplateSectionInfo> out;
  WORD count = 0;
  HGLOBAL block = nullptr;
  std::vector<char> header(65536);
  if (!CVX_ReadTemplateSectionList(folder.Path("qvm_site/Template/template.var").c_str(), &count, &block, header.data()) ||
      !block)
    return out;
  auto* list = static_cast<TemplateSectionInfo*>(GlobalLock(block));
  for (WORD i = 0; i < count; ++i)
    if (list[i].Kind == 1 || list[i].Kind == 2) out.push_back(list[i]);
  GlobalUnlock(block);
  GlobalFree(block);
  return out;
}

// The module's code linked into the test, its texts and dialogs loaded from the pack as data.
class LinkedModule {
 public:
  LinkedModule() {
    pack_ = LoadLibraryExA("qvm_site.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    site::Module().instance = pack_;
    site::Module().language = pack_;
  }
  ~LinkedModule() {
    site::ModuleCleanUp();
    site::Module() = site::ModuleState();
    site::Seams() = site::ModuleSeams();
    if (pack_) FreeLibrary(pack_);
  }
  LinkedModule(const LinkedModule&) = delete;
  LinkedModule& operator=(const LinkedModule&) = delete;
  HINSTANCE pack() const { return pack_; }

 private:
  HINSTANCE pack_ = nullptr;
};

}  // namespace sitetest
