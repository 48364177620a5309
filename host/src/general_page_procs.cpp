// The six pages of the General group. Each writes its keys of quorvane.ini on PSN_APPLY; a
// write that fails is reported and the apply refused, so OK never hides a lost setting.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "qvshell/name_code_list.h"
#include "general_pages.h"
#include "general_pages_internal.h"
#include "host_state.h"
#include "qvshell/dialog_ui.h"
#include "qvshell/fonts.h"
#include "qvshell/helpers.h"
#include "qvshell/password.h"
#include "qvshell/system_info.h"
#include "qvshell/winhelpers.h"
#include "qvwin/winhelp.h"
#include "resources.h"
#include "settings.h"

namespace host {
namespace {

using namespace GenId;
// Runs the dialog procedures of five option pages and of the proxy login dialog, moving values
// between the settings file and the controls. On WM_INITDIALOG a page calls Start and fills its
// controls; on WM_NOTIFY it lets Common answer first, and when Common returns false it writes its
// keys through a Writes object and ends in FinishPage. Values that must survive between messages,
// such as the proxy login and the account first shown, sit in file-level variables, so one open
// instance of each page is assumed. The service choice is only recorded in General(), for the
// close step to act on.
constexpr UINT kTextRestartCaption = 9178, kTextRestart = 9179, kTextWriteFailed = 9488;
constexpr UINT kTextFilter = 9156, kTextBrowseTitle = 9157;
constexpr const char* kRowProp = "QvGeneralRow";
constexpr const char* kDefaultMailHost = "localhost";
constexpr const char* kDefaultSender = "quorvane@localhost";

// Holds the replaceable check in a function-local static, which is built on first use, so
// SetLogonCheck may run before anything else here has touched it.
std::function<bool()>& LogonCheck() {
  static std::function<bool()> check = [] { return geteuid() == 0; };  // pam_unix reads shadow as root only
  return check;
}

// Returns at most size characters. The buffer has one more for the terminator, and the cut at the
// first zero byte drops the unused padding, which would otherwise count in comparisons and in
// empty().
std::string Read(const char* section, const char* key, const char* fallback, size_t size = 256) {
  std::string out(size + 1, '\0');
  GetPrivateProfileStringA(section, key, fallback, out.data(), static_cast<DWORD>(out.size()), GetSettingsFilePath());
  out.resize(std::strlen(out.c_str()));
  return out;
}

// Size is the longest text returned, without the terminator; longer control text is cut there.
// Cutting at the first zero makes an empty control give an empty string.
std::string Field(HWND page, int id, int size = 256) {
  std::string out(static_cast<size_t>(size) + 1, '\0');
  GetDlgItemTextA(page, id, out.data(), size + 1);
  out.resize(std::strlen(out.c_str()));
  return out;
}

bool Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
void Check(HWND page, int id, bool on) { CheckDlgButton(page, id, on ? BST_CHECKED : BST_UNCHECKED); }
// Judges by the first character alone: "TRUE", "true" and "1" count as on, while an empty value,
// "FALSE" and "yes" count as off.
bool TrueText(const std::string& v) { return !v.empty() && (v[0] == 't' || v[0] == 'T' || v[0] == '1'); }

// The writes of one apply.
struct Writes {
  // Stays set once a write has failed. The later keys of the page are still tried, and FinishPage
  // reports once for all of them.
  bool failed = false;
  void operator()(const char* section, const char* key, const std::string& value) {
    if (!WritePrivateProfileStringA(section, key, value.c_str(), GetSettingsFilePath())) failed = true;
  }
};

// A dialog procedure cannot return a notification result directly: the value goes into
// DWLP_MSGRESULT, and TRUE tells the dialog manager that the message was handled and the value is
// to be used.
INT_PTR Answer(HWND page, LRESULT value) {
  SetWindowLongPtrA(page, DWLP_MSGRESULT, value);
  return TRUE;
}

// Ends an apply. After a failed write the sheet stays open on this page, but keys written before
// or after the failing one keep their new values.
INT_PTR FinishPage(HWND page, const Writes& w) {
  if (!w.failed) return Answer(page, PSNRET_NOERROR);
  char text[256] = "";
  LoadStringA(State().resourceInstance, kTextWriteFailed, text, sizeof text);
  MessageBoxA(page, text, "Zovevevuv", MB_OK | MB_ICONERROR);
  return Answer(page, PSNRET_INVALID_NOCHANGEPAGE);
}

// Call first in WM_INITDIALOG, since Common relies on the row kept here. The list bold holds
// control ids and must end with 0; null means the page has no bold labels.
void Start(HWND page, LPARAM psp, const int* bold) {
  const auto* p = reinterpret_cast<const PROPSHEETPAGEA*>(psp);
  // The row is stored plus one, because GetPropA returns null for a property that is not there.
  // Row 0 is kept as 1, and a missing page pointer as 0, which Common turns back into -1.
  SetPropA(page, kRowProp, reinterpret_cast<HANDLE>(static_cast<intptr_t>(p ? p->lParam + 1 : 0)));
  // The font is created before the sheet, so it is known by the time a page starts; without it the
  // labels keep the dialog's own font.
  if (!bold || !General().bold) return;
  for (const int* id = bold; *id; ++id)
    SendDlgItemMessageA(page, *id, WM_SETFONT, reinterpret_cast<WPARAM>(General().bold), FALSE);
}

// The notifications every page answers alike; false for PSN_APPLY, which the page handles.
bool Common(HWND page, LPARAM lParam, INT_PTR* result) {
  auto* nm = reinterpret_cast<NMHDR*>(lParam);
  // Undoes the plus one of Start: 1 gives row 0, and a missing property gives -1, which the tests
  // below keep away from the row table.
  int row = static_cast<int>(reinterpret_cast<intptr_t>(GetPropA(page, kRowProp))) - 1;
  switch (nm->code) {
    case PSN_SETACTIVE:
      // Remembers the page being shown, so that the next opening of the group starts on it.
      if (row >= 0) General().startRow = row;
      *result = Answer(page, 0);
      return true;
    // Turns the sheet's Cancel button into Close, as applied settings can no longer be cancelled.
    // The result is left unset, so the caller must give its own answer.
    case PSN_APPLY: SendMessageA(GetParent(page), PSM_CANCELTOCLOSE, 0, 0); return false;
    case PSN_HELP:
      if (row >= 0) WinHelpA(page, State().helpFile.c_str(), HELP_CONTEXT, GeneralRow(row).help);
      *result = TRUE;
      return true;
    default: *result = Answer(page, 0); return true;
  }
}

// Searches from the top of the list, ignoring case, for an entry that begins with prefix. When
// there is none the first entry is selected, so a saved value that no longer exists does not leave
// a filled list without a choice.
void SelectByPrefix(HWND combo, const std::string& prefix) {
  LRESULT at = SendMessageA(combo, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(prefix.c_str()));
  SendMessageA(combo, CB_SETCURSEL, at == CB_ERR ? 0 : static_cast<WPARAM>(at), 0);
}

// ---- Language ----

struct Country {
  std::string name, code;
};
// Reads the name and code pairs from the language text resource. The list is empty when the
// resource cannot be loaded, and callers must cope with that.
std::vector<Country> Countries() {
  std::vector<Country> out;
  int size = 0;
  char* text = LangTextResource(5613, &size);
  if (!text) return out;
  // The text is copied by its length before the buffer is freed, and a negative size is taken as
  // 0.
  std::string all(text, static_cast<size_t>(size > 0 ? size : 0));
  QVUI_MyFree(text);
  for (auto& [name, code] : qvui::NameCodeLines(all)) out.push_back({std::move(name), std::move(code)});
  return out;
}

const char* LanguageName(LANGID id) {
  // The low ten bits of a language id are the primary language, so regional variants share a name:
  // 0x407 and 0xC07 both give 7, GERMAN. Ids without a case of their own become ENGLISH.
  switch (id & 0x3FF) {
    case 0x07: return "GERMAN";
    case 0x0C: return "FRENCH";
    case 0x11: return "JAPANESE";
    default: return "ENGLISH";
  }
}

// The program language the page last loaded or announced a restart for; ApplyLanguage compares
// with it to decide whether to show the restart notice.
std::string g_programLanguage;

void InitLanguage(HWND page) {
  HWND report = GetDlgItem(page, kReportLanguage);
  // Added without looking at the disk, so the list has an entry even when the LANG folder cannot
  // be opened.
  SendMessageA(report, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("ENGLISH"));
  std::string folder = std::string(GetProgramFolderText()) + "LANG";
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name == "." || name == ".." || e->d_type != DT_DIR) continue;
      // Drops the part from the last dot on, so a folder "FRENCH.1" is listed as "FRENCH".
      if (size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
      SendMessageA(report, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
    closedir(dir);
  }
  SelectByPrefix(report, Read("Language", "Report", "ENGLISH", 30));
  HWND program = GetDlgItem(page, kProgramLanguage);
  std::vector<LANGID> languages;
  // The languages in which menu 100 exists are taken as those the program can be shown in. The
  // callback captures nothing, so the vector travels through the LONG_PTR parameter; returning
  // TRUE keeps the enumeration going.
  EnumResourceLanguagesA(State().resourceInstance, RT_MENU, MAKEINTRESOURCEA(100),
                         [](HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR param) -> BOOL {
                           reinterpret_cast<std::vector<LANGID>*>(param)->push_back(language);
                           return TRUE;
                         },
                         reinterpret_cast<LONG_PTR>(&languages));
  // 1033 is United States English; it keeps the list from being empty and is shown as ENGLISH.
  if (languages.empty()) languages.push_back(1033);
  for (LANGID id : languages) SendMessageA(program, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LanguageName(id)));
  g_programLanguage = Read("Language", "Program", "ENGLISH", 30);
  SelectByPrefix(program, g_programLanguage);
  HWND country = GetDlgItem(page, kCountry);
  std::string code = Read("Language", "Country", "US", 30);
  std::string chosen;
  std::vector<Country> countries = Countries();
  for (const Country& c : countries) {
    SendMessageA(country, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c.name.c_str()));
    // Codes are compared without regard to case, and the first country with the saved code wins.
    if (chosen.empty() && lstrcmpiA(c.code.c_str(), code.c_str()) == 0) chosen = c.name;
  }
  // An exact search is needed here because one country name can begin another: a prefix search for
  // "Niger" could stop at "Nigeria". An unknown code falls back to the first country of the
  // resource.
  LRESULT at = SendMessageA(country, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                            reinterpret_cast<LPARAM>((chosen.empty() && !countries.empty() ? countries[0].name : chosen).c_str()));
  SendMessageA(country, CB_SETCURSEL, at == CB_ERR ? 0 : static_cast<WPARAM>(at), 0);
  QVUI_CenterDialog(page);
}

INT_PTR ApplyLanguage(HWND page) {
  Writes w;
  std::string program = Field(page, kProgramLanguage, 30);
  w("Language", "Program", program);
  // The notice appears only when the choice differs from the remembered language. Remembering the
  // new one afterwards keeps a second apply of the same choice from showing it again.
  if (lstrcmpiA(program.c_str(), g_programLanguage.c_str()) != 0) {
    char text[256] = "", caption[100] = "";
    LoadStringA(State().resourceInstance, kTextRestart, text, sizeof text);
    LoadStringA(State().resourceInstance, kTextRestartCaption, caption, sizeof caption);
    MessageBoxA(page, text, caption, MB_OK | MB_ICONINFORMATION);
    g_programLanguage = program;
  }
  w("Language", "Report", Field(page, kReportLanguage, 30));
  // The control holds the name but the file keeps the code. With no selection, or a name not in
  // the list, the saved country is left as it was.
  std::string name = Field(page, kCountry, 100);
  if (!name.empty()) {
    // The country list is sorted on screen: the chosen line is found by its name.
    for (const Country& c : Countries()) {
      if (c.name == name) {
        w("Language", "Country", c.code);
        break;
      }
    }
  }
  return FinishPage(page, w);
}

}  // namespace

INT_PTR CALLBACK ConfigDefaultsDlg(HWND page, UINT message, WPARAM, LPARAM lParam) {
  static const int kBold[] = {8311, 8313, 8315, 0};
  INT_PTR r = 0;
  switch (message) {
    case WM_INITDIALOG:
      Start(page, lParam, kBold);
      InitLanguage(page);
      return TRUE;
    // Common returns false just for PSN_APPLY, so reaching ApplyLanguage means the user is
    // applying the sheet.
    case WM_NOTIFY: return Common(page, lParam, &r) ? r : ApplyLanguage(page);
  }
  return FALSE;
}

INT_PTR CALLBACK SelectBrowserDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  static const int kBold[] = {8410, 0};
  INT_PTR r = 0;
  switch (message) {
    case WM_INITDIALOG:
      Start(page, lParam, kBold);
      SetDlgItemTextA(page, kBrowserPath, Read("Browser", "Path", "", 80).c_str());
      QVUI_CenterDialog(page);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == kBrowse) {
        char path[MAX_PATH] = "";
        GetDlgItemTextA(page, kBrowserPath, path, sizeof path);
        // Browsing changes only the edit field; the path reaches the settings file on apply, so
        // cancelling the sheet discards it.
        if (BrowseForProgram(page, path)) SetDlgItemTextA(page, kBrowserPath, path);
        return TRUE;
      }
      return FALSE;
    case WM_NOTIFY: {
      if (Common(page, lParam, &r)) return r;
      Writes w;
      w("Browser", "Path", Field(page, kBrowserPath, MAX_PATH));
      return FinishPage(page, w);
    }
  }
  return FALSE;
}

namespace {
// The account as loaded when the page opened; the apply step compares the fields with it to see
// whether the user changed anything.
std::string g_serviceUser, g_servicePassword;
// Must run after the check box is set on opening and again at each click on it, or the account
// fields would not follow the box.
void EnableAccount(HWND page) {
  bool on = Checked(page, kRunAsService);
  EnableWindow(GetDlgItem(page, kServiceUser), on);
  EnableWindow(GetDlgItem(page, kServicePassword), on);
}
}  // namespace

INT_PTR CALLBACK NTServiceDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR r = 0;
  switch (message) {
    case WM_INITDIALOG:
      Start(page, lParam, nullptr);
      // The box shows how the program is running now, not a saved setting.
      Check(page, kRunAsService, State().serviceMode);
      g_serviceUser = Read("Defaults", "Username", "", 200);
      g_servicePassword = qvui::UnscrambleStoredPassword(Read("Defaults", "Password", "", 200));
      SetDlgItemTextA(page, kServiceUser, g_serviceUser.c_str());
      // The limit of 30 matches the length read back on apply, so what the user types is not cut
      // there.
      SendDlgItemMessageA(page, kServicePassword, EM_LIMITTEXT, 30, 0);
      SetDlgItemTextA(page, kServicePassword, g_servicePassword.c_str());
      EnableAccount(page);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == kRunAsService) EnableAccount(page);
      return FALSE;
    case WM_NOTIFY: {
      auto* nm = reinterpret_cast<NMHDR*>(lParam);
      // On cancel the wish goes back to the current mode, so the close step finds no service
      // change to make. Common then answers the notification as usual.
      if (nm->code == PSN_RESET) General().serviceWanted = State().serviceMode;
      if (Common(page, lParam, &r)) return r;
      GeneralState& g = General();
      g.serviceWanted = Checked(page, kRunAsService);
      std::string user = Field(page, kServiceUser, 200), password = Field(page, kServicePassword, 30);
      Writes w;
      w("Defaults", "Username", user);
      // An empty password is stored as an empty value without being scrambled.
      w("Defaults", "Password", password.empty() ? std::string() : qvui::ScrambleStoredPassword(password));
      // The flag is only raised here, never lowered, so a later apply cannot undo it; opening the
      // sheet anew clears it.
      if (user != g_serviceUser || password != g_servicePassword) g.accountChanged = true;
      return FinishPage(page, w);
    }
  }
  return FALSE;
}

namespace {
std::string g_proxyLogin;  // user:password of the HTTP proxy, as kept for the Login button

// Splits a stored value at its first colon: "proxy:8080" fills "proxy" and "8080", while "proxy"
// alone gets port "80". With an empty address the port field is left untouched.
void SplitProxy(HWND page, const std::string& value, int addressId, int portId) {
  size_t colon = value.find(':');
  std::string address = value.substr(0, colon);
  SetDlgItemTextA(page, addressId, address.c_str());
  if (!address.empty()) SetDlgItemTextA(page, portId, colon == std::string::npos ? "80" : value.substr(colon + 1).c_str());
}

// The reverse of SplitProxy. An empty address gives an empty value whatever the port says.
std::string JoinProxy(HWND page, int addressId, int portId) {
  std::string address = Field(page, addressId), port = Field(page, portId, 50);
  if (address.empty()) return "";
  char* end = nullptr;
  unsigned long number = std::strtoul(port.c_str(), &end, 10);
  // The port counts only if strtoul consumed all of it: "0080" is written as ":80", while "80x" or
  // an empty port leaves just the address, which is shown with port 80 next time.
  bool isNumber = !port.empty() && end && *end == 0;
  return isNumber ? address + ":" + std::to_string(number) : address;
}

void EnableProxy(HWND page) {
  bool on = Checked(page, kProxyEnable);
  for (int id : {kHttpProxy, kHttpPort, kFtpProxy, kFtpPort}) EnableWindow(GetDlgItem(page, id), on);
}
}  // namespace

INT_PTR CALLBACK ProxyOptionsDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  static const int kBold[] = {10708, 10709, 10710, 0};
  INT_PTR r = 0;
  switch (message) {
    case WM_INITDIALOG:
      Start(page, lParam, kBold);
      Check(page, kProxyEnable, TrueText(Read("Defaults", "ProxyEnable", "")));
      SplitProxy(page, Read("Defaults", "HTTPProxy", ""), kHttpProxy, kHttpPort);
      SplitProxy(page, Read("Defaults", "FTPProxy", ""), kFtpProxy, kFtpPort);
      // The login has no field on the page; it is kept in memory until the Login button edits it
      // or an apply writes it back.
      g_proxyLogin = qvui::DecryptPassword(Read("Defaults", "HTTPProxyAuth", "", 300), qvui::kSettingsPasswordKey);
      EnableProxy(page);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == kProxyEnable) EnableProxy(page);
      if (LOWORD(wParam) == kProxyLogin) {
        LoginInfo info{};
        // Only the first colon separates, so a password may contain colons: "ann:a:b" gives user
        // "ann" and password "a:b". A login without a colon is all user name.
        size_t colon = g_proxyLogin.find(':');
        std::snprintf(info.user, sizeof info.user, "%s", g_proxyLogin.substr(0, colon).c_str());
        std::snprintf(info.password, sizeof info.password, "%s",
                      colon == std::string::npos ? "" : g_proxyLogin.substr(colon + 1).c_str());
        // The dialog is modal, so the local info outlives it. OK with an empty user name clears
        // the whole login, password included; Cancel leaves it alone. Nothing is saved until the
        // page is applied.
        if (LangDialogBox(kLoginDialog, page, CorvexLoginDlg, reinterpret_cast<LPARAM>(&info)) == IDOK)
          g_proxyLogin = info.user[0] ? std::string(info.user) + ":" + info.password : std::string();
        return TRUE;
      }
      return FALSE;
    case WM_NOTIFY: {
      if (Common(page, lParam, &r)) return r;
      Writes w;
      w("Defaults", "ProxyEnable", Checked(page, kProxyEnable) ? "TRUE" : "FALSE");
      w("Defaults", "HTTPProxy", JoinProxy(page, kHttpProxy, kHttpPort));
      w("Defaults", "HTTPProxyAuth",
        g_proxyLogin.empty() ? std::string() : qvui::EncryptPassword(g_proxyLogin, qvui::kSettingsPasswordKey));
      w("Defaults", "FTPProxy", JoinProxy(page, kFtpProxy, kFtpPort));
      return FinishPage(page, w);
    }
  }
  return FALSE;
}

namespace {
// SMTP and MAPI each have their own fields, and just those of the chosen type can be edited. The
// subject belongs to both and stays enabled.
void EnableMail(HWND page) {
  bool mapi = Checked(page, kMapi);
  for (int id : {kSmtpServer, kFrom, kReplyTo}) EnableWindow(GetDlgItem(page, id), !mapi);
  for (int id : {kMapiProfile, kMapiPassword}) EnableWindow(GetDlgItem(page, id), mapi);
}
// The fallback given to Read covers a missing key only; this also covers a key that is present but
// empty.
std::string OrDefault(const std::string& v, const char* fallback) { return v.empty() ? fallback : v; }
}  // namespace

INT_PTR CALLBACK EMailOptionsDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR r = 0;
  switch (message) {
    case WM_INITDIALOG: {
      Start(page, lParam, nullptr);
      std::string type = Read("eMail", "eMailType", "SMTP");
      // Only the first letter decides: "MAPI" or "m" selects MAPI, while anything else, an empty
      // value included, selects SMTP.
      CheckRadioButton(page, kSmtp, kMapi, type[0] == 'M' || type[0] == 'm' ? kMapi : kSmtp);
      SetDlgItemTextA(page, kSubject, Read("eMail", "Subject", "Zovevevuv Report").c_str());
      SetDlgItemTextA(page, kSmtpServer, OrDefault(Read("eMail", "SMTPServer", ""), kDefaultMailHost).c_str());
      SetDlgItemTextA(page, kFrom, OrDefault(Read("eMail", "From", ""), kDefaultSender).c_str());
      SetDlgItemTextA(page, kReplyTo, OrDefault(Read("eMail", "ReplyTo", ""), kDefaultSender).c_str());
      SetDlgItemTextA(page, kMapiProfile, Read("eMail", "MAPIProfile", "").c_str());
      SetDlgItemTextA(page, kMapiPassword, qvui::UnscrambleStoredPassword(Read("eMail", "MAPIPassword", "")).c_str());
      EnableMail(page);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == kSmtp || LOWORD(wParam) == kMapi) EnableMail(page);
      return FALSE;
    case WM_NOTIFY: {
      if (Common(page, lParam, &r)) return r;
      Writes w;
      // The fields of both types are written, disabled ones too, so switching the type back later
      // finds the earlier values.
      w("eMail", "eMailType", Checked(page, kMapi) ? "MAPI" : "SMTP");
      w("eMail", "Subject", Field(page, kSubject, 200));
      w("eMail", "SMTPServer", Field(page, kSmtpServer, 200));
      w("eMail", "From", Field(page, kFrom, 200));
      w("eMail", "ReplyTo", Field(page, kReplyTo, 200));
      w("eMail", "MAPIProfile", Field(page, kMapiProfile, 200));
      std::string password = Field(page, kMapiPassword, 200);
      w("eMail", "MAPIPassword", password.empty() ? std::string() : qvui::ScrambleStoredPassword(password));
      return FinishPage(page, w);
    }
  }
  return FALSE;
}

INT_PTR CALLBACK CorvexLoginDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Kept from WM_INITDIALOG for the later messages. It points at the caller's record, which must
  // live until the dialog ends, and being static it serves one login dialog at a time.
  static LoginInfo* info = nullptr;
  switch (message) {
    case WM_INITDIALOG:
      info = reinterpret_cast<LoginInfo*>(lParam);
      QVUI_CenterDialog(dialog);
      // Forty characters plus the terminator fill the 41-byte fields of LoginInfo.
      SendDlgItemMessageA(dialog, kLoginUser, EM_LIMITTEXT, 40, 0);
      SendDlgItemMessageA(dialog, kLoginPassword, EM_LIMITTEXT, 40, 0);
      SetDlgItemTextA(dialog, kLoginUser, info ? info->user : "");
      SetDlgItemTextA(dialog, kLoginPassword, info ? info->password : "");
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
        case kLoginOk:
          // The record is written only on OK; after Cancel the caller still has what it passed in.
          if (info) {
            GetDlgItemTextA(dialog, kLoginUser, info->user, sizeof info->user);
            GetDlgItemTextA(dialog, kLoginPassword, info->password, sizeof info->password);
          }
          EndDialog(dialog, IDOK);
          return TRUE;
        case IDCANCEL:
        case kLoginCancel: EndDialog(dialog, IDCANCEL); return TRUE;
        case kLoginHelp:
        case kLoginHelpButton:
          WinHelpA(dialog, State().helpFile.c_str(), HELP_CONTEXT, info && info->kind == 1 ? 1098 : 1097);
          return TRUE;
      }
      return FALSE;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are used by Windows itself and must be masked off
      // before comparing.
      if ((wParam & 0xFFF0) == SC_CLOSE) {
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 0);
        return TRUE;  // the dialog stays
      }
      return FALSE;
  }
  return FALSE;
}

// Path is both input and output and must hold MAX_PATH bytes. It supplies the starting folder and
// file name, and is replaced only when a file was chosen.
int BrowseForProgram(HWND owner, char* path) {
  char folder[MAX_PATH] = "", name[MAX_PATH] = "", filter[256] = "", title[100] = "";
  QVUI_IsolateDirectory(path, folder);
  QVUI_IsolateFilename(path, name);
  LoadStringA(State().resourceInstance, kTextFilter, filter, sizeof filter);
  // The filter text has its parts separated by the byte 1 in the resource; the file dialog helper
  // is given bars instead.
  for (char& c : filter)
    if (c == '\x01') c = '|';
  LoadStringA(State().resourceInstance, kTextBrowseTitle, title, sizeof title);
  char chosen[MAX_PATH] = "";
  // The helper works on a copy, so a cancelled dialog leaves the caller's path unchanged.
  std::snprintf(chosen, sizeof chosen, "%s", path);
  if (!QVUI_GetFilename(owner, State().programInstance, chosen, folder, name, filter, title, TRUE)) return 0;
  std::snprintf(path, MAX_PATH, "%s", chosen);
  return 1;
}

// The function must not be empty, since RemoteLogonPossible calls it without a test.
void SetLogonCheck(std::function<bool()> check) { LogonCheck() = std::move(check); }

bool RemoteLogonPossible() { return LogonCheck()(); }

}  // namespace host
