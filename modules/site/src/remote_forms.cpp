// Remote report requests: the report folder with its status file, the memorized report and
// the one-shot event that the scheduler runs.
#include "remote_forms.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "event_list.h"
#include "memorized.h"
#include "profile_ops.h"
#include "qvshell/dates.h"
#include "qvshell/mail.h"
#include "qvwin.h"
#include "qvwin/atomic_file.h"
#include "qvwin/file.h"
#include "qvwin/qvpath.h"
#include "site_module.h"
#include "site_settings.h"

namespace site {

namespace {

void Put(std::string& data, size_t at, size_t size, const std::string& text) {
  std::memcpy(&data[at], text.data(), std::min(text.size(), size - 1));
}

// The memorized report of a remote job, "~user/number", with the user part cut so that the
// name fits a memorized report's 39-character description, which the run looks it up by.
std::string MemorizedNameOf(std::string_view user, std::string_view number) {
  if (user.size() + number.size() + 2 > 39) user = user.substr(0, 37 - std::min<size_t>(number.size(), 37));
  return "~" + std::string(user) + "/" + std::string(number);
}

// A form field as typed. GetFormField has read each '+' as a blank; the "%XX" escapes are
// decoded here, once, so a typed "%" (sent as "%25") stays a "%".
std::string FormField(RemoteRequest* r, const char* name) {
  char raw[kRemoteValueSize];
  r->GetFormField(name, raw);
  std::string out;
  for (size_t i = 0; raw[i]; ++i) {
    int high = raw[i] == '%' ? qvp::HexValue(raw[i + 1]) : -1;
    int low = high >= 0 ? qvp::HexValue(raw[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += raw[i];
    }
  }
  return out;
}

// The recipients of the finished report: entries separated as the mail separates them, each a
// plain "local@domain" address; nothing a mail header could be split or bracketed with. The
// list must fit its field whole, since a cut address would be somebody else's.
bool MailAddressList(const std::string& list) {
  if (list.size() >= 100) return false;
  int addresses = 0;
  for (std::string entry : qvui::SplitRecipients(list)) {
    size_t first = entry.find_first_not_of(' '), last = entry.find_last_not_of(' ');
    if (first == std::string::npos) continue;
    entry = entry.substr(first, last - first + 1);
    if (!qvui::MailTextIsSafe(entry, true)) return false;
    for (unsigned char c : entry) {
      if (c <= ' ' || c == 0x7F || std::strchr("\"(),:;<>[\\]", c)) return false;
    }
    size_t at = entry.find('@');
    if (at == 0 || at == std::string::npos || entry.find('@', at + 1) != std::string::npos) return false;
    std::string_view domain = std::string_view(entry).substr(at + 1);
    if (domain.empty() || domain.front() == '.' || domain.back() == '.' || domain.find("..") != std::string_view::npos)
      return false;
    ++addresses;
  }
  return addresses > 0;
}

// A profile owned by a user ("u" and the name, as the profile sheet writes it) runs for that
// user alone; one without an owner for everybody. A group owner ("g" and the group) is checked
// by the request page with the server's own account groups, which the module does not see.
bool MayRunProfile(const CorvexEntry& profile, const RemoteSession& session) {
  std::string_view owner(profile.LogOwner, strnlen(profile.LogOwner, sizeof profile.LogOwner));
  if (owner.empty() || owner[0] == 'g' || owner[0] == 'G') return true;
  return (owner[0] == 'u' || owner[0] == 'U') && qvp::EqualNoCase(owner.substr(1), session.Name);
}

bool StartsNoCase(const char* text, const char* command) { return qvp::EqualNoCase(std::string_view(text).substr(0, std::strlen(command)), command); }

uint32_t RandomBelow(uint32_t limit) {
  uint32_t v = 0;
  while (getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) {
  }
  return v % limit;
}

int CountReportFolders(const std::string& folder) {
  int count = 0;
  if (auto resolved = qvp::ResolveExisting(folder)) {
    WIN32_FIND_DATAA found{};
    HANDLE find = FindFirstFileA((*resolved + "/*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        if (found.cFileName[0] != '.' && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++count;
      } while (FindNextFileA(find, &found));
      FindClose(find);
    }
  }
  return count;
}

// A user name as one safe path component.
bool UsableUserFolder(const char* name) {
  if (!name[0] || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const char* c = name; *c; ++c) {
    if (static_cast<unsigned char>(*c) < 0x20 || std::strchr("/\\:", *c)) return false;
  }
  return true;
}

std::string DirOf(const std::string& base, const char* child) {
  std::string path = base + "/" + child;
  if (auto existing = qvp::ResolveExisting(path)) return *existing;
  mkdir(path.c_str(), 0700);
  return path;
}

// Writes the record to a new file and renames it over "status.rep"; owner-only.
bool WriteStatusFile(const std::string& folder, const std::string& bytes) {
  std::string path = folder + "/status.rep", temp = path + ".new";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) unlink(temp.c_str());
  return ok;
}

void SubmitLogReport(RemoteRequest* r) {
  const RemoteServerSettings* s = r->Settings;
  if (!s->WebAllowReport) {
    r->Results = 1;
    CopyText(r->ErrorMessage, sizeof r->ErrorMessage, "Report Disable");
    return;
  }
  r->Results = 0;
  // The request names the session's own folder; without a session there is nobody to file it for.
  if (!r->Session || !UsableUserFolder(r->UserName)) {
    r->Results = 1;
    CopyText(r->ErrorMessage, sizeof r->ErrorMessage, "Profile Not Found");
    return;
  }
  CorvexEntry profile{};
  {
    std::lock_guard g(ProfileArrayLock());
    CorvexEntry* found = FindRequestProfile(r->Item, true);
    // Another user's profile is answered as one that does not exist.
    if (!found || !MayRunProfile(*found, *r->Session)) {
      r->Results = 1;
      CopyText(r->ErrorMessage, sizeof r->ErrorMessage, "Profile Not Found");
      return;
    }
    profile = *found;
  }
  const std::string users = s->UsersFolder;
  r->Results = 2;
  if (!r->Session->Admin && s->WebNoReports > 0 && CountReportFolders(users + "/" + r->UserName) >= s->WebNoReports) {
    r->Results = 1;
    CopyText(r->ErrorMessage, sizeof r->ErrorMessage, "Server Limit Exceeded");
    return;
  }
  const std::string format = FormField(r, "Format"), email = FormField(r, "EMail"), user = FormField(r, "Username");
  const std::string style = FormField(r, "Template"), range = FormField(r, "Range");
  if (!email.empty() && !MailAddressList(email)) {
    r->Results = 1;
    CopyText(r->ErrorMessage, sizeof r->ErrorMessage, ("Not an e-mail address: " + email).c_str());
    return;
  }
  // The folder: a fresh random number, made exclusively so two requests never share one.
  if (!qvp::ResolveExisting(users)) mkdir(users.c_str(), 0700);
  std::string userFolder = DirOf(users, r->UserName);
  uint32_t number = 0;
  std::string folder;
  bool made = false;
  for (int tries = 0; tries < 1000 && !made; ++tries) {
    number = RandomBelow(100000000);
    folder = userFolder + "/" + std::to_string(number);
    made = mkdir(folder.c_str(), 0700) == 0;
    if (!made && errno != EEXIST) break;
  }
  // Without its folder the report has nowhere to go: the request fails and says so.
  if (!made) {
    r->Results = 1;
    std::snprintf(r->ErrorMessage, sizeof r->ErrorMessage, "Cannot create %s", folder.c_str());
    return;
  }
  static const char* kNames[] = {"rep.htm", "rep.doc", "rep.xls", "rep.cvs", "rep.txt"};
  long f = std::strtol(format.c_str(), nullptr, 10);
  RemoteReportStatus status;
  status.number = number;
  status.format = format;
  status.email = email;
  status.username = user;  // the password is not kept: no reader needs it
  status.reportPath = folder + "/" + (f >= 0 && f <= 4 ? kNames[f] : "rep.htm");
  // The path goes into the status record, the event and, as a "file://" link, the memorized
  // report; one that does not fit them all is refused, since cut it would name another file.
  if (status.reportPath.size() + 7 >= sizeof(MemorizedReport::SaveReportAs)) {
    rmdir(folder.c_str());
    r->Results = 1;
    CopyText(r->ErrorMessage, sizeof r->ErrorMessage, ("Report Path Too Long: " + status.reportPath).c_str());
    return;
  }
  time_t now = static_cast<time_t>(qvp::UnixNow());
  struct tm local {};
  localtime_r(&now, &local);
  char title[300];
  std::snprintf(title, sizeof title, "%s [%s %u/%u/%u %02u:%02u:%02u]\r\n", profile.Description, r->UserName,
                local.tm_mon + 1, local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  status.title = title;
  status.time = static_cast<uint64_t>(static_cast<int64_t>(timegm(&local)) + 11644473600ll) * 10000000ull;
  if (!WriteStatusFile(folder, EncodeRemoteStatus(status))) {
    qvp::SayOnStderr("qvm_site: cannot write the status file of %s", folder.c_str());
  }
  // The memorized report, named "~user/number".
  std::string memorizedName = MemorizedNameOf(r->UserName, std::to_string(number));
  {
    // The name is "highest number plus 1": chosen and written under the module lock, since
    // connection threads and the UI thread memorize reports side by side. The template is
    // read and the file written without touching the module's current report title, which
    // belongs to the run on the UI thread.
    std::lock_guard g(ProfileArrayLock());
    auto* report = static_cast<MemorizedReport*>(std::calloc(1, sizeof(MemorizedReport)));
    if (report) {
      std::string templatePath = GetMemorizedReportFolder(nullptr, kMemorizedSummary) + "REMOTE.MSS";
      std::string text;
      if (auto found = qvp::ResolveExisting(templatePath); found && qvp::ReadWholeFile(*found, text))
        DecodeMemorizedReport(text, report);
      CopyText(report->Description, sizeof report->Description, memorizedName.c_str());
      CopyText(report->ReportStyle, sizeof report->ReportStyle, style.c_str());
      GetReportLanguageSetting(report->ReportLanguage, sizeof report->ReportLanguage);
      std::snprintf(report->SaveReportAs, sizeof report->SaveReportAs, "file://%s", status.reportPath.c_str());
      report->SaveToUserName[0] = report->SaveToPassword[0] = '\0';
      report->ViewType = 0;
      report->OrderBy = 0;
      report->ReportRange = static_cast<uint16_t>(std::strtol(range.c_str(), nullptr, 10));
      GetIntlDateTime(report->StartTime, report->StartDate, profile.FirstRecordTime);
      GetIntlDateTime(report->StopTime, report->StopDate, profile.LastRecordTime);
      std::string path = NewMemorizedReportFileName(kMemorizedSummary);
      if (!qvp::WriteFileAtomic(qvp::ResolveForCreate(qvp::NativePath(path)), EncodeMemorizedReport(*report), 0600))
        qvp::SayOnStderr("qvm_site: cannot write the memorized report %s", path.c_str());
      std::free(report);
    }
  }
  // The one-shot event; it is never stored in an event file.
  auto* record = static_cast<EventFileRecord*>(std::calloc(1, sizeof(EventFileRecord)));
  auto* event = static_cast<ScheduledEvent*>(std::calloc(1, sizeof(ScheduledEvent)));
  ProfileSummary* summary = nullptr;
  if (record && event) {
    record->Version = 256;
    record->ActivityType = 3;
    CopyText(record->SetName, sizeof record->SetName, profile.Name);
    CopyText(record->SetExtension, sizeof record->SetExtension, profile.Extension);
    CopyText(record->SetDescription, sizeof record->SetDescription, profile.Description);
    record->Time = static_cast<uint32_t>(qvp::UnixNow() + 2);
    record->Active = 1;
    record->Remote = 1;
    CopyText(record->SaveAsFilename, sizeof record->SaveAsFilename, status.reportPath.c_str());
    CopyText(record->Memorized, sizeof record->Memorized, memorizedName.c_str());
    bool listed = false;
    {
      std::lock_guard g(ProfileArrayLock());
      CorvexEntry* found = FindRequestProfile(r->Item, true);
      if (found && CallFindProfile(found, &summary) == PslResult::kDone && summary && AddEventToList(record)) {
        FillScheduledEvent(record, summary, false, event);
        listed = TrackHostEvent(event);
        if (!listed) RemoveEventFromList(record);
      }
    }
    // The scheduler's lock is taken outside the module's: the scheduler holds its own while it
    // asks the module about remote events, so the two are always taken in that order.
    if (listed) {
      if (CallAddScheduledEvent(event) == PslResult::kDone) {
        record = nullptr;
        event = nullptr;
      } else {
        std::lock_guard g(ProfileArrayLock());
        RemoveEventFromList(record);
        ForgetHostEvent(event);
      }
    }
  }
  std::free(record);
  std::free(event);
  r->Results = 0;
}

}  // namespace

std::string EncodeRemoteStatus(const RemoteReportStatus& s) {
  using namespace RemoteStatusFile;
  std::string data(kSize, '\0');
  Put(data, kTitle, 100, s.title);
  data[kKind] = 'R';
  data[kStatus] = static_cast<char>(s.status & 0xFF);
  data[kStatus + 1] = static_cast<char>(s.status >> 8);
  Put(data, kMessage, 300, s.message);
  for (int i = 0; i < 4; ++i) data[kNumber + static_cast<size_t>(i)] = static_cast<char>(s.number >> (8 * i));
  for (int i = 0; i < 8; ++i) data[kTime + static_cast<size_t>(i)] = static_cast<char>(s.time >> (8 * i));
  Put(data, kFormat, 100, s.format);
  Put(data, kEMail, 100, s.email);
  Put(data, kReportPath, 260, s.reportPath);
  Put(data, kUsername, 36, s.username);
  return data;
}

CorvexEntry* FindRequestProfile(const char* item, bool exact) {
  for (CorvexEntry* p : ProfileArray()) {
    std::string file = std::string(p->Name) + "." + p->Extension;
    if (exact ? file == item : qvp::EqualNoCase(file, item)) return p;
  }
  return nullptr;
}

int LogRemoteRequest(const char* text, void* context) {
  if (!text || !context) return 0;
  if (text[0] == '~') {
    // Asked from a connection thread: the record must still be listed while it is read.
    auto* record = static_cast<EventFileRecord*>(context);
    std::lock_guard g(ProfileArrayLock());
    std::string_view folder(text + 1);
    size_t slash = folder.rfind('/');
    std::string name = slash == std::string_view::npos ? std::string(text)
                                                       : MemorizedNameOf(folder.substr(0, slash), folder.substr(slash + 1));
    return EventListed(record) && qvp::EqualNoCase(record->Memorized, name) ? 1 : 0;
  }
  auto* request = static_cast<RemoteRequest*>(context);
  if (StartsNoCase(text, "%SubmitLogReport%")) {
    SubmitLogReport(request);
    return 17;
  }
  return ProfileFormCommand(text, request);
}

}  // namespace site
