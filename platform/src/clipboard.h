// Text that edit fields copy, cut and paste: on an X display the CLIPBOARD and PRIMARY
// selections shared with other programs; without one, kept inside the process.
#pragma once

#include <optional>
#include <string>

namespace qvp::clip {

// Offers `text` (CR LF line ends) as the clipboard, or as the primary selection (what was last
// selected, pasted with the middle button).
void Offer(bool primary, const std::string& text);
// What the clipboard or primary selection holds, with CR LF line ends; nothing when empty.
std::optional<std::string> Take(bool primary);

}  // namespace qvp::clip
