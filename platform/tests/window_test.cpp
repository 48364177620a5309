// Headless windows: classes, creation and destruction, handles, the tree, longs, texts,
// properties, geometry, visibility, focus and the system facts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "qvwin/gdi.h"
#include "qvwin/error.h"
#include "win_test_support.h"

using namespace wintest;

namespace {

// Drives the headless window layer through its Win32 calls and checks three things: return values,
// the last error, and the messages RecordingProc puts in the shared log. Each test starts with an
// empty log and the fixture's classes, and most clear the log again just before the step they look
// at, because creating a window already fills it. Windows still open at the end are destroyed by
// the fixture. Program classes a test adds itself are unregistered in that test, after their
// windows are gone.
class Windows : public WinTest {};

// Logs nothing, and its address differs from RecordingProc, so lpfnWndProc tells which of two
// classes with the same name a lookup found.
LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

TEST_F(Windows, ClassesAreLocalToTheirInstanceAndNamedWithoutCase) {
  // The instance values in these tests are only keys for the class lookup; no module is loaded at
  // them.
  HINSTANCE other = reinterpret_cast<HINSTANCE>(0x5000);
  WNDCLASSA wc{};
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = "qvtest";  // the fixture registered "QvTest" for the program
  EXPECT_EQ(RegisterClassA(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  // The same structure, refused a moment ago, is accepted once only the instance differs. It keeps
  // this instance for the registration of QvLibraryOnly further down.
  wc.hInstance = other;
  wc.cbClsExtra = 8;
  ATOM a = RegisterClassA(&wc);
  ASSERT_NE(a, 0);

  // Each instance finds its own class; a third finds none (no global or system one).
  WNDCLASSEXA info{};
  info.cbSize = sizeof info;
  // On success the BOOL holds the class atom, so the result can be compared with what
  // RegisterClassA returned.
  EXPECT_EQ(GetClassInfoExA(other, "QVTEST", &info), static_cast<BOOL>(a));
  EXPECT_EQ(info.cbClsExtra, 8);
  EXPECT_EQ(info.lpfnWndProc, PlainProc);
  EXPECT_TRUE(GetClassInfoExA(nullptr, "QvTest", &info));
  EXPECT_EQ(info.lpfnWndProc, RecordingProc);
  EXPECT_FALSE(GetClassInfoExA(reinterpret_cast<HINSTANCE>(0x6000), "QvTest", &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
  EXPECT_EQ(CreateWindowExA(0, "QvTest", "", 0, 0, 0, 1, 1, nullptr, nullptr, reinterpret_cast<HINSTANCE>(0x6000),
                            nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));

  // A global class is found from any instance, and no second one of the name may exist.
  EXPECT_TRUE(GetClassInfoExA(reinterpret_cast<HINSTANCE>(0x6000), "button", &info));
  WNDCLASSA g{};
  g.style = CS_GLOBALCLASS;
  g.lpfnWndProc = PlainProc;
  g.hInstance = other;
  g.lpszClassName = "BUTTON";
  // The instance differs from the one that registered "Button", yet the name still clashes.
  // Between two local classes that difference was enough to keep them apart.
  EXPECT_EQ(RegisterClassA(&g), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

  // A class with windows stays; the atom names the class too.
  HWND h = CreateWindowExA(0, MAKEINTATOM(a), "", 0, 0, 0, 1, 1, nullptr, nullptr, other, nullptr);
  ASSERT_NE(h, nullptr);
  char name[8];
  // The spelling that comes back is that of the registration, "qvtest" and not "QvTest", which
  // also shows that the atom led to the class of the other instance.
  EXPECT_EQ(GetClassNameA(h, name, sizeof name), 6);
  EXPECT_STREQ(name, "qvtest");
  // The class has 8 extra bytes and a pointer-sized value takes 8. Offset 0 ends at 8 and fits,
  // while offset 4 would end at 12 and is refused. The setter returns the former value, 0 for
  // fresh bytes.
  EXPECT_EQ(SetClassLongPtrA(h, 0, 77), 0u);
  EXPECT_EQ(GetClassLongPtrA(h, 0), 77u);
  EXPECT_EQ(GetClassLongPtrA(h, 4), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  EXPECT_EQ(GetClassWord(h, GCW_ATOM), a);
  // The refused call leaves the class registered. The same call works once the window is
  // destroyed, and a third one finds nothing left to remove.
  EXPECT_FALSE(UnregisterClassA("QVTEST", other));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
  DestroyWindow(h);
  EXPECT_TRUE(UnregisterClassA("QVTEST", other));
  EXPECT_FALSE(UnregisterClassA("QVTEST", other));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));

  // A window made without an instance also finds a library's local class.
  wc.lpszClassName = "QvLibraryOnly";
  // The structure still names the other instance, so this class belongs to it and not to the
  // program.
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND lib = CreateWindowExA(0, "QvLibraryOnly", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(lib, nullptr);
  // The wider search is only for a null instance. One that is given but does not own the class
  // gets no window.
  EXPECT_EQ(CreateWindowExA(0, "QvLibraryOnly", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                            reinterpret_cast<HINSTANCE>(0x6000), nullptr),
            nullptr);
  DestroyWindow(lib);
  EXPECT_TRUE(UnregisterClassA("QvLibraryOnly", other));
}

TEST_F(Windows, SystemClassesComeAfterTheProgramsOwn) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = "QvSysThing";
  ASSERT_NE(qvp::RegisterSystemClass(wc), 0);
  WNDCLASSEXA info{};
  info.cbSize = sizeof info;
  // This instance registered nothing, so only a system class can answer here, and it reports a
  // null hInstance.
  EXPECT_TRUE(GetClassInfoExA(reinterpret_cast<HINSTANCE>(0x7000), "qvsysthing", &info));
  EXPECT_EQ(info.hInstance, nullptr);
  // A program's own class of the same name wins for that program.
  WNDCLASSA own{};
  own.lpfnWndProc = RecordingProc;
  own.lpszClassName = "QvSysThing";
  // The program's class is registered after the system one and is still found first, so the order
  // of lookup does not depend on the order of registration.
  ASSERT_NE(RegisterClassA(&own), 0);
  EXPECT_TRUE(GetClassInfoExA(nullptr, "QvSysThing", &info));
  EXPECT_EQ(info.lpfnWndProc, RecordingProc);
  EXPECT_TRUE(UnregisterClassA("QvSysThing", nullptr));
  // The dialog class is always there.
  EXPECT_TRUE(GetClassInfoExA(nullptr, "#32770", &info));
  EXPECT_EQ(info.cbWndExtra, DLGWINDOWEXTRA);
  EXPECT_EQ(info.lpfnWndProc != nullptr, true);
}

TEST_F(Windows, CreationSendsTheWin32Sequence) {
  int param = 5;
  HWND h = CreateWindowExA(0, "QvTest", "Title", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 20, 300, 200, nullptr,
                           nullptr, nullptr, &param);
  ASSERT_NE(h, nullptr);
  // The log is indexed below, so the test has to stop here if creation logged too little.
  ASSERT_GE(Log().size(), 2u);
  EXPECT_EQ(Log()[0].msg, static_cast<UINT>(WM_NCCREATE));
  // Only drops the messages that are not listed, so others may come in between. At creation
  // WM_SIZE comes before WM_MOVE, while a later MoveWindow sends them the other way round.
  EXPECT_EQ(Only({WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW, WM_ACTIVATE}),
            (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW, WM_ACTIVATE}));
  char text[16];
  EXPECT_EQ(GetWindowTextA(h, text, sizeof text), 5);
  EXPECT_STREQ(text, "Title");
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_EQ(GetActiveWindow(), h);
  EXPECT_EQ(GetForegroundWindow(), h);
  // Overlapped windows always get a caption.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE)) & WS_CAPTION, WS_CAPTION);
}

// Both the script and the record of one creation: ncCreate and create are the answers the
// procedure gives, the other fields are what it was handed. The defaults let the creation succeed.
struct Creation {
  LRESULT ncCreate = TRUE;
  LRESULT create = 0;
  LPVOID params = nullptr;
  std::string name;
  std::vector<UINT> seen;
};
// CreationProc uses this without a null check, so it must point to a live record before a
// QvCreation window is made and for as long as that window exists.
Creation* g_creation = nullptr;

// Each message is noted before it is answered, so a refused one is in the list too. An accepted
// WM_NCCREATE goes on to the default procedure, whereas WM_CREATE is answered straight from the
// record.
LRESULT CALLBACK CreationProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  g_creation->seen.push_back(m);
  if (m == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(l);
    g_creation->params = cs->lpCreateParams;
    g_creation->name = cs->lpszName;
    if (!g_creation->ncCreate) return FALSE;
  }
  if (m == WM_CREATE) return g_creation->create;
  return DefWindowProcA(h, m, w, l);
}

TEST_F(Windows, CreationFailsWhenTheProcedureRefuses) {
  RegisterClassOrDie("QvCreation", CreationProc);
  // The two points of refusal clean up differently. FALSE from WM_NCCREATE leads to WM_NCDESTROY
  // alone, while -1 from WM_CREATE leads to WM_DESTROY and then WM_NCDESTROY. The lists are
  // compared whole, so a stray WM_SIZE or WM_MOVE would fail the test.
  struct Case {
    LRESULT ncCreate, create;
    std::vector<UINT> messages;
  } cases[] = {
      {FALSE, 0, {WM_NCCREATE, WM_NCDESTROY}},
      {TRUE, -1, {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}},
  };
  for (const Case& c : cases) {
    // The record lives for one pass only. That is enough, because both cases end with the window
    // destroyed inside CreateWindowExA, so no message can arrive later.
    Creation rec;
    rec.ncCreate = c.ncCreate;
    rec.create = c.create;
    g_creation = &rec;
    int param = 1;
    EXPECT_EQ(CreateWindowExA(0, "QvCreation", "name", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, &param),
              nullptr);
    EXPECT_EQ(rec.params, &param);
    EXPECT_EQ(rec.name, "name");
    EXPECT_EQ(rec.seen, c.messages);
  }
  UnregisterClassA("QvCreation", nullptr);
  // A child window needs a parent; without one the creation fails with an error code of its own.
  EXPECT_EQ(CreateWindowExA(0, "QvTest", "", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
}

TEST_F(Windows, DestructionGoesOwnedFirstThenParentBeforeChildren) {
  HWND top = Top();
  HWND a = Child(top, 1);
  HWND a1 = Child(a, 11);
  HWND b = Child(top, 2);
  HWND owned = Top("owned", WS_POPUP, top);
  ASSERT_TRUE(top && a && a1 && b && owned);
  EXPECT_EQ(GetWindow(owned, GW_OWNER), top);
  Log().clear();
  ASSERT_TRUE(DestroyWindow(top));
  // Only returns message numbers without their windows, and here the order across windows matters,
  // so the pairs are picked from the log by hand.
  std::vector<std::pair<HWND, UINT>> seq;
  for (const Seen& s : Log()) {
    if (s.msg == WM_DESTROY || s.msg == WM_NCDESTROY) seq.push_back({s.hwnd, s.msg});
  }
  // The owned window goes through both messages before its owner gets the first. In the tree
  // WM_DESTROY runs from the top down (top, a, a1, b), and WM_NCDESTROY runs with children before
  // their parent (a1, a, b, top).
  std::vector<std::pair<HWND, UINT>> want = {
      {owned, WM_DESTROY}, {owned, WM_NCDESTROY}, {top, WM_DESTROY},  {a, WM_DESTROY},  {a1, WM_DESTROY},
      {b, WM_DESTROY},     {a1, WM_NCDESTROY},    {a, WM_NCDESTROY}, {b, WM_NCDESTROY}, {top, WM_NCDESTROY},
  };
  EXPECT_EQ(seq, want);
  for (HWND h : {top, a, a1, b, owned}) EXPECT_FALSE(IsWindow(h));
}

TEST_F(Windows, HandlesCarryAGenerationAndWorkReducedToSixteenBits) {
  HWND h = Top();
  auto v = reinterpret_cast<uintptr_t>(h);
  // The part above the low 16 bits must not be zero, or the reduced handle would equal the full
  // one and the checks below would prove nothing.
  ASSERT_NE(v >> 16, 0u);
  HWND reduced = reinterpret_cast<HWND>(v & 0xFFFF);
  EXPECT_TRUE(IsWindow(reduced));
  // The value is written through the reduced handle and read through the full one, so both must
  // lead to the same window. The 0 is the former user data.
  EXPECT_EQ(SetWindowLongPtrA(reduced, GWLP_USERDATA, 9), 0);
  EXPECT_EQ(GetWindowLongPtrA(h, GWLP_USERDATA), 9);
  // Messages reach the window under its full handle.
  Log().clear();
  SendMessageA(reduced, WM_USER, 0, 0);
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].hwnd, h);
  DestroyWindow(h);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(IsWindow(reduced));
  // Clearing the error first makes sure that the code checked below was set by GetWindowLongA.
  SetLastError(0);
  EXPECT_EQ(GetWindowLongA(h, GWL_STYLE), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  // The same low half with the upper part one higher. No window was made since the destruction, so
  // this handle names none either.
  EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(v + (uintptr_t{1} << 16))));
}

// Many windows at once take slots beyond the first few hundred; each stays its own, and a
// handle whose slot was never handed out names no window.
TEST_F(Windows, HundredsOfWindowsEachKeepTheirHandle) {
  EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(uintptr_t{0xFFFE})));
  // The shift binds tighter than the bitwise or, so this is 0x1FFFE: the same low half as above,
  // now with a nonzero upper part.
  EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(uintptr_t{1} << 16 | 0xFFFE)));
  HWND parent = Top();
  std::vector<HWND> children;
  for (int i = 0; i < 600; ++i) {
    // The name finds the fixture's "Static" class without regard to case. Its procedure records
    // nothing, so the children's own messages stay out of the log.
    HWND child = CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 1, 1, parent, nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr) << i;
    SetWindowLongPtrA(child, GWLP_USERDATA, i);
    children.push_back(child);
  }
  // The reading waits until all 600 windows exist. Two children sharing a low half, or data lost
  // while the later ones were made, would show as a wrong index.
  for (int i = 0; i < 600; ++i) {
    const auto v = reinterpret_cast<uintptr_t>(children[i]);
    EXPECT_EQ(GetWindowLongPtrA(reinterpret_cast<HWND>(v & 0xFFFF), GWLP_USERDATA), i);
    EXPECT_EQ(GetParent(children[i]), parent);
  }
  DestroyWindow(parent);
  for (HWND child : children) EXPECT_FALSE(IsWindow(child));
}

// Serves both the child and the thread enumeration. lParam carries the address of the caller's
// vector, and TRUE keeps the enumeration going.
BOOL CALLBACK Collect(HWND h, LPARAM l) {
  reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
  return TRUE;
}

TEST_F(Windows, TreeOrderLookupsAndEnumeration) {
  HWND top = Top("Main Window");
  HWND a = Child(top, 1), b = Child(top, 2), c = Child(top, 3);
  HWND a1 = Child(a, 11);
  HWND popup = Top("popup", WS_POPUP, a);
  // Children go to the bottom as they are made, so GW_CHILD is the first one.
  EXPECT_EQ(GetWindow(top, GW_CHILD), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  EXPECT_EQ(GetWindow(c, GW_HWNDNEXT), nullptr);
  EXPECT_EQ(GetWindow(b, GW_HWNDPREV), a);
  EXPECT_EQ(GetWindow(b, GW_HWNDLAST), c);
  EXPECT_EQ(GetParent(a1), a);
  EXPECT_EQ(GetParent(popup), top);  // the owner: the top-level window of the given parent
  EXPECT_EQ(GetParent(top), nullptr);
  EXPECT_EQ(GetAncestor(a1, GA_ROOT), top);
  EXPECT_EQ(GetAncestor(top, GA_PARENT), GetDesktopWindow());
  EXPECT_TRUE(IsChild(top, a1));
  EXPECT_FALSE(IsChild(top, popup));
  EXPECT_EQ(GetDlgItem(top, 2), b);
  EXPECT_EQ(GetDlgItem(top, 11), nullptr);  // not deeper than the children
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));
  EXPECT_EQ(GetDlgCtrlID(c), 3);

  // Z-order moves.
  ASSERT_TRUE(SetWindowPos(c, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_EQ(GetWindow(top, GW_CHILD), c);
  ASSERT_TRUE(SetWindowPos(c, a, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), c);
  ASSERT_TRUE(SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_EQ(GetWindow(top, GW_CHILD), c);

  std::vector<HWND> all;
  EnumChildWindows(top, Collect, reinterpret_cast<LPARAM>(&all));
  // Descendants are listed as well, each after its parent: a1 follows a and not the last direct
  // child.
  EXPECT_EQ(all, (std::vector<HWND>{c, b, a, a1}));

  EXPECT_EQ(FindWindowA("qvtest", "main window"), top);
  EXPECT_EQ(FindWindowA(nullptr, "POPUP"), popup);
  EXPECT_EQ(FindWindowA("Edit", nullptr), nullptr);
  // The search begins behind c in the z-order, so c itself is passed over and b is the next match.
  EXPECT_EQ(FindWindowExA(top, c, "QvTest", nullptr), b);

  std::vector<HWND> mine;
  EnumThreadWindows(GetCurrentThreadId(), Collect, reinterpret_cast<LPARAM>(&mine));
  // Only the top-level windows count, top and its popup; the children are left out.
  EXPECT_EQ(mine.size(), 2u);

  // A child moves under another parent and keeps its coordinates there.
  EXPECT_EQ(SetParent(a1, b), a);
  EXPECT_EQ(GetParent(a1), b);
  EXPECT_EQ(SetParent(top, a1), nullptr);  // a window cannot go under its own descendant
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Windows, LongsExtraBytesAndSubclassing) {
  RegisterClassOrDie("QvExtra", RecordingProc, 0, 12);
  HWND h = CreateWindowExA(0, "QvExtra", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  // The class has 12 extra bytes, so 8 bytes at offset 4 end exactly at the limit. The 32-bit read
  // at offset 8 then gets the upper half, 0x11223344, because the low half is stored first.
  EXPECT_EQ(SetWindowLongPtrA(h, 4, 0x1122334455667788), 0);
  EXPECT_EQ(GetWindowLongPtrA(h, 4), 0x1122334455667788);
  EXPECT_EQ(GetWindowLongA(h, 8), 0x11223344);
  EXPECT_EQ(GetWindowLongPtrA(h, 5), 0);  // 5 + 8 > 12
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  // A negative index must be one of the defined ones, and -1 is not.
  EXPECT_EQ(SetWindowLongA(h, -1, 1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  // A procedure address does not fit the 32-bit form.
  EXPECT_EQ(GetWindowLongA(h, GWL_WNDPROC), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));

  Log().clear();
  LONG old = SetWindowLongA(h, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_BORDER));
  EXPECT_EQ(static_cast<DWORD>(old), WS_POPUP);
  EXPECT_EQ(Only({WM_STYLECHANGING, WM_STYLECHANGED}), (std::vector<UINT>{WM_STYLECHANGING, WM_STYLECHANGED}));
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE)), WS_POPUP | WS_BORDER);

  // These are static because a lambda can become a WNDPROC only when it captures nothing.
  static WNDPROC s_old = nullptr;
  static int s_seen = 0;
  // A static keeps its value when the test runs again in the same process, and the check for 100
  // needs the count to start at zero.
  s_seen = 0;
  WNDPROC sub = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    // The count goes up before the multiplication, so the first call gives 1 * 100 = 100. That
    // result shows that the new procedure ran, and ran once.
    if (m == WM_USER + 1) return ++s_seen * 100;
    return CallWindowProcA(s_old, w, m, wp, lp);
  };
  s_old = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(sub)));
  EXPECT_EQ(s_old, RecordingProc);
  EXPECT_EQ(SendMessageA(h, WM_USER + 1, 0, 0), 100);
  Log().clear();
  SendMessageA(h, WM_USER + 2, 0, 0);
  // The subclass does not know this message and passes it on, so it has to turn up in the log of
  // the original procedure.
  EXPECT_EQ(Only({WM_USER + 2}), (std::vector<UINT>{WM_USER + 2}));
  DestroyWindow(h);
  UnregisterClassA("QvExtra", nullptr);
}

TEST_F(Windows, TextGoesThroughMessagesAndIsCutToTheBuffer) {
  HWND h = Top("");
  EXPECT_TRUE(SetWindowTextA(h, "Hello world"));
  EXPECT_EQ(GetWindowTextLengthA(h), 11);
  char small[6];
  // Six bytes hold five characters and the terminator, and the returned length leaves the
  // terminator out.
  EXPECT_EQ(GetWindowTextA(h, small, sizeof small), 5);
  EXPECT_STREQ(small, "Hello");
  Log().clear();
  char big[32];
  GetWindowTextA(h, big, sizeof big);
  EXPECT_EQ(Only({WM_GETTEXT}), (std::vector<UINT>{WM_GETTEXT}));
  EXPECT_TRUE(SetWindowTextA(h, nullptr));
  EXPECT_EQ(GetWindowTextLengthA(h), 0);
  DestroyWindow(h);
  EXPECT_EQ(GetWindowTextA(h, big, sizeof big), 0);
  // The buffer still held "Hello world" from the read above, so an empty string shows that the
  // failed call wrote a terminator.
  EXPECT_STREQ(big, "");
}

// EnumPropsA passes no caller value to its callback, so the names have to be collected in a
// global, which is cleared before each list that is compared.
std::vector<std::string> g_props;
BOOL CALLBACK CollectProp(HWND, LPCSTR name, HANDLE) {
  std::string text = "#";
  // A name given as an atom is a small number in a pointer and must not be read as a string. It is
  // therefore tested first and written as a number: atom 42 becomes "#42".
  text += IS_INTRESOURCE(name) ? std::to_string(reinterpret_cast<uintptr_t>(name)) : std::string();
  g_props.push_back(IS_INTRESOURCE(name) ? text : std::string(name));
  return TRUE;
}

TEST_F(Windows, PropertiesByNameWithoutCaseOrByAtom) {
  HWND h = Top();
  int a = 1, b = 2;
  EXPECT_TRUE(SetPropA(h, "First", &a));
  EXPECT_TRUE(SetPropA(h, MAKEINTATOM(42), &b));
  EXPECT_EQ(GetPropA(h, "FIRST"), &a);
  EXPECT_EQ(GetPropA(h, MAKEINTATOM(42)), &b);
  EXPECT_EQ(GetPropA(h, "never"), nullptr);
  g_props.clear();
  EXPECT_EQ(EnumPropsA(h, CollectProp), TRUE);
  // The property set last comes first, and a string name keeps the spelling it was set with.
  EXPECT_EQ(g_props, (std::vector<std::string>{"#42", "First"}));
  EXPECT_EQ(RemovePropA(h, "first"), &a);
  EXPECT_EQ(GetPropA(h, "First"), nullptr);
  EXPECT_EQ(RemovePropA(h, MAKEINTATOM(42)), &b);
  // With both properties removed the callback never runs, and the result is -1 instead of its last
  // return value.
  EXPECT_EQ(EnumPropsA(h, CollectProp), -1);
}

TEST_F(Windows, FrameMetricsGiveTheClientArea) {
  struct Case {
    DWORD style, exStyle;
    bool menu;
    RECT insets;  // left, top, right, bottom
  } cases[] = {
      {WS_POPUP, 0, false, {0, 0, 0, 0}},
      {WS_POPUP | WS_BORDER, 0, false, {1, 1, 1, 1}},
      {WS_POPUP | WS_CAPTION, 0, false, {3, 22, 3, 3}},
      {WS_OVERLAPPEDWINDOW, 0, true, {4, 42, 4, 4}},
      {WS_POPUP | WS_CAPTION, WS_EX_TOOLWINDOW, false, {3, 18, 3, 3}},
      {WS_CHILD, WS_EX_CLIENTEDGE, false, {2, 2, 2, 2}},
      {WS_POPUP, WS_EX_DLGMODALFRAME | WS_EX_STATICEDGE, false, {4, 4, 4, 4}},
  };
  for (const Case& c : cases) {
    // The rectangle is a client area that grows outwards, so the left and top insets are
    // subtracted and the others added. The plain caption case gives 97, 78, 203, 203: its top
    // inset of 22 is a frame of 3 and a caption of 19.
    RECT r{100, 100, 200, 200};
    ASSERT_TRUE(AdjustWindowRectEx(&r, c.style, c.menu, c.exStyle));
    EXPECT_EQ(r.left, 100 - c.insets.left) << c.style;
    EXPECT_EQ(r.top, 100 - c.insets.top) << c.style;
    EXPECT_EQ(r.right, 200 + c.insets.right) << c.style;
    EXPECT_EQ(r.bottom, 200 + c.insets.bottom) << c.style;
  }
  HWND h = CreateWindowExA(0, "QvTest", "", WS_POPUP | WS_CAPTION | WS_VSCROLL, 10, 20, 300, 200, nullptr, nullptr,
                           nullptr, nullptr);
  RECT wr, cr;
  GetWindowRect(h, &wr);
  GetClientRect(h, &cr);
  EXPECT_EQ(wr.left, 10);
  EXPECT_EQ(wr.bottom, 220);
  // The frame takes 3 on each side and the vertical scroll bar 16, which leaves 278 of 300.
  EXPECT_EQ(cr.right, 300 - 3 - 3 - 16);
  EXPECT_EQ(cr.bottom, 200 - 22 - 3);
  POINT p{0, 0};
  ClientToScreen(h, &p);
  // The client origin is the window's corner plus the left and top insets: 10 + 3 and 20 + 22.
  EXPECT_EQ(p.x, 13);
  EXPECT_EQ(p.y, 42);
}

TEST_F(Windows, CoordinatesMapThroughNestedChildren) {
  HWND top = Top("", WS_POPUP);  // no frame: client = window
  HWND a = Child(top, 1, 10, 20, 100, 100, WS_VISIBLE | WS_BORDER);
  HWND a1 = Child(a, 2, 5, 6, 20, 20);
  RECT r;
  GetWindowRect(a1, &r);
  EXPECT_EQ(r.left, 10 + 10 + 1 + 5);  // top at (10,20), a at (10,20) in it, a's border 1
  EXPECT_EQ(r.top, 20 + 20 + 1 + 6);
  POINT pts[2] = {{0, 0}, {3, 4}};
  // The shift is packed with x in the low word and y in the high one. Each is read as signed
  // because a shift can be negative. Here it is 10 + 1 + 5 = 16 and 20 + 1 + 6 = 27, so the point
  // (3,4) becomes (19,31).
  int off = MapWindowPoints(a1, top, pts, 2);
  EXPECT_EQ(static_cast<SHORT>(LOWORD(off)), 16);
  EXPECT_EQ(static_cast<SHORT>(HIWORD(off)), 27);
  EXPECT_EQ(pts[1].x, 19);
  EXPECT_EQ(pts[1].y, 31);
  POINT s{26, 47};
  ScreenToClient(a1, &s);
  EXPECT_EQ(s.x, 0);
  EXPECT_EQ(s.y, 0);

  // The window was made without WS_VISIBLE, and WindowFromPoint finds only visible windows.
  ShowWindow(top, SW_SHOWNA);
  // a1 starts at (26,47) on the screen, so this point is (11,1) inside it. Once a1 is disabled it
  // is passed over and the same point belongs to a.
  EXPECT_EQ(WindowFromPoint({37, 48}), a1);
  EXPECT_EQ(WindowFromPoint({25, 45}), a);  // beside a1
  EnableWindow(a1, FALSE);
  EXPECT_EQ(WindowFromPoint({37, 48}), a);
  // These points are in the client coordinates of top. The first lies in a, the second in top but
  // in no child, and the third outside top, which gives null and not the parent.
  EXPECT_EQ(ChildWindowFromPoint(top, {20, 30}), a);
  EXPECT_EQ(ChildWindowFromPoint(top, {200, 150}), top);
  EXPECT_EQ(ChildWindowFromPoint(top, {-1, 0}), nullptr);
  ShowWindow(a, SW_HIDE);
  EXPECT_EQ(ChildWindowFromPointEx(top, {20, 30}, CWP_SKIPINVISIBLE), top);
}

TEST_F(Windows, MovingSendsPositionMessagesOnlyForWhatChanged) {
  HWND h = Top("", WS_POPUP);
  Log().clear();
  ASSERT_TRUE(MoveWindow(h, 50, 60, 120, 80, TRUE));
  EXPECT_EQ(Only({WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}),
            (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}));
  // The popup has no frame, so its client position and size equal those of the window, and the
  // numbers given to MoveWindow come back unchanged in lParam.
  for (const Seen& s : Log()) {
    if (s.msg == WM_MOVE) {
      EXPECT_EQ(s.lParam, MAKELPARAM(50, 60));
    }
    if (s.msg == WM_SIZE) {
      EXPECT_EQ(s.lParam, MAKELPARAM(120, 80));
    }
  }
  Log().clear();
  // Only x differs from the last position. The zero size is ignored because of SWP_NOSIZE, so no
  // WM_SIZE may follow.
  SetWindowPos(h, nullptr, 70, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(Only({WM_MOVE, WM_SIZE}), (std::vector<UINT>{WM_MOVE}));
}

TEST_F(Windows, ShowWindowReportsThePreviousVisibility) {
  HWND top = Top("", WS_OVERLAPPEDWINDOW);
  // The last argument replaces the default WS_VISIBLE, so this child starts out hidden.
  HWND c = Child(top, 1, 0, 0, 10, 10, 0);
  EXPECT_FALSE(ShowWindow(c, SW_SHOW));
  EXPECT_FALSE(IsWindowVisible(c));  // its parent is still hidden
  // The child's own style bit is set although it cannot be seen yet; IsWindowVisible looks at the
  // parents too.
  EXPECT_TRUE(static_cast<DWORD>(GetWindowLongA(c, GWL_STYLE)) & WS_VISIBLE);
  Log().clear();
  EXPECT_FALSE(ShowWindow(top, SW_SHOWNORMAL));
  EXPECT_EQ(Only({WM_SHOWWINDOW}, top), (std::vector<UINT>{WM_SHOWWINDOW}));
  EXPECT_TRUE(IsWindowVisible(c));
  EXPECT_TRUE(ShowWindow(top, SW_SHOW));

  RECT normal;
  GetWindowRect(top, &normal);
  Log().clear();
  ShowWindow(top, SW_SHOWMAXIMIZED);
  EXPECT_TRUE(IsZoomed(top));
  RECT r;
  GetWindowRect(top, &r);
  // A maximised window pushes its frame of 4 beyond the work area on each side, so it spans -4 to
  // 1028, and its bottom is 740 + 4.
  EXPECT_EQ(r.left, -4);
  EXPECT_EQ(r.right, 1024 + 4);
  EXPECT_EQ(r.bottom, 740 + 4);
  bool maximised = false;
  for (const Seen& s : Log()) maximised |= s.msg == WM_SIZE && s.wParam == SIZE_MAXIMIZED;
  EXPECT_TRUE(maximised);
  ShowWindow(top, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(top));
  EXPECT_FALSE(IsZoomed(top));
  ShowWindow(top, SW_RESTORE);
  GetWindowRect(top, &r);
  // The window was maximised when it was minimised, yet restoring brings back the rectangle from
  // before both steps.
  EXPECT_TRUE(EqualRect(&r, &normal));
  EXPECT_TRUE(ShowWindow(top, SW_HIDE));
  EXPECT_FALSE(ShowWindow(top, SW_HIDE));
}

TEST_F(Windows, FocusActivationAndEnabling) {
  HWND top = Top("", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND a = Child(top, 1), b = Child(top, 2);
  EXPECT_EQ(GetFocus(), top);  // activation gave the focus to the window itself
  Log().clear();
  EXPECT_EQ(SetFocus(a), top);
  EXPECT_EQ(SetFocus(b), a);
  std::vector<Seen> focus;
  for (const Seen& s : Log()) {
    if (s.msg == WM_SETFOCUS || s.msg == WM_KILLFOCUS) focus.push_back(s);
  }
  // The four are the loss for top, the gain for a, the loss for a and the gain for b. The window
  // losing the focus is told first, and wParam names the other window of the pair.
  ASSERT_EQ(focus.size(), 4u);
  EXPECT_EQ(focus[2].hwnd, a);
  EXPECT_EQ(focus[2].msg, static_cast<UINT>(WM_KILLFOCUS));
  EXPECT_EQ(reinterpret_cast<HWND>(focus[2].wParam), b);
  EXPECT_EQ(focus[3].hwnd, b);
  EXPECT_EQ(reinterpret_cast<HWND>(focus[3].wParam), a);

  // Disabling the focus window takes the focus away; hiding a focused child gives it to the parent.
  Log().clear();
  // The result tells whether the window was disabled before, so FALSE means that it was enabled.
  EXPECT_FALSE(EnableWindow(b, FALSE));
  EXPECT_EQ(Only({WM_ENABLE}, b), (std::vector<UINT>{WM_ENABLE}));
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_TRUE(EnableWindow(b, TRUE));   // it was disabled
  EXPECT_FALSE(EnableWindow(b, TRUE));  // already enabled: no message
  SetFocus(a);
  ShowWindow(a, SW_HIDE);
  EXPECT_EQ(GetFocus(), top);

  // Activating another window deactivates the first; destroying it activates the owner.
  HWND popup = Top("popup", WS_POPUP | WS_VISIBLE, top);
  EXPECT_EQ(GetActiveWindow(), popup);
  DestroyWindow(popup);
  EXPECT_EQ(GetActiveWindow(), top);

  // a is still hidden from the step above, and it can take the capture all the same. The null
  // result says that no window held it before.
  EXPECT_EQ(SetCapture(a), nullptr);
  EXPECT_EQ(GetCapture(), a);
  Log().clear();
  ReleaseCapture();
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(Only({WM_CAPTURECHANGED}, a), (std::vector<UINT>{WM_CAPTURECHANGED}));
}

TEST_F(Windows, DefaultProcedureHandlesCloseFontAndSysCommand) {
  HWND h = Top();
  SendMessageA(h, WM_SETFONT, 0x1234, FALSE);
  // The layer only has to keep the font handle and give it back, so the number need not name a
  // real font.
  EXPECT_EQ(SendMessageA(h, WM_GETFONT, 0, 0), 0x1234);
  // The command goes through the default procedure and ends in the destruction of the window,
  // which is complete when SendMessageA returns.
  SendMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(IsWindow(h));
  HWND c = Top();
  Log().clear();
  SendMessageA(c, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(c));
  EXPECT_EQ(Only({WM_CLOSE, WM_DESTROY, WM_NCDESTROY}),
            (std::vector<UINT>{WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
}

TEST_F(Windows, PaintComesForInvalidVisibleWindowsParentsFirst) {
  HWND top = Top("", WS_POPUP | WS_VISIBLE);
  HWND c = Child(top, 1, 10, 10, 50, 50);
  // Creation leaves both windows waiting for their first paint. Unless that is done first, the
  // update rectangles below would cover everything.
  qvtest::PumpUntilIdle();
  Log().clear();
  RECT part{0, 0, 5, 5};
  InvalidateRect(top, &part, TRUE);  // does not reach the child at (10,10)
  RECT u;
  EXPECT_TRUE(GetUpdateRect(top, &u, FALSE));
  EXPECT_TRUE(EqualRect(&u, &part));
  EXPECT_FALSE(GetUpdateRect(c, &u, FALSE));
  InvalidateRect(top, nullptr, TRUE);
  EXPECT_TRUE(GetUpdateRect(c, &u, FALSE));
  // The rectangle is in the child's own client coordinates, so its right edge is the child's
  // width.
  EXPECT_EQ(u.right, 50);
  qvtest::PumpUntilIdle();
  // The erase message is sent while WM_PAINT is being handled, so it follows each paint. The
  // window and its child both go through the pair.
  EXPECT_EQ(Only({WM_PAINT, WM_ERASEBKGND}), (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND, WM_PAINT, WM_ERASEBKGND}));
  EXPECT_EQ(Log().front().hwnd, top);
  EXPECT_FALSE(GetUpdateRect(top, &u, FALSE));

  // WS_CLIPCHILDREN keeps the children out; hidden windows get no WM_PAINT.
  SetWindowLongA(top, GWL_STYLE, static_cast<LONG>(GetWindowLongA(top, GWL_STYLE) | WS_CLIPCHILDREN));
  InvalidateRect(top, nullptr, FALSE);
  EXPECT_FALSE(GetUpdateRect(c, &u, FALSE));
  ShowWindow(top, SW_HIDE);
  Log().clear();
  MSG m;
  // The window still has an update region from the call above; it is only held back while the
  // window is hidden.
  EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE));
  ShowWindow(top, SW_SHOWNA);
  UpdateWindow(top);  // paints now, the window and then its child
  EXPECT_EQ(Only({WM_PAINT}, top), (std::vector<UINT>{WM_PAINT}));
  EXPECT_EQ(Only({WM_PAINT}, c), (std::vector<UINT>{WM_PAINT}));
  EXPECT_EQ(Log().front().hwnd, top);
  // UpdateWindow delivered the paints directly and left nothing for the message loop.
  EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE));
}

// A hidden child leaves its area to be painted again: its parent and the siblings under it.
TEST_F(Windows, HidingAChildRepaintsWhatItCovered) {
  HWND top = Top("", WS_POPUP | WS_VISIBLE);
  HWND frame = Child(top, 1, 0, 0, 200, 40);
  HWND c = Child(top, 2, 10, 10, 50, 20);
  qvtest::PumpUntilIdle();
  RECT u;
  ASSERT_FALSE(GetUpdateRect(top, &u, FALSE));
  ShowWindow(c, SW_HIDE);
  EXPECT_TRUE(GetUpdateRect(top, &u, FALSE));
  EXPECT_TRUE(GetUpdateRect(frame, &u, FALSE));
  // The rectangle comes from the last call, so it is in the coordinates of frame. frame sits at
  // (0,0) in top, so the child's area keeps its numbers: left 10, bottom 10 + 20.
  EXPECT_EQ(u.left, 10);
  EXPECT_EQ(u.bottom, 30);
}

// Handles WM_PAINT without BeginPaint or the default procedure, so nothing in it validates the
// window and the update region is left as it was.
LRESULT CALLBACK IgnoresPaint(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) {
    Log().push_back({h, m, w, l});
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

TEST_F(Windows, APaintNobodyHandlesIsNotRepeatedForEver) {
  RegisterClassOrDie("QvLazy", IgnoresPaint);
  HWND h = CreateWindowExA(0, "QvLazy", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  Log().clear();
  // The result counts the messages handled. If the region that is left raised another WM_PAINT
  // each time, the pump would never become idle.
  EXPECT_EQ(qvtest::PumpUntilIdle(), 1);
  EXPECT_EQ(Only({WM_PAINT}), (std::vector<UINT>{WM_PAINT}));
  DestroyWindow(h);
  UnregisterClassA("QvLazy", nullptr);
}

// A parent repainting alone leaves the pixels of its children alone when it clips them, and
// repaints them after itself when it does not: either way they stay on the shared surface.
TEST_F(Windows, ChildrenKeepTheirPixelsWhenTheirParentRepaints) {
  WNDCLASSA wc{};
  // The default procedure is used directly, so the class brush is what colours each window and a
  // pixel tells which of them was painted last.
  wc.lpfnWndProc = DefWindowProcA;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = "QvWhite";
  ASSERT_NE(RegisterClassA(&wc), 0);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = "QvBlack";
  ASSERT_NE(RegisterClassA(&wc), 0);
  // The coordinates are relative to the client area of the given window, and the device context is
  // released before the colour is returned.
  auto pixel = [](HWND h, int x, int y) {
    HDC dc = GetDC(h);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(h, dc);
    return c;
  };
  for (DWORD clip : {DWORD{0}, DWORD{WS_CLIPCHILDREN}}) {
    SCOPED_TRACE(clip ? "WS_CLIPCHILDREN" : "no clipping");
    HWND top = CreateWindowExA(0, "QvWhite", "", WS_POPUP | WS_VISIBLE | clip, 0, 0, 100, 80, nullptr, nullptr, nullptr,
                               nullptr);
    HWND child = CreateWindowExA(0, "QvBlack", "", WS_CHILD | WS_VISIBLE, 10, 10, 30, 20, top, nullptr, nullptr, nullptr);
    qvtest::PumpUntilIdle();
    ASSERT_EQ(pixel(child, 5, 5), RGB(0, 0, 0));
    // The whole parent, then a part across the child's edge.
    InvalidateRect(top, nullptr, TRUE);
    qvtest::PumpUntilIdle();
    EXPECT_EQ(pixel(child, 5, 5), RGB(0, 0, 0));
    EXPECT_EQ(pixel(top, 5, 5), RGB(255, 255, 255));
    // The child begins at (10,10), so this part covers its upper left corner. The child's pixel
    // (5,5) is (15,15) in top and lies inside; the pixel (5,5) of top is beside the child.
    RECT across{0, 0, 20, 20};
    InvalidateRect(top, &across, TRUE);
    qvtest::PumpUntilIdle();
    EXPECT_EQ(pixel(child, 5, 5), RGB(0, 0, 0));
    EXPECT_EQ(pixel(top, 5, 5), RGB(255, 255, 255));
    DestroyWindow(top);
  }
  // Each pass destroyed its windows, and a class can be removed only when none of its windows is
  // left.
  UnregisterClassA("QvWhite", nullptr);
  UnregisterClassA("QvBlack", nullptr);
}

TEST_F(Windows, SystemFactsOfTheVirtualScreen) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 19);
  // Nothing is shown without a display (the screen tests count the one they have).
  if (!std::getenv("DISPLAY")) {
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 0);
  }
  RECT work;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  // The work area ends 28 above the bottom of the screen: 768 - 28 = 740 here, and 600 - 28 = 572
  // after the change of size below.
  EXPECT_EQ(work.bottom, 740);
  EXPECT_FALSE(SystemParametersInfoA(0x1234, 0, &work, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SPI_VALUE));
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(192, 192, 192));
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(0, 0, 128));
  RECT desk;
  GetWindowRect(GetDesktopWindow(), &desk);
  EXPECT_EQ(desk.right, 1024);

  qvp::SetScreenSize(800, 600);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
  GetWindowRect(GetDesktopWindow(), &desk);
  EXPECT_EQ(desk.bottom, 600);
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_EQ(work.bottom, 572);
  // TearDown does not set the screen size, and other tests count on 1024 by 768. The checks since
  // the change are EXPECTs, so this line is reached even when one fails.
  qvp::SetScreenSize(1024, 768);
}

TEST_F(Windows, CursorsAreDistinctHandlesAndThePositionStaysClipped) {
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
  ASSERT_TRUE(arrow && wait);
  EXPECT_NE(arrow, wait);
  // Loading a system cursor again gives the same handle, so cursors can be compared by handle.
  EXPECT_EQ(LoadCursorA(nullptr, IDC_ARROW), arrow);
  EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(1)), nullptr);
  EXPECT_EQ(LoadCursorA(reinterpret_cast<HINSTANCE>(0x5000), MAKEINTRESOURCEA(101)), nullptr);
  HCURSOR before = SetCursor(wait);
  // SetCursor returns the cursor it replaces, so this both checks the first call and puts the old
  // cursor back.
  EXPECT_EQ(SetCursor(before), wait);
  int count = ShowCursor(TRUE);
  // ShowCursor returns the new count. TRUE adds one and FALSE takes it off again, so the pair
  // leaves the count as it was.
  EXPECT_EQ(ShowCursor(FALSE), count - 1);

  RECT clip{100, 100, 200, 150};
  ClipCursor(&clip);
  SetCursorPos(500, 10);
  POINT p;
  GetCursorPos(&p);
  // The right edge of the clip is exclusive, so x goes from 500 to 200 - 1, while y is raised from
  // 10 to the top edge, 100.
  EXPECT_EQ(p.x, 199);
  EXPECT_EQ(p.y, 100);
  ClipCursor(nullptr);
  SetCursorPos(500, 10);
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 500);
}

}  // namespace
