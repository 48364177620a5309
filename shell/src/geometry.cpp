// CPoint and CRect. Sums and differences wrap at 32 bits instead of overflowing.
#include "qvshell/geometry.h"

namespace {

// Does point and rectangle arithmetic on 32-bit coordinates. Signed overflow is undefined in C++
// while unsigned arithmetic wraps, so sums and differences go through uint32_t: 2147483647 plus 1
// gives -2147483648. The operators of CPoint and the sizes of CRect are all built on these two
// helpers.
LONG Add(LONG a, LONG b) { return static_cast<LONG>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
LONG Sub(LONG a, LONG b) { return static_cast<LONG>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }

}  // namespace

// ---- CPoint ----

CPoint::CPoint() : POINT{0, 0} {}
CPoint::CPoint(int initX, int initY) : POINT{initX, initY} {}
CPoint::CPoint(POINT pt) : POINT{pt.x, pt.y} {}
CPoint::CPoint(SIZE size) : POINT{size.cx, size.cy} {}
// The low word is x and the high word is y, both without sign: 0x0002FFFF gives x 65535 and y 2.
CPoint::CPoint(DWORD packed) : POINT{static_cast<LONG>(packed & 0xFFFF), static_cast<LONG>((packed >> 16) & 0xFFFF)} {}
CPoint::CPoint(const CPoint& other) : POINT{other.x, other.y} {}

void CPoint::Offset(int dx, int dy) {
  x = Add(x, dx);
  y = Add(y, dy);
}
void CPoint::Offset(POINT pt) { Offset(pt.x, pt.y); }
void CPoint::Offset(SIZE size) { Offset(size.cx, size.cy); }
void CPoint::operator+=(POINT pt) { Offset(pt.x, pt.y); }
void CPoint::operator+=(SIZE size) { Offset(size.cx, size.cy); }
void CPoint::operator-=(POINT pt) {
  x = Sub(x, pt.x);
  y = Sub(y, pt.y);
}
void CPoint::operator-=(SIZE size) {
  x = Sub(x, size.cx);
  y = Sub(y, size.cy);
}
CPoint CPoint::operator+(POINT pt) const { return CPoint(Add(x, pt.x), Add(y, pt.y)); }
CPoint CPoint::operator+(SIZE size) const { return CPoint(Add(x, size.cx), Add(y, size.cy)); }
CPoint CPoint::operator-(POINT pt) const { return CPoint(Sub(x, pt.x), Sub(y, pt.y)); }
CPoint CPoint::operator-(SIZE size) const { return CPoint(Sub(x, size.cx), Sub(y, size.cy)); }
CPoint CPoint::operator-() const { return CPoint(Sub(0, x), Sub(0, y)); }
int CPoint::operator==(POINT pt) const { return (x == pt.x && y == pt.y) ? 1 : 0; }
int CPoint::operator!=(POINT pt) const { return (x != pt.x || y != pt.y) ? 1 : 0; }
CPoint& CPoint::operator=(const POINT& pt) {
  x = pt.x;
  y = pt.y;
  return *this;
}
CPoint& CPoint::operator=(const CPoint& other) {
  x = other.x;
  y = other.y;
  return *this;
}

// ---- CRect ----

void CRect::Init() { left = top = right = bottom = 0; }

CRect::CRect() : RECT{} { Init(); }
CRect::CRect(RECT rc) : RECT(rc) {}
CRect::CRect(const CRect& other) : RECT(other) {}
// The third argument is the height and the fourth the width. CRect(10, 20, 5, 30) has left 10, top
// 20, right 40 and bottom 25.
CRect::CRect(int a, int b, int c, int d) : RECT{a, b, Add(a, d), Add(b, c)} {}

CRect& CRect::operator=(const RECT& rc) {
  // The cast selects the plain RECT assignment; without it this operator would call itself.
  static_cast<RECT&>(*this) = rc;
  return *this;
}
CRect& CRect::operator=(const CRect& other) {
  static_cast<RECT&>(*this) = other;
  return *this;
}
// Points at this object itself, so writes through it change the rectangle.
CRect::operator RECT*() { return this; }
// Not normalised: a right edge below the left one gives a negative width.
int CRect::Width() const { return Sub(right, left); }
int CRect::Height() const { return Sub(bottom, top); }
CPoint CRect::TopLeft() const { return CPoint(left, top); }
