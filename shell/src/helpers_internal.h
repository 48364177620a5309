// Internals shared by the helper sources of qv_shell (not exported).
#pragma once

#include <string>
#include <string_view>

#include "qvshell/helpers.h"

namespace qvui {

// The caption of every box the library shows itself.
inline constexpr const char kLibraryCaption[] = "Zovevevuv User Interface DLL";

// An error box with no owner and the library caption (the sink logs it; nothing blocks).
void ErrorBox(const std::string& text);


}  // namespace qvui
