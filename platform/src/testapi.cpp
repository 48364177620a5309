// The test driver of the headless windows (qvwin/testapi.h).
#include "qvwin/testapi.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "gdi_bridge.h"
#include "qvwin/env.h"
#include "qvwin/time.h"
#include "win_dialog.h"
#include "win_internal.h"

namespace qvp::win {
namespace {

// One registration made by OnDialog. An entry whose remaining count reaches 0 stays in the list,
// inactive, until it is removed by its token or the list is cleared.
struct Script {
  int token = 0;
  int templateId = 0;
  qvtest::DialogScript fn;
  int remaining = 0;  // negative: every dialog
};

// Guards the script list and the token counter. NoteDialogCreated and ClearDialogScripts release
// it before they take Guard, so neither holds both locks at once.
std::mutex g_scriptsMu;
int g_nextToken = 1;
std::vector<Script>& Scripts() {
  static auto* s = new std::vector<Script>;
  return *s;
}

// The dialog whose keyboard interface handles a message: the outermost dialog around it.
HWND DialogFor(HWND h) {
  Guard g;
  Window* found = nullptr;
  // The walk goes on after the first match: for a button in a page dialog inside another dialog,
  // found ends up as the outer one.
  for (Window* w = Find(h); w && !w->isDesktop; w = w->parent) {
    if (IsDialogWindow(w)) found = w;
  }
  return found ? found->handle : nullptr;
}

HWND Control(HWND dlg, int id) {
  HWND c = GetDlgItem(dlg, id);
  return c;
}

// Sets a repeat count of 1, bit 29 while Alt is down, and bits 30 and 31 for a release. Releasing
// Enter (0x0D) without Alt gives 0xC00D0001.
LPARAM KeyData(UINT vk, bool up, bool alt) {
  LPARAM l = 1;
  l |= static_cast<LPARAM>(vk & 0xFF) << 16;  // a stand-in scan code
  if (alt) l |= 1 << 29;
  if (up) l |= static_cast<LPARAM>(0xC0000000u);
  return l;
}

void Key(UINT vk, bool up, bool alt) {
  UINT msg = alt ? (up ? WM_SYSKEYUP : WM_SYSKEYDOWN) : (up ? WM_KEYUP : WM_KEYDOWN);
  PostInput(nullptr, msg, vk, KeyData(vk, up, alt));
}

std::string Escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out;
}

struct Flag {
  DWORD bit;
  const char* name;
};
constexpr Flag kStyles[] = {
    {WS_POPUP, "WS_POPUP"},         {WS_CHILD, "WS_CHILD"},         {WS_MINIMIZE, "WS_MINIMIZE"},
    {WS_VISIBLE, "WS_VISIBLE"},     {WS_DISABLED, "WS_DISABLED"},   {WS_CLIPSIBLINGS, "WS_CLIPSIBLINGS"},
    {WS_CLIPCHILDREN, "WS_CLIPCHILDREN"}, {WS_MAXIMIZE, "WS_MAXIMIZE"}, {WS_BORDER, "WS_BORDER"},
    {WS_DLGFRAME, "WS_DLGFRAME"},   {WS_VSCROLL, "WS_VSCROLL"},     {WS_HSCROLL, "WS_HSCROLL"},
    {WS_SYSMENU, "WS_SYSMENU"},     {WS_THICKFRAME, "WS_THICKFRAME"}, {WS_GROUP, "WS_GROUP"},
    {WS_TABSTOP, "WS_TABSTOP"},
};

// Names the bits of the high word and prints the low word, whose meaning depends on the window
// class, in hex. A visible child with low word 3 gives "WS_CHILD|WS_VISIBLE|0x0003".
std::string StyleText(DWORD style) {
  std::string out;
  for (const Flag& f : kStyles) {
    if (style & f.bit) {
      if (!out.empty()) out += '|';
      out += f.name;
    }
  }
  if (DWORD low = style & 0xFFFF) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", low);
    if (!out.empty()) out += '|';
    out += buf;
  }
  return out.empty() ? "0" : out;
}

// The window's state is copied under Guard, and the lock is dropped before GetWindowTextA, which
// may call a window procedure, and before the recursion. A child destroyed in the meantime is no
// longer found and adds no line.
void DumpOne(HWND h, int depth, std::string& out) {
  std::string cls;
  LONG_PTR id = 0;
  DWORD style = 0, exStyle = 0;
  RECT r{};
  std::vector<HWND> kids;
  {
    Guard g;
    Window* w = Find(h);
    if (!w) return;
    cls = w->cls ? w->cls->name : "?";
    id = (w->style & WS_CHILD) ? w->id : 0;
    style = w->style;
    exStyle = w->exStyle;
    r = w->rect;
    for (Window* c : w->children) kids.push_back(c->handle);
  }
  char text[1024];
  GetWindowTextA(h, text, sizeof text);
  char line[512];
  std::snprintf(line, sizeof line, " id=%ld \"", static_cast<long>(id));
  out.append(static_cast<size_t>(depth) * 2, ' ');
  out += cls;
  out += line;
  out += Escaped(text);
  out += "\" ";
  out += StyleText(style);
  if (exStyle) {
    std::snprintf(line, sizeof line, " ex=0x%08X", exStyle);
    out += line;
  }
  std::snprintf(line, sizeof line, " (%d,%d %dx%d) %s %s\n", static_cast<int>(r.left), static_cast<int>(r.top),
                static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top),
                (style & WS_VISIBLE) ? "visible" : "hidden", (style & WS_DISABLED) ? "disabled" : "enabled");
  out += line;
  for (HWND c : kids) DumpOne(c, depth + 1, out);
}

HWND FindDialogUnder(HWND parent, int templateId) {
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (qvp::DialogTemplateId(c) == templateId) return c;
    if (HWND d = FindDialogUnder(c, templateId)) return d;
  }
  return nullptr;
}

}  // namespace

// Queues the scripts registered for this template on the current thread; RunDueScripts runs them
// later. A use is counted here, when the dialog is created, not when the script runs: with a count
// of 2, the third dialog gets nothing. A negative count is never lowered.
void NoteDialogCreated(HWND dlg, int templateId) {
  if (!templateId) return;
  std::vector<qvtest::DialogScript> due;
  {
    std::lock_guard g(g_scriptsMu);
    for (Script& s : Scripts()) {
      if (s.templateId != templateId || s.remaining == 0) continue;
      if (s.remaining > 0) --s.remaining;
      // Copied, not moved, because the registration may serve further dialogs.
      due.push_back(s.fn);
    }
  }
  if (due.empty()) return;
  Queue& q = CurrentQueue();
  Guard g;
  for (auto& fn : due) q.scripts.push_back({dlg, std::move(fn)});
}

bool DialogScriptWaiting(int templateId) {
  std::lock_guard g(g_scriptsMu);
  for (const Script& s : Scripts()) {
    if (s.templateId == templateId && s.remaining != 0) return true;
  }
  return false;
}

void RunDueScripts() {
  Queue& q = CurrentQueue();
  std::vector<PendingScript> run;
  {
    Guard g;
    if (q.scripts.empty()) return;
    // Swapping the list out lets the scripts run without Guard. A script that opens another dialog
    // then queues into the emptied list and not into the one being walked.
    run.swap(q.scripts);
    ++q.activity;
  }
  for (auto& s : run) {
    // An earlier script of this batch may have closed the dialog.
    if (IsWindow(s.dlg)) s.fn(s.dlg);
  }
}

}  // namespace qvp::win

using namespace qvp::win;

namespace qvtest {

int OnDialog(int templateId, DialogScript script, int times) {
  std::lock_guard g(g_scriptsMu);
  int token = g_nextToken++;
  Scripts().push_back({token, templateId, std::move(script), times});
  return token;
}

// Keeps later dialogs from getting the script. A copy that NoteDialogCreated has already queued
// still runs.
void RemoveDialogScript(int token) {
  std::lock_guard g(g_scriptsMu);
  auto& s = Scripts();
  s.erase(std::remove_if(s.begin(), s.end(), [&](const Script& x) { return x.token == token; }), s.end());
}

void ClearDialogScripts() {
  {
    std::lock_guard g(g_scriptsMu);
    Scripts().clear();
  }
  // Scripts already due for a dialog of this thread go too: one whose dialog ended before it ran
  // would otherwise run on a later dialog that got the same handle, with the state of a test that
  // has ended.
  Queue& q = CurrentQueue();
  Guard g;
  q.scripts.clear();
}

HWND FindDialog(int templateId) {
  if (!templateId) return nullptr;
  std::vector<HWND> tops;
  for (HWND t = GetTopWindow(nullptr); t; t = GetWindow(t, GW_HWNDNEXT)) tops.push_back(t);
  // Top-level windows are all tested before nested ones, so a top-level dialog wins over an
  // embedded one with the same template id.
  for (HWND t : tops) {
    if (qvp::DialogTemplateId(t) == templateId) return t;
  }
  for (HWND t : tops) {
    if (HWND d = FindDialogUnder(t, templateId)) return d;
  }
  return nullptr;
}

bool SetText(HWND dlg, int id, const char* text) {
  HWND c = Control(dlg, id);
  if (!c) return false;
  SetWindowTextA(c, text);
  return true;
}

std::string GetText(HWND dlg, int id) {
  HWND c = Control(dlg, id);
  if (!c) return "";
  int n = GetWindowTextLengthA(c);
  std::string s(static_cast<size_t>(n) + 1, '\0');
  s.resize(static_cast<size_t>(GetWindowTextA(c, s.data(), n + 1)));
  return s;
}

// Refuses a control that is missing, hidden or disabled, as a user could not click it. BM_CLICK is
// sent and not posted, so it has been handled when this returns.
bool Click(HWND dlg, int id) {
  HWND c = Control(dlg, id);
  if (!c || !IsWindowVisible(c) || !IsWindowEnabled(c)) return false;
  SendMessageA(c, BM_CLICK, 0, 0);
  return true;
}

bool Check(HWND dlg, int id, UINT state) {
  HWND c = Control(dlg, id);
  if (!c) return false;
  // Clicks until the button reports the wanted state, three times at most, which is enough to go
  // through the states of a three-state button. If the state is never reached, the final
  // comparison returns false.
  for (int i = 0; i < 3 && static_cast<UINT>(SendMessageA(c, BM_GETCHECK, 0, 0)) != state; ++i) {
    if (!Click(dlg, id)) return false;
  }
  return static_cast<UINT>(SendMessageA(c, BM_GETCHECK, 0, 0)) == state;
}

static bool Press(HWND dlg, int id) {
  if (!IsWindow(dlg)) return false;
  if (GetDlgItem(dlg, id)) return Click(dlg, id);
  // A dialog without such a button still gets the command, as it would from Enter or Esc. A button
  // that exists but is hidden or disabled makes Press fail through Click.
  SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
  return true;
}

bool PressOk(HWND dlg) { return Press(dlg, IDOK); }

bool PressCancel(HWND dlg) { return Press(dlg, IDCANCEL); }

bool Focus(HWND dlg, int id) {
  HWND c = Control(dlg, id);
  if (!c) return false;
  // TRUE says that wParam is a control handle. Asking the dialog, instead of calling SetFocus,
  // lets it update its default button too.
  SendMessageA(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(c), TRUE);
  return GetFocus() == c;
}

// Only posts the messages, so nothing reacts until the queue is pumped. Modifiers are released in
// the reverse order of their presses, and the release of Alt itself goes out as WM_KEYUP because
// alt is passed as false there.
void PressKey(UINT vk, bool shift, bool ctrl, bool alt) {
  if (shift) Key(VK_SHIFT, false, alt);
  if (ctrl) Key(VK_CONTROL, false, alt);
  if (alt) Key(VK_MENU, false, true);
  Key(vk, false, alt);
  Key(vk, true, alt);
  if (alt) Key(VK_MENU, true, false);
  if (ctrl) Key(VK_CONTROL, true, alt);
  if (shift) Key(VK_SHIFT, true, alt);
}

void TypeText(const char* text) {
  for (const char* p = text; p && *p; ++p) {
    UINT vk = 0;
    bool shift = false;
    if (KeyForChar(*p, &vk, &shift)) {
      PressKey(vk, shift);
    } else {
      // A character without a key is posted as a bare WM_CHAR; the cast keeps bytes above 127 from
      // turning negative.
      PostInput(nullptr, WM_CHAR, static_cast<unsigned char>(*p), 1);
    }
  }
}

void SetKeyState(UINT vk, bool down) { SetKeyDown(vk, down); }

bool ClickAt(HWND hwnd, int x, int y) {
  LPARAM at = MAKELPARAM(x, y);
  return PostInput(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at) && PostInput(hwnd, WM_LBUTTONUP, 0, at);
}

int PumpUntilIdle(int limit) {
  int n = 0;
  MSG m;
  while (n < limit && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      // Removing WM_QUIT would hide it from an enclosing message loop, so it is posted again with
      // the same exit code and pumping stops.
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    ++n;
    HWND dlg = DialogFor(m.hwnd);
    // The dialog's keyboard handling comes first, and a message it has consumed must not be
    // dispatched a second time.
    if (!dlg || !IsDialogMessageA(dlg, &m)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
  return n;
}

int AdvanceClock(uint64_t ms) {
  qvp::CurrentEnv().AdvanceClock(ms);
  return PumpUntilIdle();
}

std::string DumpWindowTree(HWND root) {
  std::string out;
  if (root) {
    DumpOne(root, 0, out);
    return out;
  }
  std::vector<HWND> tops;
  // The handles are collected before the dump, because reading window texts may run code that
  // changes the window order during the walk.
  for (HWND t = GetTopWindow(nullptr); t; t = GetWindow(t, GW_HWNDNEXT)) tops.push_back(t);
  for (HWND t : tops) DumpOne(t, 0, out);
  return out;
}

bool SavePng(HWND top, const char* path) {
  HWND root = GetAncestor(top, GA_ROOT);
  if (!root || !path) return false;
  // RDW_UPDATENOW paints before the call returns, so the picture saved next holds no stale
  // content.
  RedrawWindow(root, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  return qvp::GdiSaveSurfacePng(root, path);
}

}  // namespace qvtest
