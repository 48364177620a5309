// Sending mail: SMTP through libcurl, or the "MAPI" way, which hands the message to the
// system's sendmail program. Both run on the caller's thread and report progress to its
// progress window; a failure leaves its reason for QVUI_GetMailErrorText.
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "qvshell/helpers.h"
#include "qvshell/mail.h"
#include "qvshell/password.h"
#include "qvshell/progress.h"
#include "qvshims/curl_api.h"
#include "qvwin/message.h"
#include "qvwin/process.h"
#include "qvwin/time.h"

namespace {

constexpr UINT kTextLoadingMapi = 8014, kTextLogonMapi = 8015, kTextBuilding = 8016, kTextSending = 8017,
               kTextLookingForServer = 8018, kTextConnecting = 8019, kTextAttachments = 8020;
// CURLOPT_MAIL_RCPT_ALLOWFAILS, spelled differently by older headers.
constexpr CURLoption kMailRcptAllowFails = static_cast<CURLoption>(CURLOPTTYPE_LONG + 290);
constexpr size_t kMaxMapiRecipients = 10, kMaxMapiAttachments = 50;

thread_local std::string t_mailError;

int Fail(std::string reason) {
  t_mailError = std::move(reason);
  return -1;
}

void Progress(HWND window, int percent, UINT text = 0) {
  if (!window) return;
  std::string status;
  if (text) {
    status = LoadDllString(text);
  }
  SendMessageA(window, PDM_SETSTATUSPERCENT, static_cast<WPARAM>(percent),
               text ? reinterpret_cast<LPARAM>(status.c_str()) : 0);
}

// What a send needs before it talks to anybody: checked recipients, sender and subject, and
// the attachments read. -1 with the reason when something is unfit.
int PrepareMessage(const qvui::MailSettings& s, LPCSTR recipients, int count, LPCSTR* paths, LPCSTR body,
                   size_t recipientLimit, size_t attachmentLimit, HWND progress, std::vector<std::string>* to,
                   qvui::MailMessage* message) {
  std::string text = recipients ? recipients : "";
  *to = qvui::SplitRecipients(text);
  if (to->size() > recipientLimit) to->resize(recipientLimit);
  if (to->empty()) return Fail("The mail has no recipient.");
  for (const std::string& r : *to)
    if (!qvui::MailTextIsSafe(r, true)) return Fail("The mail address \"" + r + "\" is not valid.");
  if (!qvui::MailTextIsSafe(s.from, true)) return Fail("The sender address of the mail settings is not valid.");
  if (!qvui::MailTextIsSafe(s.subject, false)) return Fail("The mail subject of the mail settings holds a line break.");
  Progress(progress, 0, kTextAttachments);
  std::string reason;
  if (!qvui::ReadMailAttachments(count, paths, attachmentLimit, &message->attachments, &reason))
    return Fail(reason);
  message->from = s.from;
  // The header lists the addresses as mail readers expect them: separated by commas.
  for (const std::string& r : *to) message->to += (message->to.empty() ? "" : ", ") + r;
  message->subject = s.subject;
  message->body = body ? body : "";
  return 0;
}

// What the server answered, as far as a failure needs it: refusals (4xx and 5xx replies, control
// characters dropped) with the command they answered. Replies after QUIT are no reason.
struct Dialogue {
  static constexpr size_t kMaxReply = 1000;  // a server cannot grow the reason without end
  enum class Command { Other, Rcpt, Quit };
  Command command = Command::Other;
  std::string recipient;                       // of the last RCPT TO
  std::string reply;                           // the reply being read (a multi-line one joined)
  std::string refusal;                         // the refusal the session stopped at, if any
  std::vector<std::string> refusedRecipients;  // "address: reply", in the order sent
  std::string lastReply;                       // the last whole reply before QUIT

  void Sent(std::string_view line) {
    auto starts = [&](const char* word) {
      size_t n = std::strlen(word);
      return line.size() >= n && strncasecmp(line.data(), word, n) == 0;
    };
    if (starts("RCPT TO:")) {
      command = Command::Rcpt;
      std::string_view address = line.substr(8);
      size_t open = address.find('<'), close = address.find('>');
      if (open != std::string_view::npos && close != std::string_view::npos && close > open)
        address = address.substr(open + 1, close - open - 1);
      recipient = Printable(address);
    } else {
      command = starts("QUIT") ? Command::Quit : Command::Other;
    }
  }

  void Received(std::string_view line) {
    if (command == Command::Quit) return;
    std::string text = Printable(line);
    if (text.empty()) return;
    if (reply.size() < kMaxReply) reply += (reply.empty() ? "" : " ") + text.substr(0, kMaxReply - reply.size());
    // "250-..." continues the reply; "250 ..." (or a bare code) ends it.
    if (text.size() > 3 && text[3] == '-') return;
    lastReply = std::move(reply);
    reply.clear();
    bool refused = lastReply[0] == '4' || lastReply[0] == '5';
    if (command == Command::Rcpt) {
      if (refused) refusedRecipients.push_back(recipient + ": " + lastReply);
    } else {
      // A refusal the session got past (EHLO answered by HELO) is no reason.
      refusal = refused ? lastReply : std::string();
    }
  }

  static std::string Printable(std::string_view text) {
    std::string out;
    for (char c : text)
      if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
};

struct Upload {
  const std::string* data;
  size_t sent = 0;
  HWND progress;
  int lastPercent = -1;
  Dialogue dialogue;
};

size_t ReadMessage(char* buffer, size_t size, size_t items, void* user) {
  auto* u = static_cast<Upload*>(user);
  // Every recipient was tried first; a message for only some of them is not sent: ending the
  // transfer inside DATA makes the server drop what it has.
  if (!u->dialogue.refusedRecipients.empty()) return CURL_READFUNC_ABORT;
  size_t n = std::min(size * items, u->data->size() - u->sent);
  std::memcpy(buffer, u->data->data() + u->sent, n);
  u->sent += n;
  return n;
}

int TransferProgress(void* user, curl_off_t, curl_off_t, curl_off_t total, curl_off_t now) {
  auto* u = static_cast<Upload*>(user);
  int percent = total > 0 ? static_cast<int>(now * 100 / total) : 0;
  if (percent != u->lastPercent) {
    u->lastPercent = percent;
    Progress(u->progress, percent);
  }
  return 0;
}

// Follows the commands and the server's replies; only the recipient of a command is kept.
int Trace(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  if (type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT) return 0;
  Dialogue& d = static_cast<Upload*>(user)->dialogue;
  std::string_view text(data, size);
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (type == CURLINFO_HEADER_OUT)
      d.Sent(line);
    else
      d.Received(line);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return 0;
}

// Why a send failed: the server's own refusals first, then the transfer's reason.
std::string SendFailure(const Dialogue& d, const std::string& to, const std::string& server, CURLcode rc,
                        const char* transferError, long osError) {
  if (!d.refusedRecipients.empty()) {
    // The refused addresses name themselves; the whole list would only push them out of a
    // shortened error text.
    std::string reason = "The mail could not be sent through " + server + ": the server refused the recipient" +
                         (d.refusedRecipients.size() == 1 ? " " : "s ");
    for (size_t i = 0; i < d.refusedRecipients.size(); ++i) reason += (i ? "; " : "") + d.refusedRecipients[i];
    return reason + ".";
  }
  std::string reason = "The mail to " + to + " could not be sent through " + server + ": ";
  if (!d.refusal.empty()) return reason + "the server answered \"" + d.refusal + "\".";
  reason += transferError;
  if (rc == CURLE_COULDNT_CONNECT && osError)
    reason += " (" + std::string(std::strerror(static_cast<int>(osError))) + ")";
  if (!d.lastReply.empty() && rc != CURLE_COULDNT_CONNECT && rc != CURLE_COULDNT_RESOLVE_HOST)
    reason += " (the server said: " + d.lastReply + ")";
  return reason + ".";
}

std::string Bracketed(const std::string& address) { return "<" + address + ">"; }

}  // namespace

namespace qvui {

std::string FindSendmail() {
  std::vector<std::string> folders;
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest = path;
    while (!rest.empty()) {
      size_t colon = rest.find(':');
      std::string_view dir = rest.substr(0, colon);
      if (!dir.empty() && dir.front() == '/') folders.emplace_back(dir);
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  folders.insert(folders.end(), {"/usr/sbin", "/usr/lib"});
  for (const std::string& dir : folders) {
    std::string candidate = dir + "/sendmail";
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

bool SendThroughSendmail(const std::string& sendmail, const std::vector<std::string>& recipients,
                         const std::string& message, std::string* reason) {
  // "-oi": a line of one dot is text; "--": no address is ever taken for an option.
  std::vector<std::string> argv = {sendmail, "-oi", "--"};
  argv.insert(argv.end(), recipients.begin(), recipients.end());
  // The local mail system takes lines ended by LF.
  std::string text;
  text.reserve(message.size());
  for (size_t i = 0; i < message.size(); ++i)
    if (!(message[i] == '\r' && i + 1 < message.size() && message[i + 1] == '\n')) text += message[i];
  std::string errors;
  int status = qvp::RunProgramWithInput(argv, text, &errors);
  if (status == 0) return true;
  std::string first = errors.substr(0, errors.find('\n'));
  *reason = status < 0 ? "The mail program " + sendmail + " could not be run."
                       : "The mail program " + sendmail + " refused the message (status " + std::to_string(status) +
                             (first.empty() ? ")." : "): " + first);
  return false;
}

}  // namespace qvui

extern "C" {

int QVUI_GetMailErrorText(LPSTR out, int size) {
  if (!out || size <= 0) return 0;
  size_t n = std::min(t_mailError.size(), static_cast<size_t>(size - 1));
  std::memcpy(out, t_mailError.data(), n);
  out[n] = '\0';
  return static_cast<int>(n);
}

int QVUI_SendSMTPMail(HWND progress, LPCSTR recipients, int count, LPCSTR* paths, LPCSTR body) {
  t_mailError.clear();
  qvui::MailSettings s = qvui::LoadMailSettings();
  std::string host;
  int port = 25;
  std::string shownHost = s.server.substr(0, s.server.find(':'));
  Progress(progress, 0, kTextBuilding);
  std::vector<std::string> to;
  qvui::MailMessage message;
  if (PrepareMessage(s, recipients, count, paths, body, SIZE_MAX, SIZE_MAX, progress, &to, &message) != 0) return -1;
  if (!qvui::SplitMailServer(s.server, &host, &port))
    return Fail("The mail server \"" + s.server + "\" of the mail settings is not a host name with an optional port.");
  const std::string data = qvui::BuildMimeMessage(message, qvui::MailDateLine(static_cast<time_t>(qvp::UnixNow())));
  Progress(progress, 100);

  std::string status = LoadDllString(kTextLookingForServer);
  char shown[300];
  std::snprintf(shown, sizeof shown, status.c_str(), shownHost.c_str());
  if (progress) SendMessageA(progress, PDM_SETSTATUSPERCENT, 0, reinterpret_cast<LPARAM>(shown));
  std::string missing;
  const qvcurl::Api* api = qvcurl::Get(&missing);
  if (!api) return Fail("The mail transfer could not be started: " + missing + ".");
  CURL* curl = api->easy_init();
  if (!curl) return Fail("The mail transfer could not be started.");
  Progress(progress, 0, kTextConnecting);
  const std::string url = "smtp://" + host + ":" + std::to_string(port) + "/" + qvui::MailHostName();
  const std::string from = Bracketed(s.from);
  curl_slist* rcpt = nullptr;
  for (const std::string& r : to) rcpt = api->slist_append(rcpt, Bracketed(r).c_str());
  Upload upload{&data, 0, progress, -1, {}};
  char error[CURL_ERROR_SIZE] = "";
  api->easy_setopt(curl, CURLOPT_URL, url.c_str());
  api->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp");
  api->easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
  api->easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
  // Every recipient is asked, so a failure can name each one the server refuses.
  api->easy_setopt(curl, kMailRcptAllowFails, 1L);
  api->easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  api->easy_setopt(curl, CURLOPT_READFUNCTION, &ReadMessage);
  api->easy_setopt(curl, CURLOPT_READDATA, &upload);
  api->easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(data.size()));
  api->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  api->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TransferProgress);
  api->easy_setopt(curl, CURLOPT_XFERINFODATA, &upload);
  api->easy_setopt(curl, CURLOPT_VERBOSE, 1L);
  api->easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &Trace);
  api->easy_setopt(curl, CURLOPT_DEBUGDATA, &upload);
  api->easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  api->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  api->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(s.timeoutSeconds));
  api->easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(s.timeoutSeconds));
  Progress(progress, 0, kTextSending);
  CURLcode rc = api->easy_perform(curl);
  long osError = 0;
  api->easy_getinfo(curl, CURLINFO_OS_ERRNO, &osError);
  api->slist_free_all(rcpt);
  api->easy_cleanup(curl);
  if (rc != CURLE_OK || !upload.dialogue.refusedRecipients.empty())
    return Fail(SendFailure(upload.dialogue, message.to, host + ":" + std::to_string(port), rc,
                            error[0] ? error : api->easy_strerror(rc), osError));
  Progress(progress, 100);
  return 0;
}

int QVUI_SendMAPIMail(HWND progress, LPCSTR recipients, int count, LPCSTR* paths, LPCSTR body) {
  t_mailError.clear();
  qvui::MailSettings s = qvui::LoadMailSettings();
  Progress(progress, 0, kTextLoadingMapi);
  const std::string sendmail = qvui::FindSendmail();
  if (sendmail.empty()) return Fail("Mail by MAPI is not available: no sendmail program is installed.");
  Progress(progress, 100);
  Progress(progress, 0, kTextLogonMapi);
  // The local mail system needs no log-on; the stored password is only checked for its form
  // and never kept in the clear.
  std::string password = qvui::UnscrambleStoredPassword(s.mapiPassword);
  std::fill(password.begin(), password.end(), '\0');
  Progress(progress, 100);
  Progress(progress, 0, kTextBuilding);
  std::vector<std::string> to;
  qvui::MailMessage message;
  if (PrepareMessage(s, recipients, count, paths, body, kMaxMapiRecipients, kMaxMapiAttachments, progress, &to,
                     &message) != 0)
    return -1;
  const std::string data = qvui::BuildMimeMessage(message, qvui::MailDateLine(static_cast<time_t>(qvp::UnixNow())));
  Progress(progress, 100);
  Progress(progress, 0, kTextSending);
  std::string reason;
  if (!qvui::SendThroughSendmail(sendmail, to, data, &reason)) return Fail(reason);
  Progress(progress, 100);
  return 0;
}

int QVUI_SendMailBody(HWND progress, LPCSTR recipients, int count, LPCSTR* paths, LPCSTR body) {
  qvui::MailSettings s = qvui::LoadMailSettings();
  if (!s.type.empty() && (s.type[0] == 'M' || s.type[0] == 'm'))
    return QVUI_SendMAPIMail(progress, recipients, count, paths, body);
  return QVUI_SendSMTPMail(progress, recipients, count, paths, body);
}

int QVUI_SendMail(HWND progress, LPCSTR recipients, int count, LPCSTR* paths) {
  return QVUI_SendMailBody(progress, recipients, count, paths, nullptr);
}

}  // extern "C"
