// The URL toolkit of the crawler and its reports: schemes, splitting and joining addresses,
// comparing and hashing them, the link-kind and file-type masks and the e-mail syntax test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "link_types.h"

// One row of the scheme table.
struct LinkSchemeEntry {
  int32_t urlType;
  int32_t saveAsKind;  // 0 local file, 1 FTP, 2 web, 3 e-mail
  const char* prefixes[3];
  const char* displayName;
};
// The nine rows, indexed by URL type.
extern const LinkSchemeEntry kLinkSchemes[9];

// Sets *urlType to the first row with a prefix that begins `address` (any case) and the
// has-scheme bit (0x20) of *urlFlags; without a match http and the bit cleared. An https type
// the caller gave is kept.
void GetUrlScheme(std::string_view address, int32_t* urlType, uint32_t* urlFlags);
// The save-as kind of the first row whose first prefix begins the address; 2 (web) otherwise.
int32_t GetSaveAsUrlType(std::string_view address);
// The address without a leading "http://", else "//", else "https://".
std::string StripHttpPrefix(std::string_view address);
// Host (up to the first "/" after the scheme, with "http://" or the type's prefix in front
// when `keepScheme`) and path (from that "/"). An empty address leaves both untouched.
void SplitUrl(std::string_view address, std::string* host, std::string* path, bool keepScheme);
// Joins host and path into a full address (`folderMode` 1 leaves web hosts without "http://");
// *urlType gets the type when given.
std::string BuildFullUrl(std::string_view host, std::string_view path, int folderMode, int32_t* urlType = nullptr);
// True when host + path lies at or below the directory of baseHost + basePath.
bool IsUrlBelow(const LinkAnalysisDataStruct* record, std::string_view baseHost, std::string_view basePath,
                std::string_view host, std::string_view path);
// True when both addresses are equal with their queries cut; *queryCut tells whether either
// had one.
bool IsSameUrl(const LinkAnalysisDataStruct* record, std::string_view host1, std::string_view path1,
               std::string_view host2, std::string_view path2, bool* queryCut);
// The 32-bit hash of an address, without regard to case or query.
uint32_t HashUrl(std::string_view host, std::string_view path);
// A 64-bit key of the same text HashUrl reads (host and path, without regard to case or
// query), spread widely: the duplicate search's index. Addresses that IsSameUrl finds equal
// have equal keys.
uint64_t LinkAddressKey(std::string_view host, std::string_view path);
// Whether links of this URL type are checked (outside links only with `OutsideLinks`).
bool IsServerLinkEnabled(const LinkAnalysisDataStruct* record, int32_t urlType);
// Whether links of this file type are fetched.
bool IsFileTypeEnabled(const LinkAnalysisDataStruct* record, int32_t fileType);
// The e-mail syntax test of mailto links.
bool IsValidEmailAddress(std::string_view text);
// At most `length` (and at most 511) characters of `source`, every `from` replaced by `to`.
std::string CopyReplacingChar(std::string_view source, char from, char to, size_t length);

// A link address taken apart by ParseUrl.
struct ParsedUrl {
  std::string host;
  std::string path;
  uint32_t urlFlags = 0;  // 0x20: outside
  int32_t urlType = kUrlUndefined;
  int32_t port = 0;
  std::string user;
  std::string password;
};
// Takes `address` apart against the page's server `currentHost` on `currentPort` (relative web
// links stay on it, port included).
ParsedUrl ParseUrl(const LinkAnalysisDataStruct* record, std::string_view currentHost, int32_t currentPort,
                   std::string_view address);
// Removes a ":port" of at most `maxDigits` digits (and at most 65535) that ends the server part
// of `address` (before its first "/") and returns the port; 0, with the address unchanged, when
// there is none. Links in pages allow four digits; the profile's server name any port.
int32_t TakeServerPort(std::string* address, size_t maxDigits);
// Whether host and port name the start server (port 0 is 80 on either side).
bool IsStartServer(const LinkAnalysisDataStruct* record, std::string_view host, int32_t port);

// Case-insensitive (ASCII) helpers shared by the module.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool EqualsNoCase(std::string_view a, std::string_view b);
