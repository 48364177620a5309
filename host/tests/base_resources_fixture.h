// A test over a program folder holding the built resources, with the base resource library
// loaded as the host's resource instance for the test's length.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host_test_support.h"
#include "qvwin/testapi.h"

namespace hosttest {

class BaseResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.AddFromDist("res");
    host::State().resourceInstance = LoadLibraryA("BASE.RSL");
    ASSERT_NE(host::State().resourceInstance, nullptr);
  }
  void TearDown() override {
    qvtest::ClearDialogScripts();
    qvtest::ClearFileDialogScripts();
    FreeLibrary(host::State().resourceInstance);
    host::State().resourceInstance = nullptr;
  }
  std::string Path(const std::string& relative) const { return folder_.Folder() + relative; }

  ProgramFolder folder_;
};

}  // namespace hosttest
