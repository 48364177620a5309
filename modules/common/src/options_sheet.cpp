// A log module's options group: the sheet, its start page and the pages other than the word
// lists. Every page writes its keys on PSN_APPLY.
#include "options_sheet.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "hitcore/engine.h"
#include "hitcore/settings.h"
#include "dialog_helpers.h"
#include "memorized.h"
#include "module_resources.h"
#include "qvshell/bitmap_cache.h"
#include "qvshell/custom_controls.h"
#include "qvshell/drawing.h"
#include "qvshell/fonts.h"
#include "qvshell/helpers.h"
#include "qvshell/winhelpers.h"
#include "qvwin/qvpath.h"
#include "report_ranges.h"
#include "module_description.h"
#include "module_state.h"
#include "options_sheet_internal.h"

namespace qvmod {
namespace {

using namespace OptId;
constexpr UINT kTextCaption = 10011, kTextDnsRange = 10014, kTextRefreshRange = 10015, kTextSessionRange = 10016;
constexpr UINT kTextFlushDns = 11000, kTextFlushCache = 11017, kTextWriteFailed = 9487;
// Serves the rows of the form that bring no dialog procedure of their own. While it is null, those
// pages are left out of the sheet, so it has to be registered before the sheet is created.
DLGPROC g_languagePage = nullptr;
// -1 makes OdbcPresent look for the library; 0 or 1 is taken as the answer without looking.
int g_odbcPresent = -1;

// Dereferences the module's pointer unchecked, so a module has to provide its form before the
// sheet or one of its pages is used.
const OptionsSheetForm& Form() { return *ThisModule().optionsSheet; }

// What the sheet and its pages own together. Creating the sheet and its pages fills it, and
// LogOnCloseOptionDialog releases it.
struct SheetState {
  // Dialog templates in memory that the pages point to; they have to live as long as the sheet.
  std::vector<LPSTR> templates;
  std::vector<HFONT> fonts;  // the pages' bold label fonts
  HFONT bold = nullptr;
  // Row in the form's table of the page shown last, not its position in the sheet, because rows
  // can be left out.
  int startRow = 0;  // survives the sheet
};
SheetState& Sheet() {
  static SheetState state;
  return state;
}

// Holds the page's row plus one, see PageRow.
constexpr const char* kPageRowProp = "QvOptionRow";
// The Real-Time page's slider, a child without an id.
constexpr const char* kSliderProp = "QvCpuSlider";

// A window without the property gives a null handle, thus 0 and, after the subtraction, -1 for "no
// row". Row 0 is stored as 1 and so stays distinct from that.
int PageRow(HWND page) { return static_cast<int>(reinterpret_cast<intptr_t>(GetPropA(page, kPageRowProp))) - 1; }

// Loads the driver manager only to see whether it can be loaded and lets go of it at once. The
// answer isn't stored, so the next sheet looks again.
bool OdbcPresent() {
  if (g_odbcPresent >= 0) return g_odbcPresent != 0;
  void* library = dlopen("libodbc.so.2", RTLD_LAZY | RTLD_LOCAL);
  if (library) dlclose(library);
  return library != nullptr;
}

int Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED ? 1 : 0; }

// Text that doesn't start with a number, an empty field included, reads as 0. Callers that can't
// accept 0 have to check for it, as InRange does.
int FieldNumber(HWND page, int id) {
  char text[32] = "";
  GetDlgItemTextA(page, id, text, sizeof text);
  return std::atoi(text);
}

void SetNumber(HWND page, int id, long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%ld", value);
  SetDlgItemTextA(page, id, text);
}

// ---- General ----

struct NumberField {
  // `low` and `high` are both allowed values, in the unit shown on the page; `fallback` replaces
  // an entry outside them.
  int edit, spin, low, high, fallback;
  bool zeroRefused;
  UINT rangeText;
};
// The order is fixed: ApplyGeneral stores its values by index, 0 for the DNS cache in thousands of
// entries, 1 for the list refresh and 2 for the session, both in minutes.
constexpr NumberField kNumbers[] = {{kDnsCache, kDnsSpin, 1, 60, 7, true, kTextDnsRange},
                                    {kRefresh, kRefreshSpin, 0, 60, 30, false, kTextRefreshRange},
                                    {kSession, kSessionSpin, 1, 1440, 30, true, kTextSessionRange}};

// An entry of 0 passes for the refresh field, whose range starts at 0, and is refused for the
// other two.
bool InRange(const NumberField& f, int v) { return v >= f.low && v <= f.high && !(f.zeroRefused && v == 0); }

void EnableTitleCache(HWND page) {
  bool on = Checked(page, kTitleCache);
  EnableWindow(GetDlgItem(page, kTitleCacheSize), on);
  EnableWindow(GetDlgItem(page, kTitleCacheDays), on);
}

// Turns the stored units into those of the page; ApplyGeneral does the reverse. Values that make
// no sense are shown as the fallback, and the settings file keeps them until the page is applied.
void InitGeneral(HWND page) {
  char text[32] = "";
  GetModuleProfileString("Defaults", "DNSCacheEntries", "7", text, sizeof text);
  // Stored as a count, shown in thousands: 25000 gives 25. The default "7" divides down to 0 and
  // so comes out as 7 through the check for 0, as does any count from 0 to 999.
  long dns = std::atol(text) / 1000;
  SetNumber(page, kDnsCache, dns == 0 || dns > 60 ? 7 : dns);
  // Seconds to minutes: 1800 gives 30. Here 0 is a valid setting and stays, while the session time
  // below turns 0 into 30.
  int refresh = GetBaseProfileInt("Defaults", "ListRefreshRate", 1800) / 60;
  SetNumber(page, kRefresh, refresh > 60 || refresh < 0 ? 30 : refresh);
  int session = GetModuleProfileInt("Defaults", "CachedTime", 1800) / 60;
  SetNumber(page, kSession, session <= 0 || session > 1440 ? 30 : session);
  for (const NumberField& f : kNumbers) SendDlgItemMessageA(page, f.spin, UDM_SETRANGE32, static_cast<WPARAM>(f.low), f.high);
  // The key has the opposite sense of the box: a nonzero "NoHTMLTitles" leaves the box clear.
  // ApplyGeneral turns it round again.
  CheckDlgButton(page, kTitles, GetModuleProfileInt("Defaults", "NoHTMLTitles", Form().noHtmlTitlesDefault) ? BST_UNCHECKED : BST_CHECKED);
  int cacheSize = GetModuleProfileInt("Defaults", "TitleCacheSize", 500);
  // There is no separate on/off key: a size of 0 means the title cache is off.
  CheckDlgButton(page, kTitleCache, cacheSize ? BST_CHECKED : BST_UNCHECKED);
  SetNumber(page, kTitleCacheSize, cacheSize);
  // Kept in seconds and shown in days of 86400 seconds; a lifespan below one day shows as 0.
  SetNumber(page, kTitleCacheDays, GetModuleProfileInt("Defaults", "TitleCacheLifespan", 86400) / 86400);
  EnableTitleCache(page);
  // Only 1 selects JPEG; any other number shows as GIF.
  int graph = GetModuleProfileInt("Report", "Graph Type", 0);
  CheckRadioButton(page, kGif, kJpeg, graph == 1 ? kJpeg : kGif);
}

// A spin step is taken only when it lands inside the field's range.
LRESULT SpinStep(HWND page, const NMUPDOWN* step) {
  for (const NumberField& f : kNumbers) {
    if (static_cast<int>(step->hdr.idFrom) != f.spin) continue;
    int value = FieldNumber(page, f.edit);
    // An unusable entry is first replaced by the fallback, then stepped: 99 in the refresh field
    // becomes 30 and one step up gives 31. From 60 a step up would give 61, which is refused, so
    // the field stays at 60.
    if (!InRange(f, value)) value = f.fallback;
    int next = value + step->iDelta;
    if (InRange(f, next)) SetNumber(page, f.edit, next);
    return 1;  // the field is set here, never by the control
  }
  return 0;
}

// Checks all three numbers before the first write, so a wrong entry in the last field leaves the
// settings untouched. The fields of the title cache are not range-checked.
LRESULT ApplyGeneral(HWND page) {
  int values[3];
  for (size_t i = 0; i < 3; ++i) {
    const NumberField& f = kNumbers[i];
    values[i] = FieldNumber(page, f.edit);
    if (InRange(f, values[i])) continue;
    // The fallback is put in before the message appears and is selected, so the user can accept it
    // or type over it. The refused result keeps the sheet open, and nothing is written until the
    // next attempt.
    SetNumber(page, f.edit, f.fallback);
    SendDlgItemMessageA(page, f.edit, EM_SETSEL, 0, -1);
    SendMessageA(GetParent(page), PSM_SETCURSEL, 2, 0);
    SetFocus(GetDlgItem(page, f.edit));
    char text[512];
    // The language text serves as the format string, so each translation needs three integer
    // places in the order low, high, fallback.
    std::snprintf(text, sizeof text, LangText(f.rangeText).c_str(), f.low, f.high, f.fallback);
    MessageBoxA(page, text, "Zovevevuv", MB_OK | MB_ICONINFORMATION);
    return PSNRET_INVALID_NOCHANGEPAGE;
  }
  // Gathers the outcome of the writes below. One that fails doesn't stop the others, and Report
  // shows a single message at the end.
  WriteCheck w;
  char text[32];
  // Back to the stored units: 7 is written as 7000, and 30 minutes below as 1800 seconds.
  std::snprintf(text, sizeof text, "%d", values[0] * 1000);
  w(WriteModuleProfileString("Defaults", "DNSCacheEntries", text));
  // This key alone goes to the base settings; the others on this page belong to the module.
  w(WriteBaseProfileInt("Defaults", "ListRefreshRate", values[1] * 60));
  w(WriteModuleProfileInt("Defaults", "CachedTime", values[2] * 60));
  w(WriteModuleProfileInt("Defaults", "NoHTMLTitles", Checked(page, kTitles) ? 0 : 1));
  w(WriteModuleProfileInt("Defaults", "TitleCacheSize", FieldNumber(page, kTitleCacheSize)));
  w(WriteModuleProfileInt("Defaults", "TitleCacheLifespan", FieldNumber(page, kTitleCacheDays) * 86400));
  w(WriteModuleProfileInt("Report", "Graph Type", Checked(page, kGif) ? 0 : 1));
  return w.Report(page);
}

}  // namespace

INT_PTR CALLBACK GeneralOptionsDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // For a property page, lParam points to its PROPSHEETPAGE, from which KeepPageRow takes the
      // row.
      KeepPageRow(page, lParam);
      InitGeneral(page);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == kTitleCache && HIWORD(wParam) == BN_CLICKED) {
        // Ticking the box brings back the default size of 500. Clearing it puts 0 in the field,
        // and saving that 0 is what turns the cache off.
        SetNumber(page, kTitleCacheSize, Checked(page, kTitleCache) ? 500 : 0);
        EnableTitleCache(page);
        return TRUE;
      }
      if (LOWORD(wParam) == kFlushDns) {
        if (MessageBoxA(page, LangText(kTextFlushDns).c_str(), "Zovevevuv", MB_YESNO | MB_ICONWARNING) == IDYES)
          CVX_FlushDNSCache(page);
        return TRUE;
      }
      return FALSE;
    case WM_NOTIFY: {
      auto* nm = reinterpret_cast<NMHDR*>(lParam);
      // Has to come before CommonPageNotify, which answers codes it doesn't know with 0 and
      // reports them as handled, so the spin steps would never get here.
      if (nm->code == UDN_DELTAPOS) return PageAnswer(page, SpinStep(page, reinterpret_cast<NMUPDOWN*>(lParam)));
      if (CommonPageNotify(page, lParam)) return TRUE;
      // Reached only for PSN_APPLY, the one notification that CommonPageNotify leaves to the page.
      // The other pages of the sheet rely on the same rule.
      return PageAnswer(page, ApplyGeneral(page));
    }
  }
  return FALSE;
}

namespace {

// ---- Word processor and spreadsheet ----

}  // namespace

INT_PTR CALLBACK OfficeOptionsDlg(HWND page, UINT message, WPARAM, LPARAM lParam) {
  // The list of label ids ends with 0.
  static const int kLabels[] = {9505, 9506, 0};
  switch (message) {
    case WM_INITDIALOG: {
      KeepPageRow(page, lParam);
      // The page hands its font over to the sheet's state, which deletes it on closing; the labels
      // go on using it until then.
      if (HFONT f = BoldLabels(page, kLabels)) Sheet().fonts.push_back(f);
      // Room for 256 characters and the closing NUL, matching the limit set on both edit fields
      // below. Raising one means raising the other, here and in the apply branch.
      char text[257] = "";
      GetModuleProfileString("Main", "Author", "", text, sizeof text);
      SetDlgItemTextA(page, kAuthor, text);
      GetModuleProfileString("Main", "Company", "", text, sizeof text);
      SetDlgItemTextA(page, kCompany, text);
      SendDlgItemMessageA(page, kAuthor, EM_LIMITTEXT, 256, 0);
      SendDlgItemMessageA(page, kCompany, EM_LIMITTEXT, 256, 0);
      CheckDlgButton(page, kGlossary, GetModuleProfileInt("Defaults", "Glossary", 1) ? BST_CHECKED : BST_UNCHECKED);
      CheckDlgButton(page, kDescriptions, GetModuleProfileInt("Defaults", "Descriptions", 1) ? BST_CHECKED : BST_UNCHECKED);
      CheckDlgButton(page, kExcelGraphs, GetModuleProfileInt("Defaults", "ExcelGraphs", 1) ? BST_CHECKED : BST_UNCHECKED);
      return TRUE;
    }
    case WM_NOTIFY: {
      if (CommonPageNotify(page, lParam)) return TRUE;
      WriteCheck w;
      char text[257] = "";
      GetDlgItemTextA(page, kAuthor, text, sizeof text);
      w(WriteModuleProfileString("Main", "Author", text));
      GetDlgItemTextA(page, kCompany, text, sizeof text);
      w(WriteModuleProfileString("Main", "Company", text));
      w(WriteModuleProfileInt("Defaults", "Glossary", Checked(page, kGlossary)));
      w(WriteModuleProfileInt("Defaults", "Descriptions", Checked(page, kDescriptions)));
      w(WriteModuleProfileInt("Defaults", "ExcelGraphs", Checked(page, kExcelGraphs)));
      return PageAnswer(page, w.Report(page));
    }
  }
  return FALSE;
}

namespace {

// ---- Cookies ----

}  // namespace

// The validate box depends on the enable box and can be changed only while that one is ticked.
INT_PTR CALLBACK CookiesDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      KeepPageRow(page, lParam);
      char text[16] = "";
      GetModuleProfileString("Cookie", "Enable", "1", text, sizeof text);
      // The value is read as text and goes through atoi, so "0", an empty value or a word leaves
      // the box clear; a missing key counts as "1".
      CheckDlgButton(page, kCookieEnable, std::atoi(text) ? BST_CHECKED : BST_UNCHECKED);
      GetModuleProfileString("Cookie", "Validate", "1", text, sizeof text);
      CheckDlgButton(page, kCookieValidate, std::atoi(text) ? BST_CHECKED : BST_UNCHECKED);
      EnableWindow(GetDlgItem(page, kCookieValidate), Checked(page, kCookieEnable));
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == kCookieEnable && HIWORD(wParam) == BN_CLICKED) {
        int on = Checked(page, kCookieEnable);
        // Switching cookies on or off sets validation to the same state, so clearing the first box
        // saves "0" for both keys.
        CheckDlgButton(page, kCookieValidate, on ? BST_CHECKED : BST_UNCHECKED);
        EnableWindow(GetDlgItem(page, kCookieValidate), on);
        return TRUE;
      }
      return FALSE;
    case WM_NOTIFY: {
      if (CommonPageNotify(page, lParam)) return TRUE;
      WriteCheck w;
      w(WriteModuleProfileString("Cookie", "Enable", Checked(page, kCookieEnable) ? "1" : "0"));
      w(WriteModuleProfileString("Cookie", "Validate", Checked(page, kCookieValidate) ? "1" : "0"));
      return PageAnswer(page, w.Report(page));
    }
  }
  return FALSE;
}

namespace {

// ---- Log file cache ----

bool EndsWithNoCase(const std::string& name, const char* suffix) {
  // The length check keeps the pointer below from starting before the name when the name is
  // shorter than the suffix.
  size_t n = std::char_traits<char>::length(suffix);
  return name.size() >= n && lstrcmpiA(name.c_str() + name.size() - n, suffix) == 0;
}

// Empties the download cache of the data folder: every "*.ftp" folder with its files, then
// every "*.dir" listing.
void FlushLogFileCache() {
  char folder[MAX_PATH] = "";
  CVX_GetDatfilesPath(folder);
  namespace fs = std::filesystem;
  // With an error code the file system calls don't throw. A data folder that can't be opened gives
  // an empty loop, and a file that can't be removed is passed over.
  std::error_code ec;
  // The paths are collected first and removed afterwards, because changing a folder while it is
  // being iterated leaves open what the iterator returns next.
  std::vector<fs::path> folders, listings;
  // Only the data folder's copies are the program's to remove.
  const std::string own = qvp::ResolveForChange(folder).value_or(folder);
  for (const auto& entry : fs::directory_iterator(own, ec)) {
    std::string name = entry.path().filename().string();
    // A link to a folder is not taken, even when its name ends in ".ftp", so files outside the
    // data folder are not emptied through it.
    if (entry.is_directory(ec) && !entry.is_symlink(ec) && EndsWithNoCase(name, ".ftp")) folders.push_back(entry.path());
    else if (EndsWithNoCase(name, ".dir")) listings.push_back(entry.path());
  }
  for (const fs::path& f : folders) {
    // Goes one level deep: subfolders are skipped, and a folder that still holds one is not empty,
    // so the remove below fails and leaves it in place.
    for (const auto& file : fs::directory_iterator(f, ec))
      if (!file.is_directory(ec)) fs::remove(file.path(), ec);
    fs::remove(f, ec);
  }
  for (const fs::path& l : listings) fs::remove(l, ec);
}

}  // namespace

INT_PTR CALLBACK LogFileCacheDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      KeepPageRow(page, lParam);
      char text[32] = "";
      GetModuleProfileString("Defaults", "FTPDownload", "Detect", text, sizeof text);
      // A missing key counts as "Detect", whereas a value that is neither "Once" nor "Detect" is
      // shown as always. Case makes no difference.
      int id = lstrcmpiA(text, "Once") == 0 ? kOnce : lstrcmpiA(text, "Detect") == 0 ? kDetect : kAlways;
      CheckRadioButton(page, kDetect, kAlways, id);
      return TRUE;
    }
    case WM_COMMAND:
      // The cache is emptied as soon as the question is answered with yes, independent of applying
      // the page; Cancel doesn't bring the files back.
      if (LOWORD(wParam) == kFlushCache) {
        if (MessageBoxA(page, LangText(kTextFlushCache).c_str(), "Zovevevuv", MB_YESNO | MB_ICONWARNING) == IDYES)
          FlushLogFileCache();
        return TRUE;
      }
      return FALSE;
    case WM_NOTIFY: {
      if (CommonPageNotify(page, lParam)) return TRUE;
      // Always is what remains when neither of the other two buttons is set, so the key gets one
      // of the three words in each case.
      const char* value = Checked(page, kOnce) ? "Once" : Checked(page, kDetect) ? "Detect" : "Always";
      WriteCheck w;
      w(WriteModuleProfileString("Defaults", "FTPDownload", value));
      return PageAnswer(page, w.Report(page));
    }
  }
  return FALSE;
}

namespace {

// ---- Real-time ----

}  // namespace

INT_PTR CALLBACK RealtimeOptionsDlg(HWND page, UINT message, WPARAM, LPARAM lParam) {
  static const int kLabels[] = {4081, 4082, 4083, 0};
  switch (message) {
    case WM_INITDIALOG: {
      KeepPageRow(page, lParam);
      if (HFONT f = BoldLabels(page, kLabels)) Sheet().fonts.push_back(f);
      int cpu = GetModuleProfileInt("Defaults", "CPUUsage", 100);
      RECT place{};
      // The template holds only a placeholder. Its rectangle comes in screen coordinates and is
      // mapped to the page's as two points, its corners, then shrunk by one pixel on each side so
      // that the slider sits inside the placeholder.
      HWND holder = GetDlgItem(page, kCpuSliderPlace);
      GetWindowRect(holder, &place);
      MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&place), 2);
      InflateRect(&place, -1, -1);
      HWND slider = QVUI_CreateSliderControl(page, place.left, place.top, place.right - place.left,
                                             place.bottom - place.top, LangText(kTextCpuLegend).c_str());
      SetPropA(page, kSliderProp, slider);
      // The position is limited to 0 to 100: a stored 150 shows as 100 and -5 as 0. The same
      // limits apply on saving.
      if (slider) SendMessageA(slider, SLIDER_SETPOS, static_cast<WPARAM>(cpu < 0 ? 0 : cpu > 100 ? 100 : cpu), 0);
      FillReportRangeCombo(page, nullptr);
      char name[MAX_PATH] = "", description[260] = "";
      GetModuleProfileString("Defaults", "RTTemplate", "REAL_HTM.MSS", name, sizeof name);
      std::string path;
      auto record = std::make_unique<MemorizedReport>();
      // The key holds a template's file name, the combo shows descriptions. Here the name leads to
      // the description, and the apply branch goes back from the description to the file. If no
      // report is found, the description stays empty.
      if (FindMemorizedReport(kMemorizedSummary, name, true, record.get(), &path))
        GetMemorizedReportDescription(path.c_str(), description);
      FillMemorizedReportCombo(GetDlgItem(page, kRealtimeReport), description);
      return TRUE;
    }
    case WM_NOTIFY: {
      if (CommonPageNotify(page, lParam)) return TRUE;
      WriteCheck w;
      // Without a slider, when it could not be created, the stored value is left as it is.
      if (HWND slider = static_cast<HWND>(GetPropA(page, kSliderProp))) {
        int cpu = static_cast<int>(SendMessageA(slider, SLIDER_GETPOS, 0, 0));
        w(WriteModuleProfileInt("Defaults", "CPUUsage", cpu < 0 ? 0 : cpu > 100 ? 100 : cpu));
      }
      LRESULT range = SendDlgItemMessageA(page, kRange, CB_GETCURSEL, 0, 0);
      // The first entry and "nothing selected", which is -1, are both stored as 0; later entries
      // are moved up by 4, so index 1 is stored as 5 and index 2 as 6.
      w(WriteModuleProfileInt("Defaults", "RTRange", range <= 0 ? 0 : static_cast<int>(range) + 4));
      char description[260] = "";
      GetDlgItemTextA(page, kRealtimeReport, description, sizeof description);
      std::string path;
      auto record = std::make_unique<MemorizedReport>();
      // An empty or unknown description leaves the stored template unchanged. Of a found one only
      // the file name is kept, without its folder.
      if (description[0] && FindMemorizedReport(kMemorizedSummary, description, false, record.get(), &path)) {
        w(WriteModuleProfileString("Defaults", "RTTemplate", std::filesystem::path(path).filename().c_str()));
      }
      return PageAnswer(page, w.Report(page));
    }
  }
  return FALSE;
}

namespace {

// ---- ODBC ----

}  // namespace

// This page is part of the sheet only when OdbcPresent says so; otherwise its two keys keep their
// values.
INT_PTR CALLBACK ODBCOptionsDlg(HWND page, UINT message, WPARAM, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      KeepPageRow(page, lParam);
      CheckDlgButton(page, kAllowTrendOdbc, GetModuleProfileInt("Defaults", "AllowSpindrelODBC", 0) ? BST_CHECKED : BST_UNCHECKED);
      CheckDlgButton(page, kAllowLookups, GetModuleProfileInt("Defaults", "AllowTabulon", 0) ? BST_CHECKED : BST_UNCHECKED);
      QVUI_CenterDialog(page);
      return TRUE;
    case WM_NOTIFY: {
      if (CommonPageNotify(page, lParam)) return TRUE;
      WriteCheck w;
      w(WriteModuleProfileInt("Defaults", "AllowSpindrelODBC", Checked(page, kAllowTrendOdbc)));
      w(WriteModuleProfileInt("Defaults", "AllowTabulon", Checked(page, kAllowLookups)));
      return PageAnswer(page, w.Report(page));
    }
  }
  return FALSE;
}

namespace {

}  // namespace

// Every page calls this on WM_INITDIALOG. The row is the lParam that LogOnCreateOptionDialog put
// in the page; without a page structure 0 is stored, which PageRow reads as -1.
void KeepPageRow(HWND page, LPARAM psp) {
  const auto* p = reinterpret_cast<const PROPSHEETPAGEA*>(psp);
  SetPropA(page, kPageRowProp, reinterpret_cast<HANDLE>(static_cast<intptr_t>(p ? p->lParam + 1 : 0)));
}

// A dialog procedure can't simply return a notification's result: it is stored in DWLP_MSGRESULT,
// and TRUE tells the dialog manager that the message was handled.
INT_PTR PageAnswer(HWND page, LRESULT value) {
  SetWindowLongPtrA(page, DWLP_MSGRESULT, value);
  return TRUE;
}

// Returns true when the notification is dealt with and false only for PSN_APPLY, after which the
// page has to write its keys and set the answer itself.
bool CommonPageNotify(HWND page, LPARAM lParam) {
  auto* nm = reinterpret_cast<NMHDR*>(lParam);
  switch (nm->code) {
    case PSN_SETACTIVE:
      // Remembers the page for the next sheet, which opens on it.
      if (PageRow(page) >= 0) Sheet().startRow = PageRow(page);
      PageAnswer(page, 0);
      return true;
    case PSN_RESET: PageAnswer(page, 0); return true;
    case PSN_HELP:
      if (PageRow(page) >= 0) OpenModuleHelp(page, Form().rows[PageRow(page)].help);
      return true;
    case PSN_APPLY:
      // Turns Cancel into Close, since written settings can't be taken back. It is sent before the
      // page has checked its fields or written anything.
      SendMessageA(GetParent(page), PSM_CANCELTOCLOSE, 0, 0);
      return false;
    default: PageAnswer(page, 0); return true;
  }
}

// PSNRET_INVALID_NOCHANGEPAGE keeps the sheet open on this page after a failed write, so the user
// can try again; keys already written stay written.
LRESULT WriteCheck::Report(HWND page) const {
  if (!failed) return PSNRET_NOERROR;
  MessageBoxA(page, LangText(kTextWriteFailed).c_str(), "Zovevevuv", MB_OK | MB_ICONERROR);
  return PSNRET_INVALID_NOCHANGEPAGE;
}

void RegisterReportLanguagePage(DLGPROC procedure) { g_languagePage = procedure; }
void SetOdbcPresentForTests(int present) { g_odbcPresent = present; }

// Builds the modeless sheet from the form's rows and returns its window, or null when no page is
// left or the sheet can't be made. `picture` and `rect` may be null; `rect` is filled only when a
// picture is asked for. Fonts and templates stay allocated until LogOnCloseOptionDialog, which has
// to be called once the sheet is done.
HWND LogOnCreateOptionDialog(HWND parent, HBITMAP* picture, int rect[4], char tab[100], char title[100]) {
  SheetState& s = Sheet();
  const OptionsSheetForm& form = Form();
  CopyText(tab, 100, form.tabText);
  CopyText(title, 100, form.title);
  if (picture) {
    *picture = QVUI_GetBitmapHandleFromCache(parent, form.picture, Module().instance, nullptr);
    // Size used when the picture can't be loaded.
    int width = 32, height = 32;
    if (*picture) QVUI_GetBitmapSize(*picture, &width, &height);
    if (rect) {
      rect[0] = rect[1] = 0;
      rect[2] = width;
      rect[3] = height;
    }
  }
  std::vector<PROPSHEETPAGEA> pages;
  int start = 0;
  for (int row = 0; row < form.rowCount; ++row) {
    const OptionsPageRow& r = form.rows[row];
    DLGPROC procedure = r.procedure ? r.procedure : g_languagePage;
    // Rows without a procedure and the ODBC page on a system without the library are skipped, so
    // positions in `pages` can differ from rows.
    if (!procedure || (r.templateId == kOdbcPage && !OdbcPresent())) continue;
    int size = 0;
    LPSTR copy = ModuleWritableDialogTemplate(static_cast<UINT>(r.templateId), &size);
    if (!copy) continue;
    // Recorded at once, so that closing frees it whatever happens to the sheet afterwards.
    s.templates.push_back(copy);
    PROPSHEETPAGEA page{};
    page.dwSize = sizeof page;
    // PSP_DLGINDIRECT makes the sheet take the template from memory through pResource instead of
    // loading a resource by id.
    page.dwFlags = PSP_DLGINDIRECT | PSP_HASHELP;
    page.hInstance = Module().language;
    page.pResource = reinterpret_cast<LPCDLGTEMPLATEA>(copy);
    page.pfnDlgProc = procedure;
    page.lParam = row;
    // Translates the remembered row into a position: with row 1 left out, row 3 is the page at
    // index 2. If the remembered row itself is left out, the sheet opens on its first page.
    if (row == s.startRow) start = static_cast<int>(pages.size());
    pages.push_back(page);
  }
  if (pages.empty()) return nullptr;
  s.bold = QVUI_GetBoldFaceFont(parent);
  std::string caption = LangText(kTextCaption);
  PROPSHEETHEADERA header{};
  header.dwSize = sizeof header;
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | PSH_MODELESS;
  header.hwndParent = parent;
  header.hInstance = Module().language;
  header.pszCaption = caption.c_str();
  header.nPages = static_cast<UINT>(pages.size());
  header.nStartPage = static_cast<UINT>(start);
  header.ppsp = pages.data();
  INT_PTR sheet = PropertySheetA(&header);
  // For a modeless sheet the result is the window handle, and -1 means failure.
  return sheet == -1 ? nullptr : reinterpret_cast<HWND>(sheet);
}

// Belongs after the sheet's last use, because its pages still refer to the fonts and templates
// freed here. The lists are emptied and the handle is cleared, so a second call frees nothing
// twice; startRow is kept.
int LogOnCloseOptionDialog(int ok) {
  SheetState& s = Sheet();
  for (LPSTR copy : s.templates) QVUI_MyFree(copy);
  s.templates.clear();
  if (s.bold) DeleteObject(s.bold);
  s.bold = nullptr;
  for (HFONT f : s.fonts) DeleteObject(f);
  s.fonts.clear();
  // Tells the engine about changed settings only when the sheet was closed with OK.
  if (ok) CVX_NotifyIniFileChanged(0);
  return PslResult::kDone;
}

}  // namespace qvmod
