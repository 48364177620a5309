// Window utilities, the module chooser and the dialog helpers.
#include <gtest/gtest.h>

#include <climits>

#include "base_resources_fixture.h"
#include "common/resource_ids.h"
#include "dialog_helpers.h"
#include "host_test_support.h"
#include "module_chooser.h"
#include "qvwin/controls.h"
#include "qvwin/msgbox.h"
#include "resources.h"
#include "qvwin/message.h"
#include "qvwin/testapi.h"
#include "qvwin/window.h"
#include "window_utils.h"

using hosttest::ProgramFolder;

namespace window_utils_test {
namespace {

// A dialog unit is a quarter of the base width and an eighth of the base height. With a base of 8
// x 16, a left of 4 gives 4 x 8 / 4 = 8 and a bottom of 50 gives 50 x 16 / 8 = 100.
TEST(DialogUnits, ConvertWithTheBaseUnits) {
  RECT r{4, 8, 100, 50};
  host::DialogUnitsToPixelsWith(&r, 8, 16);
  EXPECT_EQ(r.left, 8);
  EXPECT_EQ(r.top, 16);
  EXPECT_EQ(r.right, 200);
  EXPECT_EQ(r.bottom, 100);
  // Remainders of 6 or more round up: 7 x 13 / 8 = 11 rest 3; 3 x 13 / 8 = 4 rest 7.
  RECT v{0, 7, 0, 3};
  host::DialogUnitsToPixelsWith(&v, 6, 13);
  EXPECT_EQ(v.top, 11);
  EXPECT_EQ(v.bottom, 5);
  // The way back restores the starting values: 200 x 4 / 8 = 100 across and 100 x 8 / 16 = 50
  // down.
  host::PixelsToDialogUnitsWith(&r, 8, 16);
  EXPECT_EQ(r.left, 4);
  EXPECT_EQ(r.right, 100);
  EXPECT_EQ(r.bottom, 50);
}

// Stored sizes at the integer limits convert without overflow, into the window range.
TEST(DialogUnits, ValuesAtTheIntegerLimitsAreClamped) {
  RECT r{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
  host::DialogUnitsToPixelsWith(&r, 8, 16);
  EXPECT_EQ(r.left, -32767);
  EXPECT_EQ(r.top, -32767);
  EXPECT_EQ(r.right, 32767);
  EXPECT_EQ(r.bottom, 32767);
  RECT p{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
  // Dividing does not bring these values into range by itself: INT_MAX x 4 / 8 is still far above
  // 32767, so this direction has to clamp as well.
  host::PixelsToDialogUnitsWith(&p, 8, 16);
  EXPECT_EQ(p.left, -32767);
  EXPECT_EQ(p.right, 32767);
  EXPECT_EQ(p.bottom, 32767);
}

TEST(CopyInBlocks, CopiesWholeFilesAndRefusesMissingSources) {
  qvtest::TempDir dir;
  std::string big(5000, '\0');
  // The pattern runs through all 256 byte values, zero and line ends included, before it repeats,
  // so a copy that treats the data as text or shifts a block by a few bytes does not compare
  // equal.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  dir.Write("empty", "");
  dir.Write("big", big);
  // An empty source has no block to copy, yet the target must be created and the call must
  // succeed.
  EXPECT_EQ(host::CopyFileInBlocks((dir / "empty").c_str(), (dir / "empty.copy").c_str()), 1);
  EXPECT_TRUE(std::filesystem::exists(dir / "empty.copy"));
  EXPECT_EQ(std::filesystem::file_size(dir / "empty.copy"), 0u);
  EXPECT_EQ(host::CopyFileInBlocks((dir / "big").c_str(), (dir / "big.copy").c_str()), 1);
  EXPECT_EQ(qvtest::ReadAll(dir / "big.copy"), big);
  EXPECT_EQ(host::CopyFileInBlocks((dir / "missing").c_str(), (dir / "missing.copy").c_str()), 0);
  // A failed copy leaves no empty target behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.copy"));
}

TEST(ComboText, CutToTheBuffer) {
  HWND parent = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  // For a child window the menu argument carries the control id, here the 7 by which the combo box
  // is found.
  HWND combo = CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 90, 80, parent,
                               reinterpret_cast<HMENU>(7), nullptr, nullptr);
  char text[16] = "";
  EXPECT_EQ(host::GetSelectedComboText(parent, 7, text, 5, -1), 0);  // nothing selected
  SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Sample"));
  SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(""));
  // Without CBS_SORT the items keep the order in which they were added: "Sample" is 0 and the
  // empty one is 1.
  SendMessageA(combo, CB_SETCURSEL, 0, 0);
  // Index -1 stands for the current selection. A size of 5 leaves room for four characters and the
  // terminator, hence "Samp".
  EXPECT_EQ(host::GetSelectedComboText(parent, 7, text, 5, -1), 1);
  EXPECT_STREQ(text, "Samp");
  // An explicit index reads that item whatever is selected; an empty text returns 0, just as no
  // selection does.
  EXPECT_EQ(host::GetSelectedComboText(parent, 7, text, sizeof text, 1), 0);  // an empty item
  DestroyWindow(parent);
}

// The panel's module and the loaded support libraries outlast a test, so the fixture resets the
// first on both sides and unloads the second afterwards.
class Chooser : public hosttest::BaseResourcesTest {
 protected:
  // No panel tab chosen, whatever ran before.
  void SetUp() override {
    BaseResourcesTest::SetUp();
    host::SetPanelCurrentModule(-1);
  }
  void TearDown() override {
    host::SetPanelCurrentModule(-1);
    // The libraries are shut down before the base fixture takes its own set-up apart.
    host::ShutdownSupportLibraries();
    BaseResourcesTest::TearDown();
  }
};

TEST_F(Chooser, OneOfferingModuleIsChosenWithoutADialog) {
  folder_.AddModule("qvm_record");
  folder_.AddModule("qvm_twin");  // same id, does not offer a new profile
  ASSERT_EQ(host::LoadSupportLibraries(folder_.Folder().c_str()), 1);
  int shown = 0;
  // A dialog that appears against expectation is counted and cancelled, so the test fails instead
  // of waiting for input.
  qvtest::OnDialog(host::kChooserDialog, [&](HWND dlg) {
    ++shown;
    qvtest::PressCancel(dlg);
  });
  EXPECT_EQ(host::ChooseModule(nullptr, PSL_ID_EditProfile), 1);
  EXPECT_EQ(host::ChooseModule(nullptr, PSL_ID_ViewLogFile), -1);  // offered by none
  EXPECT_EQ(shown, 0);
}

// Runs the chooser four times in one process; each step relies on the choice that the step before
// it left behind.
TEST_F(Chooser, SeveralModulesAskAndTheLastChoiceIsPreselected) {
  folder_.AddModule("qvm_record");
  folder_.AddModule("qvm_relay");
  ASSERT_EQ(host::LoadSupportLibraries(folder_.Folder().c_str()), 1);
  std::string description;
  // The handler has to be in place before ChooseModule, which returns just after the dialog has
  // closed.
  qvtest::OnDialog(host::kChooserDialog, [&](HWND dlg) {
    qvtest::Click(dlg, host::kChooserFirstModule + 1);  // the second module listed: the proxy module
    description = qvtest::GetText(dlg, host::kChooserDescription);
    qvtest::PressOk(dlg);
  });
  // The result is the module's id, 3, and not its position in the list, which is 1.
  EXPECT_EQ(host::ChooseModule(nullptr, PSL_ID_EditProfile), 3);
  EXPECT_EQ(description, "Profiles of Proxy Analysis");

  // Nothing is clicked this time: OK confirms whatever the dialog preselected, so the result must
  // be 3 again.
  UINT preselected = 0;
  qvtest::OnDialog(host::kChooserDialog, [&](HWND dlg) {
    preselected = static_cast<UINT>(SendDlgItemMessageA(dlg, host::kChooserFirstModule + 1, BM_GETCHECK, 0, 0));
    qvtest::PressOk(dlg);
  });
  EXPECT_EQ(host::ChooseModule(nullptr, PSL_ID_EditProfile), 3);
  EXPECT_EQ(preselected, static_cast<UINT>(BST_CHECKED));

  // The panel's module takes precedence over the last choice, which was 3.
  host::SetPanelCurrentModule(1);  // a module's tab preselects that module
  qvtest::OnDialog(host::kChooserDialog, [](HWND dlg) { qvtest::PressOk(dlg); });
  EXPECT_EQ(host::ChooseModule(nullptr, PSL_ID_EditProfile), 1);
  qvtest::OnDialog(host::kChooserDialog, [](HWND dlg) { qvtest::PressCancel(dlg); });
  // Cancel returns -1, the same value as a function that no module offers.
  EXPECT_EQ(host::ChooseModule(nullptr, PSL_ID_EditProfile), -1);
}

TEST(LangText, StaticSlotsAreShared) {
  ProgramFolder folder;
  folder.AddFromDist("res");
  host::State().resourceInstance = LoadLibraryA("BASE.RSL");
  char* first = host::LoadLangText(9105, 2);
  EXPECT_STREQ(first, "Report: now...");
  // The same slot number hands out the same storage, so this call overwrites the text that `first`
  // points to. A caller who needs two texts at once must use different slots or a buffer of its
  // own.
  char* second = host::LoadLangText(5728, 2);
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "Scheduled reports disabled");
  char own[300];
  // A missing id gives an empty string in the caller's buffer, not a null pointer.
  EXPECT_STREQ(host::LoadLangText(1, own), "");  // a missing id
  FreeLibrary(host::State().resourceInstance);
  host::State().resourceInstance = nullptr;
}

TEST(LangText, BadLogFileBoxOnlyForExtendedLogFaults) {
  ProgramFolder folder;
  folder.AddFromDist("res");
  host::State().resourceInstance = LoadLibraryA("BASE.RSL");
  qvp::MessageBoxRecorder boxes;
  // A fault code outside the extended log format returns 0 and shows nothing.
  EXPECT_EQ(BadLogFileErrorProc(3), 0);
  EXPECT_EQ(boxes.count(), 0u);
  EXPECT_EQ(BadLogFileErrorProc(11), IDOK);
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_EQ(boxes.last().caption, "Invalid Extended Log File Format");
  // Searching backwards from position 0 can match just at the start, so this tests for a prefix.
  EXPECT_EQ(boxes.last().text.rfind("The log file cannot be processed by Zovevevuv.", 0), 0u);
  EXPECT_NE(boxes.last().text.find("\tDate and time must be present in each record.\n"), std::string::npos);
  FreeLibrary(host::State().resourceInstance);
  host::State().resourceInstance = nullptr;
}

// The window was never given a font, so there is none to derive a bold one from; both helpers must
// report that and leave the window alone.
TEST(Fonts, DialogWithoutFontGetsNone) {
  HWND plain = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(host::PrepWindowFonts(plain), nullptr);
  EXPECT_EQ(host::SwitchFontToBold(plain, host::kFirstBoldLabel, nullptr), -1);
  DestroyWindow(plain);
}

TEST(TabOrder, WalksTheTableSkippingDisabledControls) {
  HWND top = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  HWND edits[3];
  for (int i = 0; i < 3; ++i) {
    edits[i] = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10 + 30 * i, 100, 20, top,
                               reinterpret_cast<HMENU>(static_cast<intptr_t>(100 + i)), nullptr, nullptr);
  }
  // With the middle field disabled, Tab has to go from the first to the third, and back again.
  EnableWindow(edits[1], FALSE);
  SetForegroundWindow(top);
  // The hook and the table are set separately: the hook comes first and is refused while one is
  // installed, then the table says which windows Tab visits.
  ASSERT_EQ(host::SetTabOrderHook(), 1);
  EXPECT_EQ(host::SetTabOrderHook(), 0);  // one hook at a time
  host::SetTabOrder(3, edits);
  SetFocus(edits[0]);
  qvtest::PressKey(VK_TAB);
  qvtest::PumpUntilIdle();
  EXPECT_EQ(GetFocus(), edits[2]);
  // The same key in the backward direction, which must skip the disabled field as well.
  qvtest::PressKey(VK_TAB, true);
  qvtest::PumpUntilIdle();
  EXPECT_EQ(GetFocus(), edits[0]);
  // At the end of the table the key passes on unchanged.
  SetFocus(edits[2]);
  qvtest::PressKey(VK_TAB);
  qvtest::PumpUntilIdle();
  EXPECT_EQ(GetFocus(), edits[2]);
  // The table is emptied before the hook is released and before the windows it names are
  // destroyed.
  host::SetTabOrder(0, nullptr);
  EXPECT_EQ(host::ReleaseTabOrderHook(), 1);
  EXPECT_EQ(host::ReleaseTabOrderHook(), 0);
  DestroyWindow(top);
}

TEST(Centre, CentresOnTheScreenAndPinsOversizedWindows) {
  HWND w = CreateWindowExA(0, "STATIC", "", WS_POPUP, 5, 5, 200, 100, nullptr, nullptr, nullptr, nullptr);
  host::CenterDialog(w);
  RECT r;
  GetWindowRect(w, &r);
  // Half of the space left over goes to each side: on a screen 1024 wide, (1024 - 200) / 2 = 412.
  EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 200) / 2);
  EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - 100) / 2);
  // At 50 pixels wider than the screen, the plain formula would give a left edge of -25; the
  // window is pinned at 0 so that its start stays visible.
  MoveWindow(w, 5, 5, GetSystemMetrics(SM_CXSCREEN) + 50, 100, FALSE);
  host::CenterDialog(w);
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 0);
  DestroyWindow(w);
}

}  // namespace
}  // namespace window_utils_test
