// Network helpers shared by the main program, the engines and the modules: host names to IPv4
// addresses with a small cache, and Base64 for HTTP and proxy logins.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "qvshell/export.h"
#include "qvwin/types.h"

extern "C" {

// 1 when the text holds only digits and "." (also for an empty text), else 0.
QVUI_API BOOL IsDottedAddress(LPCSTR text);
// *address = the IPv4 address of `name` in network byte order, or 0xFFFFFFFF (-1) when it
// cannot be resolved. Dotted names are converted by inet_addr rules and never cached; other
// names are resolved once and kept in a 20-entry cache (least recently used entry reused).
// A failed look-up is not cached. Always returns 0.
QVUI_API int GetHostByName(LPCSTR name, DWORD* address);
// `out` = the Base64 encoding of the text's bytes with "=" padding, zero-terminated; `out`
// holds 4 * ((length + 2) / 3) + 1 bytes.
QVUI_API void Base64Encode(LPCSTR text, LPSTR out);

}  // extern "C"

namespace qvui {

// Looks up one host name: true with its first IPv4 address (network byte order), or false.
using HostResolver = std::function<bool(std::string_view name, uint32_t* address)>;

// Replaces the resolver GetHostByName uses (the system's getaddrinfo, IPv4 only) and empties
// the cache; an empty function restores the system resolver. For tests.
QVUI_API void SetHostResolver(HostResolver resolver);

// The Base64 text of `bytes` (standard alphabet, "=" padding).
QVUI_API std::string Base64(std::string_view bytes);

}  // namespace qvui
