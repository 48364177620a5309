// The script-page interpreter of the remote web server.
#include "remote_script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "common/plugin.h"
#include "dialog_helpers.h"
#include "module_host.h"
#include "profile_list.h"
#include "qvshell/password.h"
#include "qvwin.h"
#include "qvwin/qvpath.h"
#include "remote_accounts.h"
#include "remote_reports.h"
#include "remote_server.h"
#include "remote_sessions.h"
#include "scheduler.h"
#include "settings.h"

namespace host {

namespace {

// Text ids used for a general failure, a status that could not be read, and a report that is still
// waiting or running.
constexpr UINT kTextError = 5720, kTextCannotOpen = 5724, kTextPending = 5725;

std::string ScriptText(UINT id) {
  char buffer[260];
  return LoadLangText(id, buffer);
}

// The size test comes first, so a text shorter than the prefix fails instead of being compared in
// part.
bool ScriptStartsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && qvp::EqualNoCase(text.substr(0, prefix.size()), prefix);
}

// The text passes through "%s", so percent signs in it stay plain characters; a text longer than
// ErrorMessage is cut to fit.
void SetError(ServerRequest& r, const std::string& text) { std::snprintf(r.ErrorMessage, sizeof r.ErrorMessage, "%s", text.c_str()); }

// Returning through c_str() drops the unused rest of the buffer. A value of `size` characters or
// more comes back cut to size - 1.
std::string Setting(const char* section, const char* key, const char* fallback, size_t size = 200) {
  std::string buffer(size, '\0');
  GetPrivateProfileStringA(section, key, fallback, buffer.data(), static_cast<DWORD>(size), GetSettingsFilePath());
  return buffer.c_str();
}

// A prefix test for "on", the value an HTML checkbox submits when its tag gives none.
bool IsOn(const std::string& value) { return ScriptStartsNoCase(value, "on"); }

// The file a path names, resolved without case and only when it lies inside `root`.
std::optional<std::string> ServedFile(const std::string& path, const std::string& root) {
  auto resolved = qvp::ResolveExisting(path);
  if (!resolved) return std::nullopt;
  // Both paths are made real first, so ".." parts and symbolic links are gone before the prefix
  // comparison. realpath allocates its result, hence the two free calls below; free accepts null.
  char* real = realpath(resolved->c_str(), nullptr);
  char* base = realpath(root.c_str(), nullptr);
  std::optional<std::string> out;
  if (real && base) {
    size_t n = std::strlen(base);
    struct stat st {};
    // The '/' after the prefix keeps out neighbours of the root: with root /srv/web, the file
    // /srv/web2/a has '2' at that place and is refused. Folders and devices fail the S_ISREG test.
    if (std::strncmp(real, base, n) == 0 && real[n] == '/' && stat(real, &st) == 0 && S_ISREG(st.st_mode)) out = real;
  }
  std::free(real);
  std::free(base);
  return out;
}

// One pass of a list loop. `id` and `text` feed %itemid% and %item%, `owner` feeds
// %checklogowner%, and `type` is a module id for log and module lists and 0 for reports.
struct ListElement {
  std::string id, text, owner;
  int type = 0;
};

// Walks the page once with pos_ as the only cursor. The rule between the methods: a command leaves
// pos_ on its last character, normally the closing '%', and Run then steps one further. Output
// collects in out_, and results of checks travel to later conditions through r_.Results.
class Interpreter {
 public:
  Interpreter(ServerRequest& r, std::string page) : r_(r), page_(std::move(page)) {}
  void Run();

 private:
  bool At(std::string_view name) const { return ScriptStartsNoCase(std::string_view(page_).substr(pos_), name); }
  // The argument after `prefix` up to the next '%'; the position goes to that '%'.
  std::string Argument(size_t prefixLength);
  void Output(std::string_view text) { out_.append(text); }
  void Flush() {
    r_.Send(out_);
    out_.clear();
  }
  void Command();
  void SkipToEndif();
  // Needs pos_ on the closing '%' of the condition. When it holds, nothing is done: the body runs
  // as ordinary page text and its %endif% is later passed over without output.
  void Condition(bool holds) {
    if (!holds) SkipToEndif();
  }
  void ExpressionCondition();
  void Redirect();
  void Logon();
  void ReportCommand(int which);
  void SettingsForm(std::string_view name);
  void List(int which);
  void EndOfList();
  bool CallModules();
  std::vector<ListElement> Elements(int which);
  bool Admin() const { return r_.Session && r_.Session->Admin; }
  // An argument that does not start with a number counts as 0.
  int32_t Number(size_t prefixLength) { return static_cast<int32_t>(std::strtol(Argument(prefixLength).c_str(), nullptr, 10)); }

  ServerRequest& r_;
  std::string page_;
  size_t pos_ = 0;
  std::string out_;
  int32_t counter_ = 0;
  // Set by List for the current pass; itemId_ is cleared when the loop ends, the other two keep
  // their last value.
  std::string itemId_, itemText_, logOwner_;
  // Filled on the first pass of a loop and kept for the later ones.
  std::vector<ListElement> elements_;
  // Stops Run after the current command; text already in out_ is still sent.
  bool ended_ = false;
};

std::string Interpreter::Argument(size_t prefixLength) {
  // For "%count=5%" the prefix length is 7, so the argument is "5" and pos_ ends on the closing
  // '%'.
  size_t start = pos_ + prefixLength;
  size_t end = page_.find('%', start);
  if (end == std::string::npos) end = page_.size() - 1;
  // With no further '%' the end is the last character of the page, which can lie before the start
  // when the prefix closes the page; the argument is then empty.
  std::string arg = page_.substr(start, end >= start ? end - start : 0);
  pos_ = end;
  return arg;
}

void Interpreter::Run() {
  while (pos_ < page_.size() && !ended_) {
    // Characters outside commands are copied one by one. Command looks only at the text from the
    // '%' under the cursor.
    if (page_[pos_] != '%') {
      out_ += page_[pos_];
    } else {
      Command();
      if (ended_) break;
    }
    // A line break right after a closing '%' is swallowed, so a line holding just a command leaves
    // no empty line. The bounds test is needed because compare throws on a position past the end,
    // and EndOfList may set pos_ to npos.
    if (pos_ < page_.size() && page_.compare(pos_, 3, "%\r\n") == 0) pos_ += 2;
    // Sends in pieces of a little over 1024 bytes, so a long loop does not pile up its whole
    // output in memory.
    if (out_.size() > 1024) Flush();
    ++pos_;
  }
  Flush();
}

void Interpreter::SkipToEndif() {
  // Counts the conditions opened inside the skipped body. In "%iftrue% a %if==1% b %endif% c
  // %endif%" the inner condition raises level to 1, the first %endif% lowers it to 0, and the
  // second one ends the skip.
  int level = 0;
  for (size_t at = pos_ + 1; at < page_.size(); ++at) {
    if (page_[at] != '%') continue;
    std::string_view rest = std::string_view(page_).substr(at);
    if (ScriptStartsNoCase(rest, "%endif%")) {
      if (level == 0) {
        // "%endif%" has seven characters, so at + 6 is its closing '%', where Run expects the
        // cursor.
        pos_ = at + 6;
        return;
      }
      --level;
      at += 6;
    } else if (ScriptStartsNoCase(rest, "%if")) {
      // The short prefix "%if" covers each form of condition: iftrue, iffalse, the bracket form
      // and the comparisons.
      ++level;
    }
  }
}

void Interpreter::ExpressionCondition() {
  // Splits "%if(?n>3)%" into a = "?n", op = ">" and b = "3". The body runs up to the next '%', so
  // neither operand can contain a percent sign.
  size_t start = pos_ + 4;
  size_t close = page_.find('%', start);
  if (close == std::string::npos) close = page_.size() - 1;
  std::string_view body = std::string_view(page_).substr(start, close - start);
  size_t opAt = body.find_first_of("=!<>");
  std::string a(body.substr(0, opAt));
  std::string op, b;
  if (opAt != std::string_view::npos) {
    size_t opEnd = body.find_first_not_of("=!<>", opAt);
    if (opEnd == std::string_view::npos) opEnd = body.size();
    op = std::string(body.substr(opAt, opEnd - opAt));
    // The right operand stops at ')', which would otherwise become part of a text comparison.
    size_t bEnd = body.find_first_of(")%", opEnd);
    b = std::string(body.substr(opEnd, (bEnd == std::string_view::npos ? body.size() : bEnd) - opEnd));
  }
  // Must be set before Condition, since SkipToEndif searches onward from pos_.
  pos_ = close;
  // An operand with a leading '?' is replaced by the variable of that name; others are taken
  // literally.
  auto value = [&](const std::string& v) { return !v.empty() && v[0] == '?' ? r_.Variable(v.substr(1)) : v; };
  a = value(a);
  b = value(b);
  long na = std::strtol(a.c_str(), nullptr, 10), nb = std::strtol(b.c_str(), nullptr, 10);
  // The doubled forms compare text, the single ones numbers: "05" == "5" is false while "05" = "5"
  // is true. An operator not listed here, or none, makes the condition false.
  bool holds = op == "==" ? a == b : op == "!==" ? a != b : op == "=" ? na == nb : op == "!=" ? na != nb
             : op == ">" ? na > nb : op == "<" ? na < nb : false;
  Condition(holds);
}

void Interpreter::Redirect() {
  pos_ += 9;  // on the closing '%'
  // The target is the rest of the line after the command. The cursor stays on the closing '%'; a
  // following %sendheader% ends the page because Status is no longer kPage.
  size_t end = page_.find_first_of("\r\n", pos_ + 1);
  std::string target = page_.substr(pos_ + 1, (end == std::string::npos ? page_.size() : end) - pos_ - 1);
  std::string local = r_.LocalPath;
  size_t slash = local.find_last_of('/');
  size_t targetStart = local.size();
  if (slash != std::string::npos) {
    // The target replaces the file name in LocalPath. From /web/a/old.htm, "new.htm" gives
    // /web/a/new.htm; a target that brings its own leading slash drops the existing one, so the
    // separator is not doubled.
    size_t keep = !target.empty() && (target[0] == '/' || target[0] == '\\') ? slash : slash + 1;
    local = local.substr(0, keep);
    targetStart = local.size();
    local += target;
  }
  r_.Status = target == "report" ? RemoteStatus::kReportRedirect : RemoteStatus::kRedirect;
  // Variables are expanded in the target part only, so percent signs in the folder part stay as
  // they are.
  if (slash != std::string::npos) local = local.substr(0, targetStart) + ExpandVariables(r_, local.substr(targetStart));
  if (local.size() >= sizeof r_.LocalPath) local.resize(sizeof r_.LocalPath - 1);
  std::snprintf(r_.LocalPath, sizeof r_.LocalPath, "%s", local.c_str());
}

void Interpreter::Logon() {
  // Stays 0 on each path that does not log on, so the page can test the outcome with %iftrue%.
  r_.Results = 0;
  char user[kRemoteValueSize], password[kRemoteValueSize];
  r_.GetFormField("Username", user);
  r_.GetFormField("Password", password);
  UnescapeField(user);
  UnescapeField(password);
  std::string name = user;
  size_t sep = name.find('\\');
  if (sep == std::string::npos) sep = name.find('/');
  if (sep != std::string::npos) name = name.substr(sep + 1);
  const RemoteServerSettings& s = *r_.Settings;
  bool ok = false;
  std::string account;
  // An empty name or password is no guess: it is refused without a check and not counted.
  LogonThrottle& throttle = RemoteLogonThrottle();
  const std::string address = r_.PeerAddress();
  if (!name.empty() && password[0]) {
    // A nonzero answer is a waiting time in milliseconds, and the password is then not checked at
    // all. It is rounded up to whole seconds for the page: 1 gives 1, 1500 gives 2.
    if (uint64_t wait = throttle.Begin(name, address, GetTickCount64())) {
      r_.SetVariableInt("LogonWait", static_cast<uint32_t>((wait + 999) / 1000));
    } else {
      ok = VerifyRemoteAccount(s.ProgramFolder, name, password, &account);
    }
  }
  std::memset(password, 0, sizeof password);
  if (!ok) return;
  // Uses the same name and address as Begin, not the account name that the check filled in.
  throttle.Succeeded(name, address);
  r_.Results = 1;
  // The session is opened for the account reported by VerifyRemoteAccount, not for the name as
  // typed.
  RemoteSession session =
      OpenSession(account, IsRemoteAdmin(s.ProgramFolder, s.WebAdmin, account), SessionTimeoutMs(s.WebUserTimeout));
  r_.SessionId = session.Id;
  std::snprintf(r_.UserName, sizeof r_.UserName, "%s", session.Name);
}

// 0 check, 1 view, 2 delete.
void Interpreter::ReportCommand(int which) {
  // Inside a list, a check looks at the current list item; outside one, and for viewing and
  // deleting, the request's own Item counts.
  std::string relative = which == 0 && !itemId_.empty() ? itemId_ : std::string(r_.Item);
  std::optional<std::string> folder;
  // Without a session no folder is looked up. A missing session, a refused path and an unreadable
  // status all get the same answer, result 200.
  if (r_.Session) folder = ReportFolderPath(r_.Settings->UsersFolder, relative, r_.Session->Name, r_.Session->Admin);
  std::optional<ReportStatusView> status;
  if (folder) status = ReadReportStatus(*folder);
  if (!status) {
    r_.Results = 200;
    std::string format = ScriptText(kTextCannotOpen);
    // Named below the users folder: pages never show where the server keeps its files.
    std::string path = relative + "\\status.rep";
    // The placeholder is replaced by hand, so percent signs in the path are not taken for format
    // marks.
    size_t at = format.find("%s");
    if (at != std::string::npos) format.replace(at, 2, path);
    SetError(r_, format);
    return;
  }
  r_.Results = status->status;
  if (which == 0) {
    SetError(r_, status->message);
  } else if (which == 1) {
    // Status 100 means there is a report to show: the redirect header goes out here and the page
    // ends. Lower values are reported as pending, higher ones with the report's own message.
    if (status->status == 100) {
      r_.Results = 0;
      r_.Status = RemoteStatus::kReportRedirect;
      r_.SendHeader();
      ended_ = true;
    } else {
      SetError(r_, status->status < 100 ? ScriptText(kTextPending) : status->message);
    }
  } else {
    SetError(r_, status->message);
    // Reports with status 1 to 99 are kept, and the page gets result 1 with the pending text.
    if (status->status >= 1 && status->status <= 99) {
      SetError(r_, ScriptText(kTextPending));
      r_.Results = 1;
      return;
    }
    std::string name = relative;
    // The events are looked up by the backslash spelling, the form in which Elements receives
    // report names too.
    std::replace(name.begin(), name.end(), '/', '\\');
    // A report whose run may be starting is kept: the page says it is pending, as for a run.
    if (!RemoveRemoteReportEvents(name.c_str())) {
      SetError(r_, ScriptText(kTextPending));
      r_.Results = 1;
      return;
    }
    // Comes after the events are removed: a refusal above returns with the folder untouched.
    DeleteReportFolder(*folder);
    r_.Results = 0;
  }
}

// The settings forms write quorvane.ini only for the administrator, and never a line break.
void Interpreter::SettingsForm(std::string_view name) {
  // Stands before the loading forms as well as the saving ones, since loading copies settings into
  // page variables.
  if (!Admin()) {
    r_.Results = 0;
    SetError(r_, ScriptText(kTextError));
    return;
  }
  const char* file = GetSettingsFilePath();
  auto var = [&](const char* n) { return r_.Variable(n); };
  auto set = [&](const char* n, const std::string& v) { r_.SetVariable(n, v.c_str()); };
  // Values are collected here, checked together and only then written, so one refused value leaves
  // the whole form unsaved.
  std::vector<std::pair<std::pair<const char*, const char*>, std::string>> writes;
  auto put = [&](const char* section, const char* key, std::string value) { writes.push_back({{section, key}, std::move(value)}); };
  if (qvp::EqualNoCase(name, "loadOptRemote")) {
    // One stored number holds a switch and a count: the sign is the switch, the size the count.
    // "25" gives flag "1" and count "25"; "-25" gives "0" and "25". Zero, or text without a
    // number, gives "0" and the fallback.
    auto load = [&](const char* key, const char* flag, const char* count, int fallback) {
      int v = std::atoi(Setting("Defaults", key, "Always").c_str());
      set(flag, v >= 1 ? "1" : "0");
      set(count, std::to_string(v == 0 ? fallback : std::abs(v)));
    };
    load("WebNoReports", "RemoteReport", "RemoteNo", 10);
    load("WebNoDays", "RemoteDelete", "RemoteDays", 7);
    set("RemoteLogging", Setting("Defaults", "WebLogging", "Always"));
    set("RemoteAllow", Setting("Defaults", "WebAllowReport", "Always"));
  } else if (qvp::EqualNoCase(name, "saveOptRemote")) {
    // The reverse of `load`: count "25" with an empty flag is stored as "-25", so the count
    // survives while the option is off. A zero or unreadable count becomes the fallback.
    auto number = [&](const char* count, const char* flag, int fallback) {
      int v = std::atoi(var(count).c_str());
      if (v == 0) v = fallback;
      return std::to_string(var(flag).empty() ? -v : v);
    };
    put("Defaults", "WebNoReports", number("RemoteNo", "RemoteReport", 10));
    put("Defaults", "WebNoDays", number("RemoteDays", "RemoteDelete", 7));
    put("Defaults", "WebLogging", IsOn(var("RemoteLogging")) ? "1" : "0");
    put("Defaults", "WebAllowReport", IsOn(var("RemoteAllow")) ? "1" : "0");
  } else if (qvp::EqualNoCase(name, "LoadOptEMail")) {
    // Only the first letter decides between the two mail types. The stored password is not passed
    // to the page; its field starts empty.
    std::string type = Setting("eMail", "eMailType", "SMTP");
    set("MailType", !type.empty() && (type[0] == 'M' || type[0] == 'm') ? "1" : "0");
    set("MailServer", Setting("eMail", "SMTPServer", "mail"));
    set("MailFrom", Setting("eMail", "From", "reports@localhost"));
    set("MailReply", Setting("eMail", "ReplyTo", "reports@localhost"));
    set("MailProfile", Setting("eMail", "MAPIProfile", ""));
    set("MailPassword", "");
    set("MailSubject", Setting("eMail", "Subject", "Zovevevuv Reports"));
  } else if (qvp::EqualNoCase(name, "SaveOptEMail")) {
    put("eMail", "eMailType", !var("MailType").empty() && var("MailType")[0] == '1' ? "MAPI" : "SMTP");
    put("eMail", "SMTPServer", var("MailServer"));
    put("eMail", "From", var("MailFrom"));
    put("eMail", "ReplyTo", var("MailReply"));
    put("eMail", "MAPIProfile", var("MailProfile"));
    put("eMail", "Subject", var("MailSubject"));
    // An empty field means the password was not changed, so the stored one is left alone.
    if (!var("MailPassword").empty()) put("eMail", "MAPIPassword", qvui::ScrambleStoredPassword(var("MailPassword")));
  } else if (qvp::EqualNoCase(name, "LoadOptProxy")) {
    std::string enable = Setting("Defaults", "ProxyEnable", "0");
    set("HTTPProxy", !enable.empty() && (enable[0] == 't' || enable[0] == 'T' || enable[0] == '1') ? "1" : "0");
    std::string proxy = Setting("Defaults", "HTTPProxy", "");
    // "proxy:8080" is split at the colon; "proxy" alone gets port 80; an empty setting leaves both
    // fields empty.
    size_t colon = proxy.find(':');
    set("HTTPProxyAddr", proxy.substr(0, colon));
    set("HTTPProxyPort", colon != std::string::npos ? proxy.substr(colon + 1) : proxy.empty() ? "" : "80");
    // The decrypted value has the form user:password; just the part before the first colon reaches
    // the page.
    std::string auth = qvui::DecryptPassword(Setting("Defaults", "HTTPProxyAuth", ""), qvui::kSettingsPasswordKey);
    set("HTTPProxyUsername", auth.substr(0, auth.find(':')));
    set("HTTPProxyPassword", "");
  } else if (qvp::EqualNoCase(name, "SaveOptProxy")) {
    put("Defaults", "ProxyEnable", IsOn(var("HTTPProxy")) || var("HTTPProxy") == "1" ? "1" : "0");
    std::string addr = var("HTTPProxyAddr");
    // An empty address is stored as an empty value, not as a bare colon with a port.
    put("Defaults", "HTTPProxy", addr.empty() ? "" : addr + ":" + var("HTTPProxyPort"));
    std::string user = var("HTTPProxyUsername"), password = var("HTTPProxyPassword");
    // Name and password share one stored value, so an empty password field cannot simply be
    // skipped as for mail: the old password is taken out and stored again with the new name. The
    // cut is at the first colon, so later colons stay part of the password.
    if (password.empty()) {
      std::string stored = qvui::DecryptPassword(Setting("Defaults", "HTTPProxyAuth", ""), qvui::kSettingsPasswordKey);
      size_t colon = stored.find(':');
      if (colon != std::string::npos) password = stored.substr(colon + 1);
    }
    put("Defaults", "HTTPProxyAuth",
        user.empty() ? "" : qvui::EncryptPassword(user + ":" + password, qvui::kSettingsPasswordKey));
  }
  for (const auto& w : writes) {
    // A line break would begin a new entry in the ini file, and a zero byte would cut the value at
    // c_str(). The explicit length 3 is needed to get the zero byte into the search set.
    if (w.second.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
      r_.Results = 1;
      SetError(r_, ScriptText(kTextError));
      return;
    }
  }
  bool ok = true;
  // The write stands before "&& ok", so one failure does not keep the remaining values from being
  // written.
  for (const auto& w : writes) ok = WritePrivateProfileStringA(w.first.first, w.first.second, w.second.c_str(), file) && ok;
  if (!ok) {
    r_.Results = 1;
    SetError(r_, ScriptText(kTextError));
  }
  // Runs after the values have been written; the early returns above skip it.
  if (qvp::EqualNoCase(name, "saveOptRemote")) StartRemoteServer();
}

// 0 listrep, 1 listallrep, 2 listlog, 3 listmodule.
std::vector<ListElement> Interpreter::Elements(int which) {
  // Stays empty for report lists without a session or the administrator right; List then passes
  // over the loop body.
  std::vector<ListElement> out;
  const std::string users = r_.Settings->UsersFolder;
  // Report names use backslashes, paths on disk need '/'. When the status cannot be read, the
  // report goes by its name.
  auto title = [&](const std::string& relative, const std::string& fallback) {
    std::string folder = relative;
    std::replace(folder.begin(), folder.end(), '\\', '/');
    auto status = ReadReportStatus(users + "/" + folder);
    return status ? status->title : fallback;
  };
  if (which == 0 && r_.Session) {
    for (const std::string& relative : CollectRemoteReportFolders(users)) {
      // The first part of the name is the user's folder. "user\r1" is listed for the session named
      // "user", in any letter case, with entry "r1".
      size_t sep = relative.find('\\');
      if (!qvp::EqualNoCase(std::string_view(relative).substr(0, sep), r_.Session->Name)) continue;
      std::string entry = relative.substr(sep + 1);
      out.push_back({std::string(r_.Session->Name) + "\\" + entry, title(relative, entry), "", 0});
    }
  } else if (which == 1 && Admin()) {
    for (const std::string& relative : CollectRemoteReportFolders(users)) out.push_back({relative, title(relative, relative), "", 0});
  } else if (which == 2) {
    // Only entries with module id 1 carry a log owner; for the others %checklogowner% sees an
    // empty one and succeeds.
    for (const ProfileSnapshotEntry& p : SnapshotProfiles())
      out.push_back({p.profileFile, p.description, p.moduleId == 1 ? p.logOwner : "", p.moduleId});
  } else if (which == 3) {
    for (SupportLibraryEntry* e = FirstSupportLibrary(); e; e = e->next)
      out.push_back({std::to_string(static_cast<uint32_t>(e->moduleId)), e->displayName, "", e->moduleId});
  }
  return out;
}

void Interpreter::List(int which) {
  // Lengths of %listrep%, %listallrep%, %listlog% and %listmodule%, percent signs included.
  static const size_t kLengths[] = {9, 12, 9, 12};
  // One position before the command, because Run adds one after EndOfList jumps back here.
  // Position and count are single fields of the request, so lists cannot be nested.
  r_.LoopStart = static_cast<int32_t>(pos_) - 1;
  // Read once per loop, so the indexes stay valid even if reports come or go while the page is
  // being sent.
  if (r_.LoopCount == 0) elements_ = Elements(which);
  pos_ += kLengths[which] - 1;
  size_t index = static_cast<size_t>(r_.LoopCount);
  // One element per pass: the body runs with it until %end% jumps back here with LoopCount one
  // higher.
  if (index < elements_.size()) {
    const ListElement& e = elements_[index];
    itemId_ = e.id;
    itemText_ = e.text;
    logOwner_ = e.owner;
    // Log and module lists also offer the item as page variables, which lets %if(...)% test it.
    if (which >= 2) {
      r_.SetVariable("ItemId", e.id.c_str());
      r_.SetVariable("ItemDesc", e.text.c_str());
      r_.SetVariableInt("ItemType", static_cast<uint32_t>(e.type));
    }
    return;
  }
  // No element is left, or there was none: the cursor moves behind the loop, past the first %end%
  // in any letter case.
  size_t end = page_.find("%end%", pos_ + 1);
  for (size_t at = pos_ + 1; at < page_.size(); ++at) {
    if (ScriptStartsNoCase(std::string_view(page_).substr(at), "%end%")) {
      end = at;
      break;
    }
  }
  // Back to 0 so that the next list on the page reads its own elements. With itemId_ empty,
  // %checkreport% again refers to the request's Item.
  r_.LoopCount = 0;
  itemId_.clear();
  if (end != std::string::npos) pos_ = end + 4;
}

void Interpreter::EndOfList() {
  // For a list command at offset 120, LoopStart is 119 and Run's step leads back to 120.
  pos_ = static_cast<size_t>(r_.LoopStart);
  ++r_.LoopCount;
  // A list command that opens the page: the step after this one lands on its '%'.
  if (r_.LoopStart < 0) pos_ = std::string::npos;
}

bool Interpreter::CallModules() {
  // Offers an unknown command to each module in turn, and the first to return a positive number
  // takes it. That number is the count of characters used: 10 at offset 50 puts the cursor on 59.
  // The min keeps it within the page.
  for (SupportLibraryEntry* e = FirstSupportLibrary(); e; e = e->next) {
    auto proc = reinterpret_cast<PSL_RemoteRequestProc>(GetSupportFunction(e, PSL_ID_RemoteRequest));
    if (!proc) continue;
    int n = proc(page_.c_str() + pos_, static_cast<RemoteRequest*>(&r_));
    if (n > 0) {
      pos_ = std::min(page_.size() - 1, pos_ + static_cast<size_t>(n) - 1);
      return true;
    }
  }
  return false;
}

void Interpreter::Command() {
  auto number = [](uint32_t v) { return std::to_string(v); };
  if (At("%?")) {
    // Variables and other texts are HTML-escaped before they enter the page; numbers go in
    // directly.
    Output(EscapeHtml(r_.Variable(Argument(2))));
  } else if (At("%host%")) {
    // Fixed commands advance by their length minus one: "%host%" has six characters, so five steps
    // reach its closing '%'.
    Output(EscapeHtml(r_.Host)), pos_ += 5;
  } else if (At("%username%")) {
    Output(EscapeHtml(r_.UserName)), pos_ += 9;
  } else if (At("%qitem%")) {
    Output(EscapeHtml(r_.Item)), pos_ += 6;
  } else if (At("%user%")) {
    Output(number(r_.SessionId)), pos_ += 5;
  } else if (At("%tick%")) {
    Output(number(GetTickCount())), pos_ += 5;
  } else if (At("%results%")) {
    Output(number(static_cast<uint32_t>(r_.Results))), pos_ += 8;
  } else if (At("%language%")) {
    Output(EscapeHtml(Setting("Language", "Program", "ENGLISH", 100))), pos_ += 9;
  } else if (At("%loopcount%")) {
    Output(number(static_cast<uint32_t>(r_.LoopCount))), pos_ += 10;
  } else if (At("%itemid%")) {
    Output(EscapeHtml(itemId_)), pos_ += 7;
  } else if (At("%item%")) {
    Output(EscapeHtml(itemText_)), pos_ += 5;
  } else if (At("%errormsg%")) {
    // Paths are shortened before escaping, as escaping could change characters of a path and keep
    // it from being found.
    Output(EscapeHtml(r_.ErrorMessage[0] ? WithoutServerPaths(r_.ErrorMessage, *r_.Settings) : ScriptText(kTextError)));
    pos_ += 9;
  } else if (At("%module%")) {
    // Looks up the current list item. When no profile matches, ModuleId keeps its earlier value.
    for (const ProfileSnapshotEntry& p : SnapshotProfiles()) {
      if (p.profileFile == itemId_) {
        r_.ModuleId = static_cast<uint32_t>(p.moduleId);
        break;
      }
    }
    Output(number(r_.ModuleId)), pos_ += 7;
  } else if (At("%count%")) {
    Output(number(static_cast<uint32_t>(counter_))), pos_ += 6;
  } else if (At("%checkcount%")) {
    // Copies the counter into Results, where the %if commands can compare it.
    r_.Results = counter_, pos_ += 11;
  } else if (At("%count=")) {
    counter_ = Number(7);
  } else if (At("%count++%")) {
    ++counter_, pos_ += 8;
  } else if (At("%count--%")) {
    --counter_, pos_ += 8;
  } else if (At("%sendheader%")) {
    // The head goes first; what the page produced so far follows as the body.
    pos_ += 11;
    r_.SendHeader();
    // A redirect or other non-page status has no use for the remaining text, so the page ends
    // here.
    if (r_.Status != RemoteStatus::kPage) ended_ = true;
  } else if (At("%redirect%")) {
    Redirect();
  } else if (At("%logon%")) {
    Logon(), pos_ += 6;
  } else if (At("%logoff%")) {
    // Ends the request's session: its id is unknown from now on.
    if (r_.Session) CloseSession(r_.Session->Id);
    // Must follow CloseSession, which still needs the session's id.
    r_.DropSession();
    r_.Results = 1, pos_ += 7;
  } else if (At("%viewreport%")) {
    pos_ += 11, ReportCommand(1);
  } else if (At("%deletereport%")) {
    pos_ += 13, ReportCommand(2);
  } else if (At("%exit%")) {
    ended_ = true;
  } else if (At("%loadOptRemote%") || At("%saveOptRemote%")) {
    // Passes the 13 letters of the name without the percent signs; the names in the next branch
    // have 12.
    SettingsForm(std::string_view(page_).substr(pos_ + 1, 13)), pos_ += 14;
  } else if (At("%LoadOptEMail%") || At("%SaveOptEMail%") || At("%LoadOptProxy%") || At("%SaveOptProxy%")) {
    SettingsForm(std::string_view(page_).substr(pos_ + 1, 12)), pos_ += 13;
  } else if (At("%checkuser%")) {
    r_.Results = r_.Session && TouchSession(r_.SessionId) ? 1 : 0;
    pos_ += 10;
  } else if (At("%checkreport%")) {
    pos_ += 12, ReportCommand(0);
  } else if (At("%checkadmin%")) {
    r_.Results = r_.Session ? r_.Session->Admin : 0, pos_ += 11;
  } else if (At("%checklogowner%")) {
    pos_ += 14;
    // No owner admits everyone. Otherwise the first letter tells the kind: "u" plus a user name,
    // or "g" plus a group the user must belong to.
    if (logOwner_.empty()) {
      r_.Results = 1;
    } else if (logOwner_[0] == 'u' || logOwner_[0] == 'U') {
      r_.Results = qvp::EqualNoCase(logOwner_.substr(1), r_.UserName) ? 1 : 0;
    } else if (logOwner_[0] == 'g' || logOwner_[0] == 'G') {
      r_.Results = 0;
      for (const std::string& g : RemoteAccountGroups(r_.Settings->ProgramFolder, r_.UserName)) {
        if (qvp::EqualNoCase(g, logOwner_.substr(1))) r_.Results = 1;
      }
    } else {
      r_.Results = 0;
    }
  } else if (At("%checkquery:")) {
    std::string name = Argument(12);
    std::string_view form = r_.FormData;
    size_t at = std::string_view::npos;
    for (size_t i = form.find(name + "="); i != std::string_view::npos; i = form.find(name + "=", i + 1)) {
      // The name must begin a field, so "id" is not found inside "userid=5".
      if (i == 0 || form[i - 1] == '&' || form[i - 1] == ';') {
        at = i + name.size() + 1;
        break;
      }
    }
    // The result is the character code of the value's first character, 55 for "id=7", and 0 when
    // the field is absent or the data ends after '='.
    r_.Results = at != std::string_view::npos && at < form.size() ? static_cast<int8_t>(form[at]) : 0;
  } else if (At("%checkloopcount%")) {
    r_.Results = r_.LoopCount, pos_ += 15;
  } else if (At("%checkmodule:")) {
    int id = Number(13);
    r_.Results = FindSupportLibrary(id) ? 1 : 0;
  } else if (At("%label:")) {
    // Called only to move the cursor past the label.
    Argument(7);
  } else if (At("%goto:")) {
    std::string label = "%label:" + Argument(6) + "%";
    // Searches from the start of the page, so jumps go backwards as well as forwards. Unlike
    // command names, labels must match in letter case. With no such label the page goes on after
    // the command.
    size_t at = page_.find(label);
    if (at != std::string::npos) pos_ = at + label.size() - 1;
  } else if (At("%iftrue%")) {
    pos_ += 7, Condition(r_.Results != 0);
  } else if (At("%iffalse%")) {
    pos_ += 8, Condition(r_.Results == 0);
  } else if (At("%if(")) {
    ExpressionCondition();
  } else if (At("%if==")) {
    // Number runs before Condition is entered, so the cursor is already on the closing '%' if the
    // body has to be skipped.
    Condition(r_.Results == Number(5));
  } else if (At("%if!=")) {
    Condition(r_.Results != Number(5));
  } else if (At("%if>=")) {
    // The two-sign forms must be tested before "%if>" and "%if<". Otherwise "%if>=5%" would match
    // the shorter one with argument "=5", which reads as 0.
    Condition(r_.Results >= Number(5));
  } else if (At("%if<=")) {
    Condition(r_.Results <= Number(5));
  } else if (At("%if>")) {
    Condition(r_.Results > Number(4));
  } else if (At("%if<")) {
    Condition(r_.Results < Number(4));
  } else if (At("%endif%")) {
    pos_ += 6;
  } else if (At("%listrep%")) {
    List(0);
  } else if (At("%listallrep%")) {
    List(1);
  } else if (At("%listlog%")) {
    List(2);
  } else if (At("%listmodule%")) {
    List(3);
  } else if (At("%end%")) {
    EndOfList();
  } else if (!CallModules()) {
    // A percent sign nobody claims is plain text, as in "50% off"; the cursor stays and the
    // following characters are copied as usual.
    Output("%");
  }
}

}  // namespace

std::string ExpandVariables(ServerRequest& r, const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t open = text.find('%', at);
    size_t close = open == std::string::npos ? std::string::npos : text.find('%', open + 1);
    // A '%' without a partner is not a variable: the rest of the text is copied unchanged.
    if (close == std::string::npos) {
      out += text.substr(at);
      break;
    }
    // With session id 7, "a%user%b%x%c" becomes "a7bc". Values are inserted without HTML escaping,
    // so a caller that puts the result into a page has to escape it.
    out += text.substr(at, open - at);
    std::string name = text.substr(open + 1, close - open - 1);
    auto is = [&](const char* n) { return qvp::EqualNoCase(name, n); };
    if (is("host")) out += r.Host;
    else if (is("username")) out += r.UserName;
    else if (is("qitem")) out += r.Item;
    else if (is("user")) out += std::to_string(r.SessionId);
    else if (is("tick")) out += std::to_string(GetTickCount());
    else if (is("language")) out += Setting("Language", "Program", "ENGLISH");
    else if (is("module")) {
      // Unlike %module% in a page, this looks up the request's Item and yields 0 when no profile
      // matches.
      r.ModuleId = 0;
      for (const ProfileSnapshotEntry& p : SnapshotProfiles()) {
        if (p.profileFile == r.Item) r.ModuleId = static_cast<uint32_t>(p.moduleId);
      }
      out += std::to_string(r.ModuleId);
    }
    at = close + 1;
  }
  return out;
}

std::string WithoutServerPaths(std::string_view text, const RemoteServerSettings& settings) {
  std::vector<std::string> roots;
  for (const char* folder : {settings.UsersFolder, settings.WebRootFolder, settings.ProgramFolder}) {
    std::string root = folder;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    // An empty folder or "/" is left out, since replacing it would touch every slash in the text.
    if (root.size() <= 1) continue;
    roots.push_back(root);
    // The folder may be reached through a symbolic link, and messages may hold either spelling, so
    // both are searched for.
    if (char* real = realpath(root.c_str(), nullptr)) {
      if (real != root) roots.push_back(real);
      std::free(real);
    }
  }
  // The deepest folder first, so that a report names its place in the users folder.
  std::sort(roots.begin(), roots.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::string out(text);
  for (const std::string& root : roots) {
    const std::string lowerRoot = qvp::ToLowerAscii(root);
    // The text is lowered again on each turn because it has just been changed. Positions found in
    // the lowered copy are used in the original, which needs both to have the same length.
    for (size_t at = qvp::ToLowerAscii(out).find(lowerRoot); at != std::string::npos;
         at = qvp::ToLowerAscii(out).find(lowerRoot, at + 1)) {
      // For root /srv/web, "/srv/web/a.htm" becomes "a.htm" and "/srv/web" alone becomes ".".
      // "/srv/web2" stays, because a letter or digit after the match means another folder.
      const size_t end = at + root.size();
      if (end < out.size() && (out[end] == '/' || out[end] == '\\')) {
        out.erase(at, end + 1 - at);
      } else if (end == out.size() || !std::isalnum(static_cast<unsigned char>(out[end]))) {
        out.replace(at, root.size(), ".");
      }
    }
  }
  return out;
}

void RunScript(ServerRequest& r) {
  r.Reserved2 = 0;
  // The loop state lives in the request, so it is reset before List first reads it.
  r.LoopStart = 0;
  r.LoopCount = 0;
  const bool underWebRoot = !r.IsSessionRequest();
  // Session requests are served from the users folder, others from the web root. A missing file
  // and one outside its folder get the same not-found answer.
  auto file = ServedFile(r.LocalPath, underWebRoot ? r.Settings->WebRootFolder : r.Settings->UsersFolder);
  int fd = file ? open(file->c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) {
    r.Status = RemoteStatus::kNotFound;
    r.SendHeader();
    return;
  }
  struct stat st {};
  fstat(fd, &st);
  char first[64] = {};
  // The heading must end within these first 63 bytes; a file with a longer first line is sent as a
  // plain file.
  ssize_t got = pread(fd, first, sizeof first - 1, 0);
  std::string_view line(first, got > 0 ? static_cast<size_t>(got) : 0);
  size_t eol = line.find('\n');
  std::string_view heading = eol == std::string_view::npos ? std::string_view() : line.substr(0, eol);
  // Lets pages with CRLF line ends match the heading too.
  if (!heading.empty() && heading.back() == '\r') heading.remove_suffix(1);
  // Only pages of the web root are scripts; report files are always sent as they are.
  bool script = underWebRoot && eol != std::string_view::npos && qvp::EqualNoCase(heading, kScriptHeading);
  r.Status = RemoteStatus::kPage;
  if (!script) {
    r.SendHeader();
    std::vector<char> buffer(kMaxScriptPage);
    ssize_t n;
    off_t offset = 0;
    // pread takes its own offset, so the heading test above has not moved the start. Plain files
    // have no size limit; they go out in blocks until the end, a read error or a failed Send.
    while ((n = pread(fd, buffer.data(), buffer.size(), offset)) > 0) {
      if (!r.Send(std::string_view(buffer.data(), static_cast<size_t>(n)))) break;
      offset += n;
    }
    close(fd);
    return;
  }
  // A page of exactly 20480 bytes still runs; one byte more gets the error page.
  if (st.st_size > static_cast<off_t>(kMaxScriptPage)) {
    close(fd);
    r.SendHeader();
    r.Send("<HTML>\r\n<TITLE>Zovevevuv Remote Server Error</TITLE>\r\n<FONT COLOR=\"#FF0000\" SIZE=6>\r\nFile is too big to "
           "fit in memory\r\n</FONT>\r\n<BR>\r\n(" + EscapeHtml(WithoutServerPaths(r.LocalPath, *r.Settings)) +
           ")\r\n<P>\r\n<P>\r\nPlease contact the administrator for assistance\r\n</HTML>");
    return;
  }
  std::string page(static_cast<size_t>(st.st_size), '\0');
  got = pread(fd, page.data(), page.size(), 0);
  close(fd);
  // Cuts the page to the bytes really read, so a short read leaves no zero bytes to be sent. After
  // a failed read the page is empty.
  page.resize(got > 0 ? static_cast<size_t>(got) : 0);
  // No header is sent here for a script: the page gives it with its own %sendheader%, after
  // commands that may change the status.
  Interpreter(r, std::move(page)).Run();
}

}  // namespace host
