/*
 * Runs the pages on which a link profile is set up or edited, as a wizard or as a property sheet,
 * and the login dialog they open. A page fills its controls from the analysis record, and when it
 * is left its Leave function checks them and copies them back, or refuses and keeps the page.
 * LAM_REFRESHPAGE works out anew which controls are shown or enabled. Some clicks change the
 * record at once because those refreshes read it. QVLA_DoLinkAnalysisWizard builds the sheet, runs
 * it and passes the save decision on at the end.
 */
#include "link_wizard.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "analysis_window.h"
#include "link_module.h"
#include "link_settings.h"
#include "link_sheets.h"
#include "qvshell/dialog_ui.h"
#include "qvshell/ftp_browse.h"
#include "qvshell/fonts.h"
#include "qvshell/winhelpers.h"
#include "qvwin/controls.h"
#include "qvwin/file.h"
#include "qvwin/icon.h"
#include "qvwin/msgbox.h"
#include "url_tools.h"

namespace {

constexpr UINT kPictureClicked = 6027;  // a subclassed picture's left button going up
constexpr int kExpressPicture = 133, kAdvancedPicture = 134;

// Page 127.
constexpr int kExpress = 1084, kAdvanced = 1085, kExpressImage = 1086, kAdvancedImage = 1087;
// Page 3000.
constexpr int kDescription = 14004, kScheme = 1046, kUrl = 1050, kUrlLabel = 2003, kUrlExample = 2005, kLogin = 1020;
constexpr int kLocalPath = 1016, kBrowse = 1019, kLocalLabel = 2004, kLocalExample = 2007, kDomainLabel = 2006;
constexpr int kDomain = 1051, kDomainExample = 2008;
// Page 6000.
constexpr int kAllInside = 1047, kToDepth = 1048, kDepth = 1049, kDepthSpin = 1050, kDepthRange = 1096;
constexpr int kAllFiles = 1051, kSomeFiles = 1052, kOutside = 1014;
// Dialog 136.
constexpr int kLoginUser = 9010, kLoginPassword = 9015, kLoginBrowse = 1019, kLoginText = 1102, kLoginPicture = 1101;

void ShowIf(HWND page, int id, bool shown) { ShowWindow(GetDlgItem(page, id), shown ? SW_SHOW : SW_HIDE); }
void EnableIf(HWND page, int id, bool enabled) { EnableWindow(GetDlgItem(page, id), enabled ? TRUE : FALSE); }
bool Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
void Check(HWND page, int id, bool on) { CheckDlgButton(page, id, on ? BST_CHECKED : BST_UNCHECKED); }

void SetWizardButtons(HWND page, DWORD buttons) { SendMessageA(GetParent(page), PSM_SETWIZBUTTONS, 0, buttons); }

// Refuses to leave: the message, the page shown, the control focused.
LRESULT Refuse(HWND page, LinkPageState* s, int templateId, const char* text, int focus) {
  MessageBoxA(page, text, graph::kLinkCaption, MB_OK | MB_ICONWARNING);
  // The page comes to the front before the focus moves, because the sheet may be showing another
  // page and the user has to see the control that is at fault.
  LinkSelectThisPage(page, s, templateId);
  SetFocus(GetDlgItem(page, focus));
  return PSNRET_INVALID_NOCHANGEPAGE;
}

template <size_t N>
void Store(char (&out)[N], const std::string& text) {
  // Longer text is cut to N - 1 characters and still gets its terminator: a 41 byte password field
  // keeps 40. The "%s" matters, since a percent sign in the user's text would otherwise be read as
  // a format.
  std::snprintf(out, N, "%s", text.c_str());
}

// ---- page 127 ----

LRESULT LeaveSetupChoice(HWND page, LinkPageState* s) {
  // The choice is kept in the sheet, not in the profile record. With 1, the starting URL page
  // offers Finish; with 2 it offers Next.
  s->sheet->setupChoice = Checked(page, kExpress) ? 1 : 2;
  return PSNRET_NOERROR;
}

// ---- page 3000 ----

void RefreshStartingUrl(HWND page, const LinkAnalysisDataStruct* r) {
  // The URL controls and the folder controls share the same places on the page, so one group has
  // to be hidden whenever the other is shown. The mode comes from the record, not from the combo
  // box, so the record must be updated before a refresh.
  const bool folder = r->searchMode == 1;
  for (int id : {kUrlLabel, kUrl, kUrlExample, kLogin}) ShowIf(page, id, !folder);
  for (int id : {kLocalLabel, kLocalPath, kLocalExample, kBrowse, kDomainLabel, kDomain, kDomainExample})
    ShowIf(page, id, folder);
}

void InitStartingUrl(HWND page, LinkAnalysisDataStruct* r) {
  AlignControlToControl(page, kUrlLabel, kLocalLabel);
  AlignControlToControl(page, kUrl, kLocalPath);
  AlignControlToControl(page, kUrlExample, kLocalExample);
  AlignControlToControl(page, kLogin, kBrowse);
  SendDlgItemMessageA(page, kDescription, EM_LIMITTEXT, 80, 0);
  SendDlgItemMessageA(page, kUrl, EM_LIMITTEXT, 512, 0);
  SendDlgItemMessageA(page, kLocalPath, EM_LIMITTEXT, 260, 0);
  SendDlgItemMessageA(page, kDomain, EM_LIMITTEXT, 512, 0);
  SetDlgItemTextA(page, kDescription, r->description);
  SetDlgItemTextA(page, kDomain, r->webServerName);
  const std::string url = std::string(r->webServerName) + r->startingPage;
  SetDlgItemTextA(page, kUrl, url == "/" ? "" : url.c_str());
  SetDlgItemTextA(page, kLocalPath, r->localPath);
  for (const char* scheme : {"http://", "file://"})
    SendDlgItemMessageA(page, kScheme, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(scheme));
  SendDlgItemMessageA(page, kScheme, CB_SETCURSEL, static_cast<WPARAM>(r->searchMode == 1 ? 1 : 0), 0);
  // Selecting an entry by message sends no CBN_SELCHANGE, so the first refresh has to be asked for
  // here.
  SendMessageA(page, LAM_REFRESHPAGE, 0, 0);
}

void LoginForSite(HWND page, LinkAnalysisDataStruct* r) {
  // The dialog edits this copy, so a cancelled login leaves the record's name and password as they
  // were. Kind 2 keeps the dialog's browse button hidden.
  ServerLoginRecord login{};
  login.kind = 2;
  Store(login.user, r->username);
  Store(login.password, r->password);
  if (DialogBoxParamA(graph::LinkModuleInstance(), MAKEINTRESOURCEA(kServerLoginDialog), page, &WebServerLoginDlg,
                      reinterpret_cast<LPARAM>(&login)) == 1) {
    std::snprintf(r->username, sizeof r->username, "%s", login.user);
    std::snprintf(r->password, sizeof r->password, "%s", login.password);
  }
}

void BrowseHomePage(HWND page, LinkAnalysisDataStruct* r, const LinkSheetData* sheet) {
  // The typed path is taken over first, so that the file dialog can start from what the user sees
  // in the field.
  Store(r->localPath, LinkItemText(page, kLocalPath, 259));
  // This second copy is what the file dialog works on. Emptying it for a missing file leaves the
  // typed path in the record, and so does a cancel.
  char path[MAX_PATH] = {};
  std::snprintf(path, sizeof path, "%s", r->localPath);
  // Without an existing file the dialog starts in the profile's folder.
  std::string folder = r->moduleFolder;
  if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) path[0] = '\0';
  (void)sheet;
  if (QVUI_GetFilename(page, graph::LinkModuleInstance(), path, folder.c_str(), "INDEX.HTM", "HTML|*.HTM;*.HTML",
                       "Browse", TRUE)) {
    Store(r->localPath, path);
    SetDlgItemTextA(page, kLocalPath, r->localPath);
  }
}

LRESULT LeaveStartingUrl(HWND page, LinkPageState* s) {
  LinkAnalysisDataStruct* r = s->sheet->record;
  const std::string description = LinkItemText(page, kDescription, 79);
  if (description.empty()) return Refuse(page, s, kStartingUrlPage, "Please enter a description.", kDescription);
  // Values go into the record as they pass, not together at the end, so a refusal further down
  // leaves the description and the search mode already changed.
  Store(r->description, description);
  const LRESULT mode = SendDlgItemMessageA(page, kScheme, CB_GETCURSEL, 0, 0);
  r->searchMode = mode == 1 ? 1 : 0;
  std::string url = LinkItemText(page, kUrl, 511);
  url = url.substr(0, url.find('#'));
  if (!url.empty()) {
    // Both strings start with the recorded values, so a part that SplitUrl does not set stays as
    // it was.
    std::string host = r->webServerName, path = r->startingPage;
    SplitUrl(url, &host, &path, false);
    Store(r->webServerName, host);
    Store(r->startingPage, path);
  }
  // Folder mode skips this test; it needs a local path and a domain name instead, which are
  // checked below.
  if (r->searchMode != 1 && (r->webServerName[0] == '\0' || r->startingPage[0] == '\0'))
    return Refuse(page, s, kStartingUrlPage,
                  "Please enter a complete URL, with web server domain name and starting page.\r\n\r\n"
                  "Example: www.example.com/index.html",
                  kUrl);
  Store(r->localPath, LinkItemText(page, kLocalPath, 259));
  if (r->searchMode == 1 && r->localPath[0] == '\0')
    return Refuse(page, s, kStartingUrlPage,
                  "Please enter a path to the home page HTML file.\r\n\r\nExample: c:\\website\\root\\index.htm",
                  kLocalPath);
  if (r->searchMode == 1) {
    const std::string domain = LinkItemText(page, kDomain, 511);
    if (!domain.empty()) {
      // The domain field is split after the URL field and therefore decides the server name in
      // folder mode. Its path part goes into a local string and is dropped, so the starting page
      // is not touched. When the field is empty, the recorded server name stands and is what the
      // next test looks at.
      std::string host = r->webServerName, path;
      SplitUrl(domain, &host, &path, false);
      Store(r->webServerName, host);
    }
    if (r->webServerName[0] == '\0') return Refuse(page, s, kStartingUrlPage, "Please enter a domain name.", kDomain);
  }
  return PSNRET_NOERROR;
}

// ---- page 6000 ----

struct FlagCheck {
  int id;
  uint32_t bit;
};
// These tables drive both filling and collecting the check boxes, and two of them the enabling as
// well, so another box needs just a row. A new bit in the scheme or type table must also be added
// to the mask in LeaveVerification, 31 or 126, or unticking it would not clear it.
const FlagCheck kFlagChecks[] = {{1021, kLinkStayBelow}, {1023, kLinkDontUseProxy}, {1028, kLinkCaseSensitive},
                                 {kOutside, kLinkOutsideLinks}};
const FlagCheck kSchemeChecks[] = {{1017, 1}, {1024, 2}, {1025, 4}, {1026, 8}, {1027, 16}};
// The ids 1016, 1019 and 1020 also name controls on page 3000. That is no clash, since an id has
// to be unique within its own page only.
const FlagCheck kTypeChecks[] = {{1016, 2}, {1022, 4}, {1020, 8}, {1019, 16}, {1029, 32}, {1018, 64}};

void RefreshVerification(HWND page, const LinkAnalysisDataStruct* r) {
  // The states are read from the boxes, so these must be set before a refresh. Disabling a box
  // keeps its tick, and LeaveVerification still stores it: a file type chosen earlier survives a
  // switch to all files and back.
  const bool depth = Checked(page, kToDepth);
  EnableIf(page, kDepth, depth);
  EnableIf(page, kDepthSpin, depth);
  for (const FlagCheck& c : kTypeChecks) EnableIf(page, c.id, Checked(page, kSomeFiles));
  // The scheme boxes need two things at once: outside links ticked and a web server crawl. In
  // folder mode they stay disabled even with the tick set.
  for (const FlagCheck& c : kSchemeChecks) EnableIf(page, c.id, Checked(page, kOutside) && r->searchMode == 0);
}

void InitVerification(HWND page, LinkAnalysisDataStruct* r) {
  const bool all = r->HasFlag(kLinkSearchAllInsideLinks);
  Check(page, kAllInside, all);
  Check(page, kToDepth, !all);
  SetupSpinControl(page, kDepthSpin, kDepth, kDepthRange, 0, 50, 1, r->insideSearchDepth);
  for (const FlagCheck& c : kFlagChecks) Check(page, c.id, r->HasFlag(c.bit));
  for (const FlagCheck& c : kSchemeChecks) Check(page, c.id, (r->serverLinks & c.bit) != 0);
  // 0x8000 stands beside the single type bits and does not replace them. A value of 0x8006 selects
  // all files and still ticks the boxes for 2 and 4.
  const bool everything = (r->fileTypeLinks & 0x8000) != 0;
  Check(page, kAllFiles, everything);
  Check(page, kSomeFiles, !everything);
  for (const FlagCheck& c : kTypeChecks) Check(page, c.id, (r->fileTypeLinks & c.bit) != 0);
  if (r->searchMode == 1) EnableIf(page, kOutside, false);
  // Comes last because it reads the boxes set above.
  RefreshVerification(page, r);
}

LRESULT LeaveVerification(HWND page, LinkPageState* s) {
  LinkAnalysisDataStruct* r = s->sheet->record;
  // The flags word is atomic and also holds bits that this page does not show. Setting or clearing
  // one bit at a time leaves those alone, which storing a whole new word would not.
  for (const FlagCheck& c : kFlagChecks) {
    if (Checked(page, c.id))
      r->flags |= c.bit;
    else
      r->flags &= ~c.bit;
  }
  // Bits above the five schemes are carried over. With 35 stored and just the boxes for 2 and 16
  // ticked, 35 & ~31 leaves 32, and the result is 50.
  uint32_t schemes = r->serverLinks & ~31u;
  for (const FlagCheck& c : kSchemeChecks) schemes |= Checked(page, c.id) ? c.bit : 0u;
  r->serverLinks = schemes;
  // The mask 126 is the sum of the six type bits, so 0x8000 passes through unchanged. That bit is
  // not collected here; the two file radio buttons write it when they are clicked.
  uint32_t types = r->fileTypeLinks & ~126u;
  for (const FlagCheck& c : kTypeChecks) types |= Checked(page, c.id) ? c.bit : 0u;
  r->fileTypeLinks = types;
  int depth = 0;
  // The number is checked last, so a bad depth holds the page although the flags and masks above
  // are already stored.
  const int ok = ValidateNumberField(page, kDepth, 0, 50, 5,
                                     FindSheetPageIndex(kVerificationPage, s->sheet->table), &depth);
  r->insideSearchDepth = depth;
  return ok ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
}

// The same page has one help topic in the wizard and another when a profile is edited; a page
// without a sheet gets the latter.
int HelpFor(const LinkPageState* s, int wizard, int edit) { return s->sheet && s->sheet->wizard ? wizard : edit; }

// ---- page 140 ----

constexpr int kUploadPath = 1103, kUploadScheme = 1104, kUploadLabel = 1105;
// The index is used throughout this page: as the combo box position, as the login dialog's kind
// and to choose the prefix on leaving. A new or moved scheme means changing the loop in
// ShowUploadPath, the range test in LoginForUpload and the choice in LeaveUploadPath too.
constexpr const char* kUploadSchemes[] = {"file://", "ftp://", "http://"};

void ShowUploadPath(HWND page, const LinkAnalysisDataStruct* r) {
  const std::string path = r->uploadPath;
  int scheme = 0;
  std::string rest = path;
  for (int i = 0; i < 3; ++i) {
    const size_t n = std::strlen(kUploadSchemes[i]);
    if (path.size() >= n && EqualsNoCase(path.substr(0, n), kUploadSchemes[i])) {
      scheme = i;
      rest = path.substr(n);
      break;
    }
  }
  SendDlgItemMessageA(page, kUploadScheme, CB_SETCURSEL, static_cast<WPARAM>(scheme), 0);
  SetDlgItemTextA(page, kUploadPath, rest.c_str());
}

void LoginForUpload(HWND page, LinkAnalysisDataStruct* r) {
  ServerLoginRecord login{};
  const LRESULT scheme = SendDlgItemMessageA(page, kUploadScheme, CB_GETCURSEL, 0, 0);
  // With nothing selected the box answers -1, which becomes kind 0. Kind 1, the FTP entry, is the
  // one that gives the dialog its browse button.
  login.kind = static_cast<int16_t>(scheme >= 0 && scheme <= 2 ? scheme : 0);
  Store(login.user, r->uploadUser);
  Store(login.password, r->uploadPassword);
  if (DialogBoxParamA(graph::LinkModuleInstance(), MAKEINTRESOURCEA(kServerLoginDialog), page, &WebServerLoginDlg,
                      reinterpret_cast<LPARAM>(&login)) == 1) {
    Store(r->uploadUser, login.user);
    Store(r->uploadPassword, login.password);
  }
}

LRESULT LeaveUploadPath(HWND page, LinkPageState* s) {
  LinkAnalysisDataStruct* r = s->sheet->record;
  const std::string text = LinkItemText(page, kUploadPath, 259);
  const LRESULT scheme = SendDlgItemMessageA(page, kUploadScheme, CB_GETCURSEL, 0, 0);
  if (text.empty())
    r->uploadPath[0] = '\0';
  else
    Store(r->uploadPath, std::string(scheme == 0 ? "file://" : scheme == 1 ? "ftp://" : "http://") + text);
  return PSNRET_NOERROR;
}

}  // namespace

INT_PTR CALLBACK SetupChoicePageDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    LinkPageInit(page, lParam, 1078, {kExpress, kAdvanced, 1077}, true);
    for (auto [id, picture] : {std::pair{kExpressImage, kExpressPicture}, std::pair{kAdvancedImage, kAdvancedPicture}}) {
      HBITMAP bitmap = LoadBitmapA(graph::LinkModuleInstance(), MAKEINTRESOURCEA(picture));
      SendDlgItemMessageA(page, id, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
      // Subclassing makes the picture report clicks to the page as kPictureClicked, and has to be
      // undone before the window goes.
      QVUI_SubclassStaticBitmap(GetDlgItem(page, id));
    }
    Check(page, kExpress, true);
    return TRUE;
  }
  LinkPageState* s = LinkPageStateOf(page);
  if (message == WM_DESTROY) {
    // Runs before the test for a page state, so the pictures are released even when the page has
    // none. A static control does not delete a bitmap it was given, so the page does. A picture
    // that failed to load gives null here and is skipped.
    for (int id : {kExpressImage, kAdvancedImage}) {
      QVUI_UnsubclassWindow(GetDlgItem(page, id));
      if (auto bitmap = reinterpret_cast<HBITMAP>(SendDlgItemMessageA(page, id, STM_GETIMAGE, IMAGE_BITMAP, 0)))
        DeleteObject(bitmap);
    }
    LinkPageDestroy(page);
    return FALSE;
  }
  if (!s || !s->sheet) return FALSE;
  if (message == kPictureClicked) {
    // wParam is the window of the clicked picture; a window other than the express picture counts
    // as the advanced one. Both buttons are set because checking one by call does not uncheck the
    // other.
    const bool express = reinterpret_cast<HWND>(wParam) == GetDlgItem(page, kExpressImage);
    Check(page, kExpress, express);
    Check(page, kAdvanced, !express);
    SetFocus(GetDlgItem(page, express ? kExpress : kAdvanced));
    return TRUE;
  }
  if (message != WM_NOTIFY) return FALSE;
  auto* nm = reinterpret_cast<NMHDR*>(lParam);
  // The first page has nothing to go back to, so Next is its sole button. The notification still
  // goes on to LinkPageCommonNotify below.
  if (nm->code == PSN_SETACTIVE) SetWizardButtons(page, PSWIZB_NEXT);
  if (LinkPageLeaving(nm->code)) return LinkPageAnswerLeaving(page, s, [&] { return LeaveSetupChoice(page, s); });
  return LinkPageCommonNotify(page, s, nm, kSetupChoicePage, 3004) ? TRUE : FALSE;
}

INT_PTR CALLBACK StartingUrlPageDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    LinkPageState* s = LinkPageInit(page, lParam, kUrlLabel, {}, true);
    if (s && s->sheet) InitStartingUrl(page, s->sheet->record);
    return TRUE;
  }
  // The sheet is used without a test from here on, so this relies on LinkPageFor giving null for a
  // page that has none.
  LinkPageState* s = LinkPageFor(page, message);
  if (!s) return FALSE;
  LinkAnalysisDataStruct* r = s->sheet->record;
  switch (message) {
    case LAM_REFRESHPAGE:
      RefreshStartingUrl(page, r);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == kScheme && HIWORD(wParam) == CBN_SELCHANGE) {
        // The mode is written at once, not on leaving, because the refresh reads it from the
        // record. No selection counts as the web server.
        r->searchMode = SendDlgItemMessageA(page, kScheme, CB_GETCURSEL, 0, 0) == 1 ? 1 : 0;
        SendMessageA(page, LAM_REFRESHPAGE, 0, 0);
      } else if (LOWORD(wParam) == kLogin) {
        LoginForSite(page, r);
      } else if (LOWORD(wParam) == kBrowse) {
        BrowseHomePage(page, r, s->sheet);
      } else {
        return FALSE;
      }
      return TRUE;
    case WM_NOTIFY: {
      auto* nm = reinterpret_cast<NMHDR*>(lParam);
      // Finish and Next belong to the wizard, so a plain property sheet is left alone. In the
      // wizard the express choice ends here.
      if (nm->code == PSN_SETACTIVE && s->sheet->wizard)
        SetWizardButtons(page, PSWIZB_BACK | (s->sheet->setupChoice == 1 ? PSWIZB_FINISH : PSWIZB_NEXT));
      if (LinkPageLeaving(nm->code)) return LinkPageAnswerLeaving(page, s, [&] { return LeaveStartingUrl(page, s); });
      return LinkPageCommonNotify(page, s, nm, kStartingUrlPage, HelpFor(s, 3005, 3019)) ? TRUE : FALSE;
    }
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK VerificationPageDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    LinkPageState* s = LinkPageInit(page, lParam, kOutside, {}, true);
    if (s && s->sheet) {
      InitVerification(page, s->sheet->record);
      if (s->sheet->wizard) SetWizardButtons(page, PSWIZB_BACK | PSWIZB_NEXT);
    }
    return TRUE;
  }
  LinkPageState* s = LinkPageFor(page, message);
  if (!s) return FALSE;
  LinkAnalysisDataStruct* r = s->sheet->record;
  switch (message) {
    case LAM_REFRESHPAGE:
      RefreshVerification(page, r);
      return TRUE;
    case WM_COMMAND:
      // The four radio buttons write their bit immediately, as LeaveVerification does not collect
      // it. The outside box is different: its bit is stored on leaving, so a click just needs a
      // refresh, which is posted and runs after this message is done.
      switch (LOWORD(wParam)) {
        case kAllInside: r->flags |= kLinkSearchAllInsideLinks; break;
        case kToDepth: r->flags &= ~kLinkSearchAllInsideLinks; break;
        case kAllFiles: r->fileTypeLinks |= 0x8000u; break;
        case kSomeFiles: r->fileTypeLinks &= ~0x8000u; break;
        case kOutside: PostMessageA(page, LAM_REFRESHPAGE, 0, 0); return TRUE;
        default: return FALSE;
      }
      SendMessageA(page, LAM_REFRESHPAGE, 0, 0);
      return TRUE;
    case WM_NOTIFY: {
      auto* nm = reinterpret_cast<NMHDR*>(lParam);
      // The spin control sends this before it moves, which is the moment to limit the step to the
      // range 0 to 50. The answer 0 lets the change go ahead; another value would block it.
      if (nm->code == UDN_DELTAPOS && static_cast<int>(nm->idFrom) == kDepthSpin) {
        ClampSpinDelta(page, kDepthSpin, kDepth, 0, 50, reinterpret_cast<NMUPDOWN*>(lParam));
        return LinkPageAnswer(page, 0);
      }
      if (LinkPageLeaving(nm->code)) return LinkPageAnswerLeaving(page, s, [&] { return LeaveVerification(page, s); });
      return LinkPageCommonNotify(page, s, nm, kVerificationPage, HelpFor(s, 3009, 3019)) ? TRUE : FALSE;
    }
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK WebServerLoginDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG has stored the caller's record. The dialog is modal, so that record
  // may be a local variable of the function that opened it.
  auto* login = reinterpret_cast<ServerLoginRecord*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      login = reinterpret_cast<ServerLoginRecord*>(lParam);
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      QVUI_CenterDialog(dialog);
      QVUI_SubclassFancyBitmap(GetDlgItem(dialog, kLoginPicture), QVUI_GetBitmapResource(8), QVUI_GetBitmapInstance());
      SendDlgItemMessageA(dialog, kLoginUser, EM_LIMITTEXT, 41, 0);
      SendDlgItemMessageA(dialog, kLoginPassword, EM_LIMITTEXT, 41, 0);
      if (!login) return TRUE;
      SetDlgItemTextA(dialog, kLoginUser, login->user);
      SetDlgItemTextA(dialog, kLoginPassword, login->password);
      // Kind 1 keeps the browse button and gets its own explanation; if the string cannot be
      // loaded, the template's text stays.
      if (login->kind == 1) {
        char text[256] = {};
        if (LoadStringA(graph::LinkModuleInstance(), 18, text, sizeof text) > 0) SetDlgItemTextA(dialog, kLoginText, text);
      } else {
        ShowWindow(GetDlgItem(dialog, kLoginBrowse), SW_HIDE);
      }
      return TRUE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      // Edit fields send WM_COMMAND as well, for instance when their text changes, and are passed
      // over here.
      if (!login || (id != IDOK && id != IDCANCEL && id != kLoginBrowse)) return FALSE;
      if (id == IDCANCEL) {
        // Leaves before the fields are read. The callers compare with 1, so this 2 and a dialog
        // that could not be created both mean no change.
        EndDialog(dialog, 2);
        return TRUE;
      }
      // Browsing needs the typed name and password too, so they are copied before the two buttons
      // part. A cancel after browsing still discards them, since the callers then ignore their
      // copy.
      GetDlgItemTextA(dialog, kLoginUser, login->user, sizeof login->user);
      GetDlgItemTextA(dialog, kLoginPassword, login->password, sizeof login->password);
      if (id == IDOK) {
        EndDialog(dialog, 1);
      } else {
        FtpBrowseRecord browse{};
        // The sizes are those of the browse record, so the login record's arrays must be at least
        // as long.
        std::memcpy(browse.user, login->user, sizeof browse.user);
        std::memcpy(browse.password, login->password, sizeof browse.password);
        // The browser gets a pointer into the login record and writes there directly; this dialog
        // stays open afterwards.
        browse.path = login->path;
        browse.pathSize = sizeof login->path;
        QVUI_FtpBrowse(dialog, &browse);
      }
      return TRUE;
    }
    case WM_DESTROY:
      QVUI_UnsubclassWindow(GetDlgItem(dialog, kLoginPicture));
      return FALSE;
    default:
      return FALSE;
  }
}

int QVLA_DoLinkAnalysisWizard(HWND parent, LinkAnalysisDataStruct* record, int newFlag, const char* profilePath,
                              int kind, int uploadPage) {
  PROPSHEETHEADERA header{};
  // Five pages are the most the sheet can hold. Header and pages can live on the stack because
  // PropertySheetA returns after the sheet is closed.
  PROPSHEETPAGEA pages[5] = {};
  LinkSheetData* sheet =
      BuildLinkPropertySheet(parent, record, newFlag, profilePath, kind, uploadPage, &header, pages);
  if (!sheet) return 0;
  const INT_PTR result = PropertySheetA(&header);
  // 0 is a cancel and -1 a failure; both drop a save that a page may have asked for.
  // FinishLinkPropertySheet is called either way, as it takes over the sheet data.
  if (result <= 0) sheet->save = 0;
  return FinishLinkPropertySheet(parent, record, profilePath, sheet, sheet->save);
}

INT_PTR CALLBACK UploadPathPageDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    LinkPageInit(page, lParam, kUploadLabel, {kUploadLabel}, true);
    SendDlgItemMessageA(page, kUploadPath, EM_LIMITTEXT, 512, 0);
    for (const char* scheme : kUploadSchemes)
      SendDlgItemMessageA(page, kUploadScheme, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(scheme));
    return TRUE;
  }
  LinkPageState* s = LinkPageFor(page, message);
  if (!s) return FALSE;
  if (message == WM_COMMAND && LOWORD(wParam) == kLogin) {
    LoginForUpload(page, s->sheet->record);
    return TRUE;
  }
  if (message != WM_NOTIFY) return FALSE;
  auto* nm = reinterpret_cast<NMHDR*>(lParam);
  if (nm->code == PSN_SETACTIVE) {
    // The path is filled in on activation and not at creation, so the page shows the record as it
    // stands each time it comes up.
    ShowUploadPath(page, s->sheet->record);
    if (s->sheet->wizard) SetWizardButtons(page, PSWIZB_BACK | PSWIZB_FINISH);
  }
  if (LinkPageLeaving(nm->code)) return LinkPageAnswerLeaving(page, s, [&] { return LeaveUploadPath(page, s); });
  return LinkPageCommonNotify(page, s, nm, kUploadPathPage, HelpFor(s, 3005, 3019)) ? TRUE : FALSE;
}
