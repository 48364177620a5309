// Message boxes that never block: each box goes to a replaceable hook (tests script the
// answers); without one it returns its default button and is written to a log sink.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qvwin/types.h"

// Button sets
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_CANCELTRYCONTINUE 0x00000006u
// Icons
#define MB_ICONHAND 0x00000010u
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONASTERISK 0x00000040u
#define MB_USERICON 0x00000080u
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
// Default button
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_DEFBUTTON4 0x00000300u
// Modality and other flags
#define MB_APPLMODAL 0x00000000u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_HELP 0x00004000u
#define MB_NOFOCUS 0x00008000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_DEFAULT_DESKTOP_ONLY 0x00020000u
#define MB_TOPMOST 0x00040000u
#define MB_RIGHT 0x00080000u
#define MB_RTLREADING 0x00100000u
#define MB_SERVICE_NOTIFICATION 0x00200000u
// Masks
#define MB_TYPEMASK 0x0000000Fu
#define MB_ICONMASK 0x000000F0u
#define MB_DEFMASK 0x00000F00u
#define MB_MODEMASK 0x00003000u
#define MB_MISCMASK 0x0000C000u

// Button ids (shared with dialogs, hence guarded)
#ifndef IDOK
#define IDOK 1
#endif
#ifndef IDCANCEL
#define IDCANCEL 2
#endif
#ifndef IDABORT
#define IDABORT 3
#endif
#ifndef IDRETRY
#define IDRETRY 4
#endif
#ifndef IDIGNORE
#define IDIGNORE 5
#endif
#ifndef IDYES
#define IDYES 6
#endif
#ifndef IDNO
#define IDNO 7
#endif
#ifndef IDCLOSE
#define IDCLOSE 8
#endif
#ifndef IDHELP
#define IDHELP 9
#endif
#ifndef IDTRYAGAIN
#define IDTRYAGAIN 10
#endif
#ifndef IDCONTINUE
#define IDCONTINUE 11
#endif

#ifndef ERROR_INVALID_MSGBOX_STYLE
#define ERROR_INVALID_MSGBOX_STYLE 1438L
#endif

extern "C" {
// The hook's answer, or without a hook the default button (the box is logged). A null
// caption reads "Error", a null text "". 0 with ERROR_INVALID_MSGBOX_STYLE for an unknown
// button set.
QVPLAT_API int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
// As MessageBoxA; the language only chose the button texts.
QVPLAT_API int WINAPI MessageBoxExA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType, WORD wLanguageId);
// There is no speaker: TRUE.
QVPLAT_API BOOL WINAPI MessageBeep(UINT uType);
}

#define MessageBox MessageBoxA
#define MessageBoxEx MessageBoxExA

namespace qvp {

// Answers a box instead of a user; returns the id of the button "pressed".
using MessageBoxHook = std::function<int(HWND owner, std::string_view text, std::string_view caption, UINT type)>;
// Installs `hook` for the whole process and returns the one before; an empty hook restores
// the default (default button + log line).
QVPLAT_API MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

// Receives "caption: text" as one line (line breaks in the text become spaces, no line end).
using MessageBoxLogSink = std::function<void(std::string_view line)>;
// Installs the sink of unanswered boxes and returns the one before; empty restores stderr.
QVPLAT_API MessageBoxLogSink SetMessageBoxLogSink(MessageBoxLogSink sink);

// Writes "caption: text" to that sink (or stderr) as an unanswered box is written; common
// dialogs that nobody answers are logged the same way.
QVPLAT_API void LogUnanswered(std::string_view caption, std::string_view text);

// The buttons of a box left to right (MB_HELP adds IDHELP); empty for an unknown set.
QVPLAT_API std::vector<int> MessageBoxButtons(UINT type);
// The button MB_DEFBUTTONn selects, the first one when n is out of range or names the Help
// button (which does not close a box); 0 for an unknown set.
QVPLAT_API int MessageBoxDefaultButton(UINT type);

// For tests: while alive, answers every box from a queue of scripted answers (else with the
// default button) and records what was shown. Restores the previous hook when destroyed.
class QVPLAT_API MessageBoxRecorder {
 public:
  struct Box {
    HWND owner = nullptr;
    std::string text;
    std::string caption;
    UINT type = 0;
    int answer = 0;  // what the box returned
  };

  MessageBoxRecorder();
  ~MessageBoxRecorder();
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

  // Queues the answer for the next unanswered box.
  void Answer(int id);
  // The boxes shown so far, oldest first.
  std::vector<Box> boxes() const;
  size_t count() const;
  // The latest box; an empty Box when none was shown.
  Box last() const;
  // Scripted answers not used yet.
  size_t pending_answers() const;
  // Forgets the boxes and the unused answers.
  void Clear();

 private:
  struct State;
  std::shared_ptr<State> state_;
  MessageBoxHook previous_;
};

}  // namespace qvp
