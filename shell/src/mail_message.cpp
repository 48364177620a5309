// Mail settings and the message itself: recipients, header checks, the Date line and the MIME
// body with its base64 attachments. Pure text work; the transports are in mail_send.cpp.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <random>

#include "qvshell/helpers.h"
#include "qvshell/mail.h"
#include "qvshell/nethelp.h"
#include "qvwin/file.h"
#include "qvwin/ini.h"
#include "qvwin/qvpath.h"

namespace qvui {

namespace {

constexpr const char* kSenderMailbox = "quorvane";
constexpr const char* kBoundary = "===============================";  // 31 '='
constexpr size_t kBytesPerLine = 57;                                   // 76 base64 characters

std::string ReadSetting(const char* ini, const char* key, const char* fallback, DWORD size) {
  std::string value(size, '\0');
  DWORD n = GetPrivateProfileStringA("eMail", key, fallback, value.data(), size, ini);
  value.resize(n);
  return value;
}

// A file name as it may stand inside a quoted header parameter.
std::string QuotedName(std::string_view name) {
  std::string out;
  for (unsigned char c : name) out += c < 0x20 || c == 0x7F || c == '"' || c == '\\' ? '_' : static_cast<char>(c);
  return out;
}

// Plain text as quoted-printable: every line ended by CR LF, whatever ended it before, bytes
// outside printable ASCII (and "=", and a blank before a line end) as "=XX", and no line
// longer than 76 characters, so the text passes any mail server unchanged.
std::string QuotedPrintable(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  size_t column = 0;
  auto put = [&](const char* token, size_t n) {
    if (column + n > 75) {
      out += "=\r\n";
      column = 0;
    }
    out.append(token, n);
    column += n;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
      column = 0;
      continue;
    }
    bool lineEnd = i + 1 == text.size() || text[i + 1] == '\r' || text[i + 1] == '\n';
    bool literal = (c > 0x20 && c < 0x7F && c != '=') || ((c == ' ' || c == '\t') && !lineEnd);
    if (literal) {
      char one = static_cast<char>(c);
      put(&one, 1);
    } else {
      const char token[3] = {'=', kHex[c >> 4], kHex[c & 0x0F]};
      put(token, 3);
    }
  }
  if (!out.empty() && column > 0) out += "\r\n";
  return out;
}

// A message id no other message has: the time, a random number and a count, at the sender's
// domain, or at this computer when the sender has none.
std::string NewMessageId(std::string_view from) {
  static std::atomic<unsigned> sent{0};
  size_t at = from.rfind('@');
  std::string domain;
  if (at != std::string_view::npos)
    for (char c : from.substr(at + 1))
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.') domain += c;
  if (domain.empty()) domain = MailHostName();
  std::random_device random;
  uint64_t number = (static_cast<uint64_t>(random()) << 32) ^ random();
  char id[96];
  std::snprintf(id, sizeof id, "<%llx.%016llx.%x@", static_cast<unsigned long long>(std::time(nullptr)),
                static_cast<unsigned long long>(number), sent.fetch_add(1) + 1);
  return id + domain + ">";
}

// The number of bytes of `text` from `start` that fit in one encoded word of `room` characters,
// ending at a character boundary where the text allows.
size_t WordBytes(std::string_view text, size_t start, size_t room) {
  // "=?UTF-8?B?" + base64 + "?=": 12 characters around 4 for each 3 bytes.
  size_t n = room > 12 ? (room - 12) / 4 * 3 : 0;
  n = std::max<size_t>(n, 4);
  if (start + n >= text.size()) return text.size() - start;
  size_t whole = n;
  while (whole > 0 && (static_cast<unsigned char>(text[start + whole]) & 0xC0) == 0x80) --whole;
  return whole > 0 ? whole : n;
}

}  // namespace

std::string MailHeaderLine(std::string_view name, std::string_view value) {
  std::string out = std::string(name) + ": ";
  bool plain = std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  if (plain) return out.append(value);
  // Encoded words of UTF-8 (RFC 2047), each at most 75 characters and each line at most 78,
  // folded onto continuation lines that begin with a blank.
  size_t column = out.size();
  for (size_t at = 0; at < value.size();) {
    if (at > 0) {
      out += "\r\n ";
      column = 1;
    }
    size_t n = WordBytes(value, at, std::min<size_t>(75, 78 - std::min<size_t>(column, 62)));
    out += "=?UTF-8?B?" + Base64(value.substr(at, n)) + "?=";
    at += n;
  }
  return out;
}

std::string DefaultSender(std::string_view server) {
  std::string host(server.substr(0, server.find(':')));
  return std::string(kSenderMailbox) + "@" + (host.empty() ? "mail" : host);
}

MailSettings LoadMailSettings() {
  char ini[MAX_PATH];
  QVUI_GetConfigFilePath(ini);
  MailSettings s;
  s.type = ReadSetting(ini, "eMailType", "SMTP", 200);
  s.subject = ReadSetting(ini, "Subject", "Zovevevuv Report", 200);
  s.server = ReadSetting(ini, "SMTPServer", "mail", 100);
  s.from = ReadSetting(ini, "From", "", 100);
  if (s.from.empty()) s.from = DefaultSender(s.server);
  s.mapiProfile = ReadSetting(ini, "MAPIProfile", "", 100);
  s.mapiPassword = ReadSetting(ini, "MAPIPassword", "", 100);
  s.timeoutSeconds = static_cast<int>(GetPrivateProfileIntA("eMail", "MailTimeout", 60, ini));
  if (s.timeoutSeconds <= 0) s.timeoutSeconds = 60;
  return s;
}

std::vector<std::string> SplitRecipients(std::string_view recipients) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= recipients.size()) {
    size_t end = recipients.find_first_of(";|,", start);
    if (end == std::string_view::npos) end = recipients.size();
    if (end > start) out.emplace_back(recipients.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool MailTextIsSafe(std::string_view text, bool address) {
  if (address && text.empty()) return false;
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
    if (address && (c == '<' || c == '>')) return false;
  }
  return true;
}

bool SplitMailServer(std::string_view server, std::string* host, int* port) {
  size_t colon = server.find(':');
  std::string_view name = server.substr(0, colon);
  int number = 25;
  if (colon != std::string_view::npos) {
    std::string_view digits = server.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string_view::npos)
      return false;
    number = std::stoi(std::string(digits));
    if (number < 1 || number > 65535) return false;
  }
  // The host goes into a URL: letters, digits, '-', '.' and '_' only.
  if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._") !=
                          std::string_view::npos)
    return false;
  *host = std::string(name);
  *port = number;
  return true;
}

std::string MailDateLine(time_t when) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  tm local{};
  localtime_r(&when, &local);
  long offset = local.tm_gmtoff / 60;  // minutes east of UTC, daylight saving included
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char line[80];
  std::snprintf(line, sizeof line, "Date: %s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[local.tm_wday % 7],
                local.tm_mday, kMonths[local.tm_mon % 12], local.tm_year + 1900, local.tm_hour, local.tm_min,
                local.tm_sec, sign, offset / 60, offset % 60);
  return line;
}

std::string MailHostName() {
  char name[256] = "";
  if (gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
  // Only what a host name may hold.
  std::string out;
  for (const char* p = name; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p)) || *p == '-' || *p == '.') out += *p;
  return out.empty() ? "localhost" : out;
}

const char* MailContentType(std::string_view fileName) {
  static const struct {
    const char* part;
    const char* type;
  } kTypes[] = {{".htm", "text/html; charset=UTF-8"},
                {".gif", "image/gif"},
                {".jpg", "image/jpeg"},
                {".doc", "application/msword"},
                {".xls", "application/msexcel"},
                {".cma", "text/plain; charset=UTF-8"},
                {".txt", "text/plain; charset=UTF-8"}};
  for (const auto& t : kTypes)
    if (qvp::ContainsNoCase(fileName, t.part)) return t.type;
  return "application/unknown";
}

std::string BuildMimeMessage(const MailMessage& m, std::string_view date) {
  std::string out;
  out.append(date).append("\r\n");
  out += "To: " + m.to + "\r\nFrom: " + m.from + "\r\n" + MailHeaderLine("Subject", m.subject) +
         "\r\nSender: " + m.from + "\r\nMessage-ID: " + NewMessageId(m.from) +
         "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"" + kBoundary +
         "\"\r\n\r\nThis is a multi-part message in MIME format.\r\n";
  if (!m.body.empty()) {
    out += "\r\n--" + std::string(kBoundary) +
           "\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
    out += QuotedPrintable(m.body);
  }
  for (const MailAttachment& a : m.attachments) {
    std::string name = QuotedName(a.name);
    // Every part is base64: pages sent as they are could lose bytes (bare line ends, lines
    // longer than SMTP allows), and the receiver must get the report files exactly.
    out += "\r\n--" + std::string(kBoundary) + "\r\nContent-Type: " + MailContentType(a.name) + "; name=\"" + name +
           "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: inline; filename=\"" + name +
           "\"\r\n\r\n";
    std::string_view bytes = a.bytes;
    for (size_t at = 0; at < bytes.size(); at += kBytesPerLine)
      out += Base64(bytes.substr(at, kBytesPerLine)) + "\r\n";
  }
  out += "--" + std::string(kBoundary) + "--\r\n";
  return out;
}

bool ReadMailAttachments(int count, const char* const* paths, size_t limit, std::vector<MailAttachment>* out,
                         std::string* reason) {
  for (int i = 0; paths && i < count && static_cast<size_t>(i) < limit; ++i) {
    if (!paths[i] || !*paths[i]) continue;
    std::string native = qvp::NativePath(paths[i]);
    auto found = qvp::ResolveExisting(native);
    // A path that names no readable file is skipped, as the callers expect.
    std::error_code ec;
    if (!found || !std::filesystem::is_regular_file(*found, ec) || access(found->c_str(), R_OK) != 0) continue;
    std::string bytes;
    if (!qvp::ReadWholeFile(*found, bytes)) {
      *reason = "The attachment " + native + " cannot be read.";
      return false;
    }
    size_t slash = native.find_last_of('/');
    out->push_back({slash == std::string::npos ? native : native.substr(slash + 1), std::move(bytes)});
  }
  return true;
}

}  // namespace qvui
