// One request of the remote web server: parse, path mapping, response heads, access-log line.
#include "remote_request.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "qvwin/qvpath.h"
#include "qvwin/strings.h"
#include "qvwin/time.h"
#include "remote_reports.h"
#include "remote_sessions.h"

namespace host {

namespace {

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
// Valid only for characters that pass IsHex. 'F' is lowered to 'f' and gives 5 + 10 = 15.
int HexValue(char c) { return c <= '9' ? c - '0' : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10); }

// Cuts text that is too long and always ends it with a NUL. `size` must be at least 1, since size
// - 1 would wrap for 0.
void CopyField(char* out, size_t size, std::string_view text) {
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

bool StartsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && qvp::EqualNoCase(text.substr(0, prefix.size()), prefix);
}

// Changes ASCII letters only, so the bytes of multi-byte characters pass through whatever the
// locale.
std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Indexed by tm_mon and tm_wday, both of which start at 0, with Sunday as day 0. Fixed tables keep
// the names English in any locale.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// The Host header as it may stand in a Location: a name or address with its port.
std::string HostText(std::string_view host) {
  std::string out;
  for (char c : host) {
    if (std::isalnum(static_cast<unsigned char>(c)) || std::strchr(".-:[]", c)) out += c;
  }
  return out;
}

// Every response head names no referrer, so session ids in URLs do not leak to other sites.
constexpr const char* kNoReferrer = "Referrer-Policy: no-referrer\r\n";

}  // namespace

void UnescapeField(char* text) {
  // Decoding never lengthens text, because three characters become one, so the result and its NUL
  // fit in the caller's buffer.
  std::string out = UnescapeText(text);
  std::memcpy(text, out.c_str(), out.size() + 1);
}

std::string UnescapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2])) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      // Skips the two digits just used, so decoded output is not decoded again: "%2541" becomes
      // "%41", not "A".
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string EncodeLocation(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    // Dropping CR and LF keeps the value on one header line.
    if (c < 0x20 || c == 0x7F) continue;
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += ch;
    } else {
      out += '%';
      // The high four bits come first, then the low four: a blank, 0x20, becomes "%20".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string EncodeQuery(std::string_view text) {
  std::string out;
  size_t from = 0;
  // Splits at '&' and '=' and encodes the pieces between them, so "a=b c&d" becomes "a=b%20c&d".
  // When no separator is left, next is the text size and from moves past it, which ends the loop.
  while (from <= text.size()) {
    size_t next = text.find_first_of("&=", from);
    if (next == std::string_view::npos) next = text.size();
    out += EncodeLocation(text.substr(from, next - from));
    if (next < text.size()) out += text[next];
    from = next + 1;
  }
  return out;
}

std::string StripPasswords(std::string_view line) {
  std::string out(line);
  size_t at = 0;
  // Visits each '=' and walks back to the nearest separator to find the name. In
  // "OldPassword=abc&x=1" the name is "oldpassword", the value up to '&' is erased, and
  // "OldPassword=&x=1" remains.
  while ((at = out.find('=', at)) != std::string::npos) {
    size_t start = at;
    while (start > 0 && std::strchr("?&; \r\n", out[start - 1]) == nullptr) --start;
    std::string name = LowerCase(std::string_view(out).substr(start, at - start));
    // A blank also ends the value, so the " HTTP/1.0" that follows the path in a log line
    // survives. A second '=' does not end it and is erased with the rest.
    size_t end = out.find_first_of("&; \r\n", at + 1);
    if (end == std::string::npos) end = out.size();
    // The profile form's log and home-page passwords are "LogPass" and "HomePass".
    auto endsWith = [&](std::string_view tail) {
      return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (endsWith("password") || endsWith("pass")) out.erase(at + 1, end - at - 1);
    // The '=' itself is kept at `at`, so the search has to step past it or it would find the same
    // one again.
    ++at;
  }
  return out;
}

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Works in one pass over the input, so the '&' of an entity just written is not escaped a second
  // time.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string FindFormPair(std::string_view form, std::string_view name, bool* found) {
  if (found) *found = false;
  // An empty name would match at every position without moving on, and the loop below would not
  // end.
  if (name.empty()) return {};
  size_t at = 0;
  while ((at = form.find(name, at)) != std::string_view::npos) {
    size_t eq = at + name.size();
    // A hit counts only at the start of a pair. Looking for "User" in "OldUser=1&User=2", the
    // first hit follows 'd' and is passed over, and the second gives "2".
    bool starts = at == 0 || form[at - 1] == '&' || form[at - 1] == ';' || form[at - 1] == '?';
    if (starts && eq < form.size() && form[eq] == '=') {
      size_t end = form.find_first_of("&;", eq + 1);
      if (end == std::string_view::npos) end = form.size();
      // `found` tells a pair with an empty value from a missing pair, since both return empty
      // text. The value is returned still encoded.
      if (found) *found = true;
      return std::string(form.substr(eq + 1, end - eq - 1));
    }
    at = eq;
  }
  return {};
}

std::string HttpDateText(int64_t unixTime) {
  // Sets the global `timezone` used below, which localtime_r alone need not do.
  tzset();
  time_t t = static_cast<time_t>(unixTime);
  struct tm local {};
  localtime_r(&t, &local);
  // `timezone` is positive west of UTC, hence the reversed sign in the output. For UTC+5:30 it is
  // -19800, so bias is -330 and the text ends in "+0530".
  long bias = timezone / 60;  // minutes west of UTC, standard time
  char text[64];
  std::snprintf(text, sizeof text, "%s, %u %s %04u %02u:%02u:%02u %c%02u%02u", kDayNames[local.tm_wday % 7],
                static_cast<unsigned>(local.tm_mday), kMonths[local.tm_mon % 12],
                static_cast<unsigned>(local.tm_year + 1900), static_cast<unsigned>(local.tm_hour),
                static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec), bias < 0 ? '+' : '-',
                static_cast<unsigned>(std::labs(bias) / 60), static_cast<unsigned>(std::labs(bias) % 60));
  return text;
}

ServerRequest::ServerRequest(RemoteServerSettings* settings, int socket, const sockaddr_in& peer) : peer_(peer) {
  Socket = socket;
  // The base record points into this object's own members, so the pointers are good only as long
  // as this object lives.
  Variables = &variables_;
  Settings = settings;
  Reset();
}

void ServerRequest::Reset() {
  Status = 0;
  Reserved1 = 0;
  form_.clear();
  // FormData points into form_ and has to be taken again after each change of that string.
  FormData = form_.c_str();
  SessionId = 0;
  UserName[0] = LocalPath[0] = Item[0] = '\0';
  ModuleId = 0;
  Session = nullptr;
  sessionRequest_ = false;
}

void ServerRequest::SetReceived(std::string_view head, std::string_view body) {
  // The terminator CopyField writes is needed because Parse reads RequestText as a C string.
  CopyField(RequestText, sizeof RequestText, head.substr(0, kMaxRequestHead));
  body_ = std::string(body.substr(0, kMaxRequestBody));
  // A body is form text only up to its first NUL.
  body_ = body_.c_str();
}

// `out` must have room for kRemoteValueSize bytes. Only '+' is translated here; percent escapes
// stay as they were sent, and a missing field gives empty text.
void ServerRequest::GetFormField(const char* name, char* out) {
  std::string value = FindFormPair(form_, name ? name : "");
  for (char& c : value) {
    if (c == '+') c = ' ';
  }
  CopyField(out, kRemoteValueSize, value);
}

// A missing variable or one that does not start with a number gives 0.
void ServerRequest::GetVariableInt(const char* name, int32_t* out) {
  std::string v = Variable(name ? name : "");
  *out = static_cast<int32_t>(std::strtol(v.c_str(), nullptr, 10));
}

void ServerRequest::GetVariable(const char* name, char* out) { CopyField(out, kRemoteValueSize, Variable(name ? name : "")); }

void ServerRequest::SetVariableInt(const char* name, uint32_t value) { SetVariable(name, std::to_string(value).c_str()); }

// Replaces the first variable of that name, ignoring case, or appends a new one. Since lookups
// return the first match, later duplicates stay hidden.
void ServerRequest::SetVariable(const char* name, const char* value) {
  for (ScriptVariable& v : variables_) {
    if (qvp::EqualNoCase(v.Name, name)) {
      CopyField(v.Value, sizeof v.Value, value ? value : "");
      return;
    }
  }
  ScriptVariable v{};
  CopyField(v.Name, sizeof v.Name, name ? name : "");
  CopyField(v.Value, sizeof v.Value, value ? value : "");
  variables_.push_back(v);
}

// The first match wins. Parse appends the request's pairs, so a variable set before Parse is not
// overridden by a pair of the same name.
std::string ServerRequest::Variable(std::string_view name) const {
  for (const ScriptVariable& v : variables_) {
    if (qvp::EqualNoCase(v.Name, name)) return v.Value;
  }
  return {};
}

void ServerRequest::AdoptSession(const RemoteSession& session) {
  session_ = session;
  // Points at the member copy and not at the argument, which may be gone after the call.
  Session = &session_;
  SessionId = session.Id;
  CopyField(UserName, sizeof UserName, session.Name);
}

std::string ServerRequest::PeerAddress() const {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &peer_.sin_addr, text, sizeof text);
  return text;
}

std::optional<RemoteSession> ServerRequest::LiveSession(uint32_t id) const {
  return FindLiveSession(id, SessionTimeoutMs(Settings->WebUserTimeout));
}

// Every name=value pair: the name runs back to the nearest CR, LF, '&' or '?'.
void ServerRequest::AddPairs(std::string_view text, bool fromBody) {
  for (size_t eq = text.find('='); eq != std::string_view::npos; eq = text.find('=', eq + 1)) {
    size_t start = eq;
    while (start > 0 && std::strchr("\r\n&?", text[start - 1]) == nullptr) --start;
    // In the head, a name that runs back to the very first byte is part of the request line, as in
    // "GET /a=b", and is no pair. In a body the first pair does start there.
    if (start == 0 && !fromBody) continue;
    // For an '=' inside a value this finds the first '=' of the pair. "a=b=c" first gives a with
    // "b=c", then a with "c"; lookups return the first.
    size_t nameEnd = text.find('=', start);
    // In the head a blank ends the value too, or the last query value would take in " HTTP/1.0".
    size_t valueEnd = text.find_first_of(fromBody ? "&;\r\n" : "&;\r\n ", eq + 1);
    if (valueEnd == std::string_view::npos) valueEnd = text.size();
    ScriptVariable v{};
    // Name and value are decoded after the split, so an encoded "%26" becomes '&' within a value
    // without dividing it.
    CopyField(v.Name, sizeof v.Name, UnescapeText(text.substr(start, nameEnd - start)));
    CopyField(v.Value, sizeof v.Value, UnescapeText(text.substr(eq + 1, valueEnd - eq - 1)));
    variables_.push_back(v);
  }
}

bool ServerRequest::Parse() {
  // Clears what an earlier request left but keeps body_, which SetReceived has already filled.
  Reset();
  std::string_view text(RequestText);
  // Pairs are collected before any check can refuse the request, query pairs ahead of body pairs,
  // so the query wins when both use a name.
  AddPairs(text, false);
  AddPairs(body_, true);
  // Host header.
  size_t host = text.find("Host: ");
  if (host == std::string_view::npos) return false;
  size_t hostEnd = text.find_first_of(" \r\n", host + 6);
  CopyField(Host, sizeof Host, text.substr(host + 6, (hostEnd == std::string_view::npos ? text.size() : hostEnd) - host - 6));
  // Method and path.
  size_t at = text.find_first_not_of(' ');
  if (at == std::string_view::npos) return false;
  size_t end = text.find(' ', at);
  if (end == std::string_view::npos) return false;
  std::string_view method = text.substr(at, end - at);
  if (!qvp::EqualNoCase(method, "get") && !qvp::EqualNoCase(method, "post")) return false;
  at = text.find_first_not_of(' ', end);
  if (at == std::string_view::npos) return false;
  end = text.find_first_of(" \r\n", at);
  if (end == std::string_view::npos) return false;
  std::string_view path = text.substr(at, end - at);
  if (path.empty() || path[0] != '/') return false;
  size_t q = path.find('?', 1);
  if (q != std::string_view::npos) {
    // The query is kept encoded, because decoding it here could create new '&' or '=' separators
    // before FindFormPair splits it.
    form_ = std::string(path.substr(q + 1));
    path = path.substr(0, q);
  }
  // The body follows the query: "x=1" and "y=2" become "x=1&y=2". FindFormPair then meets the
  // query's pair first.
  if (!body_.empty()) form_ += (form_.empty() ? "" : "&") + body_;
  FormData = form_.c_str();
  bool found = false;
  std::string user = FindFormPair(form_, "User", &found);
  if (found) {
    // Text that is not a number gives id 0. If no live session has the id, SessionId keeps it, the
    // name stays "unknown" and Session stays null.
    SessionId = static_cast<uint32_t>(std::strtoul(user.c_str(), nullptr, 10));
    CopyField(UserName, sizeof UserName, "unknown");
    if (auto s = LiveSession(SessionId)) AdoptSession(*s);
  }
  std::string item = FindFormPair(form_, "Item", &found);
  if (found) CopyField(Item, sizeof Item, UnescapeText(item));
  // Set even when there is no Item pair, so it replaces the first "qItem" the request itself may
  // have sent.
  SetVariable("qItem", Item);
  // Version: "HTTP/" and three more characters, then the line break.
  at = text.find_first_not_of(' ', end);
  if (at == std::string_view::npos) return false;
  end = text.find_first_of(" \r\n", at);
  if (end == std::string_view::npos) end = text.size();
  std::string_view version = text.substr(at, end - at);
  if (version.size() != 8 || !StartsNoCase(version, "http/")) return false;
  at = text.find_first_not_of(' ', end);
  // `at` may be npos, which the size test turns into false. The || below then stops before at + 1
  // could wrap to 0.
  auto lineBreak = [&](size_t i) { return i < text.size() && (text[i] == '\r' || text[i] == '\n'); };
  if (!lineBreak(at) || !lineBreak(at + 1)) return false;
  return MapPath(path);
}

bool ServerRequest::MapPath(std::string_view path) {
  std::string target;
  size_t s = path.find_first_of("/\\", 1);
  // A separator at index 1 or later proves that path[1] exists. A first segment starting with a
  // digit marks a session path.
  if (s != std::string_view::npos && std::isdigit(static_cast<unsigned char>(path[1]))) {
    CopyField(UserName, sizeof UserName, "unknown");
    // strtoul stops at the first character that is not a digit, so "17/bob/5/rep.htm" gives 17.
    uint32_t id = static_cast<uint32_t>(std::strtoul(std::string(path.substr(1)).c_str(), nullptr, 10));
    // A path naming no open session leads nowhere, whatever folder it names.
    auto session = LiveSession(id);
    if (!session) return false;
    SessionId = id;
    CopyField(UserName, sizeof UserName, session->Name);
    // Selects the users folder as root further down, in place of the web root.
    sessionRequest_ = true;
    std::string_view rest = path.substr(s + 1);
    if (session->Admin) {
      target = "/" + std::string(rest);
    } else {
      size_t next = rest.find_first_of("/\\");
      // The first folder named in the path is replaced by the session's own name. For bob,
      // "/17/ann/5/rep.htm" leads to "/bob/5/rep.htm"; "/17/x.htm", with no folder, leads to
      // "/bob/x.htm".
      target = "/" + std::string(session->Name) + "/" + std::string(next == std::string_view::npos ? rest : rest.substr(next + 1));
    }
  } else if (StartsNoCase(path, "/users")) {
    return false;
  } else {
    target = std::string(path);
  }
  // Decoded once; separators are '/' on either spelling. A ".." segment in any spelling is refused.
  target = UnescapeText(target);
  // Runs after decoding, so an encoded backslash also becomes a separator before the segments are
  // checked. A decoded NUL is refused here; it would otherwise end the path early in the C string.
  for (char& c : target) {
    if (c == '\\') c = '/';
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  size_t from = 0;
  // Compares whole segments: "/a/../b" is refused, while a name such as "a..b" passes. The <= lets
  // the loop look at an empty last segment too.
  while (from <= target.size()) {
    size_t next = target.find('/', from);
    if (next == std::string::npos) next = target.size();
    if (target.compare(from, next - from, "..") == 0 && next - from == 2) return false;
    from = next + 1;
  }
  if (target.empty() || target.back() == '/') target += "default.htm";
  std::string root = sessionRequest_ ? Settings->UsersFolder : Settings->WebRootFolder;
  while (!root.empty() && root.back() == '/') root.pop_back();
  // Only the request's part is lowered and the root keeps its spelling, so files below either root
  // are looked up by lower-case names.
  std::string local = root + LowerCase(target);
  // A path that is too long is refused, since cutting it could name a different file.
  if (local.size() >= sizeof LocalPath) return false;
  CopyField(LocalPath, sizeof LocalPath, local);
  requestPath_ = local;
  return true;
}

bool ServerRequest::Send(std::string_view text) {
  // Without a socket the text is collected and Sent() returns it.
  if (Socket < 0) {
    sent_.append(text);
    return true;
  }
  // A failure is remembered, so later calls return at once and do not try a dead connection again.
  if (sendFailed_) return false;
  while (!text.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // could end the process. send may also take only part of the text, hence the loop.
    ssize_t n = send(Socket, text.data(), text.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      sendFailed_ = true;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void ServerRequest::SendHeader() {
  std::string head;
  if (Status == RemoteStatus::kPage) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {".htm", "text/html"},   {".gif", "image/gif"},  {".xls", "application/msexcel"},
        {".doc", "application/msword"}, {".css", "text/css"}, {".png", "image/png"},
        {".jpg", "image/jpeg"},  {".txt", "text/plain"}, {".cvs", "text/plain"}};
    std::string type;
    std::string local = LowerCase(LocalPath);
    for (const auto& [ext, name] : kTypes) {
      // Looks for the extension anywhere in the path and takes the first table entry that matches,
      // so ".html" is served as ".htm". With no match the Content-Type line is left out.
      if (local.find(ext) != std::string::npos) {
        type = std::string("Content-Type: ") + name + "\r\n";
        break;
      }
    }
    head = "HTTP/1.0 200 OK\r\nServer: Zovevevuv Server\r\nAllow: GET, POST\r\n" + type +
           "Cache-Control: no-cache\r\nPragma: no-cache\r\n" + kNoReferrer + "Date: " + HttpDateText(qvp::UnixNow()) +
           "\r\n\r\n";
  } else if (Status == RemoteStatus::kRedirect) {
    std::string root = Settings->WebRootFolder;
    while (!root.empty() && root.back() == '/') root.pop_back();
    std::string local = LocalPath;
    std::string relative;
    if (local.size() > root.size() && qvp::EqualNoCase(std::string_view(local).substr(0, root.size()), root)) {
      // The + 1 skips the slash after the root: with root "/srv/web", "/srv/web/a/b.htm" becomes
      // "a/b.htm". A target not under the root is reduced to its last name.
      relative = local.substr(root.size() + 1);
    } else {
      size_t slash = local.find_last_of("/\\");
      relative = slash == std::string::npos ? local : local.substr(slash + 1);
    }
    size_t q = relative.find('?');
    // Without a '?' q is npos, larger than any index, so the whole text is treated as path.
    for (size_t i = 0; i < relative.size() && i < q; ++i) {
      if (relative[i] == '\\') relative[i] = '/';
    }
    // The query part keeps its own separators; only the path part is encoded as a path.
    std::string location = EncodeLocation(relative.substr(0, q));
    if (q != std::string::npos) location += "?" + EncodeQuery(relative.substr(q + 1));
    head = "HTTP/1.0 301 Redirect\r\n" + std::string(kNoReferrer) + "Location: http://" + HostText(Host) + "/" +
           location + "\r\n\r\n<TITLE>URL Moved</TITLE>\r\nURL Moved #" + std::to_string(GetTickCount()) + "\r\n";
  } else if (Status == RemoteStatus::kReportRedirect) {
    std::string item = Item;
    for (char& c : item) {
      if (c == '\\') c = '/';
    }
    // The report's status file is read for its format, which decides the extension. An unreadable
    // status falls back to "0", which is "htm".
    auto status = ReadReportStatus(std::string(Settings->UsersFolder) + "/" + item);
    // Builds a session path that MapPath accepts on the next request. Session 17, item "bob\5" and
    // format "2" give "/17/bob/5/rep.xls".
    head = "HTTP/1.0 301 Redirect\r\n" + std::string(kNoReferrer) + "Location: http://" + HostText(Host) + "/" +
           std::to_string(SessionId) + "/" + EncodeLocation(item) + "/rep." +
           ReportExtension(status ? status->format : "0") + "\r\n\r\n";
  } else {
    // Reached by every other Status, including the 0 left when Parse refuses a request.
    head = "HTTP/1.0 404 URL Not Found\r\n" + std::string(kNoReferrer) + "\r\n<TITLE>URL Not Found</TITLE>\r\nURL Not Found #" +
           std::to_string(GetTickCount()) + "\r\n";
  }
  Send(head);
}

std::string ServerRequest::FormatLogLine() const {
  time_t now = static_cast<time_t>(qvp::UnixNow());
  struct tm local {};
  localtime_r(&now, &local);
  // The address is stored in network byte order, so its bytes in memory are already in dotted
  // order.
  const uint8_t* ip = reinterpret_cast<const uint8_t*>(&peer_.sin_addr.s_addr);
  std::string root = Settings->WebRootFolder;
  while (!root.empty() && root.back() == '/') root.pop_back();
  // The path asked for, also when a redirect changed LocalPath since.
  std::string path = requestPath_;
  // Logs the path without the server's own root folder. When no path was mapped, requestPath_ is
  // empty and so is the result.
  path = path.size() > root.size() ? path.substr(root.size()) : std::string();
  if (!form_.empty()) path += "?" + form_;
  // One request is one line: what it sent is kept, escaped, inside the quoted field.
  path = qvp::EscapeControls(path, true);
  char head[400];
  // The user name is percent-encoded so that a blank or quote in it cannot shift the fields of the
  // line. snprintf cuts anything beyond the buffer.
  std::snprintf(head, sizeof head, "%u.%u.%u.%u - %s [%u/%s/%u:%u:%u:%u] \"GET ", ip[0], ip[1], ip[2], ip[3],
                UserName[0] ? EncodeLocation(UserName).c_str() : "-", static_cast<unsigned>(local.tm_mday),
                kMonths[local.tm_mon % 12], static_cast<unsigned>(local.tm_year + 1900),
                static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                static_cast<unsigned>(local.tm_sec));
  // The path is added as a string outside the fixed buffer, so a long query is not cut.
  std::string line = head + path + " HTTP/1.0\" " + std::to_string(Status) + " 0\r\n";
  // Runs on the finished line, so it covers query pairs and posted form pairs alike, both of which
  // are in form_.
  return StripPasswords(line);
}

}  // namespace host
