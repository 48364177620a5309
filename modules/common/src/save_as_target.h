// The save-as target of the report dialogs: a path field and, for mail, an address field,
// joined into one target text and split back for display.
#pragma once

#include <cstddef>
#include <string>

#include "qvwin/types.h"

namespace qvmod {

// Room of a target text, terminator included.
constexpr int kTargetSize = 260;

// Shows `target` of output kind `kind` in the path and address fields: kinds 0-2 in the path
// field; mail split at its first "/" (else "\") into address and file name; other kinds
// change nothing.
void ShowSaveAsTarget(HWND dialog, int pathId, int addressId, const char* target, int kind);

// A target text of output kind `kind` split as the fields show it: kinds 0-2 all path; mail at its
// first "/" (else "\\") into address and file name, all address without either.
void SplitSaveAsTarget(const std::string& target, int kind, std::string* path, std::string* address);

enum class TargetCheck { kOk, kNoPath, kNoAddress, kTooLong };
// Joins a path and a mail address into the target of output kind `kind`: "ftp://" + path,
// "mailto:" + address + "/" + file name, else the path as given. kTooLong (the joined text in
// *target, never cut) when it does not fit `capacity` with its terminator.
TargetCheck JoinSaveAsTarget(const std::string& path, const std::string& address, int kind, size_t capacity,
                             std::string* target);
// Reports a failed check where the run's errors go, `dialog` owning the box.
void ReportTargetCheck(HWND dialog, TargetCheck check, const std::string& target, size_t capacity);

// Builds the target of output kind `kind` from the fields into `target` (`capacity` bytes):
// "ftp://" + path, "mailto:" + address + "/" + file name, else the path as typed. 0 after an
// error report with the focus on the empty field or on a path too long for `capacity` (never
// cut), 1 when complete.
[[nodiscard]] int BuildSaveAsTarget(HWND dialog, int pathId, int addressId, char* target, int kind, size_t capacity = kTargetSize);

}  // namespace qvmod
