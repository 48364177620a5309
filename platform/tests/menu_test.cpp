// Headless menus: building, item queries and states, destruction of whole trees, and loading
// from a resource pack.
#include <gtest/gtest.h>

#include <string>

#include "qvwin/error.h"
#include "qvwin/menu.h"
#include "qvwin/module.h"
#include "qvwin/qvpath.h"
#include "test_support.h"
#include "win_test_support.h"

namespace {

// Copies through a 64-byte buffer, so at most 63 characters of a text come back. The flags decide
// whether key is a command id or a zero-based position.
std::string Text(HMENU menu, UINT key, UINT flags) {
  char buffer[64] = "";
  GetMenuStringA(menu, key, buffer, sizeof(buffer), flags);
  return buffer;
}

TEST(Menus, BuiltMenusAnswerQueriesAndDieAsATree) {
  // The tree is built by hooking recent into file and file into bar. For MF_POPUP the id argument
  // carries the sub-menu's handle, which is why it is cast to UINT_PTR.
  HMENU bar = CreateMenu(), file = CreatePopupMenu(), recent = CreatePopupMenu();
  ASSERT_TRUE(AppendMenuA(recent, MF_STRING, 31, "One"));
  ASSERT_TRUE(AppendMenuA(file, MF_STRING, 10, "&Open"));
  ASSERT_TRUE(AppendMenuA(file, MF_SEPARATOR, 0, nullptr));
  ASSERT_TRUE(AppendMenuA(file, MF_POPUP, reinterpret_cast<UINT_PTR>(recent), "Recent"));
  ASSERT_TRUE(AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File"));
  ASSERT_TRUE(AppendMenuA(bar, MF_STRING | MF_GRAYED, 12, "&Help"));

  EXPECT_EQ(GetMenuItemCount(bar), 2);
  EXPECT_EQ(GetSubMenu(bar, 0), file);
  EXPECT_EQ(GetSubMenu(bar, 1), nullptr);
  // An item that opens a sub-menu has no command id and answers -1. Position 2 below answers the
  // same because the bar's two items end at position 1.
  EXPECT_EQ(GetMenuItemID(bar, 0), static_cast<UINT>(-1));
  EXPECT_EQ(GetMenuItemID(bar, 1), 12u);
  EXPECT_EQ(GetMenuItemID(bar, 2), static_cast<UINT>(-1));
  EXPECT_EQ(Text(bar, 31, MF_BYCOMMAND), "One");  // found in a sub-menu
  EXPECT_EQ(Text(file, 2, MF_BYPOSITION), "Recent");
  EXPECT_EQ(GetMenuStringA(bar, 99, nullptr, 0, MF_BYCOMMAND), 0);
  char small[4];
  // Four bytes hold three characters and the terminator, so "&Open" is cut to "&Op" and the result
  // counts the 3 characters copied.
  EXPECT_EQ(GetMenuStringA(bar, 10, small, sizeof(small), MF_BYCOMMAND), 3);
  EXPECT_STREQ(small, "&Op");

  EXPECT_EQ(GetMenuState(bar, 12, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
  // The return value is the state before the call, so enabling a grayed item answers MF_GRAYED.
  // CheckMenuItem below follows the same rule and answers MF_UNCHECKED.
  EXPECT_EQ(EnableMenuItem(bar, 12, MF_BYCOMMAND | MF_ENABLED), static_cast<BOOL>(MF_GRAYED));
  EXPECT_EQ(GetMenuState(bar, 12, MF_BYCOMMAND) & MF_GRAYED, 0u);
  EXPECT_EQ(CheckMenuItem(bar, 10, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(MF_UNCHECKED));
  // The item was checked by command id through the bar and is read back by position in file, which
  // shows that both ways reach the same item.
  EXPECT_EQ(GetMenuState(file, 0, MF_BYPOSITION) & MF_CHECKED, MF_CHECKED);
  // For a sub-menu the low byte holds the flags and the next byte its item count. Recent has one
  // item, hence 1 << 8 on top of MF_POPUP.
  EXPECT_EQ(GetMenuState(file, 2, MF_BYPOSITION), MF_POPUP | (1u << 8));
  EXPECT_EQ(GetMenuState(bar, 77, MF_BYCOMMAND), static_cast<UINT>(-1));

  // Destroying the bar takes file and recent with it, two levels down, so attached menus need no
  // DestroyMenu of their own. Afterwards the old handle is refused by each call below.
  ASSERT_TRUE(DestroyMenu(bar));
  EXPECT_FALSE(IsMenu(bar));
  EXPECT_FALSE(IsMenu(file));
  EXPECT_FALSE(IsMenu(recent));
  EXPECT_FALSE(DestroyMenu(bar));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
  EXPECT_EQ(GetMenuItemCount(bar), -1);
  EXPECT_FALSE(AppendMenuA(bar, MF_STRING, 1, "x"));
}

TEST(Menus, APopupMustBeALiveOtherMenu) {
  HMENU menu = CreatePopupMenu();
  // A menu inside itself would turn the tree into a cycle. The handle is checked before anything
  // is added, so this attempt and the junk value 12345 both leave the count at 0.
  EXPECT_FALSE(AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(menu), "self"));
  EXPECT_FALSE(AppendMenuA(menu, MF_POPUP, 12345, "junk"));
  EXPECT_EQ(GetMenuItemCount(menu), 0);
  DestroyMenu(menu);
}

TEST(Menus, LoadedFromAResourcePack) {
  qvtest::TempDir dir;
  // The program folder has to be set before the load, because the pack is looked up below it. The
  // folder holds no shared library, so the module consists of resources alone.
  qvp::SetProgramDir(dir.path());
  dir.Write("res/menutest/ENGLISH.qvr", R"(qvr 1
library MENUTEST
language 1033 ENGLISH

menu 100
  popup "&File"
    item 10 "&Open"
    separator
    item 11 "E&xit" GRAYED
  end
  item 12 "&Help"
end
)");
  HMODULE module = LoadLibraryA("MENUTEST.DLL");
  ASSERT_NE(module, nullptr);
  HMENU menu = LoadMenuA(module, MAKEINTRESOURCEA(100));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(GetMenuItemCount(menu), 2);
  HMENU file = GetSubMenu(menu, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(GetMenuItemCount(file), 3);
  EXPECT_EQ(GetMenuItemID(file, 1), 0u);  // the separator
  EXPECT_EQ(GetMenuState(file, 1, MF_BYPOSITION) & MF_SEPARATOR, MF_SEPARATOR);
  // The search by command starts at the top menu and finds item 11 inside the File popup.
  EXPECT_EQ(GetMenuState(menu, 11, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
  EXPECT_EQ(Text(menu, 0, MF_BYPOSITION), "&File");
  EXPECT_EQ(Text(menu, 12, MF_BYCOMMAND), "&Help");
  DestroyMenu(menu);
  EXPECT_EQ(LoadMenuA(module, MAKEINTRESOURCEA(101)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  FreeLibrary(module);
  qvp::SetProgramDir("");
}

// Popup menus show nothing: the script's choice reaches the owner as a posted command or the
// return value; a grayed item, a separator or no script is a dismissed menu.
class PopupMenus : public wintest::WinTest {
 protected:
  // Scripts outlive the test that set them, so a leftover one would answer a menu opened by a
  // later test.
  void TearDown() override {
    qvtest::ClearPopupMenuScripts();
    wintest::WinTest::TearDown();
  }
};

TEST_F(PopupMenus, TheScriptsChoiceReachesTheOwner) {
  HWND owner = Top();
  HMENU menu = CreatePopupMenu(), sub = CreatePopupMenu();
  AppendMenuA(sub, MF_STRING, 21, "Deep");
  AppendMenuA(menu, MF_STRING, 11, "One");
  AppendMenuA(menu, MF_STRING | MF_GRAYED, 12, "Gray");
  AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "More");

  POINT seenAt{};
  HMENU seenMenu = nullptr;
  // The script chooses 21, which lies in the sub-menu, although it is shown only the top menu. Set
  // without a count, it answers one popup and is then used up.
  qvtest::OnPopupMenu([&](HMENU m, POINT at) {
    seenMenu = m;
    seenAt = at;
    return 21u;
  });
  // WM_INITMENUPOPUP reaches the owner during this call, while WM_COMMAND appears in the log only
  // after the queue is pumped.
  EXPECT_TRUE(TrackPopupMenu(menu, TPM_RIGHTBUTTON, 40, 50, 0, owner, nullptr));
  EXPECT_EQ(seenMenu, menu);
  EXPECT_EQ(seenAt.x, 40);
  EXPECT_EQ(seenAt.y, 50);
  EXPECT_EQ(wintest::Only({WM_INITMENUPOPUP}, owner).size(), 1u);
  EXPECT_TRUE(wintest::Only({WM_COMMAND}, owner).empty());  // posted, not sent
  qvtest::PumpUntilIdle();
  ASSERT_EQ(wintest::Only({WM_COMMAND}, owner).size(), 1u);
  EXPECT_EQ(LOWORD(wintest::Log().back().wParam), 21);

  qvtest::OnPopupMenu([](HMENU, POINT) { return 12u; });  // grayed
  // With TPM_RETURNCMD the result is the chosen id, and 0 stands for no choice. That is how the
  // grayed item 12 comes back as 0 and item 11 as 11.
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, owner, nullptr), 0);
  qvtest::OnPopupMenu([](HMENU, POINT) { return 11u; });
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, owner, nullptr), 11);
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, owner, nullptr), 0);  // no script left
  qvtest::PumpUntilIdle();
  // Still the one command from the first popup: the TPM_RETURNCMD calls posted nothing.
  EXPECT_EQ(wintest::Only({WM_COMMAND}, owner).size(), 1u);

  // Without an owner there is no window to receive the choice, so the call fails even though the
  // menu is valid.
  EXPECT_FALSE(TrackPopupMenu(menu, 0, 0, 0, 0, nullptr, nullptr));
  DestroyMenu(menu);
  EXPECT_FALSE(TrackPopupMenu(menu, 0, 0, 0, 0, owner, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
}

// A window's menu bar lies in its frame between caption and client area: a press there opens
// the item under it, Alt with an underlined letter opens that item, and the popup's choice
// reaches the window as a command.
TEST_F(PopupMenus, TheMenuBarOpensTheItemUnderThePressOrItsLetter) {
  HWND owner = Top("bar");
  HMENU bar = CreateMenu(), file = CreatePopupMenu(), view = CreatePopupMenu();
  AppendMenuA(file, MF_STRING, 201, "&Open");
  AppendMenuA(view, MF_STRING, 301, "&Large");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(view), "&View");
  ASSERT_TRUE(SetMenu(owner, bar));

  // The strip just above the client area answers HTMENU; the client area stays HTCLIENT.
  POINT client{0, 0};
  // Hit tests take screen coordinates, so the client origin is converted first. Five pixels above
  // it lies on the bar, and three pixels to the right lies within its first item.
  ClientToScreen(owner, &client);
  const LPARAM onBar = MAKELPARAM(client.x + 3, client.y - 5);
  EXPECT_EQ(SendMessageA(owner, WM_NCHITTEST, 0, onBar), HTMENU);
  EXPECT_EQ(SendMessageA(owner, WM_NCHITTEST, 0, MAKELPARAM(client.x + 3, client.y + 3)), HTCLIENT);

  HMENU opened = nullptr;
  POINT openedAt{};
  // One script serves both the press and Alt+V below. It answers 201 for file and 301 for view, so
  // the command that arrives also tells which popup was opened.
  qvtest::OnPopupMenu([&](HMENU m, POINT at) {
    opened = m;
    openedAt = at;
    return m == file ? 201u : 301u;
  }, -1);
  wintest::Log().clear();
  SendMessageA(owner, WM_NCLBUTTONDOWN, HTMENU, onBar);
  EXPECT_EQ(opened, file);
  // The top of the client area is the lower edge of the bar.
  EXPECT_EQ(openedAt.y, client.y) << "the popup opens under the bar";
  EXPECT_EQ(wintest::Only({WM_INITMENU}, owner).size(), 1u);
  qvtest::PumpUntilIdle();
  ASSERT_EQ(wintest::Only({WM_COMMAND}, owner).size(), 1u);
  EXPECT_EQ(LOWORD(wintest::Log().back().wParam), 201);

  // Alt+V: the second item, whatever its position on the bar.
  wintest::Log().clear();
  // Bit 29 of lParam, 0x20000000, says that Alt is held down. The lower-case 'v' matches the
  // underlined capital in "&View".
  SendMessageA(owner, WM_SYSCHAR, 'v', 0x20000000);
  EXPECT_EQ(opened, view);
  qvtest::PumpUntilIdle();
  ASSERT_EQ(wintest::Only({WM_COMMAND}, owner).size(), 1u);
  EXPECT_EQ(LOWORD(wintest::Log().back().wParam), 301);
  // A letter no item underlines opens nothing.
  opened = nullptr;
  SendMessageA(owner, WM_SYSCHAR, 'q', 0x20000000);
  EXPECT_EQ(opened, nullptr);
}

}  // namespace
