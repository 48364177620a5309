// A writable program folder holding what the build ships for writing reports, for tests that
// run whole report sessions.
#pragma once

#include <filesystem>
#include <string>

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

}  // namespace enginetest
