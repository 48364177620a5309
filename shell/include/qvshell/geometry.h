// CPoint and CRect: value types with the layout of the platform's POINT and RECT (they derive
// from them, adding no fields), so a CRect passes straight to calls that take a RECT*.
// Coordinate arithmetic wraps at 32 bits as the platform's does.
#pragma once

#include "qvshell/export.h"
#include "qvwin/types.h"

class QVUI_API CPoint : public POINT {
 public:
  // (0, 0).
  CPoint();
  CPoint(int initX, int initY);
  CPoint(POINT pt);
  // (cx, cy).
  CPoint(SIZE size);
  // x = low 16 bits, y = high 16 bits, both zero-extended (0 ... 65535).
  CPoint(DWORD packed);
  CPoint(const CPoint& other);

  // Adds to both coordinates.
  void Offset(int dx, int dy);
  void Offset(POINT pt);
  void Offset(SIZE size);
  void operator+=(POINT pt);
  void operator+=(SIZE size);
  // Subtracts from both coordinates.
  void operator-=(POINT pt);
  void operator-=(SIZE size);
  CPoint operator+(POINT pt) const;
  CPoint operator+(SIZE size) const;
  CPoint operator-(POINT pt) const;
  CPoint operator-(SIZE size) const;
  // (-x, -y).
  CPoint operator-() const;
  // 1 when both coordinates are equal (when any differs), else 0.
  int operator==(POINT pt) const;
  int operator!=(POINT pt) const;
  CPoint& operator=(const POINT& pt);
  CPoint& operator=(const CPoint& other);
};

class QVUI_API CRect : public RECT {
 public:
  // All four zero.
  CRect();
  CRect(RECT rc);
  CRect(const CRect& other);
  // left = a, top = b, right = a + d, bottom = b + c: the third argument is the height and the
  // fourth the width.
  CRect(int a, int b, int c, int d);

  CRect& operator=(const RECT& rc);
  CRect& operator=(const CRect& other);
  // The object itself, for platform calls.
  operator RECT*();
  // right - left, bottom - top.
  int Width() const;
  int Height() const;
  // (left, top).
  CPoint TopLeft() const;

 private:
  void Init();
};
