// The Remote Reporting page of the General group: [Defaults] WebEnable, WebAddress, WebAdmin,
// WebNoDays, WebNoReports, WebLogging and WebAllowReport of quorvane.ini.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "general_pages.h"
#include "general_pages_internal.h"
#include "host_state.h"
#include "qvshell/system_info.h"
#include "settings.h"

namespace host {
namespace {

using namespace GenId;
// String table ids that Apply loads from State().resourceInstance for its two message boxes.
constexpr UINT kTextNoPrivilege = 5718, kTextWriteFailed = 9488;
constexpr const char* kRowProp = "QvGeneralRow";

std::string g_address;  // the typed address, kept while "all addresses" shows in its place

// Returns the [Defaults] value of `key`, or `fallback` when the key is missing; the buffer cuts a
// value to 255 characters.
std::string Read(const char* key, const char* fallback) {
  char out[256] = "";
  GetPrivateProfileStringA("Defaults", key, fallback, out, sizeof out, GetSettingsFilePath());
  return out;
}

bool Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }

// Empty or non-numeric text gives 0, which Apply then replaces with the setting's default.
int Number(HWND page, int id) {
  char text[32] = "";
  GetDlgItemTextA(page, id, text, sizeof text);
  return std::atoi(text);
}

// Lists the local groups in brackets and the users bare, then selects the entry that WebAdmin
// names. The brackets are the only mark of a group, and Apply relies on them to choose the prefix
// it stores.
void FillAdministrators(HWND page) {
  HWND combo = GetDlgItem(page, kAdministrator);
  for (const std::string& g : qvui::LocalGroups())
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(("[" + g + "]").c_str()));
  for (const std::string& u : qvui::NormalUserAccounts())
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u.c_str()));
  std::string admin = Read("WebAdmin", "");
  LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
  auto text = [&](LRESULT i) {
    char item[300] = "";
    // CB_GETLBTEXT takes no buffer size, so the length is asked first; an item of 300 characters
    // or more reads as empty.
    if (SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) < static_cast<LRESULT>(sizeof item))
      SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
    return std::string(item);
  };
  LRESULT chosen = CB_ERR;
  // The size test skips a bare "g" or "u", which names nobody.
  if (admin.size() > 1 && (admin[0] == 'g' || admin[0] == 'G')) {
    std::string name = admin.substr(1);
    for (LRESULT i = 0; i < count && chosen == CB_ERR; ++i) {
      std::string t = text(i);
      if (t.size() > 1 && t[0] == '[' && t.compare(1, name.size(), name) == 0) chosen = i;
    }
  } else if (admin.size() > 1 && (admin[0] == 'u' || admin[0] == 'U')) {
    for (LRESULT i = 0; i < count && chosen == CB_ERR; ++i)
      if (text(i) == admin.substr(1)) chosen = i;
  }
  // With nobody found, or WebAdmin unset, root is selected, and without a root entry the first
  // item.
  for (LRESULT i = 0; i < count && chosen == CB_ERR; ++i)
    if (lstrcmpiA(text(i).c_str(), "root") == 0) chosen = i;
  SendMessageA(combo, CB_SETCURSEL, chosen == CB_ERR ? 0 : static_cast<WPARAM>(chosen), 0);
}

// Brings the enabled states and the address field into line with the check boxes. Init calls it
// once, and the dialog procedure calls it after a click on any box that other controls depend on.
void UpdateControls(HWND page) {
  bool on = Checked(page, kWebEnable);
  for (int id : {kWebAddress, kWebPort, kAdministrator, kBindAll, kAllowReports, kWebLogging, kKeepReports, kKeepDays})
    EnableWindow(GetDlgItem(page, id), on);
  EnableWindow(GetDlgItem(page, kReports), on && Checked(page, kKeepReports));
  EnableWindow(GetDlgItem(page, kDays), on && Checked(page, kKeepDays));
  // With the server off the address text stays as it is, placeholder included; Apply looks at
  // kBindAll before it reads the field.
  if (!on) return;
  bool all = Checked(page, kBindAll);
  char typed[256] = "";
  GetDlgItemTextA(page, kWebAddress, typed, sizeof typed);
  bool placeholder = std::strcmp(typed, "<All Addresses>") == 0;
  // The typed text is saved only while the placeholder is not showing, so a repeated call cannot
  // overwrite g_address with "<All Addresses>".
  if (all && !placeholder) {
    g_address = typed;
    SetDlgItemTextA(page, kWebAddress, "<All Addresses>");
  } else if (!all && placeholder) {
    SetDlgItemTextA(page, kWebAddress, g_address.c_str());
  }
  // Must follow the loop above, which enables the address field whenever the server is on.
  EnableWindow(GetDlgItem(page, kWebAddress), !all);
}

void Init(HWND page) {
  std::string enable = Read("WebEnable", "FALSE");
  CheckDlgButton(page, kWebEnable, !enable.empty() && (enable[0] == 't' || enable[0] == 'T') ? BST_CHECKED : BST_UNCHECKED);
  std::string address = Read("WebAddress", "");
  // WebAddress is "address:port": "myhost:81" gives "myhost" and "81", ":99" gives all addresses
  // on port 99, and a value without a colon gets port 99.
  size_t colon = address.find(':');
  g_address = address.substr(0, colon);
  SetDlgItemTextA(page, kWebAddress, g_address.c_str());
  SetDlgItemTextA(page, kWebPort, colon == std::string::npos ? "99" : address.substr(colon + 1).c_str());
  CheckDlgButton(page, kBindAll, g_address.empty() ? BST_CHECKED : BST_UNCHECKED);
  // The sign holds the check box and the magnitude the number: 7 shows 7 checked, -7 shows 7
  // unchecked. WebNoReports works the same way.
  int days = static_cast<int>(GetPrivateProfileIntA("Defaults", "WebNoDays", 7, GetSettingsFilePath()));
  CheckDlgButton(page, kKeepDays, days > 0 ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemInt(page, kDays, static_cast<UINT>(std::abs(days)), FALSE);
  int reports = static_cast<int>(GetPrivateProfileIntA("Defaults", "WebNoReports", 10, GetSettingsFilePath()));
  CheckDlgButton(page, kKeepReports, reports > 0 ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemInt(page, kReports, static_cast<UINT>(std::abs(reports)), FALSE);
  CheckDlgButton(page, kWebLogging, static_cast<int>(GetPrivateProfileIntA("Defaults", "WebLogging", 0, GetSettingsFilePath())) > 0 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(page, kAllowReports, static_cast<int>(GetPrivateProfileIntA("Defaults", "WebAllowReport", 1, GetSettingsFilePath())) > 0 ? BST_CHECKED : BST_UNCHECKED);
  FillAdministrators(page);
  // Comes last because it reads the boxes and the address set above; CheckDlgButton sends no
  // WM_COMMAND that would trigger it.
  UpdateControls(page);
}

// Writes every setting even after one fails, then reports a failure once. Keys written before or
// after the failed one keep their new values.
LRESULT Apply(HWND page) {
  bool failed = false;
  auto write = [&](const char* key, const std::string& value) {
    if (!WritePrivateProfileStringA("Defaults", key, value.c_str(), GetSettingsFilePath())) failed = true;
  };
  bool enable = Checked(page, kWebEnable);
  // Only WebEnable is forced to FALSE here; the other settings are still saved and the result
  // stays a success.
  if (enable && !RemoteLogonPossible()) {
    char text[600] = "";
    LoadStringA(State().resourceInstance, kTextNoPrivilege, text, sizeof text);
    MessageBoxA(page, text, "Zovevevuv", MB_OK | MB_ICONINFORMATION);
    enable = false;
  }
  write("WebEnable", enable ? "TRUE" : "FALSE");
  std::string address = Checked(page, kBindAll) ? std::string() : g_address;
  if (!Checked(page, kBindAll)) {
    char typed[256] = "";
    GetDlgItemTextA(page, kWebAddress, typed, sizeof typed);
    address = typed;
  }
  char port[51] = "";
  GetDlgItemTextA(page, kWebPort, port, sizeof port);
  // All addresses with port 99 is stored as ":99", which Init splits back into an empty address
  // and the port.
  if (port[0]) address += std::string(":") + port;
  write("WebAddress", address);
  char admin[300] = "";
  GetDlgItemTextA(page, kAdministrator, admin, sizeof admin);
  std::string stored = admin;
  // "[staff]" is stored as "gstaff" and "alice" as "ualice", the form IsRemoteAdmin expects.
  if (admin[0] == '[') {
    stored = stored.substr(1);
    if (!stored.empty() && stored.back() == ']') stored.pop_back();
    stored = "g" + stored;
  } else {
    stored = "u" + stored;
  }
  write("WebAdmin", stored);
  int reports = Number(page, kReports);
  // Zero cannot carry the sign that records the check box, so it becomes the default; 10 with the
  // box cleared is stored as -10.
  if (reports == 0) reports = 10;
  write("WebNoReports", std::to_string(Checked(page, kKeepReports) ? reports : -reports));
  int days = Number(page, kDays);
  if (days == 0) days = 7;
  write("WebNoDays", std::to_string(Checked(page, kKeepDays) ? days : -days));
  write("WebLogging", Checked(page, kWebLogging) ? "1" : "0");
  write("WebAllowReport", Checked(page, kAllowReports) ? "1" : "0");
  if (!failed) return PSNRET_NOERROR;
  char text[256] = "";
  LoadStringA(State().resourceInstance, kTextWriteFailed, text, sizeof text);
  MessageBoxA(page, text, "Zovevevuv", MB_OK | MB_ICONERROR);
  // Keeps the property sheet open on this page so that the user can try again.
  return PSNRET_INVALID_NOCHANGEPAGE;
}

}  // namespace

INT_PTR CALLBACK RemoteServerOptionsDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const auto* p = reinterpret_cast<const PROPSHEETPAGEA*>(lParam);
      // The row is stored plus one because GetPropA returns null for a missing property: row 0 is
      // kept as 1, and a page without a row reads back as -1 in PSN_SETACTIVE.
      SetPropA(page, kRowProp, reinterpret_cast<HANDLE>(static_cast<intptr_t>(p ? p->lParam + 1 : 0)));
      Init(page);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kWebEnable:
        case kBindAll:
        case kKeepDays:
        case kKeepReports: UpdateControls(page); return TRUE;
      }
      return FALSE;
    case WM_NOTIFY: {
      auto* nm = reinterpret_cast<NMHDR*>(lParam);
      LRESULT answer = 0;
      if (nm->code == PSN_SETACTIVE) {
        General().startRow = static_cast<int>(reinterpret_cast<intptr_t>(GetPropA(page, kRowProp))) - 1;
      } else if (nm->code == PSN_APPLY) {
        SendMessageA(GetParent(page), PSM_CANCELTOCLOSE, 0, 0);
        answer = Apply(page);
      }
      // A property sheet takes the notification's result from DWLP_MSGRESULT, while the TRUE
      // returned below only says that the message was handled.
      SetWindowLongPtrA(page, DWLP_MSGRESULT, answer);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace host
