// Internals shared by the helper sources of qv_shell (not exported).
#pragma once

#include <string>
#include <string_view>

namespace qvui {

// The caption of every box the library shows itself.
inline constexpr const char kLibraryCaption[] = "Zovevevuv User Interface DLL";

// An error box with no owner and the library caption (the sink logs it; nothing blocks).
void ErrorBox(const std::string& text);

// `format` with each "%s" replaced by the next of `args` and "%%" by "%"; every other
// character is copied as it is, so a resource text can never act as a printf format.
std::string FillText(std::string_view format, std::initializer_list<std::string_view> args);

}  // namespace qvui
