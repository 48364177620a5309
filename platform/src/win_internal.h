// The window layer's shared state: window and class tables, per-thread queues, hooks and
// the logical keyboard, all under one lock. Window procedures, hooks and callbacks are
// always called with the lock released (Unlocked), and a Window* is re-checked after that.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "qvwin/dialog.h"
#include "qvwin/error.h"
#include "qvwin/message.h"
#include "qvwin/window.h"

namespace qvp::win {

struct Queue;
struct Window;

// ---- Lock ----
// One lock for all window state; re-entrant on the same thread through a depth count.
class Guard {
 public:
  Guard();
  ~Guard();
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
};
// Releases the lock for a call-out (window procedure, hook, callback); the caller must hold
// it exactly once.
class Unlocked {
 public:
  Unlocked();
  ~Unlocked();
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;

 private:
  int depth_;
};
// Waits on a queue's condition with the lock held once; false on time-out. A deadline of
// UINT64_MAX waits without limit; deadlines are steady-clock milliseconds.
bool WaitQueue(Queue& q, uint64_t steadyDeadlineMs);
// Runs `fn` once the calling thread no longer holds the lock (for calls into other layers,
// such as GDI surfaces, which must not run under the window lock).
void Defer(std::function<void()> fn);
// Aborts when the calling thread holds the lock: call-outs must not.
void AssertUnlocked(const char* where);
uint64_t SteadyMs();

// ---- Classes ----
enum class ClassScope { Local, Global, System };

struct WindowClass {
  std::string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int clsExtra = 0;
  int wndExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HICON iconSm = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  LPCSTR menuName = nullptr;  // an integer id or a pointer into menuNameText
  std::string menuNameText;
  std::vector<uint8_t> extra;
  ClassScope scope = ClassScope::Local;
  int windows = 0;
};

// The class a window of `instance` gets for a name or atom; nullptr when none.
std::shared_ptr<WindowClass> FindClass(LPCSTR name, HINSTANCE instance);
// The atom of a class name (allocated on first use); names compare without case.
ATOM AtomOf(std::string_view name);
// The atom of a name or MAKEINTATOM value without entering it; 0 when unknown.
ATOM FindAtom(LPCSTR name);
// "#<n>", the name of an integer atom.
std::string IntegerAtomText(unsigned n);
// The name behind an atom, or "" when unknown.
std::string AtomName(ATOM atom);
bool EqualNoCase(std::string_view a, std::string_view b);
// "#32770" and the system classes registered by the layer itself.
void RegisterBuiltinClasses();

// ---- Windows ----
struct Prop {
  ATOM atom = 0;  // string names are entered in the atom table
  HANDLE data = nullptr;
};

struct DialogInfo {
  int templateId = 0;
  HFONT font = nullptr;
  bool ownsFont = false;
  bool modal = false;
  HWND disabledOwner = nullptr;  // the owner a modal dialog disabled, enabled again at its end
  bool ended = false;
  INT_PTR result = 0;
  HWND savedFocus = nullptr;
  WORD defId = 0;
  bool hasDefId = false;
};

struct Window {
  HWND handle = nullptr;
  uint16_t index = 0;
  std::shared_ptr<WindowClass> cls;
  std::shared_ptr<Queue> queue;  // owner thread's queue; null for the desktop
  DWORD tid = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  Window* parent = nullptr;  // desktop for top-level windows
  Window* owner = nullptr;
  std::vector<Window*> children;  // z-order, topmost first
  RECT rect{};                    // window rectangle in the parent's client coordinates
  RECT client{};                  // client rectangle relative to the window's top-left
  RECT normalRect{};              // where a minimised or maximised window is restored to
  std::string text;
  LONG_PTR id = 0;  // child id, or the menu of a top-level window
  HINSTANCE instance = nullptr;
  WNDPROC proc = nullptr;
  LONG_PTR userData = 0;
  std::vector<uint8_t> extra;
  std::vector<Prop> props;
  HFONT font = nullptr;
  // Painting: the update region is kept as its bounding rectangle (client coordinates).
  bool hasUpdate = false;
  RECT update{};
  bool erase = false;
  bool ncPaint = false;
  bool internalPaint = false;
  uint32_t paintSerial = 0;  // counts BeginPaint/ValidateRect, to spot a WM_PAINT left unhandled
  // Life.
  bool destroying = false;
  bool dead = false;
  bool messageOnly = false;
  bool isDesktop = false;
  std::unique_ptr<DialogInfo> dlg;
};

// Live window of a handle (full, or reduced to its low 16 bits); nullptr otherwise.
Window* Find(HWND h);
// As Find, setting ERROR_INVALID_WINDOW_HANDLE when there is none.
Window* Get(HWND h);
// A strong reference that keeps the object (not the window) alive across call-outs.
std::shared_ptr<Window> Hold(Window* w);
// Enters a new window in the table; nullptr when all 65534 slots are taken.
std::shared_ptr<Window> AllocWindow();
// Takes a destroyed window out of the table for good.
void FreeWindow(Window* w);
Window* Desktop();
// The desktop's children that programs see (not message-only windows), in z-order.
std::vector<HWND> TopLevelWindows();
// Every live window owned by a thread (any order).
std::vector<Window*> WindowsOfThread(DWORD tid);

bool IsTopLevel(const Window* w);  // a child of the desktop
Window* TopLevelOf(Window* w);     // the top-level ancestor (itself for a top-level)
bool IsDescendant(const Window* ancestor, const Window* w);
bool VisibleChain(const Window* w);  // visible with all its ancestors
// Screen position of the window's top-left and of its client area's top-left.
POINT ScreenOrigin(const Window* w);
POINT ClientScreenOrigin(const Window* w);
// Client rectangle offsets for a window rectangle of these styles (classic frame metrics).
RECT NonClientInsets(DWORD style, DWORD exStyle, bool menu);
// A top-level window with a menu shows its bar between the caption and the client area.
bool HasMenuBar(const Window* w);
// The bar's strip in window coordinates; empty without a menu bar.
RECT MenuBarStrip(const Window* w);
void RecalcClient(Window* w);
void Unlink(Window* w);
// Puts w among its parent's children: at the top, the bottom, or after `after`.
void LinkAt(Window* w, Window* parent, HWND after);
// Screen facts.
SIZE ScreenSize();
RECT WorkArea();

// ---- Queues ----
struct SentMessage {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::shared_ptr<Queue> sender;  // null for a notification
  LRESULT result = 0;
  bool done = false;
  bool started = false;
};

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT interval = 0;
  TIMERPROC proc = nullptr;
  uint64_t due = 0;  // platform tick count
};

struct PendingScript {
  HWND dlg = nullptr;
  std::function<void(HWND)> fn;
};

// A queued input message. A pointer event from the display names only its top-level window
// and the screen point; the window's own thread finds the target when it retrieves it.
struct InputMsg : MSG {
  InputMsg() : MSG{} {}
  InputMsg(const MSG& m) : MSG(m) {}  // NOLINT: queued as given
  bool pointer = false;   // target still to be found
  uint64_t serial = 0;    // tells a pointer event from one that replaced it meanwhile
  uint32_t stamp = 0;     // the display's time of the event, for double clicks
};

// What a thread's pointer input remembers between events: the window under the pointer and
// the last press, for double clicks.
struct PointerState {
  HWND hover = nullptr;
  UINT button = 0;
  HWND target = nullptr;
  uint32_t stamp = 0;
  POINT at{};
};

struct Queue {
  DWORD tid = 0;
  bool alive = true;
  std::deque<MSG> posted;
  std::deque<InputMsg> input;
  PointerState pointer;
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::vector<std::shared_ptr<SentMessage>> handling;  // sent messages being handled, innermost last
  bool quit = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  std::condition_variable cv;
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
  DWORD msgTime = 0;
  POINT msgPos{};
  std::vector<PendingScript> scripts;
  uint64_t activity = 0;  // counts messages handled, for the modal time-out
};

// The calling thread's queue, created on first use.
Queue& CurrentQueue();
std::shared_ptr<Queue> CurrentQueuePtr();
std::shared_ptr<Queue> QueueOfThread(DWORD tid);
DWORD CurrentThreadId();
// Wakes every waiting thread (clock moved).
void WakeAll();
// Drops queued posts, timers and waiting state that name a window being destroyed.
void PurgeWindow(Queue& q, HWND h);

// Sends a message: direct call on the owner thread, queued send otherwise. No lock held.
LRESULT Send(HWND h, UINT msg, WPARAM w, LPARAM l);
// Calls a window procedure directly on the calling thread. No lock held.
LRESULT CallProc(WNDPROC proc, HWND h, UINT msg, WPARAM w, LPARAM l);
// Posts with the lock held; false (and a last error) when the queue is full or gone.
bool PostLocked(Queue& q, const MSG& m);
// Posts an event with the lock held: never refused for a full queue (QvPostEventMessage).
bool PostEventLocked(Queue& q, const MSG& m, UINT mode);
// The children of `w` under a screen point that a click may reach, topmost first: hidden ones,
// group boxes and statics without SS_NOTIFY are passed over, and a control's published
// clickable height is honoured. Lock held.
std::vector<Window*> ChildrenUnder(const Window* w, POINT p);
// Whether a screen point lies in a window's client area. Lock held.
bool InClient(const Window* w, POINT p);
// Queues a pointer event of a top-level window for its thread, which finds the target window
// when it retrieves it (`stamp` is the display's time in milliseconds). Lock held.
void QueuePointer(Queue& q, HWND top, UINT msg, WPARAM keys, POINT screen, uint32_t stamp);
// Queues an input message for the focus window's thread (test API).
bool PostInput(HWND h, UINT msg, WPARAM w, LPARAM l);

// Options of a queue look-up shared by GetMessage, PeekMessage and the dialog loops.
struct Filter {
  HWND hwnd = nullptr;  // also its descendants; (HWND)-1 for thread messages only
  UINT min = 0;
  UINT max = 0;
  bool remove = true;
};
// Handles pending sent messages, then looks for a message in Win32 order. No lock held.
bool Retrieve(MSG* out, const Filter& f);
// Sleeps until something may be retrievable or the real-time deadline (steady ms) passes;
// false on time-out. No lock held.
bool WaitForWork(uint64_t steadyDeadlineMs);
// Handles every sent message waiting for the calling thread; returns how many. No lock held.
int HandleSentMessages();

// ---- Timers (timer.cpp) ----
uint64_t TickNow();
// True while the platform clock is a test's fake clock (which only moves when told to).
bool ClockIsFake();
// The earliest due time of the queue's timers, or UINT64_MAX.
uint64_t NextTimerDue(const Queue& q);
// A due timer matching the filter as a WM_TIMER message; reschedules it when removing.
bool TakeTimerMessage(Queue& q, const Filter& f, MSG* out);
void KillTimersOf(Queue& q, HWND h);
bool TimerProcValid(const Queue& q, HWND h, UINT_PTR id, TIMERPROC proc);
void EnsureClockListener();

// ---- Painting (window_paint.cpp) ----
// A window of the queue's thread that needs WM_PAINT and matches the filter (parents first).
Window* FindPaintWindow(const Queue& q, const Filter& f);
void InvalidateLocked(Window* w, const RECT* rc, bool erase, bool children, bool frame);
void InvalidateParentArea(Window* w);
void ValidateLocked(Window* w);
// Surface management of top-level windows with the GDI layer.
void SurfaceResized(Window* w);
void SurfaceDropped(Window* w);
// Paints the window (and its children with `children`) now through WM_PAINT.
void PaintNow(HWND h, bool children);

// ---- Hooks (hook.cpp) ----
// Runs a hook chain of the calling thread; returns the first hook's result (0 without hooks).
LRESULT RunHooks(int type, int code, WPARAM w, LPARAM l);
bool HasHooks(int type);
// Removes the hooks of a thread that ended; lock held.
void DropThreadHooks(DWORD tid);

// ---- Keyboard (keyboard.cpp) ----
// Updates the logical keyboard for a key message being retrieved.
void NoteKeyMessage(const MSG& m);
bool IsKeyMessage(UINT msg);
// Sets a key of the logical keyboard (test API); left/right modifiers move the generic key.
void SetKeyDown(UINT vk, bool down);
// The character a key makes on the US layout, or -1.
int CharForKey(UINT vk, bool shift, bool ctrl, bool caps);
// The key (and whether Shift is needed) that types an ASCII character; false for others.
bool KeyForChar(char c, UINT* vk, bool* shift);
bool IsMouseMessage(UINT msg);

// ---- Focus (window_focus.cpp) ----
// Fix-ups for a window being hidden, disabled or destroyed, on its own thread; no lock held.
// The focus leaves the window's subtree (to its parent, or to nobody) and the capture ends.
void FocusLeaving(HWND h, bool toParent);
// A top-level window that is active hands activation to its owner or another window.
void ActivationLeaving(HWND h);

// ---- Dialogs ----
void RunDueScripts();
void NoteDialogCreated(HWND dlg, int templateId);
// Whether a test script waits for the next dialog of a template.
bool DialogScriptWaiting(int templateId);
bool IsDialogWindow(const Window* w);

}  // namespace qvp::win
