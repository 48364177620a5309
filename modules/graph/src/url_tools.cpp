#include "url_tools.h"

#include <algorithm>
#include <cctype>
#include <cstring>

// A row's position must equal its URL type, because SplitUrl indexes the table by type. The first
// prefix of a row must not be null, as SplitUrl and GetSaveAsUrlType use it unchecked; only the
// other two may be.
const LinkSchemeEntry kLinkSchemes[9] = {
    {kUrlUndefined, 0, {"undefined://", nullptr, nullptr}, "undefined"},
    {kUrlHttp, 2, {"http://", "//", nullptr}, "website"},
    {kUrlFtp, 1, {"ftp://", nullptr, nullptr}, "ftp site"},
    {kUrlMailto, 3, {"mailto:", nullptr, nullptr}, "e-Mail"},
    {kUrlFile, 0, {"file://", nullptr, nullptr}, "local file"},
    {kUrlGopher, 0, {"gopher://", nullptr, nullptr}, "gopher"},
    {kUrlNews, 0, {"news:", "news://", "snews://"}, "news"},
    {kUrlTelnet, 0, {"telnet://", nullptr, nullptr}, "telnet"},
    {kUrlHttps, 2, {"https://", nullptr, nullptr}, "secure website"},
};

namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool IsWebType(int32_t type) { return type == kUrlHttp || type == kUrlHttps; }

// The length of the prefix of `address` that `prefixes` names (the longest one), 0 for none.
size_t MatchedPrefix(std::string_view address, std::initializer_list<const char*> prefixes) {
  size_t best = 0;
  for (const char* prefix : prefixes) {
    if (prefix != nullptr && StartsWithNoCase(address, prefix)) best = std::max(best, std::strlen(prefix));
  }
  return best;
}

bool StartsWithCase(std::string_view text, std::string_view prefix, bool caseSensitive) {
  return caseSensitive ? text.substr(0, prefix.size()) == prefix : StartsWithNoCase(text, prefix);
}

}  // namespace

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[i]) != Lower(prefix[i])) return false;
  }
  return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && StartsWithNoCase(a, b); }

void GetUrlScheme(std::string_view address, int32_t* urlType, uint32_t* urlFlags) {
  // Must be read before the type is overwritten below. A caller passing https gets https back even
  // when another row matches, while the has-scheme bit still follows the match.
  const bool keepHttps = *urlType == kUrlHttps;
  *urlType = kUrlHttp;
  *urlFlags &= ~kCrawlOutside;
  for (const LinkSchemeEntry& row : kLinkSchemes) {
    if (MatchedPrefix(address, {row.prefixes[0], row.prefixes[1], row.prefixes[2]}) != 0) {
      *urlType = row.urlType;
      *urlFlags |= kCrawlOutside;
      break;
    }
  }
  if (keepHttps) *urlType = kUrlHttps;
}

int32_t GetSaveAsUrlType(std::string_view address) {
  for (const LinkSchemeEntry& row : kLinkSchemes) {
    if (StartsWithNoCase(address, row.prefixes[0])) return row.saveAsKind;
  }
  return 2;
}

std::string StripHttpPrefix(std::string_view address) {
  for (const char* prefix : {"http://", "//", "https://"}) {
    if (StartsWithNoCase(address, prefix)) return std::string(address.substr(std::strlen(prefix)));
  }
  return std::string(address);
}

void SplitUrl(std::string_view address, std::string* host, std::string* path, bool keepScheme) {
  if (address.empty()) return;
  int32_t type = kUrlUndefined;
  uint32_t flags = 0;
  GetUrlScheme(address, &type, &flags);
  size_t skip = 0;
  if (IsWebType(type)) {
    skip = MatchedPrefix(address, {"http://", "//", "https://"});
  } else {
    const LinkSchemeEntry& row = kLinkSchemes[type];
    skip = MatchedPrefix(address, {row.prefixes[0], row.prefixes[1], row.prefixes[2]});
  }
  std::string rest(address.substr(skip));
  if (rest.find('/') == std::string::npos) rest += '/';
  const size_t slash = rest.find('/');
  std::string server = rest.substr(0, slash);
  if (keepScheme) server = (IsWebType(type) ? std::string("http://") : std::string(kLinkSchemes[type].prefixes[0])) + server;
  *host = std::move(server);
  *path = rest.substr(slash);
}

std::string BuildFullUrl(std::string_view host, std::string_view path, int folderMode, int32_t* urlType) {
  int32_t type = kUrlUndefined;
  uint32_t flags = 0;
  GetUrlScheme(host.empty() ? path : host, &type, &flags);
  if (urlType != nullptr) *urlType = type;
  std::string out;
  if (IsWebType(type)) {
    if (folderMode != 1 && MatchedPrefix(host, {"http://", "//", "https://"}) == 0) out = "http://";
    out += host;
  } else if (type == kUrlFile) {
    if (!StartsWithNoCase(path, "file://")) out = "file://";
  } else {
    return std::string(path);
  }
  if (!path.empty() && !out.empty()) {
    if (path[0] == '/' || path[0] == '\\') {
      if (out.back() == '/' || out.back() == '\\') out.pop_back();
    } else {
      out += '/';
    }
  }
  out += path;
  return out;
}

bool IsUrlBelow(const LinkAnalysisDataStruct* record, std::string_view baseHost, std::string_view basePath,
                std::string_view host, std::string_view path) {
  std::string base = BuildFullUrl(baseHost, basePath, record->searchMode == 1 ? 1 : 0);
  const size_t slash = base.rfind('/');
  if (slash != std::string::npos) base.resize(slash + 1);
  const std::string other = BuildFullUrl(host, path, 0);
  return StartsWithCase(other, base, record->HasFlag(kLinkCaseSensitive));
}

bool IsSameUrl(const LinkAnalysisDataStruct* record, std::string_view host1, std::string_view path1,
               std::string_view host2, std::string_view path2, bool* queryCut) {
  std::string a = BuildFullUrl(host1, path1, 0);
  std::string b = BuildFullUrl(host2, path2, 0);
  bool cut = false;
  for (std::string* text : {&a, &b}) {
    const size_t query = text->find('?');
    if (query != std::string::npos) {
      text->resize(query);
      cut = true;
    }
  }
  if (queryCut != nullptr) *queryCut = cut;
  return record->HasFlag(kLinkCaseSensitive) ? a == b : EqualsNoCase(a, b);
}

uint32_t HashUrl(std::string_view host, std::string_view path) {
  // The counters are 8 bits wide and wrap, so a byte seen 256 times adds nothing in the last loop.
  // Positions restart at 0 for the path. Host "ab" with path "/" gives 98 * 1 + 2 for the host, 0
  // + 1 for the path and 3 for the counts, 104 in all.
  uint8_t seen[256] = {};
  uint32_t hash = 0;
  const size_t query = path.find('?');
  if (query != std::string_view::npos) path = path.substr(0, query);
  for (std::string_view part : {host, path}) {
    for (size_t i = 0; i < part.size(); ++i) {
      const auto byte = static_cast<unsigned char>(Lower(part[i]));
      hash += static_cast<uint32_t>(byte) * static_cast<uint32_t>(i);
      ++seen[byte];
    }
    hash += static_cast<uint32_t>(part.size());
  }
  for (uint8_t count : seen) hash += count;
  return hash;
}

uint64_t LinkAddressKey(std::string_view host, std::string_view path) {
  path = path.substr(0, path.find('?'));
  // FNV-1a over the lower-cased host, a separator and the lower-cased path.
  uint64_t key = 14695981039346656037ull;
  auto add = [&key](unsigned char byte) {
    key ^= byte;
    key *= 1099511628211ull;
  };
  for (const char c : host) add(static_cast<unsigned char>(Lower(c)));
  // The zero byte marks where the host ends; without it "ab" + "c" and "a" + "bc" would feed the
  // same bytes and share a key.
  add(0);
  for (const char c : path) add(static_cast<unsigned char>(Lower(c)));
  return key;
}

bool IsServerLinkEnabled(const LinkAnalysisDataStruct* record, int32_t urlType) {
  if (!record->HasFlag(kLinkOutsideLinks)) return false;
  // The mask has one bit per kind, with http and https sharing the first: a value of 5 lets web
  // and mailto links through. Types without a bit, such as telnet and local files, are refused
  // whatever the mask holds.
  uint32_t bit = 0;
  switch (urlType) {
    case kUrlHttp:
    case kUrlHttps: bit = 1; break;
    case kUrlFtp: bit = 2; break;
    case kUrlMailto: bit = 4; break;
    case kUrlNews: bit = 8; break;
    case kUrlGopher: bit = 16; break;
    default: return false;
  }
  return (record->serverLinks & bit) != 0;
}

bool IsFileTypeEnabled(const LinkAnalysisDataStruct* record, int32_t fileType) {
  // Comes first so that the 0x8000 bit, which enables the other types at once, cannot enable this
  // one. HTML passes with an empty mask, and types not named in the switch share bit 64.
  if (fileType == kFileMap) return false;
  if ((record->fileTypeLinks & 0x8000) != 0 || fileType == kFileHtml) return true;
  uint32_t bit = 64;
  switch (fileType) {
    case kFileImage: bit = 2; break;
    case kFileText: bit = 4; break;
    case kFileExecutable: bit = 8; break;
    case kFileJava: bit = 16; break;
    case kFileDocument: bit = 32; break;
    default: break;
  }
  return (record->fileTypeLinks & bit) != 0;
}

bool IsValidEmailAddress(std::string_view text) {
  text = text.substr(0, text.find('?'));
  const size_t at = text.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  const size_t dot = text.rfind('.');
  return dot != std::string_view::npos && dot >= at + 2 && dot + 1 < text.size();
}

std::string CopyReplacingChar(std::string_view source, char from, char to, size_t length) {
  std::string out(source.substr(0, std::min<size_t>({length, source.size(), 511})));
  std::replace(out.begin(), out.end(), from, to);
  return out;
}

int32_t TakeServerPort(std::string* address, size_t maxDigits) {
  const size_t end = std::min(address->find('/'), address->size());
  const size_t colon = address->find(':');
  if (colon >= end || end - colon - 1 > maxDigits ||
      !std::all_of(address->begin() + colon + 1, address->begin() + end, [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  int32_t port = 0;
  // The sum fits in 32 bits only while `maxDigits` is at most 9.
  for (size_t i = colon + 1; i < end; ++i) port = port * 10 + ((*address)[i] - '0');
  if (port > 65535) return 0;
  address->erase(colon, end - colon);
  return port;
}

bool IsStartServer(const LinkAnalysisDataStruct* record, std::string_view host, int32_t port) {
  auto effective = [](int32_t p) { return p == 0 ? 80 : p; };
  return EqualsNoCase(host, record->startServer) && effective(port) == effective(record->startPort);
}

namespace {

// Whether an address is the site's: its server part begins with the site's domain word, or a
// "." anywhere in it is followed by that word.
bool NamesTheSite(const LinkAnalysisDataStruct* record, std::string_view server, std::string_view address) {
  const std::string_view domain(record->siteDomain);
  // With no domain word, ParseUrl leaves web links that carry a scheme outside, and its own test
  // of the word keeps relative ones inside.
  if (domain.empty()) return false;
  if (StartsWithNoCase(server, domain)) return true;
  for (size_t dot = address.find('.'); dot != std::string_view::npos; dot = address.find('.', dot + 1)) {
    if (StartsWithNoCase(address.substr(dot + 1), domain)) return true;
  }
  return false;
}

}  // namespace

ParsedUrl ParseUrl(const LinkAnalysisDataStruct* record, std::string_view currentHost, int32_t currentPort,
                   std::string_view address) {
  ParsedUrl out;
  GetUrlScheme(address, &out.urlType, &out.urlFlags);
  const bool web = IsWebType(out.urlType);
  std::string rest(address);
  if (web) rest = StripHttpPrefix(address);
  if (out.urlType == kUrlFtp) rest.erase(0, MatchedPrefix(rest, {"ftp://"}));
  if (web || out.urlType == kUrlFtp) {
    // A server part without a "/" after it ends with the address.
    auto serverEnd = [&rest] { return std::min(rest.find('/'), rest.size()); };
    const size_t colon = rest.find(':');
    const size_t at = rest.find('@');
    if (colon < at && at < serverEnd()) {
      out.user = rest.substr(0, std::min<size_t>(colon, 40));
      out.password = rest.substr(colon + 1, std::min<size_t>(at - colon - 1, 40));
      rest.erase(0, at + 1);
    }
    out.port = TakeServerPort(&rest, 4);
  }
  if (web && (out.urlFlags & kCrawlOutside) != 0) {
    const size_t slash = rest.find('/');
    const std::string server = rest.substr(0, slash);
    // Until here the bit only says that a scheme was found; from here on it means outside. The
    // test uses the whole server name, before the host is cut to 63 characters.
    if (NamesTheSite(record, server, rest)) out.urlFlags &= ~kCrawlOutside;
    out.host = server.substr(0, 63);
    out.path = slash == std::string::npos ? std::string("/") : rest.substr(slash);
  } else if (web) {
    // A relative link stays on the page's server, port included. That server is another
    // site's when a page's BASE named one: its links are outside, never crawled as the site.
    out.host = std::string(currentHost);
    out.port = currentPort;
    out.path = rest;
    if (record->siteDomain[0] != '\0' && !NamesTheSite(record, out.host, out.host)) out.urlFlags |= kCrawlOutside;
  } else {
    out.host = std::string(currentHost);
    // An FTP path is rebuilt without login and port, which remain in their own fields; the other
    // types keep the address as written.
    out.path = out.urlType == kUrlFtp ? "ftp://" + rest : std::string(address);
    out.urlFlags |= kCrawlOutside;
  }
  // A relative "a.htm" becomes "/a.htm"; no folder of the page is joined in. The slash goes in
  // before the length cut, so it counts towards the limit.
  if (web && (out.path.empty() || out.path[0] != '/')) out.path.insert(0, "/");
  if (out.path.size() > kLinkPathSize - 1) out.path.resize(kLinkPathSize - 1);
  return out;
}
