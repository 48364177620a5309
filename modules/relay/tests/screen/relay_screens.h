// Where the proxy module's dialogs on the X display leave their pictures: one folder under the
// build folder, looked at by a person after the run.
#pragma once

#include <filesystem>
#include <string>

#include "screen_support.h"

namespace relayscreen {

// A picture of the window once it holds still, as `name` in that folder; false when none was
// taken.
inline bool Capture(unsigned long window, const std::string& name) {
  const std::filesystem::path folder = std::filesystem::path(QV_TEST_PROGRAM_DIR).parent_path() / "relay_dialog_screens";
  std::filesystem::create_directories(folder);
  return screen::CaptureTo(window, (folder / name).string());
}

}  // namespace relayscreen
