// Ids of the main program's menus, dialogs and controls, named as the resource packs use them
// (res/base.rsl and res/product.rsl): the one definition for the program, PRODUCT.RSL and the
// tests that drive these dialogs. Ids the code creates itself are marked so.
#pragma once

namespace host {

// ---- Menu 10 (the panel's menu bar) and menu 20 (context menus): commands ----
// Profile
constexpr int kCmdGenerateReport = 5000;
constexpr int kCmdViewLogFile = 5010;
constexpr int kCmdSchedule = 5030;
constexpr int kCmdNewProfile = 5040;
constexpr int kCmdEditProfile = 5050;
constexpr int kCmdCopyProfile = 5055;
constexpr int kCmdDeleteProfile = 5060;
constexpr int kCmdOpenReport = 5770;
constexpr int kCmdExit = 5780;
// View
constexpr int kCmdLargeIcons = 40003;
constexpr int kCmdSmallIcons = 40008;
constexpr int kCmdList = 40004;
constexpr int kCmdDetails = 40007;
// Tools
constexpr int kCmdOptions = 5090;
constexpr int kCmdStyleWizard = 5230;
constexpr int kCmdSchedulerLog = 5091;
constexpr int kCmdTrendDatabase = 40002;
constexpr int kCmdIntranetAddresses = 5250;
constexpr int kCmdAdViews = 5260;
constexpr int kCmdDetectLogFiles = 5270;
// Help
constexpr int kCmdHelpContents = 5070;
constexpr int kCmdHelpTopic = 5300;
constexpr int kCmdHelpFinder = 5310;
constexpr int kCmdHelpSearch = 5320;
constexpr int kCmdHelpHowTo = 5330;
constexpr int kCmdProductWeb = 5006;
constexpr int kCmdQuestions = 5341;
constexpr int kCmdFeedback = 5005;
constexpr int kCmdMailSupport = 6101;
constexpr int kCmdMakerWeb = 5007;
constexpr int kCmdAbout = 5350;
// No menu item: the panel posts it to itself when it closes to the tray.
constexpr int kCmdClosePanel = 40001;

// The menu bar's first sub-menu, "Profile".
constexpr int kMenuBarProfile = 0;

// Sub-menus of the context menus (menu 20).
constexpr int kContextTray = 0;
constexpr int kContextListBackground = 1;
constexpr int kContextProfileRow = 2;

// Labels 30001-30009 of any dialog are drawn in bold.
constexpr int kFirstBoldLabel = 30001;
constexpr int kLastBoldLabel = 30009;

// A menu the program file itself carries only when it holds the English resources.
constexpr int kProgramMenuProbe = 100;

// ---- Dialog 100: the main panel ----
constexpr int kPanelTemplate = 100;
constexpr int kPanelHeaderFrame = 5093;
constexpr int kPanelHeaderLine = 5094;
constexpr int kPanelTabFrame = 1101;
constexpr int kPanelTabs = 1097;
constexpr int kProfileListView = 12301;
constexpr int kPanelInfoArea = 1132;
constexpr int kStatusLine1 = 19200;
constexpr int kStatusLine2 = 19210;
constexpr int kStatusLine3 = 19220;
constexpr int kProgressFrame = 19230;
constexpr int kSizeGripId = 32001;  // placeholder the code replaces with the grip
constexpr int kToolbarId = 7000;    // created by the code (PRODUCT.RSL's big buttons)
constexpr int kTrayIconId = 10;     // the tray icon's id in its notifications

// ---- Dialog 31003: the offer to import a previous installation ----
constexpr int kImportDialog = 31003;
constexpr int kImportDoNotOffer = 1135;
constexpr int kImportNow = 1137;
constexpr int kImportNotNow = 1138;

// ---- Dialog 31002: the module chooser ----
constexpr int kChooserDialog = 31002;
constexpr int kChooserPrompt = 1127;
constexpr int kChooserDescription = 1123;
constexpr int kChooserLabel = 1128;
constexpr int kChooserFrame = 1131;
constexpr int kChooserFirstModule = 10000;  // created by the code: one radio button per module

// ---- Dialog 700: the count-down before a scheduled event ----
constexpr int kCountDownDialog = 700;
constexpr int kCountPicture = 1149;
constexpr int kCountFrame = 8502;
constexpr int kCountText = 8355;
constexpr int kCountStart = 8351;
constexpr int kCountPause = 8352;
constexpr int kCountCancel = 8350;

// ---- Dialog 640: the scheduler ----
constexpr int kSchedulerDialog = 640;
constexpr int kSchedulerEventList = 15001;
constexpr int kSchedulerAdd = 15020;
constexpr int kSchedulerEdit = 15040;
constexpr int kSchedulerDelete = 15030;
constexpr int kSchedulerRunNow = 15010;
constexpr int kSchedulerViewLog = 15046;
constexpr int kSchedulerClearLog = 15048;
constexpr int kSchedulerDisableAll = 15047;
constexpr int kSchedulerHelp = 16200;
constexpr int kSchedulerPicture = 1131;  // no such control in the template: nothing is drawn

// ---- Dialog 320: a report or log file shown read-only ----
constexpr int kViewerDialog = 320;
constexpr int kViewerText = 12055;
constexpr int kViewerLinesLabel = 12080;
constexpr int kViewerLineCount = 16010;

// ---- PRODUCT.RSL: dialog 200 (about box) and the splash window ----
constexpr int kAboutDialog = 200;
constexpr int kAboutText1 = 201;
constexpr int kAboutText2 = 202;
constexpr int kAboutVersion = 203;
constexpr int kSplashTitle = 100;  // created by the code in the splash window
constexpr int kSplashText = 101;   // created by the code in the splash window

// ---- The log modules' analysis progress window (dialog 330 of their packs) ----
// The program sets its status line and greys its Cancel button when the output is written.
constexpr int kModuleProgressCancel = 8254;
constexpr unsigned kModuleProgressSetStatus = 1044;  // message: lParam the status text

}  // namespace host
