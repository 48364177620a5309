/*
 * Checks the rectangle and point types and the plain handle holder. A rectangle must take height
 * before width, keep the memory layout of the Windows struct and store sizes just as given, while
 * a point must unpack, add and compare with POINT and SIZE operands. The last test passes
 * addresses of local integers through the holder to follow who has the handle after each call.
 */
#include "qvshell/geometry.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "qvshell/handleobj.h"

namespace geometry_test {
namespace {

POINT Pt(LONG x, LONG y) { return POINT{x, y}; }
SIZE Sz(LONG cx, LONG cy) { return SIZE{cx, cy}; }

TEST(Geometry, RectTakesHeightBeforeWidth) {
  // The third argument is the height and the fourth the width, so right is 10 + 30 = 40 and bottom
  // is 20 + 5 = 25.
  const CRect r(10, 20, 5, 30);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right, 40);
  EXPECT_EQ(r.bottom, 25);
  EXPECT_EQ(r.Width(), 30);
  EXPECT_EQ(r.Height(), 5);
  EXPECT_TRUE(r.TopLeft() == Pt(10, 20));

  // Nothing is reordered: negative sizes give negative widths and heights.
  const CRect flipped(10, 20, -5, -30);
  EXPECT_EQ(flipped.right, -20);
  EXPECT_EQ(flipped.Width(), -30);
  EXPECT_EQ(flipped.Height(), -5);

  const CRect zero;
  EXPECT_EQ(zero.left | zero.top | zero.right | zero.bottom, 0);
}

TEST(Geometry, RectIsARect) {
  static_assert(sizeof(CRect) == sizeof(RECT));
  static_assert(sizeof(CPoint) == sizeof(POINT));
  CRect r(1, 2, 3, 4);
  // The conversion yields the object's own address, not a copy, so the write through raw shows in
  // r: 100 - 1 = 99.
  RECT* raw = r;
  EXPECT_EQ(static_cast<void*>(raw), static_cast<void*>(&r));
  raw->right = 100;
  EXPECT_EQ(r.Width(), 99);
  RECT plain{5, 6, 7, 8};
  r = plain;
  EXPECT_EQ(r.bottom, 8);
  const CRect copy(r);
  EXPECT_EQ(copy.Height(), 2);
}

TEST(Geometry, PackedPointIsZeroExtended) {
  struct Packed {
    DWORD value;
    LONG x, y;
  } cases[] = {
      {0xFFFF0001u, 1, 65535},
      {0x0001FFFFu, 65535, 1},
      {0x80008000u, 32768, 32768},
      {0, 0, 0},
  };
  for (const auto& c : cases) {
    // The low word is x and the high word y, both unsigned: 0xFFFF0001 gives x = 1 and y = 65535,
    // not -1.
    const CPoint p(c.value);
    EXPECT_EQ(p.x, c.x) << std::hex << c.value;
    EXPECT_EQ(p.y, c.y) << std::hex << c.value;
  }
}

TEST(Geometry, PointArithmetic) {
  CPoint p(3, 4);
  p.Offset(1, -1);
  EXPECT_TRUE(p == Pt(4, 3));
  p += Sz(10, 10);
  p -= Pt(4, 3);
  EXPECT_TRUE(p == Pt(10, 10));
  EXPECT_TRUE(p + Pt(1, 2) == Pt(11, 12));
  EXPECT_TRUE(p - Sz(1, 2) == Pt(9, 8));
  EXPECT_TRUE(-p == Pt(-10, -10));
  EXPECT_EQ(p != Pt(10, 11), 1);
  EXPECT_EQ(p == Pt(10, 11), 0);
  EXPECT_TRUE(CPoint(Sz(7, 8)) == Pt(7, 8));
  EXPECT_TRUE(CPoint() == Pt(0, 0));
  // Coordinates wrap at 32 bits instead of overflowing.
  CPoint edge(INT32_MAX, INT32_MIN);
  edge.Offset(1, -1);
  EXPECT_EQ(edge.x, INT32_MIN);
  EXPECT_EQ(edge.y, INT32_MAX);
}

TEST(HandleObj, HoldsWithoutReleasing) {
  int a = 0, b = 0;
  CHandleObj h;
  EXPECT_EQ(h.IsValid(), 0);
  EXPECT_EQ(h.Attach(&a), nullptr);
  EXPECT_EQ(h.Attach(&b), &a);  // the previous handle comes back, not released
  // The copy shares the handle but not the state, so it stays valid after h lets go.
  CHandleObj copy(h);
  EXPECT_EQ(static_cast<void*>(copy), &b);
  EXPECT_EQ(h.Detach(), &b);
  EXPECT_EQ(h.IsValid(), 0);
  EXPECT_EQ(copy.IsValid(), 1);
}

}  // namespace
}  // namespace geometry_test
