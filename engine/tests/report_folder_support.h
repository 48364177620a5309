// A writable program folder holding what the build ships for writing reports, for tests that
// run whole report sessions.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine_state.h"
#include "hitcore/engine.h"
#include "qvwin.h"
#include "qvwin/qvpath.h"
#include "test_support.h"

namespace enginetest {

// Copies the templates, images, style and look-up lists, the language pack and the chart and
// picture libraries from the program folder `dist` into `root` (ending in '/'), and makes the
// set folder qvm_site/datfiles.
inline void CopyReportProgramFiles(const std::string& dist, const std::string& root) {
  namespace fs = std::filesystem;
  for (const char* item : {"qvm_site/Template", "qvm_site/images", "qvm_site/REPORT.INI", "Base/Images", "Style.ini",
                           "keywords.ini", "ADVIEWS.TXT", "res/qvm_site", "gswdll32.so", "vic32.so"}) {
    fs::create_directories(fs::path(root + item).parent_path());
    fs::copy(dist + "/" + item, root + item, fs::copy_options::recursive);
  }
  fs::create_directories(root + "qvm_site/datfiles");
}

// Makes `root` (ending in '/') the program folder, loads the site module's texts (as data) into
// *language and registers the engine for the set folder qvm_site/datfiles: the client slot,
// 0xFFFF when refused or when the texts are missing.
inline WORD RegisterReportFolder(const std::string& root, HINSTANCE* language,
                                 DisplayReportErrorProc errorProc = nullptr) {
  qvp::SetProgramDir(root.substr(0, root.size() - 1));
  *language = LoadLibraryExA("qvm_site.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!*language) return 0xFFFF;
  const std::string setFolder = root + "qvm_site/datfiles/";
  return CVX_Register(setFolder.c_str(), 60, 1, nullptr, nullptr, *language, nullptr, errorProc);
}

// A test that runs reports in a program folder of its own (the build's program folder copied),
// with the engine registered for it; the engine's state is reset afterwards.
class ReportFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path() + "/";
    CopyReportProgramFiles(QV_TEST_PROGRAM_DIR, root_);
    slot_ = RegisterReportFolder(root_, &language_);
    ASSERT_NE(slot_, 0xFFFF);
  }
  void TearDown() override {
    if (slot_ != 0xFFFF) CVX_DeRegister(slot_);
    hitcore::ResetEngineState();
    if (language_) FreeLibrary(language_);
    qvp::SetProgramDir("");
  }

  qvtest::TempDir dir_;
  std::string root_;
  HINSTANCE language_ = nullptr;
  WORD slot_ = 0xFFFF;
};

}  // namespace enginetest
