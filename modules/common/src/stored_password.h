// The protected form of passwords kept in the modules' own files (events, memorized reports):
// "Encrypt://" and two hex digits per scrambled byte. A stored value without the prefix is
// read as it stands, so files written with a plain password still load.
#pragma once

#include <string>
#include <string_view>

namespace qvmod {

// Key byte of the modules' stored passwords; constant so old files read back.
constexpr int kStoredPasswordKey = 0x5A;

std::string ScramblePassword(std::string_view plain, int key = kStoredPasswordKey);
std::string UnscramblePassword(std::string_view stored, int key = kStoredPasswordKey);

}  // namespace qvmod
