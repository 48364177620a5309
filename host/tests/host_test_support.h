// A temporary program folder for the host's tests, holding chosen test modules and files of
// the built program folder.
#pragma once

#include <filesystem>
#include <string>

#include "host_state.h"
#include "module_host.h"
#include "qvshell/viewer.h"
#include "qvwin/module.h"
#include "qvwin/qvpath.h"
#include "settings.h"
#include "test_support.h"

namespace hosttest {

class ProgramFolder {
 public:
  ProgramFolder() {
    qvp::SetProgramDir(dir_.path());
    host::ResetSettingsPaths();
  }
  ~ProgramFolder() {
    host::ShutdownSupportLibraries();
    host::FreeProfileArray(nullptr);
    qvp::SetProgramDir(QV_TEST_PROGRAM_DIR);
    host::ResetSettingsPaths();
  }
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  // Copies test module `name` ("qvm_record") into the folder as "<name>.so" (or `as`).
  void AddModule(const std::string& name, const std::string& as = "") const {
    std::filesystem::copy_file(std::string(QV_HOST_MODULES) + "/" + name + ".so",
                               dir_ / (as.empty() ? name + ".so" : as));
  }
  // Copies a file or folder of the built program folder.
  void AddFromDist(const std::string& relative) const {
    std::filesystem::create_directories(std::filesystem::path(dir_ / relative).parent_path());
    std::filesystem::copy(std::string(QV_TEST_PROGRAM_DIR) + "/" + relative, dir_ / relative,
                          std::filesystem::copy_options::recursive);
  }
  std::string Folder() const { return dir_.path() + "/"; }
  const qvtest::TempDir& dir() const { return dir_; }

 private:
  qvtest::TempDir dir_;
};

// An export of a loaded module.
template <typename T>
T ModuleExport(host::SupportLibraryEntry* entry, const char* name) {
  return reinterpret_cast<T>(GetProcAddress(entry->library, name));
}

// The text a report viewer's file-viewer control shows, each line ended by CR LF.
inline std::string ViewerLines(HWND viewer, int control = 12055) {
  HWND fv = GetDlgItem(viewer, control);
  std::string text;
  const long count = static_cast<long>(SendMessageA(fv, FVM_GETLINECOUNT, 0, 0));
  char line[kViewerLineBuffer];
  for (long i = 0; i < count; ++i) {
    SendMessageA(fv, FVM_READCODEDLINE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line));
    text += line;
    text += "\r\n";
  }
  return text;
}

}  // namespace hosttest
