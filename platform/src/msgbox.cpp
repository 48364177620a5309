/*
 * Answers message boxes in a fixed order: an installed hook first, then a box on the display, and
 * failing both a log line and the default button. The hook and the log sink are shared by the
 * whole process and guarded by one lock, which is released before either is called.
 * MessageBoxRecorder installs such a hook to record boxes and feed back queued answers, and puts
 * the previous hook back when destroyed.
 */
#include "qvwin/msgbox.h"

#include <cstdio>
#include <deque>
#include <mutex>

#include "qvwin/error.h"
#include "qvwin/system.h"
#include "x_display.h"

namespace {

struct Hooks {
  std::mutex lock;
  qvp::MessageBoxHook hook;
  qvp::MessageBoxLogSink sink;
};

// Allocated once and never freed, so boxes raised by destructors at exit still find a live lock
// and hook.
Hooks& hooks() {
  static Hooks* h = new Hooks;
  return *h;
}


// "caption: text" on one line, whatever line breaks the text holds.
std::string LogLine(std::string_view caption, std::string_view text) {
  std::string line(caption);
  line += ": ";
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      // A CR LF pair counts as one break: "a\r\nb\nc" becomes "a b c".
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      line += ' ';
    } else {
      line += text[i];
    }
  }
  return line;
}

}  // namespace

namespace qvp {

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
  auto& h = hooks();
  std::lock_guard g(h.lock);
  // The swap leaves the old hook in the parameter, so the caller gets it back and can restore it
  // later.
  std::swap(h.hook, hook);
  return hook;
}

MessageBoxLogSink SetMessageBoxLogSink(MessageBoxLogSink sink) {
  auto& h = hooks();
  std::lock_guard g(h.lock);
  std::swap(h.sink, sink);
  return sink;
}

void LogUnanswered(std::string_view caption, std::string_view text) {
  MessageBoxLogSink sink;
  {
    auto& h = hooks();
    std::lock_guard g(h.lock);
    sink = h.sink;
  }
  const std::string line = LogLine(caption, text);
  if (sink) {
    sink(line);
  } else {
    WriteStderrLine(line);
  }
}

std::vector<int> MessageBoxButtons(UINT type) {
  // The buttons of each button set, left to right; 0 ends a shorter set.
  static constexpr int kSets[][3] = {
      {IDOK, 0, 0},     {IDOK, IDCANCEL, 0},    {IDABORT, IDRETRY, IDIGNORE},       {IDYES, IDNO, IDCANCEL},
      {IDYES, IDNO, 0}, {IDRETRY, IDCANCEL, 0}, {IDCANCEL, IDTRYAGAIN, IDCONTINUE},
  };
  std::vector<int> buttons;
  const UINT set = type & MB_TYPEMASK;
  // Button sets past the last row give an empty list, which MessageBoxA turns into
  // ERROR_INVALID_MSGBOX_STYLE.
  if (set >= std::size(kSets)) return buttons;
  for (int id : kSets[set]) {
    if (id) buttons.push_back(id);
  }
  if (type & MB_HELP) buttons.push_back(IDHELP);
  return buttons;
}

int MessageBoxDefaultButton(UINT type) {
  const std::vector<int> buttons = MessageBoxButtons(type);
  if (buttons.empty()) return 0;
  // The default-button bits hold an index from 0: MB_YESNO with MB_DEFBUTTON2 gives 0x100 >> 8 =
  // 1, so IDNO. An index past the end, or one that lands on Help, falls back to the first button.
  const size_t index = (type & MB_DEFMASK) >> 8;
  if (index >= buttons.size() || buttons[index] == IDHELP) return buttons.front();
  return buttons[index];
}

struct MessageBoxRecorder::State {
  std::mutex lock;
  std::vector<Box> boxes;
  std::deque<int> answers;
};

MessageBoxRecorder::MessageBoxRecorder() : state_(std::make_shared<State>()) {
  // The hook holds the state, not the recorder, so a box raised while the recorder is
  // being destroyed still finds live data.
  previous_ =
      SetMessageBoxHook([state = state_](HWND owner, std::string_view text, std::string_view caption, UINT type) {
        std::lock_guard g(state->lock);
        int answer = MessageBoxDefaultButton(type);
        // Queued answers are used up oldest first and are not checked against the box's buttons;
        // an empty queue gives the default button.
        if (!state->answers.empty()) {
          answer = state->answers.front();
          state->answers.pop_front();
        }
        state->boxes.push_back(Box{owner, std::string(text), std::string(caption), type, answer});
        return answer;
      });
}

// Recorders nest like a stack: destroy them in reverse order, or an older hook is put back over a
// newer one.
MessageBoxRecorder::~MessageBoxRecorder() { SetMessageBoxHook(std::move(previous_)); }

void MessageBoxRecorder::Answer(int id) {
  std::lock_guard g(state_->lock);
  state_->answers.push_back(id);
}

std::vector<MessageBoxRecorder::Box> MessageBoxRecorder::boxes() const {
  std::lock_guard g(state_->lock);
  return state_->boxes;
}

size_t MessageBoxRecorder::count() const {
  std::lock_guard g(state_->lock);
  return state_->boxes.size();
}

MessageBoxRecorder::Box MessageBoxRecorder::last() const {
  std::lock_guard g(state_->lock);
  // With nothing recorded a default-made Box is returned.
  return state_->boxes.empty() ? Box{} : state_->boxes.back();
}

size_t MessageBoxRecorder::pending_answers() const {
  std::lock_guard g(state_->lock);
  return state_->answers.size();
}

void MessageBoxRecorder::Clear() {
  std::lock_guard g(state_->lock);
  state_->boxes.clear();
  state_->answers.clear();
}

}  // namespace qvp

extern "C" {

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  const int default_button = qvp::MessageBoxDefaultButton(uType);
  // Checked before the hook runs, so neither hook nor sink sees an invalid style.
  if (default_button == 0) {
    SetLastError(ERROR_INVALID_MSGBOX_STYLE);
    return 0;
  }
  const std::string_view text = lpText ? lpText : "";
  const std::string_view caption = lpCaption ? lpCaption : "Error";
  qvp::MessageBoxHook hook;
  {
    auto& h = hooks();
    std::lock_guard g(h.lock);
    hook = h.hook;
  }
  // Called outside the lock: a hook or sink may itself show a box or replace the hook.
  if (hook) return hook(hWnd, text, caption, uType);
  // With a display a person answers on screen; without one the box is only logged.
  if (int answer = qvp::xd::ShowMessageBox(hWnd, text, caption, uType)) return answer;
  qvp::LogUnanswered(caption, text);
  return default_button;
}

int WINAPI MessageBoxExA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType, WORD) {
  return MessageBoxA(hWnd, lpText, lpCaption, uType);
}

BOOL WINAPI MessageBeep(UINT) { return TRUE; }

}  // extern "C"
