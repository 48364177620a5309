// The module's named ids match its resource pack: every named control is in its dialog's
// template and the Content page's commands are in its menu.
#include <gtest/gtest.h>

#include <vector>

#include "qvwin/dialog.h"
#include "qvwin/menu.h"
#include "qvwin/window.h"
#include "module_resource_ids.h"
#include "site_test_support.h"

namespace site_resource_ids_test {
namespace {

using namespace site;

// Checks ids compiled into the module's code against the dialogs and the menu in its resource
// pack. One test walks a table of dialogs, creates each from its template with a procedure that
// handles nothing, and looks up the listed controls by id. The other loads the Content menu and
// asks it for three commands by id. Both tests declare the program folder before the linked
// module, so the pack is released while that folder is still in place.
INT_PTR CALLBACK QuietDlg(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// One row of the table below: a template's id and the control ids that must exist in a dialog made
// from it.
struct DialogIds {
  int dialog;
  std::vector<int> controls;
};

TEST(SiteResourceIds, NamedControlsAreInTheirTemplates) {
  sitetest::ProgramFolder folder;
  sitetest::LinkedModule module;
  const DialogIds cases[] = {
      {kCreateReportDialog,
       {CrId::kMemorizedList, CrId::kName, CrId::kTab, CrId::kMemorize, CrId::kDelete, CrId::kStart, CrId::kHelp,
        CrId::kNameGroup, CrId::kPicture}},
      {kRangePageTemplate,
       {CrId::kRangeLabel, RangeId::kList, RangeId::kStartTime, RangeId::kStartDate, RangeId::kEndTime,
        RangeId::kEndDate, RangeId::kFirstLabel, RangeId::kFirstLabel + 3, RangeId::kHint}},
      {kFormatPageTemplate, {CrId::kFormatList, CrId::kFormatLabel}},
      {kSaveAsPageTemplate,
       {CrId::kSaveAsLabel, CrId::kDestination, CrId::kPath, CrId::kBrowse, CrId::kExample, CrId::kAddressLabel,
        CrId::kAddress, CrId::kAddressExample}},
      {kStylePageTemplate,
       {CrId::kTitle, CrId::kLanguage, CrId::kStyle, CrId::kTitleLabel, CrId::kLanguageLabel, CrId::kStyleLabel}},
      {kContentPageTemplate,
       {kContentList, kContentChartType, kContent3D, kContent2D, kContentElements, kContentElementsSpin,
        kContentSubItems, kContentSubItemsSpin, kContentGraphGroup, kContentElementsGroup, kContentSubItemsGroup}},
      {kMemorizeNameDialog,
       {MemorizeId::kPicture, MemorizeId::kLabel, MemorizeId::kField, MemorizeId::kSave, MemorizeId::kCancel,
        MemorizeId::kHelp}},
      {kScheduleDialog,
       {ScheduleId::kMemorizedList, ScheduleId::kNewMemorized, ScheduleId::kProfileList, ScheduleId::kStartTime,
        ScheduleId::kStartDate, ScheduleId::kRepeatCount, ScheduleId::kRepeatUnit, ScheduleId::kLinkList,
        ScheduleId::kPathField, ScheduleId::kPathButton, ScheduleId::kPathExample, ScheduleId::kMailLabel,
        ScheduleId::kMailExample, ScheduleId::kMailField, ScheduleId::kPicture}},
      {kReportStyleDialog, {kReportStyleHtml, kReportStyleAscii, kReportStyleNone}},
      {kProgressDialog, {kPictureControl, kBarFrame, kStatusText, kCancelButton, kStopHereButton, kHelpButton}},
      {kInfoPanelDialog,
       {InfoId::kLogSize, InfoId::kFirstTime, InfoId::kLastTime, InfoId::kFirstLabel, InfoId::kLastLabel}},
  };
  // Pages and the information panel are child dialogs: they get a parent.
  HWND parent = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
  for (const DialogIds& c : cases) {
    HWND dialog = CreateDialogParamA(module.pack(), MAKEINTRESOURCEA(c.dialog), parent, QuietDlg, 0);
    // A dialog that was not created ends the test at once, since no control could be looked up in
    // it. A missing control is reported without stopping, so one run names all the missing ids of
    // a dialog.
    ASSERT_NE(dialog, nullptr) << "dialog " << c.dialog;
    for (int id : c.controls) EXPECT_NE(GetDlgItem(dialog, id), nullptr) << "dialog " << c.dialog << " control " << id;
    DestroyWindow(dialog);
  }
  // The parent goes last, because destroying a window also destroys its children.
  DestroyWindow(parent);
}

TEST(SiteResourceIds, ContentCommandsAreInTheContentMenu) {
  sitetest::ProgramFolder folder;
  sitetest::LinkedModule module;
  HMENU menu = LoadMenuA(module.pack(), MAKEINTRESOURCEA(kContentMenu));
  ASSERT_NE(menu, nullptr);
  // GetMenuState answers -1 for an unknown command. Zero is a valid answer, an enabled and
  // unchecked item, so the comparison must be with -1 and not with zero.
  for (int id : {kContentSelectAll, kContentUnselectAll, kContentReverseAll})
    EXPECT_NE(GetMenuState(menu, static_cast<UINT>(id), MF_BYCOMMAND), static_cast<UINT>(-1)) << "command " << id;
  // The menu belongs to no window, so nothing else would free it.
  DestroyMenu(menu);
}

}  // namespace
}  // namespace site_resource_ids_test
