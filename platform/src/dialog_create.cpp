// Dialogs built from classic DLGTEMPLATE templates: the dialog class "#32770", dialog-unit
// mapping, creation of the dialog and its controls, and the template-id tags the test
// driver keys on.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "qvwin/commctrl.h"
#include "qvwin/controls.h"
#include "qvwin/dlgtemplate.h"
#include "qvwin/resource.h"
#include "qvwin/system.h"
#include "win_create.h"
#include "win_dialog.h"
#include "qvwin/gdi.h"
#include "win_internal.h"


namespace qvp::win {
namespace {

// Turns a dialog template into live windows. CreateDialogIndirectParamA and CreateDialogParamA
// both go through CreateDialogFromMemory, which decodes the bytes and settles the template id;
// CreateDialogFromTemplate then creates the dialog hidden, adds its controls, sends WM_INITDIALOG
// and shows the dialog last. Dialog units become pixels at one fixed ratio, x * 6 / 4 and y * 13 /
// 8, so MapDialogRect agrees with where controls are placed. Ids tagged by template address sit in
// a map behind g_tagsMu, and the id chosen for a dialog is kept in its DialogInfo.
constexpr int kBaseX = 6;   // dialog base units of every dialog font
constexpr int kBaseY = 13;
// Used by GetDialogBaseUnits alone. Scaling with it gives 8 / 4 = 2 pixels per horizontal unit,
// not the 1.5 that dialogs here use.
constexpr int kSystemBaseX = 8;  // GetDialogBaseUnits: the system font
constexpr int kSystemBaseY = 16;
constexpr int kLogPixelsY = 96;
// Passed as the size when a caller gives 0: a ceiling of 16 MiB, not a measured length.
constexpr size_t kUnboundedTemplate = size_t{1} << 24;  // in-memory templates carry no size

std::mutex g_tagsMu;
// Callers hold g_tagsMu. The map is never deleted, so it stays usable while static objects are
// being destroyed. The key is the template's address, so a copy of the same bytes has no tag of
// its own.
std::unordered_map<const void*, int>& Tags() {
  static auto* t = new std::unordered_map<const void*, int>;
  return *t;
}

int TagOf(const void* tmpl) {
  std::lock_guard g(g_tagsMu);
  auto it = Tags().find(tmpl);
  return it == Tags().end() ? 0 : it->second;
}

// Null without DS_SETFONT, and then no WM_SETFONT is sent. The negative height asks for character
// height instead of cell height: 8 points give -MulDiv(8, 96, 72) = -11.
HFONT MakeFont(const DialogTemplate& t) {
  if (!(t.style & DS_SETFONT)) return nullptr;
  int height = -MulDiv(t.font_size, kLogPixelsY, 72);
  return CreateFontA(height, 0, 0, 0, 400, 0, 0, 0, 1 /* DEFAULT_CHARSET */, 0, 0, 0, 0, t.font_face.c_str());
}

// The class a control of the template is created with.
std::string ItemClass(const DialogItem& it) {
  if (!it.cls.is_ordinal) return it.cls.name;
  if (const char* n = PredefinedClassName(it.cls.ordinal)) return n;
  return IntegerAtomText(it.cls.ordinal);
}

// An ordinal text (a picture resource of a static control) travels as 0xFF, low, high.
std::string ItemText(const DialogItem& it) {
  if (!it.text.is_ordinal) return it.text.name;
  // Low byte first: ordinal 0x0102 becomes FF 02 01.
  return std::string{'\xFF', static_cast<char>(it.text.ordinal & 0xFF), static_cast<char>(it.text.ordinal >> 8)};
}

// Where a dialog's window goes: a child at its parent's client position; a popup relative to
// its owner's client area (screen with DS_ABSALIGN), or centred on the work area (DS_CENTER).
RECT DialogWindowRect(const DialogTemplate& t, HWND owner, DWORD style, DWORD exStyle) {
  // The template gives the client size, and AdjustWindowRectEx adds the frame around it. 200 by
  // 100 units give 300 by 163 pixels, since MulDiv rounds 162.5 up. The adjusted left and top can
  // be negative, so width and height are taken as differences.
  RECT r{0, 0, MulDiv(t.cx, kBaseX, 4), MulDiv(t.cy, kBaseY, 8)};
  AdjustWindowRectEx(&r, style, FALSE, exStyle);
  LONG w = r.right - r.left, h = r.bottom - r.top;
  POINT at{MulDiv(t.x, kBaseX, 4), MulDiv(t.y, kBaseY, 8)};
  if (!(style & WS_CHILD)) {
    // Tested first, so a centred popup ignores the template's x and y even when it has an owner.
    if (style & DS_CENTER) {
      RECT work = WorkArea();
      at = {work.left + (work.right - work.left - w) / 2, work.top + (work.bottom - work.top - h) / 2};
    } else if (owner && !(style & DS_ABSALIGN)) {
      ClientToScreen(owner, &at);
    }
  }
  return {at.x, at.y, at.x + w, at.y + h};
}

// Creates the controls in template order. The first failure stops the loop unless DS_NOFAILCREATE
// is set; controls made before it stay, and the caller removes them by destroying the dialog.
bool CreateControls(HWND dlg, const DialogTemplate& t, HINSTANCE inst, HFONT font) {
  for (const DialogItem& it : t.items) {
    std::string cls = ItemClass(it);
    std::string text = ItemText(it);
    std::string data;
    if (!it.creation_data.empty()) {
      // The control sees the block as in the template: its size word, then the bytes.
      WORD size = static_cast<WORD>(it.creation_data.size() + 2);
      // The size word counts itself, so 10 bytes of data carry the value 12. The block lives for
      // one pass of the loop, so a control must read or copy it during its creation.
      data.assign(reinterpret_cast<const char*>(&size), 2);
      data += it.creation_data;
    }
    // Both edges are mapped, not the width, so neighbours that touch in dialog units also touch in
    // pixels. With x = 1 and cx = 1 the edges are 2 and 3; a width rounded alone would be 2 and
    // overlap the next control.
    RECT r{MulDiv(it.x, kBaseX, 4), MulDiv(it.y, kBaseY, 8), MulDiv(it.x + it.cx, kBaseX, 4),
           MulDiv(it.y + it.cy, kBaseY, 8)};
    HWND c = CreateWindowExA(it.exstyle | WS_EX_NOPARENTNOTIFY, cls.c_str(), text.c_str(), it.style | WS_CHILD, r.left,
                             r.top, r.right - r.left, r.bottom - r.top, dlg,
                             reinterpret_cast<HMENU>(static_cast<uintptr_t>(it.id)), inst,
                             data.empty() ? nullptr : data.data());
    if (!c) {
      if (!(t.style & DS_NOFAILCREATE)) return false;
      continue;
    }
    if (font) SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  return true;
}

LRESULT CALLBACK DialogClassProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefDlgProcA(h, m, w, l); }

}  // namespace

void RegisterBuiltinClasses() {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS | CS_SAVEBITS;
  wc.lpfnWndProc = DialogClassProc;
  // Room for the DWLP_ slots, where DefDlgProcA looks up the dialog procedure and its message
  // result.
  wc.cbWndExtra = DLGWINDOWEXTRA;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = "#32770";
  qvp::RegisterSystemClass(wc);
  qvp::RegisterControlClasses();
  qvp::RegisterCommonControlClasses();
}

// Clearing the pointer first makes a second call do nothing, so the font is queued for deletion
// once. The deferred step captures the handle by value and does not need w to exist any more.
void DropDialogFont(Window* w) {
  if (!w->dlg || !w->dlg->font || !w->dlg->ownsFont) return;
  void* font = w->dlg->font;
  w->dlg->font = nullptr;
  Defer([font] {
    DeleteObject(font);
  });
}

HWND CreateDialogFromTemplate(HINSTANCE inst, const DialogTemplate& t, HWND parent, DLGPROC proc, LPARAM param,
                              int templateId, bool modal) {
  DWORD style = t.style;
  DWORD exStyle = t.exstyle;
  // Lets an enclosing dialog's control list descend into this one, so Tab and access keys reach
  // its controls.
  if (style & DS_CONTROL) exStyle |= WS_EX_CONTROLPARENT;
  if (style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
  if (parent && !IsWindow(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  RECT r = DialogWindowRect(t, parent, style, exStyle);
  std::string cls = t.cls.empty() ? "#32770" : (t.cls.is_ordinal ? IntegerAtomText(t.cls.ordinal) : t.cls.name);
  HFONT font = MakeFont(t);

  CreateRequest req;
  req.exStyle = exStyle;
  // The request holds bare pointers, so cls and t must outlive the CreateWindowInternal call.
  req.className = cls.c_str();
  req.name = t.title.c_str();
  // Visibility is held back until WM_INITDIALOG has run; the test near the end reads the untouched
  // t.style.
  req.style = style & ~WS_VISIBLE;
  req.x = r.left;
  req.y = r.top;
  req.cx = r.right - r.left;
  req.cy = r.bottom - r.top;
  req.parent = parent;
  req.instance = inst;
  req.param = reinterpret_cast<LPVOID>(param);
  req.preCreate = [&](Window* w) {
    w->dlg = std::make_unique<DialogInfo>();
    w->dlg->templateId = templateId;
    w->dlg->modal = modal;
    w->dlg->font = font;
    w->dlg->ownsFont = font != nullptr;
    if (w->extra.size() < static_cast<size_t>(DLGWINDOWEXTRA)) w->extra.resize(DLGWINDOWEXTRA, 0);
    auto p = reinterpret_cast<LONG_PTR>(proc);
    // DefDlgProcA reads the procedure from this slot. The copy by memcpy asks no alignment of the
    // extra bytes.
    std::memcpy(w->extra.data() + DWLP_DLGPROC, &p, sizeof p);
  };
  HWND dlg = CreateWindowInternal(req);
  if (!dlg) {
    if (font) DeleteObject(font);
    return nullptr;
  }
  if (font) SendMessageA(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  if (!CreateControls(dlg, t, inst, font)) {
    DestroyWindow(dlg);
    return nullptr;
  }
  HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
  LRESULT init = SendMessageA(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  // The dialog procedure may have destroyed the dialog while handling WM_INITDIALOG.
  if (!IsWindow(dlg)) return nullptr;
  // A nonzero result asks for the default focus; zero leaves the focus where the procedure put it.
  // The control is checked again because the procedure may have destroyed or moved it.
  if (init && first && IsWindow(first) && IsChild(dlg, first)) {
    SetFocus(first);
    if (SendMessageA(first, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageA(first, EM_SETSEL, 0, -1);
  }
  // A dialog marked as ended during its initialisation is never shown. The Guard is released
  // before ShowWindow, which sends messages.
  bool ended = false;
  {
    Guard g;
    Window* w = Find(dlg);
    ended = w && w->dlg && w->dlg->ended;
  }
  if ((t.style & WS_VISIBLE) && !ended) ShowWindow(dlg, SW_SHOWNORMAL);
  NoteDialogCreated(dlg, templateId);
  return IsWindow(dlg) ? dlg : nullptr;
}

HWND CreateDialogFromMemory(HINSTANCE inst, const void* tmpl, size_t size, HWND parent, DLGPROC proc, LPARAM param,
                            int templateId, bool modal) {
  if (!tmpl) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto t = DecodeDialogTemplate(tmpl, size ? size : kUnboundedTemplate);
  if (!t) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // An id given by the caller wins; the address tag is only the fallback for 0.
  if (!templateId) templateId = TagOf(tmpl);
  return CreateDialogFromTemplate(inst, *t, parent, proc, param, templateId, modal);
}

// Returns early without touching *size when the resource is not found, so callers set it
// beforehand.
const void* FindDialogTemplate(HINSTANCE inst, LPCSTR name, size_t* size) {
  HRSRC res = FindResourceA(inst, name, RT_DIALOG);
  if (!res) return nullptr;
  HGLOBAL data = LoadResource(inst, res);
  const void* p = data ? LockResource(data) : nullptr;
  *size = p ? SizeofResource(inst, res) : 0;
  return p;
}

// A string name gives 0, which lets CreateDialogFromMemory try the address tag.
int NameId(LPCSTR name) { return IS_INTRESOURCE(name) ? static_cast<int>(reinterpret_cast<uintptr_t>(name)) : 0; }

}  // namespace qvp::win

using namespace qvp::win;

namespace qvp {

void TagDialogTemplate(const void* tmpl, int id) {
  std::lock_guard g(g_tagsMu);
  if (id) {
    Tags()[tmpl] = id;
  } else {
    Tags().erase(tmpl);
  }
}

// Returns 0 alike for an unknown window, a window that is no dialog and a dialog without an id.
int DialogTemplateId(HWND dlg) {
  Guard g;
  Window* w = Find(dlg);
  return w && w->dlg ? w->dlg->templateId : 0;
}

}  // namespace qvp

extern "C" {

HWND WINAPI CreateDialogIndirectParamA(HINSTANCE hInstance, LPCDLGTEMPLATEA lpTemplate, HWND hWndParent,
                                       DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  return CreateDialogFromMemory(hInstance, lpTemplate, 0, hWndParent, lpDialogFunc, dwInitParam, 0, false);
}

HWND WINAPI CreateDialogParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                               LPARAM dwInitParam) {
  size_t size = 0;
  const void* t = FindDialogTemplate(hInstance, lpTemplateName, &size);
  if (!t) return nullptr;
  return CreateDialogFromMemory(hInstance, t, size, hWndParent, lpDialogFunc, dwInitParam, NameId(lpTemplateName),
                                false);
}

BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT lpRect) {
  if (!IsWindow(hDlg)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!lpRect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Converts in place: the point (4, 8) becomes (6, 13).
  lpRect->left = MulDiv(lpRect->left, kBaseX, 4);
  lpRect->right = MulDiv(lpRect->right, kBaseX, 4);
  lpRect->top = MulDiv(lpRect->top, kBaseY, 8);
  lpRect->bottom = MulDiv(lpRect->bottom, kBaseY, 8);
  return TRUE;
}

LONG WINAPI GetDialogBaseUnits(void) { return MAKELONG(kSystemBaseX, kSystemBaseY); }

}  // extern "C"
