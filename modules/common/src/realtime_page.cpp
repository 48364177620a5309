/*
 * Fills, enables, checks and reads back the real-time controls of a profile page, keeping no state
 * of its own: each function works from what the controls show. InitRealtimeControls sets them and
 * posts private messages to the page, which RealtimePageMessage turns into calls that enable the
 * fields level by level and set up the spin control. Clicks and unit changes go round the same
 * way. The two Take functions read the result and can refuse it.
 */
#include "realtime_page.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "module_state.h"
#include "qvshell/link_text.h"

namespace qvmod {

namespace {

using namespace RealtimeId;
constexpr UINT kTextMinutes = 10137, kTextBadInterval = 10144, kTextRealtimeLocal = 10113;
// Smallest and largest count per unit. RealtimeUnit is the row index, so the rows keep the order
// in which InitRealtimeControls fills the unit list.
constexpr int kLimits[3][2] = {{5, 59}, {1, 23}, {1, 7}};

bool Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
void Enable(HWND page, int id, bool on) { EnableWindow(GetDlgItem(page, id), on); }

}  // namespace

// CB_GETCURSEL gives -1 with nothing selected; turning that into 0 keeps the result a valid row of
// kLimits.
int RealtimeUnit(HWND page) {
  LRESULT u = SendDlgItemMessageA(page, kUnit, CB_GETCURSEL, 0, 0);
  return u >= 0 && u <= 2 ? static_cast<int>(u) : 0;
}

int ValidateRealtimeInterval(HWND page, int* smallest, int* largest, int* count) {
  const int unit = RealtimeUnit(page);
  *smallest = kLimits[unit][0];
  *largest = kLimits[unit][1];
  // An empty or non-numeric field leaves ok FALSE and fails like a count out of range. With hours
  // selected, 30 lies outside 1 to 23, so count and field become 1.
  BOOL ok = FALSE;
  *count = static_cast<int>(GetDlgItemInt(page, kCount, &ok, FALSE));
  if (ok && *count >= *smallest && *count <= *largest) return 1;
  *count = *smallest;
  SetDlgItemInt(page, kCount, static_cast<UINT>(*smallest), FALSE);
  return 0;
}

void InitRealtimeControls(HWND page, int analysis, int reports, WORD unit, int count, const char* saveAs,
                          int saveAsLimit, bool databaseOn) {
  CheckDlgButton(page, kBackground, reports ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(page, kAnalyze, analysis ? BST_CHECKED : BST_UNCHECKED);
  HWND units = GetDlgItem(page, kUnit);
  for (UINT id = kTextMinutes; id < kTextMinutes + 3; ++id)
    SendMessageA(units, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LangText(id).c_str()));
  SendMessageA(units, CB_SETCURSEL, unit, 0);
  SetDlgItemInt(page, kCount, static_cast<UINT>(count), FALSE);
  SendDlgItemMessageA(page, kSaveAs, EM_LIMITTEXT, static_cast<WPARAM>(saveAsLimit), 0);
  SetDlgItemTextA(page, kSaveAs, saveAs);
  // Posted messages run in this order after the current one is done. With reports 1 but analysis
  // 0, the second message enables the interval fields, then the third clears the background box
  // and posts kMsgReportsOn 0, which disables them again.
  PostMessageA(page, kMsgCheckInterval, 0, 0);
  PostMessageA(page, kMsgReportsOn, static_cast<WPARAM>(reports), 0);
  PostMessageA(page, kMsgAnalysisOn, static_cast<WPARAM>(analysis), 0);
  PostMessageA(page, kMsgDatabaseOn, databaseOn ? 1 : 0, 0);
}

void RealtimeAnalysisOn(HWND page, bool allowed) {
  const bool value = allowed && Checked(page, kAnalyze);
  // TakeRealtimeChoices reads the box even when it is disabled, so it is cleared here; otherwise
  // reports would be taken over as on without analysis.
  if (!allowed) CheckDlgButton(page, kBackground, BST_UNCHECKED);
  Enable(page, kReportsGroup, value);
  Enable(page, kBackground, value);
  PostMessageA(page, kMsgReportsOn, value ? 1 : 0, 0);
}

void RealtimeReportsOn(HWND page, bool allowed) {
  const bool enabled = allowed && Checked(page, kBackground);
  for (int id = kCount; id <= kSaveAsBrowse; ++id) Enable(page, id, enabled);
}

void SetupRealtimeSpin(HWND page) {
  int smallest = 0, largest = 0, count = 0;
  ValidateRealtimeInterval(page, &smallest, &largest, &count);
  HWND spin = GetDlgItem(page, kSpin);
  SendMessageA(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(page, kCount)), 0);
  SendMessageA(spin, UDM_SETBASE, 10, 0);
  SendMessageA(spin, UDM_SETRANGE32, static_cast<WPARAM>(smallest), largest);
  SendMessageA(spin, UDM_SETPOS32, 0, count);
  // A single entry of step 1 from second 0 keeps a held button from speeding up.
  UDACCEL step{0, 1};
  SendMessageA(spin, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&step));
}

void RealtimeSpinStep(HWND page, int delta) {
  const int unit = RealtimeUnit(page);
  BOOL ok = FALSE;
  // Without a readable number the field counts as 0. At 59 minutes a step up gives 60, above the
  // limit, and the field stays.
  const int next = static_cast<int>(GetDlgItemInt(page, kCount, &ok, FALSE)) + delta;
  if (next >= kLimits[unit][0] && next <= kLimits[unit][1]) SetDlgItemInt(page, kCount, static_cast<UINT>(next), FALSE);
}

bool TakeRealtimeChoices(HWND page, bool database, int logType, int32_t* analysis, int32_t* reports,
                         const std::function<void()>& showTitlePage) {
  *analysis = Checked(page, kAnalyze) ? 1 : 0;
  *reports = Checked(page, kBackground) ? 1 : 0;
  if (!database || !*analysis || logType == kLinkFile) return true;
  MessageBoxA(page, LangText(kTextRealtimeLocal).c_str(), "Zovevevuv", MB_OK | MB_ICONINFORMATION);
  showTitlePage();
  return false;
}

bool TakeRealtimeInterval(HWND page, bool reportsOn, int32_t* interval, uint16_t* unit,
                          const std::function<void()>& showPage) {
  int smallest = 0, largest = 0, count = 0;
  // The check comes first in the condition so that it corrects the field even with reports off.
  // Then 9 days becomes 1 day and is accepted; with reports on the same entry is refused.
  if (ValidateRealtimeInterval(page, &smallest, &largest, &count) || !reportsOn) {
    *interval = count;
    *unit = static_cast<uint16_t>(RealtimeUnit(page));
    return true;
  }
  SendDlgItemMessageA(page, kCount, EM_SETSEL, 0, -1);
  showPage();
  SetFocus(GetDlgItem(page, kCount));
  char text[400];
  std::snprintf(text, sizeof text, LangText(kTextBadInterval).c_str(), smallest, largest, smallest);
  MessageBoxA(page, text, "Zovevevuv", MB_OK | MB_ICONINFORMATION);
  return false;
}

bool RealtimePageMessage(HWND page, UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* reply) {
  *reply = TRUE;
  switch (message) {
    case kMsgAnalysisOn: RealtimeAnalysisOn(page, wParam != 0); return true;
    case kMsgReportsOn: RealtimeReportsOn(page, wParam != 0); return true;
    case kMsgCheckInterval: SetupRealtimeSpin(page); return true;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (id == kAnalyze || id == kBackground) {
        PostMessageA(page, id == kAnalyze ? kMsgAnalysisOn : kMsgReportsOn, Checked(page, id) ? 1 : 0, 0);
        return true;
      }
      if (id == kUnit && HIWORD(wParam) == CBN_SELCHANGE) {
        PostMessageA(page, kMsgCheckInterval, 0, 0);
        return true;
      }
      return false;
    }
    case WM_NOTIFY: {
      const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
      if (header.idFrom != static_cast<UINT_PTR>(kSpin) || header.code != UDN_DELTAPOS) return false;
      // The step starts from the field because the TRUE answer set below stops the control from
      // moving its own position.
      RealtimeSpinStep(page, reinterpret_cast<const NMUPDOWN*>(lParam)->iDelta);
      // The field was written here, or the step refused.
      SetWindowLongPtrA(page, DWLP_MSGRESULT, TRUE);
      return true;
    }
  }
  return false;
}

bool IsHtmlReportName(const char* name) {
  const char* dot = std::strrchr(name, '.');
  return dot && std::strpbrk(dot, "/\\") == nullptr && (strcasecmp(dot, ".htm") == 0 || strcasecmp(dot, ".html") == 0);
}

}  // namespace qvmod
