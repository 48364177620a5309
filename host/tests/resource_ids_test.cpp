// The named ids match the shipped resource packs: every named control is in its dialog's
// template and every named command is in the menus, so a renumbered resource cannot leave the
// code talking to a control that is not there.
#include <gtest/gtest.h>

#include <vector>

#include "common/product.h"
#include "common/resource_ids.h"
#include "qvwin/dialog.h"
#include "qvwin/menu.h"
#include "qvwin/module.h"
#include "qvwin/resource.h"
#include "qvwin/window.h"

namespace resource_ids_test {
namespace {

using namespace host;

// Returning FALSE for every message leaves the dialog manager to do its default work, so the
// dialog shows exactly what its template creates and no product code runs.
INT_PTR CALLBACK QuietDlg(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// One row of the table below: the resource library to load, the template in it and the control ids
// that template has to contain.
struct DialogIds {
  const char* library;
  int dialog;
  std::vector<int> controls;
};

TEST(ResourceIds, NamedControlsAreInTheirTemplates) {
  // The lists are kept by hand, so an id is checked only once it has been added to the row of its
  // dialog.
  const DialogIds cases[] = {
      {"BASE.RSL", kPanelTemplate,
       {kPanelHeaderFrame, kPanelHeaderLine, kPanelTabFrame, kPanelTabs, kProfileListView, kPanelInfoArea,
        kStatusLine1, kStatusLine2, kStatusLine3, kProgressFrame, kSizeGripId}},
      {"BASE.RSL", kImportDialog, {kImportDoNotOffer, kImportNow, kImportNotNow}},
      {"BASE.RSL", kChooserDialog, {kChooserPrompt, kChooserDescription, kChooserLabel, kChooserFrame}},
      {"BASE.RSL", kCountDownDialog, {kCountPicture, kCountFrame, kCountText, kCountStart, kCountPause, kCountCancel}},
      {"BASE.RSL", kSchedulerDialog,
       {kSchedulerEventList, kSchedulerAdd, kSchedulerEdit, kSchedulerDelete, kSchedulerRunNow, kSchedulerViewLog,
        kSchedulerClearLog, kSchedulerDisableAll, kSchedulerHelp}},
      {"BASE.RSL", kViewerDialog, {kViewerText, kViewerLinesLabel, kViewerLineCount}},
      {"PRODUCT.RSL", kAboutDialog, {kAboutText1, kAboutText2, kAboutVersion}},
  };
  for (const DialogIds& c : cases) {
    HMODULE library = LoadLibraryA(c.library);
    ASSERT_NE(library, nullptr) << c.library;
    // A modeless dialog is enough here: its controls exist when the call returns, and no message
    // loop has to run before they can be looked up.
    HWND dialog = CreateDialogParamA(library, MAKEINTRESOURCEA(c.dialog), nullptr, QuietDlg, 0);
    ASSERT_NE(dialog, nullptr) << "dialog " << c.dialog;
    // A missing control does not stop the loop, so one run reports all the absent ids of a dialog.
    for (int id : c.controls) EXPECT_NE(GetDlgItem(dialog, id), nullptr) << "dialog " << c.dialog << " control " << id;
    // The window goes before the library that its template came from is released.
    DestroyWindow(dialog);
    FreeLibrary(library);
  }
}

TEST(ResourceIds, NamedCommandsAreInTheMenus) {
  HMODULE product = LoadLibraryA("PRODUCT.RSL");
  ASSERT_NE(product, nullptr);
  HMENU bar = LoadMenuA(product, MAKEINTRESOURCEA(kPrdMenuBar));
  HMENU context = LoadMenuA(product, MAKEINTRESOURCEA(kPrdContextMenus));
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(context, nullptr);
  for (int id : {kCmdGenerateReport, kCmdViewLogFile, kCmdSchedule, kCmdNewProfile, kCmdEditProfile, kCmdCopyProfile,
                 kCmdDeleteProfile, kCmdOpenReport, kCmdExit, kCmdLargeIcons, kCmdSmallIcons, kCmdList, kCmdDetails,
                 kCmdOptions, kCmdStyleWizard, kCmdSchedulerLog, kCmdTrendDatabase, kCmdIntranetAddresses, kCmdAdViews,
                 kCmdDetectLogFiles, kCmdHelpContents, kCmdHelpSearch, kCmdHelpHowTo, kCmdProductWeb, kCmdQuestions,
                 kCmdFeedback, kCmdMailSupport, kCmdMakerWeb, kCmdAbout}) {
    // A lookup by command also searches the sub-menus, so an item at any depth is found. The
    // result is -1 cast to UINT when no item has the id.
    EXPECT_NE(GetMenuState(bar, static_cast<UINT>(id), MF_BYCOMMAND), static_cast<UINT>(-1)) << "command " << id;
  }
  // GetSubMenu takes a zero-based position, so this ties kMenuBarProfile to the place of that menu
  // in the bar, which the search of the whole bar above cannot do.
  EXPECT_NE(GetMenuState(GetSubMenu(bar, kMenuBarProfile), static_cast<UINT>(kCmdGenerateReport), MF_BYCOMMAND),
            static_cast<UINT>(-1));
  // The context sub-menus in their order: tray, list background, profile row.
  const std::vector<std::pair<int, int>> contextCommands = {
      {kContextTray, kCmdExit}, {kContextListBackground, kCmdDetails}, {kContextProfileRow, kCmdViewLogFile}};
  for (const auto& [sub, id] : contextCommands) {
    HMENU popup = GetSubMenu(context, sub);
    ASSERT_NE(popup, nullptr) << "sub-menu " << sub;
    EXPECT_NE(GetMenuState(popup, static_cast<UINT>(id), MF_BYCOMMAND), static_cast<UINT>(-1)) << "sub-menu " << sub;
  }
  // The tray menu must not contain the list background's command. Without this negative check, a
  // menu holding every command would pass at each position.
  EXPECT_EQ(GetMenuState(GetSubMenu(context, kContextTray), static_cast<UINT>(kCmdDetails), MF_BYCOMMAND),
            static_cast<UINT>(-1));
  // Menus from LoadMenuA that belong to no window have to be destroyed by the caller.
  DestroyMenu(bar);
  DestroyMenu(context);
  FreeLibrary(product);
}

}  // namespace
}  // namespace resource_ids_test
