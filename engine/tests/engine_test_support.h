// A fixture for engine tests: a temporary program folder with the module's data folder, a
// small language module with the texts the engine loads, and registration clean-up.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine_state.h"
#include "hitcore/engine.h"
#include "qvwin.h"
#include "test_support.h"

namespace enginetest {

// Resource pack of the test language module "engtexts".
inline constexpr const char* kLanguagePack = R"(qvr 1
library ENGTEXTS
language 1033 ENGLISH
strings
  5628 "Jan"
  5629 "Feb"
  5630 "Mar"
  5631 "Apr"
  5632 "May"
  5633 "Jun"
  5634 "Jul"
  5635 "Aug"
  5636 "Sep"
  5637 "Oct"
  5638 "Nov"
  5639 "Dec"
  5640 "January"
  5651 "December"
  5652 "Sun"
  5658 "Sat"
  5659 "Sunday"
  5677 "Get"
  5703 "Include SubDirs:\r\rNo\r\rYes\r"
  8033 "The log file %s changed while it was read."
end
text 5613
  "World Wide,*"
  "Germany (DE),DE"
end
)";

class EngineTest : public ::testing::Test {
 protected:
  // The test's own clock and fault hook, the real ones again when the test ends.
  qvp::InstalledEnv env_;

  void SetUp() override {
    qvp::SetProgramDir(dir_.path());
    std::filesystem::create_directories(dir_ / "qvm_site/datfiles");
    setFolder_ = dir_ / "qvm_site/datfiles/";
  }

  void TearDown() override {
    for (WORD slot = 0; slot < hitcore::kMaxClients; ++slot) CVX_DeRegister(slot);
    hitcore::ResetEngineState();
    if (language_) FreeLibrary(language_);
    qvp::SetProgramDir("");
  }

  // The language module, loaded once per test.
  HINSTANCE Language() {
    if (!language_) {
      dir_.Write("res/engtexts/ENGLISH.qvr", kLanguagePack);
      language_ = LoadLibraryA("engtexts");
    }
    return language_;
  }

  WORD Register(HINSTANCE language = nullptr, DisplayReportErrorProc errors = nullptr, int* netResult = nullptr) {
    return CVX_Register(setFolder_.c_str(), 60, 17742, nullptr, netResult, language, nullptr, errors);
  }

  qvtest::TempDir dir_;
  std::string setFolder_;
  HINSTANCE language_ = nullptr;
};

}  // namespace enginetest
