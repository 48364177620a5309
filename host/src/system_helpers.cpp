/*
 * Mails notes through the sendmail program, writes and opens an Internet shortcut, and opens
 * product pages in the browser. Mail and shortcut failures end in a warning box and the result 0.
 * The feedback command gathers its texts from the settings file, the owner information and the
 * language texts, then hands them to the general mail function, which checks them, builds the
 * message and sends it. Page addresses come from function pointers in the shared host state, which
 * are tested before use.
 */
#include "system_helpers.h"

#include <cstdio>
#include <string>

#include "dialog_helpers.h"
#include "host_state.h"
#include "qvshell/dialog_ui.h"
#include "qvshell/helpers.h"
#include "qvshell/mail.h"
#include "qvshell/system_info.h"
#include "qvwin/ini.h"
#include "qvwin/msgbox.h"
#include "qvwin/qvpath.h"
#include "qvwin/system.h"
#include "qvwin/time.h"

namespace host {

namespace {

constexpr UINT kTextNoMailService = 10024, kTextSendFailed = 10028, kTextShortcutFailed = 10030;
constexpr UINT kTextNotePrompt = 10064, kTextSupportName = 10065, kTextFeedbackSubject = 10066;
constexpr int kProductNumber = 1;
constexpr const char* kDefaultSupportAddress = "support@zovevevuv.example";

// Returns 0 so that a failing function can show its box and report the failure in one return
// statement.
int Warn(HWND owner, const std::string& text) {
  MessageBoxA(owner, text.c_str(), "Zovevevuv", MB_OK | MB_ICONWARNING);
  return 0;
}

}  // namespace

int SendMailByMapi(HWND owner, const char* subject, const char* address, const char* displayName,
                   const char* note) {
  char text[256];
  const std::string sendmail = qvui::FindSendmail();
  if (sendmail.empty()) return Warn(owner, LoadLangText(kTextNoMailService, text));
  // A null argument counts as empty text, since a std::string must not be built from a null
  // pointer.
  std::string to = address ? address : "", name = displayName ? displayName : "";
  qvui::MailMessage message;
  message.from = qvui::LoadMailSettings().from;
  message.subject = subject ? subject : "";
  message.body = note ? note : "";
  // Nothing the caller passes may open a header line or another address.
  if (!qvui::MailTextIsSafe(to, true) || !qvui::MailTextIsSafe(name, true) || name.find('"') != std::string::npos ||
      !qvui::MailTextIsSafe(message.subject, false) || !qvui::MailTextIsSafe(message.from, true))
    return Warn(owner, LoadLangText(kTextSendFailed, text));
  // With a name the header reads "name" <address>, which is why a quotation mark inside the name
  // is refused above. The recipient handed to sendmail is the bare address in either case.
  message.to = name.empty() ? to : "\"" + name + "\" <" + to + ">";
  std::string reason;
  std::string data = qvui::BuildMimeMessage(message, qvui::MailDateLine(static_cast<time_t>(qvp::UnixNow())));
  if (!qvui::SendThroughSendmail(sendmail, {to}, data, &reason)) {
    // The exact reason goes to stderr; the user sees only the general text.
    qvp::SayOnStderr("quorvane: %s", reason.c_str());
    return Warn(owner, LoadLangText(kTextSendFailed, text));
  }
  return 1;
}

int CreateInternetShortcut(HWND owner, const char* url) {
  std::string address = url ? url : "";
  std::string path = qvp::JoinPath(qvp::ProgramDir(), "URLADDRS.URL");
  std::string content = "[InternetShortcut]\r\nURL=" + address + "\r\n";
  // A line break in the address would add lines of its own to the file.
  bool opened = qvui::MailTextIsSafe(address, false) && !address.empty() &&
                QVUI_WriteEntireFile(path.c_str(), content.data(), static_cast<DWORD>(content.size())) &&
                QVUI_ShowHTMDocument(owner, address.c_str());
  // The steps run in order and stop at the first failure. The file may therefore already be
  // written when 0 is returned, if only the browser failed to open.
  if (opened) return 1;
  char format[256], text[600];
  LoadLangText(kTextShortcutFailed, format);
  std::snprintf(text, sizeof text, format, path.c_str());
  return Warn(owner, text);
}

const char* GetUserAgentText() { return qvui::UserAgentText(); }

int ShowProductWebPage(HINSTANCE instance, int kind, char* out) {
  char language[32] = "";
  QVUI_ReadRuntimeLanguage(instance, language);
  // Without this function in the product library the result is 0 and `out` is left untouched.
  if (!State().prd.GetWebPage) return 0;
  return State().prd.GetWebPage(language, kProductNumber, kind, out) ? 1 : 0;
}

void OpenProductWebPage(HWND panel, int kind) {
  char page[260] = "";
  if (!ShowProductWebPage(State().programInstance, kind, page)) return;
  std::string address = page;
  // Page 3 gets the version added, so "2.1" gives an address ending in "?Version=2.1". If the
  // library can't supply one, the text after the equals sign stays empty.
  if (kind == 3) {
    char version[100] = "";
    if (State().prd.GetTitleAndVersion) State().prd.GetTitleAndVersion(nullptr, version);
    address += std::string("?Version=") + version;
  }
  QVUI_ShowHTMDocument(panel, address.c_str());
}

void SendFeedbackMail(HWND panel) {
  char ini[MAX_PATH], support[100], author[100] = "", company[100] = "";
  QVUI_GetConfigFilePath(ini);
  GetPrivateProfileStringA("Main", "SupportMail", kDefaultSupportAddress, support, sizeof support, ini);
  QVUI_GetOwnerInfo(author, sizeof author, company, sizeof company);
  char prompt[256], name[256], subject[256];
  LoadLangText(kTextNotePrompt, prompt);
  LoadLangText(kTextSupportName, name);
  LoadLangText(kTextFeedbackSubject, subject);
  // The prompt, a blank line, then author and company on lines of their own; an unknown owner
  // leaves those lines empty.
  std::string note = std::string(prompt) + "\r\n\r\n" + author + "\r\n" + company;
  // A failure has shown its box; the panel goes on either way.
  (void)SendMailByMapi(panel, subject, support, name, note.c_str());
}

}  // namespace host
