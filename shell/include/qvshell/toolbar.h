// Flat tool bars of the window framework: CCoolbar, a strip that places bands side by side;
// CToolbar, one band laying out its child windows as a row (or column) of squares over a
// background picture, resizable by dragging its grip; CBitmapButton, a flat button showing a
// section of a bitmap with a caption, hot under the mouse, with a quick-help tip; CPopup, the
// small yellow tip window.
//
// Nothing here owns the objects it lists: bands, buttons and their windows belong to whoever
// made them.
#pragma once

#include <list>

#include "qvshell/window.h"

class CToolbar;
class CPopup;

class QVUI_API CCoolbar : public CWindow {
 public:
  // A visible child window "CCoolbar" of class "ZarEROCCoolbar" under the parent object's
  // window, with the next global child id.
  explicit CCoolbar(CWindow* parent);
  // Unregisters the class with the last coolbar; frees the band list, not the bands.
  ~CCoolbar() override;

  // Places the bands left to right over the coolbar, at its full height: the last takes
  // the rest; any other is 15 pixels wide when its drop position lies left of where it
  // starts, d - x when it lies inside, and leaves 15 pixels per later band when it lies
  // beyond the right edge.
  void Layout() override;
  // Appends a band; `text` is kept as given, neither copied nor drawn.
  void AddBand(CToolbar* band, char* text);

  struct Band {
    CToolbar* band;
    const char* text;
  };
  // The bands in the order added.
  const std::list<Band>& Bands() const;

  static ATOM atomRegisteredClass;
  static int nUsageCount;

 protected:
  std::list<Band> m_bands;
};

class QVUI_API CToolbar : public CWindow {
 public:
  // A 100 x 100 child window "CToolbar" (WS_CHILD | WS_VISIBLE) under the parent object's
  // window: a sibling of the coolbar's window, placed over it by the coolbar's layout.
  CToolbar(CWindow* parent, CCoolbar* coolbar);
  // Deletes the cached composed background.
  ~CToolbar() override;

  // Moves the child objects, in creation order, to squares of side (height - 4) in a row
  // after the 15-pixel grip, or of side (width - 4) down a vertical band.
  void Layout() override;
  // Grip dragging of a resizable band; a drop stores the position and lays out the coolbar.
  LRESULT OnLButtonDown(WORD keys, int x, int y) override;
  LRESULT OnLButtonUp(WORD keys, int x, int y) override;
  LRESULT OnMouseMove(WORD keys, int x, int y) override;
  // Draw, then Layout.
  LRESULT OnPaint(HDC dc) override;
  // The background (picture composed once per size and cached, or the plain face or shadow
  // colour), the grip of a horizontal band and the edge around the band.
  virtual void Draw(HDC dc);

  // Set by the owner.
  HBITMAP m_hBackground;
  HBITMAP m_hCachedBackground;
  int32_t m_cachedWidth;
  int32_t m_cachedHeight;
  CCoolbar* m_pCoolbar;
  int m_bDragging;
  int m_bResizable;
  int m_bVertical;
  RECT m_rcDrag;  // focus rectangle while dragging, coolbar coordinates
  int32_t m_dropX;
  int32_t m_dropY;  // -1, -1 until dropped; coolbar coordinates

 private:
  RECT DragRect(int x) const;
  void DrawDragRect(const RECT& rect) const;
};

class QVUI_API CBitmapButton : public CWindow {
 public:
  // A visible child window "CBitmapButton" of class "ZarEROCBitmap" under the parent
  // object's window, with the next global child id; empty tip and caption, tips on.
  explicit CBitmapButton(CWindow* parent);
  // Releases the mouse when hot, deletes a shown tip, unregisters the class with the last.
  ~CBitmapButton() override;

  // The bitmap (not owned) and the section of it to show.
  void SetBitmap(HBITMAP bitmap, int x, int y, int cx, int cy);

  // Hover: capture, hot, repaint and the 500 ms tip timer; leaving ends all of it.
  LRESULT OnMouseMove(WORD keys, int x, int y) override;
  LRESULT OnLButtonDown(WORD keys, int x, int y) override;
  // Ends the hover; a click that was pressed on the button calls OnCommand(0, 0).
  LRESULT OnLButtonUp(WORD keys, int x, int y) override;
  // Shows the tip under the button in the grandparent's window.
  LRESULT OnTimer(WORD id) override;
  LRESULT OnPaint(HDC dc) override;
  // The section as a 32 x 32 square, the caption below it, the hot edge, composed over what
  // the DC already shows under the button (magenta is transparent).
  virtual void Draw(HDC dc);

  HBITMAP m_hBitmap;
  int32_t m_x, m_y, m_cx, m_cy;
  int32_t m_nUser;  // free for the owner
  char m_szTip[100];
  char m_szCaption[100];
  int m_bPressed;
  int m_bHot;
  int m_bTipsOn;
  CPopup* m_pTip;

  static ATOM atomRegisteredClass;
  static int nUsageCount;
  // Captions are drawn while this is not 0.
  static int fText;

 private:
  void Repaint();
  void EndHover();
};

class QVUI_API CPopup : public CWindow {
 public:
  // A visible bordered child window "CPopup" at (x, y) under the parent object's window,
  // sized to the text (at most 99 characters) as the parent's DC measures it.
  CPopup(CWindow* parent, int x, int y, char* text);
  ~CPopup() override;

  // Yellow background, the text from the top left.
  LRESULT OnPaint(HDC dc) override;

  char m_szText[100];
};
