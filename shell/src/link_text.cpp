/*
 * Builds link strings from a type and a text, splits them again, and sorts report files by
 * extension. Building and splitting share one prefix table, but building compares prefixes with
 * case and splitting without. The work is done on std::string; the C functions around it turn null
 * input into empty text and copy the result into the caller's buffer.
 */
#include "qvshell/link_text.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

struct Prefix {
  const char* text;
  int type;
};
// MakeLinkText also uses the link type as an index into this table, so the ftp, http and mail rows
// must stand at the positions equal to their type values.
constexpr Prefix kPrefixes[] = {
    {"file:///", kLinkFile}, {"ftp://", kLinkFtp}, {"http://", kLinkHttp}, {"mailto:", kLinkMail}, {"odbc:", kLinkOdbc}};

bool StartsWith(const std::string& text, const char* prefix, bool noCase) {
  size_t n = std::strlen(prefix);
  if (text.size() < n) return false;
  return noCase ? strncasecmp(text.c_str(), prefix, n) == 0 : text.compare(0, n, prefix) == 0;
}

// Cuts a text that is too long and still ends it with a zero: a size of 5 keeps 4 characters. With
// a null buffer or size 0 nothing is written.
void CopyOut(const std::string& text, char* out, size_t size) {
  if (out && size) std::snprintf(out, size, "%s", text.c_str());
}

}  // namespace

namespace qvui {

bool MakeLinkText(int type, const std::string& text, std::string* link) {
  for (const Prefix& p : kPrefixes)
    if (StartsWith(text, p.text, false)) {
      *link = text;
      return true;
    }
  switch (type) {
    case kLinkFile:
      *link = std::string("file:///") + text;
      return true;
    case kLinkOdbc:
      *link = std::string("odbc:") + text;
      return true;
    case kLinkFtp:
    case kLinkHttp:
    case kLinkMail: {
      const char* prefix = kPrefixes[type].text;
      char required = type == kLinkMail ? '@' : '/';
      bool ok = text.find(required) != std::string::npos && text.find('\\') == std::string::npos &&
                (text.empty() || text[0] != '/');
      *link = ok ? prefix + text : std::string(prefix);
      return ok;
    }
    default:
      *link = text;
      return true;
  }
}

int SplitLinkText(const std::string& link, std::string* rest) {
  // Plain paths: "c:...", ".\..." style second characters, or a parent-folder start.
  if ((link.size() > 1 && (link[1] == ':' || link[1] == '\\')) || StartsWith(link, "..", false)) {
    *rest = link;
    return kLinkFile;
  }
  for (const Prefix& p : kPrefixes) {
    if (!StartsWith(link, p.text, true)) continue;
    *rest = link.substr(std::strlen(p.text));
    if (p.type == kLinkFile && rest->size() > 1 && (*rest)[1] == '|') {
      (*rest)[1] = ':';
      for (char& c : *rest)
        if (c == '/') c = '\\';
    } else if (p.type == kLinkFile && !rest->empty() && (*rest)[0] != '/' && (*rest)[0] != '.' &&
               (rest->size() < 2 || (*rest)[1] != ':') && rest->find_first_of("/\\") != std::string::npos) {
      // "file:///srv/r.htm" names /srv/r.htm; a bare name after the prefix stays a bare name,
      // which the report folder rules place.
      rest->insert(rest->begin(), '/');
    }
    return p.type;
  }
  *rest = link;
  // A text without a known prefix counts as a file and is returned whole.
  return kLinkFile;
}

}  // namespace qvui

// The buffer is filled even when 0 is returned; it then holds the bare prefix.
extern "C" int MakeLinkText(int type, const char* text, char* out, size_t size) {
  std::string link;
  bool ok = qvui::MakeLinkText(type, text ? text : "", &link);
  CopyOut(link, out, size);
  return ok ? 1 : 0;
}

extern "C" int SplitLinkText(char* out, size_t size, const char* link) {
  std::string rest;
  int type = qvui::SplitLinkText(link ? link : "", &rest);
  CopyOut(rest, out, size);
  return type;
}

extern "C" int GetReportFileType(const char* fileName) {
  if (!fileName || std::strlen(fileName) < 4) return kReportOther;
  const char* dot = std::strrchr(fileName, '.');
  if (!dot) return kReportOther;
  // The position is the returned kind, so this order must match the report type constants.
  static const char* const kExtensions[] = {".HTM", ".DOC", ".XLS", ".CMA", ".TXT"};
  for (int kind = 0; kind < 5; ++kind)
    if (strcasecmp(dot, kExtensions[kind]) == 0) return kind;
  if (strcasecmp(dot, ".HTML") == 0) return kReportHtml;
  return kReportOther;
}
