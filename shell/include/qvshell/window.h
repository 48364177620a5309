// The window framework: CWindow binds an object to a window and turns the window's messages
// into calls of virtual On... operations; CDialog does the same for a modal dialog made from a
// dialog template. Classes in other deliverables derive from these and share the statics.
//
// Dispatch: a window's messages go to its own object, except WM_COMMAND from a control and
// WM_NOTIFY, which go to the object of the control that sent them (and to DefWindowProcA when
// that control has none). An object is found through its window's user data, and only when
// that value is a live framework object, so a control whose user data means something else is
// never called through.
//
// Lifetime: objects are owned by whoever created them; a parent object neither creates nor
// deletes its children, it only lists them. Destroying an object destroys its window.
#pragma once

#include <list>

#include "qvshell/export.h"
#include "qvwin/gdi.h"
#include "qvwin/window.h"

class QVUI_API CWindow {
 public:
  // A visible top-level window "CWindow" of the framework class, default position and size.
  CWindow();
  // A visible 100 x 100 child window "CWindow" (with a sizing frame) under the parent
  // object's window; the object joins the parent's child list.
  explicit CWindow(CWindow* parent);
  // The same under a plain window; no parent object.
  explicit CWindow(HWND parentWindow);
  // Base of derived classes: stores `parent` and `window` (null when the derived class makes
  // its window later and binds it with Bind), joins the parent's child list; no window made.
  CWindow(CWindow* parent, HWND window);
  // Destroys the window when it still exists (its messages then reach the CWindow defaults),
  // leaves the parent's list, and unregisters the framework class with the last object.
  virtual ~CWindow();

  // Slots in this order; every handler's result is the window procedure's result.
  // Places the child windows; does nothing here.
  virtual void Layout();
  // Fills the preferred size; false: no preference.
  virtual bool GetPreferedLayoutSize(SIZE* size);
  // WM_COMMAND from a menu, an accelerator or (for a control object) its own control; 0.
  virtual LRESULT OnCommand(WPARAM wParam, LPARAM lParam);
  virtual LRESULT OnSysCommand(WPARAM wParam, LPARAM lParam);
  virtual LRESULT OnDestroy();
  virtual LRESULT OnClose();
  // Low word of wParam; client width and height.
  virtual LRESULT OnSize(WORD type, WORD cx, WORD cy);
  // Screen coordinates zero-extended: a keyboard request arrives as (65535, 65535).
  virtual LRESULT OnContextMenu(int x, int y);
  // Mouse handlers: key flags and client coordinates (sign-extended here, zero-extended in a
  // CDialog); the defaults pass the rebuilt message to DefWindowProcA.
  virtual LRESULT OnLButtonDown(WORD keys, int x, int y);
  virtual LRESULT OnLButtonUp(WORD keys, int x, int y);
  virtual LRESULT OnLButtonDblClk(WORD keys, int x, int y);
  virtual LRESULT OnRButtonDown(WORD keys, int x, int y);
  virtual LRESULT OnRButtonUp(WORD keys, int x, int y);
  virtual LRESULT OnMouseMove(WORD keys, int x, int y);
  // The timer id; 0.
  virtual LRESULT OnTimer(WORD id);
  // wParam of WM_PAINT (normally null: an override calls BeginPaint itself).
  virtual LRESULT OnPaint(HDC dc);
  // The control id (low word of wParam) and the header; 0.
  virtual LRESULT OnNotify(WORD id, NMHDR* header);
  // Client origin in the parent, zero-extended.
  virtual LRESULT OnMove(int x, int y);
  virtual LRESULT OnWindowPosChanged(WINDOWPOS* position);
  // Every message without a handler of its own; DefWindowProcA here.
  virtual LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  virtual LRESULT OnEraseBackground(HDC dc);
  // Scroll code and position (low and high word of wParam); 0.
  virtual LRESULT OnHorzScroll(int code, int position);
  virtual LRESULT OnVertScroll(int code, int position);

  // Takes every waiting message of the calling thread's queue off it, translating and
  // dispatching each (WM_QUIT too), until the queue is empty.
  void PeekMessageA();
  // The platform's DrawEdge; with BF_SOFT a one-pixel raised frame whatever `edge` says.
  // Returns 1 for the soft frame.
  int DrawEdge(HDC dc, RECT* rect, int edge, int flags);
  // The mask-blit operation made of plain bit-block transfers: where the mask (read from its
  // origin) is 1 the foreground raster operation (low 24 bits of rop4), where it is 0 the
  // background one (high byte). Returns 1.
  int MaskBlt(HDC dc, int x, int y, int cx, int cy, HDC sourceDc, int xSource, int ySource, HBITMAP mask,
              int xMask, int yMask, DWORD rop4);

  // The window, the parent object, the child objects in construction order.
  HWND GetHwnd() const;
  CWindow* GetParentObject() const;
  const std::list<CWindow*>& Children() const;

  // Module of the framework's window classes and of CDialog's templates; the host sets it.
  static HINSTANCE hInstance;
  // Atom of "ZarEROCWindow11" while registered, else 0.
  static ATOM atomRegisteredClass;
  // Live framework objects; the class is unregistered when this drops to 0.
  static int m_UsageCount;
  // The next child-window id (from 10000); users take it and increment it, never reuse.
  static int nGlobalChildId;

 protected:
  // The window procedure of every framework window class.
  static LRESULT CALLBACK WinProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // Stores `window` and ties it to this object through its user data.
  void Bind(HWND window);
  // Registers "ZarEROCWindow11" when it is not; the atom, 0 on failure.
  static ATOM RegisterFrameworkClass();

  HWND m_hWnd;
  CWindow* m_pParent;
  std::list<CWindow*> m_children;

 private:
  void Enter(CWindow* parent);
};

class QVUI_API CDialog : public CWindow {
 public:
  // No dialog yet; `templateId` (low 16 bits) names the template in CWindow::hInstance.
  CDialog(CWindow* parent, int templateId);
  ~CDialog() override;

  // Runs the dialog modally, owned by the parent object's window; returns when it ends. Each
  // call makes a new dialog; the object has no window before and after.
  void DoModal();

  // IDOK ends the dialog with 0, IDCANCEL with -1; other commands are ignored; 0.
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam) override;
  // 0: painting is left to the dialog manager.
  LRESULT OnPaint(HDC dc) override;
  // 0: the dialog manager does the default.
  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  // WM_INITDIALOG's answer: 0 leaves the focus to the override, non-zero lets the dialog
  // manager focus the first control. 0 here.
  virtual LRESULT OnInitDialog();

 protected:
  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

  int m_nTemplateId;
};
