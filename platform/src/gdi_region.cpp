// Regions as sets of disjoint device rectangles, which is all the suite's clipping needs.
#include <algorithm>

#include "gdi_internal.h"

namespace qvp::gdi {

// Does region arithmetic on lists of rectangles that include their left and top edges but not
// their right and bottom ones. The list operations return new lists and keep the rectangles
// disjoint, provided that their inputs are. CombineRects builds the union, difference and
// exclusive-or modes on subtraction, and intersection on pairwise overlaps. The exported calls
// resolve handles under the GDI lock, replace or shift the stored list, and most report its kind.
// An empty region is an empty list.
bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  // Each empty result becomes the same zero rectangle, so no inverted edges reach callers.
  if (IsEmpty(r)) r = RECT{0, 0, 0, 0};
  return r;
}

std::vector<RECT> IntersectRects(const std::vector<RECT>& a, const RECT& r) {
  std::vector<RECT> out;
  for (const RECT& x : a) {
    RECT i = Intersect(x, r);
    if (!IsEmpty(i)) out.push_back(i);
  }
  return out;
}

// Each rectangle that overlaps r is replaced by up to four pieces. Taking {4,4,6,6} out of
// {0,0,10,10} leaves {0,0,10,4}, {0,6,10,10}, {0,4,4,6} and {6,4,10,6}: area 96 of 100. The side
// pieces span only the overlap's height, which keeps them off the top and bottom ones.
std::vector<RECT> SubtractRect(const std::vector<RECT>& a, const RECT& r) {
  std::vector<RECT> out;
  for (const RECT& x : a) {
    RECT i = Intersect(x, r);
    if (IsEmpty(i)) {
      out.push_back(x);
      continue;
    }
    // The parts of x above, below, left and right of the overlap.
    RECT parts[4] = {{x.left, x.top, x.right, i.top},
                     {x.left, i.bottom, x.right, x.bottom},
                     {x.left, i.top, i.left, i.bottom},
                     {i.right, i.top, x.right, i.bottom}};
    for (const RECT& p : parts)
      if (!IsEmpty(p)) out.push_back(p);
  }
  return out;
}

namespace {
std::vector<RECT> Minus(std::vector<RECT> a, const std::vector<RECT>& b) {
  // Each pass works on what the previous one left, so the list can grow with every rectangle of b.
  for (const RECT& r : b) a = SubtractRect(a, r);
  return a;
}
}  // namespace

std::vector<RECT> CombineRects(const std::vector<RECT>& a, const std::vector<RECT>& b, int mode) {
  switch (mode) {
    case RGN_AND: {
      std::vector<RECT> out;
      for (const RECT& r : b) {
        auto part = IntersectRects(a, r);
        out.insert(out.end(), part.begin(), part.end());
      }
      return out;
    }
    case RGN_OR: {
      std::vector<RECT> out = a;
      // Only the part of b outside a is added, otherwise shared areas would be stored twice.
      auto extra = Minus(b, a);
      out.insert(out.end(), extra.begin(), extra.end());
      return out;
    }
    case RGN_XOR: {
      std::vector<RECT> out = Minus(a, b);
      auto extra = Minus(b, a);
      out.insert(out.end(), extra.begin(), extra.end());
      return out;
    }
    case RGN_DIFF:
      return Minus(a, b);
    // RGN_COPY lands here, as the first operand is already the result.
    default:
      return a;
  }
}

// Counts stored rectangles, not shape: two that touch to form one larger rectangle still give
// COMPLEXREGION.
int RegionKind(const std::vector<RECT>& rects) {
  if (rects.empty()) return NULLREGION;
  return rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

RECT BoundsOf(const std::vector<RECT>& rects) {
  if (rects.empty()) return RECT{0, 0, 0, 0};
  RECT b = rects[0];
  for (const RECT& r : rects) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

}  // namespace qvp::gdi

using namespace qvp;
using namespace qvp::gdi;

namespace {
std::vector<RECT> RectSet(int l, int t, int r, int b) {
  // Corners may come in either order; (10, 10, 0, 0) becomes {0, 0, 10, 10}. A zero width or
  // height gives an empty list.
  RECT x{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
  if (IsEmpty(x)) return {};
  return {x};
}
std::shared_ptr<Region> GetRegion(HRGN h) { return Get<Region>(h, Kind::Region); }
}  // namespace

extern "C" {

HRGN WINAPI CreateRectRgn(int left, int top, int right, int bottom) {
  GDI_LOCK;
  auto r = std::make_shared<Region>();
  r->rects = RectSet(left, top, right, bottom);
  return static_cast<HRGN>(Insert(r));
}

HRGN WINAPI CreateRectRgnIndirect(const RECT* rect) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

BOOL WINAPI SetRectRgn(HRGN rgn, int left, int top, int right, int bottom) {
  GDI_LOCK;
  auto r = GetRegion(rgn);
  if (!r) return FALSE;
  r->rects = RectSet(left, top, right, bottom);
  return TRUE;
}

int WINAPI CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) {
  GDI_LOCK;
  auto d = GetRegion(dest);
  auto a = GetRegion(src1);
  // RGN_COPY ignores src2, which may then be an invalid handle.
  auto b = mode == RGN_COPY ? a : GetRegion(src2);
  if (!d || !a || !b || mode < RGN_AND || mode > RGN_COPY) return ERROR;
  // The result is a new list before it is assigned, so dest may also be one of the sources.
  d->rects = CombineRects(a->rects, b->rects, mode);
  return RegionKind(d->rects);
}

int WINAPI GetRgnBox(HRGN rgn, LPRECT rect) {
  GDI_LOCK;
  auto r = GetRegion(rgn);
  if (!r || !rect) return ERROR;
  *rect = BoundsOf(r->rects);
  return RegionKind(r->rects);
}

int WINAPI OffsetRgn(HRGN rgn, int dx, int dy) {
  GDI_LOCK;
  auto r = GetRegion(rgn);
  if (!r) return ERROR;
  // One shift for all rectangles keeps them disjoint, and the kind does not change.
  for (RECT& x : r->rects) {
    x.left += dx;
    x.right += dx;
    x.top += dy;
    x.bottom += dy;
  }
  return RegionKind(r->rects);
}

BOOL WINAPI PtInRegion(HRGN rgn, int x, int y) {
  GDI_LOCK;
  auto r = GetRegion(rgn);
  if (!r) return FALSE;
  for (const RECT& q : r->rects)
    if (x >= q.left && x < q.right && y >= q.top && y < q.bottom) return TRUE;
  return FALSE;
}

}  // extern "C"
