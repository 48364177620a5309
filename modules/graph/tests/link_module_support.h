// A program folder of its own for tests of the link module's files, with helpers to write and
// read files of its module folder QVM_GRAPH/.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "qvwin/qvpath.h"
#include "test_support.h"

class LinkProgramFolder {
 public:
  LinkProgramFolder() {
    std::filesystem::create_directories(dir_ / "QVM_GRAPH");
    // The module's resource pack, found beside the program like the real one.
    std::filesystem::create_directories(dir_ / "res");
    std::filesystem::copy(std::string(QV_TEST_PROGRAM_DIR) + "/res/qvm_graph", dir_ / "res/qvm_graph",
                          std::filesystem::copy_options::recursive);
    qvp::SetProgramDir(dir_.path());
  }
  ~LinkProgramFolder() { qvp::SetProgramDir(QV_TEST_PROGRAM_DIR); }
  LinkProgramFolder(const LinkProgramFolder&) = delete;
  LinkProgramFolder& operator=(const LinkProgramFolder&) = delete;

  // Full path of a file of the module folder.
  std::string Module(const std::string& name) const { return dir_ / ("QVM_GRAPH/" + name); }
  std::string Program(const std::string& name) const { return dir_ / name; }
  std::string WriteModule(const std::string& name, const std::string& bytes) const {
    return dir_.Write("QVM_GRAPH/" + name, bytes);
  }
  std::string WriteProgram(const std::string& name, const std::string& bytes) const { return dir_.Write(name, bytes); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }
  static unsigned Mode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
  }

 private:
  qvtest::TempDir dir_;
};
