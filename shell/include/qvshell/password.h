// The stored form of passwords kept in settings, event and memorized-report files:
// "Encrypt://" and two upper-case hex digits per byte, each byte XORed with the caller's key
// byte. It hides a password from a glance, nothing more; files holding it are mode 0600.
#pragma once

#include <string>
#include <string_view>

#include "qvshell/export.h"

namespace qvui {
// The key of the main settings' stored passwords ([Defaults] HTTPProxyAuth): the options
// window writes with it and every reader unscrambles with it.
constexpr int kSettingsPasswordKey = 0x5A;
// The stored form of `password` under the low byte of `key`.
QVUI_API std::string EncryptPassword(std::string_view password, int key);
// The password of a stored text; a text without the prefix (any case) is the password itself.
// A trailing odd digit is ignored.
QVUI_API std::string DecryptPassword(std::string_view stored, int key);

// The settings file's form of the service and mail passwords: 40 bytes (the password, at most
// 39 characters, padded with zero bytes), each XORed with the stored byte before it, as 80
// upper-case hex digits; an empty password is stored as "". A longer password gives "".
QVUI_API std::string ScrambleStoredPassword(std::string_view password);
// The password of that form; a value that is not 80 hex digits was stored in the clear and is
// returned as it is.
QVUI_API std::string UnscrambleStoredPassword(std::string_view stored);
}  // namespace qvui

// The stored form into `out` (room for `size` bytes, zero-terminated). 1; 0 when it does not fit.
extern "C" [[nodiscard]] QVUI_API int QVUI_EncryptPassword(const char* password, char* out, int size, int key);
// The password of `stored` into `out` (room for `size` bytes). 1; 0 when it does not fit.
extern "C" [[nodiscard]] QVUI_API int QVUI_DecryptPassword(const char* stored, char* out, int size, int key);
