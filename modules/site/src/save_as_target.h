// The save-as target of the report dialogs: a path field and, for mail, an address field,
// joined into one target text and split back for display.
#pragma once

#include <cstddef>

#include "qvwin/types.h"

namespace site {

// Room of a target text, terminator included.
constexpr int kTargetSize = 260;

// Shows `target` of output kind `kind` in the path and address fields: kinds 0-2 in the path
// field; mail split at its first "/" (else "\") into address and file name; other kinds
// change nothing.
void ShowSaveAsTarget(HWND dialog, int pathId, int addressId, const char* target, int kind);

// Builds the target of output kind `kind` from the fields into `target` (`capacity` bytes):
// "ftp://" + path, "mailto:" + address + "/" + file name, else the path as typed. 0 after an
// error report with the focus on the empty field or on a path too long for `capacity` (never
// cut), 1 when complete.
[[nodiscard]] int BuildSaveAsTarget(HWND dialog, int pathId, int addressId, char* target, int kind, size_t capacity = kTargetSize);

}  // namespace site
