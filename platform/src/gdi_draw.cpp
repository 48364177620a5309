// Lines, shapes, rectangle helpers and single pixels. Shapes are built as cairo paths drawn
// without antialiasing; one-pixel lines are stepped here so their pixels are those of Windows
// (end point excluded). A ROP2 other than copy is applied per pixel through a coverage mask.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gdi_internal.h"

namespace qvp::gdi {

// Builds the context that the drawing calls here paint through. Its user space is the DC's own
// device space, with the canvas scale and the DC origin already applied. A non-null result has to
// be handed to EndDraw, which destroys it and completes the update; after a null there is nothing
// to end.
cairo_t* BeginDraw(Dc& dc) {
  if (!dc.canvas) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // A DIB is pulled before drawing and pushed in EndDraw, so the two calls bracket each drawing
  // operation.
  if (dc.st.bitmap && dc.st.bitmap->IsDib()) PullDib(*dc.st.bitmap);
  cairo_surface_t* surface = dc.canvas->Surface();
  if (!surface) return nullptr;
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, dc.canvas->scale, dc.canvas->scale);
  // The clip rectangles are in canvas coordinates, so they go in before the translate by the
  // origin. Swapping the two steps would shift the clip by the origin.
  std::vector<RECT> clip = ClipRects(dc);
  for (const RECT& r : clip) cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
  // An empty list means that nothing may be painted, so a rectangle without area becomes the clip.
  if (clip.empty()) cairo_rectangle(cr, 0, 0, 0, 0);
  cairo_clip(cr);
  cairo_translate(cr, dc.origin.x, dc.origin.y);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  return cr;
}

// The order matters: the context is released first, then the canvas is flushed, and only then is a
// DIB pushed, so that the push sees the finished pixels.
void EndDraw(Dc& dc, cairo_t* cr) {
  cairo_destroy(cr);
  dc.canvas->Flush();
  if (dc.st.bitmap && dc.st.bitmap->IsDib()) PushDib(*dc.st.bitmap);
}

// Combines pen p and destination d bit by bit, each set bit of t adding one of the four P/D
// combinations. R2_XORPEN is 7, so t is 6 and the result is (~p & d) | (p & ~d); R2_COPYPEN is 13,
// so t is 12 and the result is p. The top byte is cleared, so a caller that stores the result must
// put the alpha back.
uint32_t Rop2(int code, uint32_t p, uint32_t d) {
  unsigned t = unsigned(code - 1) & 15;  // bit (P ? 2 : 0) | (D ? 1 : 0) of the result table
  uint32_t r = 0;
  if (t & 1) r |= ~p & ~d;
  if (t & 2) r |= ~p & d;
  if (t & 4) r |= p & ~d;
  if (t & 8) r |= p & d;
  return r & 0xFFFFFF;
}

// Returns a new surface that the caller must destroy, or null for other styles, which tells
// PaintPath to use the flat colour instead.
cairo_surface_t* BrushTile(const Dc& dc, const Brush& b) {
  if (b.style != BS_HATCHED && b.style != BS_PATTERN) return nullptr;
  const bool mono = dc.canvas && dc.canvas->mono;
  // Forces the alpha to 0xFF, so that a tile pixel of 0 can stand for "leave the destination
  // alone".
  auto dev = [&](uint32_t px) { return 0xFF000000u | (mono ? MonoOf(px) : px); };
  int w = 8, h = 8;
  if (b.style == BS_PATTERN) {
    w = b.pattern->w;
    h = b.pattern->h;
  }
  cairo_surface_t* t = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_surface_flush(t);
  uint8_t* data = cairo_image_surface_get_data(t);
  int stride = cairo_image_surface_get_stride(t);
  uint32_t fg = dev(DevicePixel(dc, b.style == BS_PATTERN ? dc.st.text : b.color));
  // A pattern always has a background colour. A hatch has one only in OPAQUE mode; otherwise its
  // gaps stay 0, which cairo blends as nothing and the ROP2 loop in PaintPath skips.
  uint32_t bg = dc.st.bkMode == OPAQUE || b.style == BS_PATTERN ? dev(DevicePixel(dc, dc.st.bk)) : 0;
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
    for (int x = 0; x < w; ++x) {
      if (b.style == BS_PATTERN) {
        uint32_t px = b.pattern->At(x, y);
        // In a monochrome pattern the set bits take the background colour and the clear bits the
        // text colour; a colour pattern keeps its own pixels.
        row[x] = b.pattern->mono ? (px ? bg : fg) : dev(px);
        continue;
      }
      bool on = false;
      switch (b.hatch) {
        case HS_HORIZONTAL:
          on = y == 7;
          break;
        case HS_VERTICAL:
          on = x == 7;
          break;
        case HS_FDIAGONAL:
          on = x == y;
          break;
        case HS_BDIAGONAL:
          on = x + y == 7;
          break;
        case HS_CROSS:
          on = x == 7 || y == 7;
          break;
        // Covers HS_DIAGCROSS and also any unknown hatch value.
        default:
          on = x == y || x + y == 7;
          break;
      }
      row[x] = on ? fg : bg;
    }
  }
  // The pixels were written behind cairo's back, so it has to be told before the tile is used as a
  // source.
  cairo_surface_mark_dirty(t);
  return t;
}

namespace {

// What a path is painted with: one colour or a repeating tile aligned to the brush origin.
struct Source {
  uint32_t color = 0;
  cairo_surface_t* tile = nullptr;  // borrowed
  POINT org{0, 0};                  // device point where the tile starts
};

// Paints the current path (filled, or stroked with the context's line settings) and clears it.
void PaintPath(Dc& dc, cairo_t* cr, const Source& src, bool stroke) {
  Canvas& c = *dc.canvas;
  // Plain copying goes straight through cairo. So does every mode on a canvas without raster
  // access, where the destination can't be read back: there R2_NOP paints nothing and the other
  // modes act as a copy.
  if (!c.raster || dc.st.rop2 == R2_COPYPEN) {
    if (dc.st.rop2 == R2_NOP) {
      cairo_new_path(cr);
      return;
    }
    if (src.tile) {
      cairo_pattern_t* p = cairo_pattern_create_for_surface(src.tile);
      cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
      cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
      cairo_matrix_t m;
      // A pattern matrix maps user space to tile space, hence the minus signs: with org.x = 3,
      // user x = 3 reads tile column 0.
      cairo_matrix_init_translate(&m, -src.org.x, -src.org.y);
      cairo_pattern_set_matrix(p, &m);
      cairo_set_source(cr, p);
      // The context holds its own reference to the pattern, so ours can go at once.
      cairo_pattern_destroy(p);
    } else {
      uint32_t px = src.color;
      cairo_set_source_rgb(cr, ((px >> 16) & 0xFF) / 255.0, ((px >> 8) & 0xFF) / 255.0, (px & 0xFF) / 255.0);
    }
    stroke ? cairo_stroke(cr) : cairo_fill(cr);
    return;
  }
  // Coverage of the path within the clip, then the ROP2 per covered pixel.
  double x1, y1, x2, y2;
  // The extents come back in user space and ignore the clip. They are converted to canvas pixels
  // and rounded outwards, so 2.5 to 7.5 becomes 2 to 8 and no partly touched pixel is lost.
  stroke ? cairo_stroke_extents(cr, &x1, &y1, &x2, &y2) : cairo_fill_extents(cr, &x1, &y1, &x2, &y2);
  cairo_user_to_device(cr, &x1, &y1);
  cairo_user_to_device(cr, &x2, &y2);
  RECT box{LONG(std::floor(std::min(x1, x2))), LONG(std::floor(std::min(y1, y2))), LONG(std::ceil(std::max(x1, x2))),
           LONG(std::ceil(std::max(y1, y2)))};
  // Keeps the mask small and the row and column indexes below inside the canvas.
  box = Intersect(box, RECT{0, 0, c.width, c.height});
  if (IsEmpty(box)) {
    cairo_new_path(cr);
    return;
  }
  int bw = box.right - box.left, bh = box.bottom - box.top;
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, bw, bh);
  cairo_t* m = cairo_create(mask);
  // Moves the path so that canvas pixel box.left falls in mask column 0. With origin.x = 10 and
  // box.left = 12, a path x of 5 is canvas column 15 and mask column 3.
  cairo_translate(m, -box.left + dc.origin.x, -box.top + dc.origin.y);
  cairo_path_t* path = cairo_copy_path(cr);
  cairo_append_path(m, path);
  cairo_path_destroy(path);
  cairo_set_antialias(m, CAIRO_ANTIALIAS_NONE);
  // The mask context starts with cairo's defaults, so each setting that shapes the path is copied
  // from cr. A caller that starts using another one, such as a miter limit, needs it copied here
  // too.
  cairo_set_fill_rule(m, cairo_get_fill_rule(cr));
  cairo_set_line_width(m, cairo_get_line_width(cr));
  cairo_set_line_cap(m, cairo_get_line_cap(cr));
  cairo_set_line_join(m, cairo_get_line_join(cr));
  cairo_set_source_rgba(m, 0, 0, 0, 1);
  stroke ? cairo_stroke(m) : cairo_fill(m);
  cairo_destroy(m);
  // Only the copy was painted, so the path on cr is dropped by hand, as cairo_fill and
  // cairo_stroke do in the direct case.
  cairo_new_path(cr);
  cairo_surface_flush(mask);
  const uint8_t* md = cairo_image_surface_get_data(mask);
  int ms = cairo_image_surface_get_stride(mask);
  const uint8_t* td = src.tile ? cairo_image_surface_get_data(src.tile) : nullptr;
  int tw = src.tile ? cairo_image_surface_get_width(src.tile) : 0,
      th = src.tile ? cairo_image_surface_get_height(src.tile) : 0;
  int ts = src.tile ? cairo_image_surface_get_stride(src.tile) : 0;
  // Pixels are read and written directly below, so pending cairo output is flushed first and the
  // canvas marked dirty afterwards.
  c.Flush();
  // The ROP2 runs once for each rectangle that holds a pixel, so this relies on the clip
  // rectangles not overlapping: under XOR, a pixel in two of them would be flipped back.
  for (const RECT& clip : ClipRects(dc)) {
    RECT r = Intersect(clip, box);
    for (int y = r.top; y < r.bottom; ++y) {
      uint32_t* row = c.Row(y);
      const uint8_t* mrow = md + size_t(y - box.top) * size_t(ms);
      for (int x = r.left; x < r.right; ++x) {
        if (mrow[x - box.left] < 128) continue;
        uint32_t p = src.color;
        if (td) {
          // The remainder is taken twice because % keeps the sign: three pixels left of an 8-wide
          // tile's origin, -3 % 8 is -3, and adding 8 gives column 5.
          int tx = ((x - dc.origin.x - src.org.x) % tw + tw) % tw, ty = ((y - dc.origin.y - src.org.y) % th + th) % th;
          p = reinterpret_cast<const uint32_t*>(td + size_t(ty) * size_t(ts))[tx];
          if ((p >> 24) == 0) continue;  // a transparent hatch background
        }
        row[x] = Rop2(dc.st.rop2, p & 0xFFFFFF, row[x]) | 0xFF000000u;
      }
    }
  }
  c.MarkDirty();
  cairo_surface_destroy(mask);
}

// Each way out leaves the path empty, even for a null brush; a leftover path would be painted
// along with the next figure.
void PaintWithBrush(Dc& dc, cairo_t* cr, const Brush& b, bool stroke) {
  if (b.style == BS_NULL) {
    cairo_new_path(cr);
    return;
  }
  Source src;
  src.color = DevicePixel(dc, b.color);
  src.tile = BrushTile(dc, b);
  src.org = dc.st.brushOrg;
  PaintPath(dc, cr, src, stroke);
  // Source only borrows the tile, so it is released here, after the painting.
  if (src.tile) cairo_surface_destroy(src.tile);
}

const Pen& CurrentPen(const Dc& dc) { return dc.st.pen ? *dc.st.pen : static_cast<Pen&>(*Stock(BLACK_PEN)); }
const Brush& CurrentBrush(const Dc& dc) {
  return dc.st.brush ? *dc.st.brush : static_cast<Brush&>(*Stock(WHITE_BRUSH));
}

// Device width of the pen; 1 for cosmetic pens.
int PenWidth(const Dc& dc, const Pen& p) {
  // Widths of 0 and 1 ignore the transform and stay one pixel wide.
  if (p.width <= 1) return 1;
  return std::max(1, DeviceXform(dc).Len(p.width));
}

// Decided on the device width, so a wide pen that the transform shrinks to one pixel is stepped
// like a thin one.
bool Cosmetic(const Dc& dc, const Pen& p) { return PenWidth(dc, p) == 1; }

// Steps one-pixel lines, collecting pixels into runs for the pen and, between dashes,
// for the background.
class LineStepper {
 public:
  // The patterns list pen and gap lengths in turn, in pixels. Each needs an even number of
  // entries, as Plot tells pen from gap by the parity of the index. Solid and other styles leave
  // the pattern empty, so every pixel belongs to the pen.
  LineStepper(const Dc& dc, const Pen& pen) {
    static const int kDash[] = {18, 6}, kDot[] = {3, 3}, kDashDot[] = {9, 6, 3, 6}, kDashDotDot[] = {9, 3, 3, 3, 3, 3};
    switch (pen.style) {
      case PS_DASH:
        pattern_.assign(std::begin(kDash), std::end(kDash));
        break;
      case PS_DOT:
        pattern_.assign(std::begin(kDot), std::end(kDot));
        break;
      case PS_DASHDOT:
        pattern_.assign(std::begin(kDashDot), std::end(kDashDot));
        break;
      case PS_DASHDOTDOT:
        pattern_.assign(std::begin(kDashDotDot), std::end(kDashDotDot));
        break;
      default:
        break;
    }
    (void)dc;
  }

  // The pixels from a to b, b excluded.
  void Segment(POINT a, POINT b) {
    int dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y);
    int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    int n = std::max(dx, dy);
    int x = a.x, y = a.y;
    int err = (dx > dy ? dx : -dy) / 2;
    for (int i = 0; i < n; ++i) {
      Plot(x, y);
      int e2 = err;
      if (e2 > -dx) {
        err -= dy;
        x += sx;
      }
      if (e2 < dy) {
        err += dx;
        y += sy;
      }
    }
  }

  // The dash position lives in the object and carries on from one segment to the next, so a
  // pattern runs round corners. For PS_DOT, pixels 0 to 2 go to the pen, 3 to 5 to the gap, and
  // pixel 6 starts over.
  void Plot(int x, int y) {
    bool on = true;
    if (!pattern_.empty()) {
      on = (index_ % 2) == 0;
      if (++count_ >= pattern_[index_]) {
        count_ = 0;
        index_ = (index_ + 1) % pattern_.size();
      }
    }
    (on ? fg_ : bg_).push_back(POINT{x, y});
  }

  // Adds the collected pixels of the pen (or of the gaps) to the path as rectangles.
  static void AddToPath(cairo_t* cr, std::vector<POINT>& px) {
    std::sort(px.begin(), px.end(), [](POINT a, POINT b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    for (size_t i = 0; i < px.size();) {
      size_t j = i + 1;
      while (j < px.size() && px[j].y == px[i].y && px[j].x <= px[j - 1].x + 1) ++j;
      cairo_rectangle(cr, px[i].x, px[i].y, px[j - 1].x - px[i].x + 1, 1);
      i = j;
    }
  }

  std::vector<POINT> fg_, bg_;

 private:
  std::vector<int> pattern_;
  size_t index_ = 0;
  int count_ = 0;
};

// Draws an open or closed polyline of device points with the current pen.
void StrokePolyline(Dc& dc, cairo_t* cr, const std::vector<POINT>& pts, bool closed) {
  const Pen& pen = CurrentPen(dc);
  if (pen.style == PS_NULL || pts.size() < 2) return;
  uint32_t color = DevicePixel(dc, pen.color);
  if (Cosmetic(dc, pen)) {
    LineStepper st(dc, pen);
    for (size_t i = 0; i + 1 < pts.size(); ++i) st.Segment(pts[i], pts[i + 1]);
    // Each segment leaves out its end, which the next one then plots as its start. The closing
    // segment therefore completes the outline, while an open line lacks its last point.
    if (closed) st.Segment(pts.back(), pts.front());
    // Gaps are painted in the background colour, and before the dashes, so that in copy mode the
    // pen wins where the line crosses itself.
    if (dc.st.bkMode == OPAQUE && !st.bg_.empty()) {
      LineStepper::AddToPath(cr, st.bg_);
      PaintPath(dc, cr, Source{DevicePixel(dc, dc.st.bk), nullptr, {}}, false);
    }
    LineStepper::AddToPath(cr, st.fg_);
    PaintPath(dc, cr, Source{color, nullptr, {}}, false);
    return;
  }
  // Half a pixel moves the line from the pixel corner to its centre, so that a wide pen lies
  // evenly around the point. Wide lines are solid whatever the pen style.
  cairo_move_to(cr, pts[0].x + 0.5, pts[0].y + 0.5);
  for (size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr, pts[i].x + 0.5, pts[i].y + 0.5);
  if (closed) cairo_close_path(cr);
  cairo_set_line_width(cr, PenWidth(dc, pen));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  PaintPath(dc, cr, Source{color, nullptr, {}}, true);
}

enum class Shape { Rect, Ellipse, RoundRect };

// The path of a shape whose box is inset by `in` on every side.
void ShapePath(cairo_t* cr, Shape s, const RECT& r, double in, double cw, double ch) {
  double l = r.left + in, t = r.top + in, w = r.right - r.left - 2 * in, h = r.bottom - r.top - 2 * in;
  if (w <= 0 || h <= 0) return;
  if (s == Shape::Rect) {
    cairo_rectangle(cr, l, t, w, h);
    return;
  }
  // Corner radii shrink with the inset, so the inner edge of a frame runs parallel to the outer
  // one: cw = 10 with an inset of 2 gives a radius of 3. If either radius reaches 0, the shape
  // becomes a plain rectangle.
  double rx = s == Shape::Ellipse ? w / 2 : std::min(w / 2, std::max(0.0, cw / 2 - in));
  double ry = s == Shape::Ellipse ? h / 2 : std::min(h / 2, std::max(0.0, ch / 2 - in));
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, l, t, w, h);
    return;
  }
  // cairo transforms points as they are added, so restoring the matrix keeps the elliptical arc
  // but not its scale.
  auto corner = [&](double cx, double cy, double a1, double a2) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, a1, a2);
    cairo_restore(cr);
  };
  const double pi = 3.14159265358979323846;
  // Without this, cairo_arc would draw a line from the current point of a shape already in the
  // path.
  cairo_new_sub_path(cr);
  corner(l + w - rx, t + ry, -pi / 2, 0);
  corner(l + w - rx, t + h - ry, 0, pi / 2);
  corner(l + rx, t + h - ry, pi / 2, pi);
  corner(l + rx, t + ry, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

// Fills a shape with the brush and frames it with the pen, the frame lying inside the box.
BOOL DrawShape(HDC hdc, Shape s, int left, int top, int right, int bottom, int cw, int ch) {
  GDI_LOCK;
  auto dc = GetDc(hdc);
  if (!dc) return FALSE;
  cairo_t* cr = BeginDraw(*dc);
  if (!cr) return FALSE;
  RECT r = ToDevice(*dc, RECT{left, top, right, bottom});
  Xform xf = DeviceXform(*dc);
  double dcw = std::fabs(cw * xf.sx), dch = std::fabs(ch * xf.sy);
  const Pen& pen = CurrentPen(*dc);
  if (pen.style == PS_NULL) {
    // Without a pen the filled area is one pixel smaller to the right and bottom.
    r.right -= 1;
    r.bottom -= 1;
    ShapePath(cr, s, r, 0, dcw, dch);
    PaintWithBrush(*dc, cr, CurrentBrush(*dc), false);
  } else {
    int pw = PenWidth(*dc, pen);
    bool inside = pen.style == PS_INSIDEFRAME || pw == 1;
    // With a width of 5, `in` is -2: the frame covers two pixels outside the box and three inside.
    // PS_INSIDEFRAME and one-pixel pens start at the box edge.
    double in = inside ? 0 : -(pw / 2);  // a wide pen is centred on the box outline
    // The brush covers only the area within the frame, so that a ROP2 doesn't hit the ring's
    // pixels twice.
    ShapePath(cr, s, r, in + pw, dcw, dch);
    PaintWithBrush(*dc, cr, CurrentBrush(*dc), false);
    // Outer and inner shape together under the even-odd rule leave just the ring. For a 2x2 box
    // and a one-pixel pen the inner shape is empty, and the whole box is painted as frame.
    ShapePath(cr, s, r, in, dcw, dch);
    ShapePath(cr, s, r, in + pw, dcw, dch);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    if (pen.style == PS_SOLID || pen.style == PS_INSIDEFRAME || pw > 1) {
      PaintPath(*dc, cr, Source{DevicePixel(*dc, pen.color), nullptr, {}}, false);
    } else {
      cairo_new_path(cr);
      // A styled one-pixel frame: step its outline so the dashes follow it.
      std::vector<POINT> pts;
      if (s == Shape::Rect) {
        // Right and bottom are exclusive, so the last column and row are one less.
        pts = {{r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}};
      } else {
        double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
        double rx = (r.right - r.left - 1) / 2.0, ry = (r.bottom - r.top - 1) / 2.0;
        // Uses about two points per pixel of rx + ry: a 21x11 box has radii 10 and 5 and gets 30
        // points. Points that round to the same pixel do no harm, as their segment is empty.
        int n = std::max(16, int(rx + ry) * 2);
        for (int i = 0; i < n; ++i) {
          double a = 2 * 3.14159265358979323846 * i / n;
          // The half pixel turns the box centre into a pixel index: for columns 0 to 20, cx is
          // 10.5, and the points run from 10 - 10 to 10 + 10.
          pts.push_back(
              POINT{LONG(std::lround(cx - 0.5 + rx * std::cos(a))), LONG(std::lround(cy - 0.5 + ry * std::sin(a)))});
        }
      }
      StrokePolyline(*dc, cr, pts, true);
    }
  }
  EndDraw(*dc, cr);
  return TRUE;
}

enum class ArcKind { Arc, Pie, Chord };

// The points (xs, ys) and (xe, ye) needn't lie on the curve; only their direction from the centre
// counts.
BOOL DrawArc(HDC hdc, ArcKind kind, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye) {
  GDI_LOCK;
  auto dc = GetDc(hdc);
  if (!dc) return FALSE;
  cairo_t* cr = BeginDraw(*dc);
  if (!cr) return FALSE;
  Xform xf = DeviceXform(*dc);
  RECT r = ToDevice(*dc, RECT{left, top, right, bottom});
  POINT s = xf.Apply(xs, ys), e = xf.Apply(xe, ye);
  double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
  // The curve runs through the centres of the border pixels: a box from 0 to 20 has its centre at
  // 10 and a radius of 9.5. A box one pixel wide or high has no radius left and counts as success
  // with nothing drawn.
  double rx = (r.right - r.left) / 2.0 - 0.5, ry = (r.bottom - r.top) / 2.0 - 0.5;
  if (rx <= 0 || ry <= 0) {
    EndDraw(*dc, cr);
    return TRUE;
  }
  // Dividing by the radii gives angles on the unit circle, which is the space where the arc is
  // drawn below.
  double a1 = std::atan2((s.y - cy) / ry, (s.x - cx) / rx), a2 = std::atan2((e.y - cy) / ry, (e.x - cx) / rx);
  // cairo_arc_negative needs an end below the start. A start of 0 and an end of pi/2 become a
  // sweep down to -3*pi/2, three quarters of the ellipse; equal angles give the whole ellipse.
  if (a2 >= a1) a2 -= 2 * 3.14159265358979323846;  // counter-clockwise on screen
  // Called once for the brush and again for the pen, because painting uses up the path. The matrix
  // is restored before stroking, or the radii would stretch the pen width too.
  auto path = [&] {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    // Starting at the centre makes cairo add the first radius, and closing the path adds the
    // second. A chord is closed straight from end to start.
    if (kind == ArcKind::Pie) cairo_move_to(cr, 0, 0);
    cairo_arc_negative(cr, 0, 0, 1, a1, a2);
    if (kind != ArcKind::Arc) cairo_close_path(cr);
    cairo_restore(cr);
  };
  if (kind != ArcKind::Arc) {
    path();
    PaintWithBrush(*dc, cr, CurrentBrush(*dc), false);
  }
  const Pen& pen = CurrentPen(*dc);
  if (pen.style != PS_NULL) {
    path();
    cairo_set_line_width(cr, PenWidth(*dc, pen));
    PaintPath(*dc, cr, Source{DevicePixel(*dc, pen.color), nullptr, {}}, true);
  }
  EndDraw(*dc, cr);
  return TRUE;
}

std::shared_ptr<Brush> BrushArg(HBRUSH brush) {
  uintptr_t v = reinterpret_cast<uintptr_t>(brush);
  // Windows lets a system colour index plus one be passed as a brush, so COLOR_WINDOW + 1, which
  // is 6, selects index 5. Null and larger values are looked up as handles.
  if (v > 0 && v <= uintptr_t(COLOR_GRADIENTINACTIVECAPTION) + 1) return SysColorBrush(int(v) - 1);
  return Get<Brush>(brush, Kind::Brush);
}

// Draws the figure of `count` (at least two) `points` with `draw`, given the points in device
// space, between BeginDraw and EndDraw.
template <typename Draw>
BOOL DrawPoints(HDC hdc, const POINT* points, int count, Draw draw) {
  GDI_LOCK;
  auto dc = GetDc(hdc);
  // A bad DC handle is also reported as ERROR_INVALID_PARAMETER here.
  if (!dc || !points || count < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  cairo_t* cr = BeginDraw(*dc);
  if (!cr) return FALSE;
  Xform xf = DeviceXform(*dc);
  std::vector<POINT> pts;
  for (int i = 0; i < count; ++i) pts.push_back(xf.Apply(points[i].x, points[i].y));
  draw(*dc, cr, pts);
  EndDraw(*dc, cr);
  return TRUE;
}

}  // namespace

// Takes device coordinates relative to the DC origin. The DC's ROP2 is set to copy while painting
// and put back afterwards, so fills replace pixels in any drawing mode. Failure isn't reported,
// which is why callers test the canvas first.
void FillDeviceRect(Dc& dc, const RECT& r, const Brush& b) {
  cairo_t* cr = BeginDraw(dc);
  if (!cr) return;
  int rop2 = dc.st.rop2;
  dc.st.rop2 = R2_COPYPEN;
  cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
  PaintWithBrush(dc, cr, b, false);
  dc.st.rop2 = rop2;
  EndDraw(dc, cr);
}

}  // namespace qvp::gdi

using namespace qvp;
using namespace qvp::gdi;

extern "C" {

BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT old) {
  GDI_LOCK;
  auto dc = GetDc(hdc);
  if (!dc) return FALSE;
  // The position is kept in logical units and transformed only when a line is drawn.
  if (old) *old = dc->st.pos;
  dc->st.pos = POINT{x, y};
  return TRUE;
}

BOOL WINAPI GetCurrentPositionEx(HDC hdc, LPPOINT pos) {
  GDI_LOCK;
  auto dc = GetDc(hdc);
  if (!dc || !pos) return FALSE;
  *pos = dc->st.pos;
  return TRUE;
}

BOOL WINAPI LineTo(HDC hdc, int x, int y) {
  GDI_LOCK;
  auto dc = GetDc(hdc);
  if (!dc) return FALSE;
  POINT from = dc->st.pos;
  // The position advances even if BeginDraw then fails.
  dc->st.pos = POINT{x, y};
  cairo_t* cr = BeginDraw(*dc);
  if (!cr) return FALSE;
  Xform xf = DeviceXform(*dc);
  // As the end point is left out, a chain of LineTo calls plots each joint once, which keeps XOR
  // lines whole.
  StrokePolyline(*dc, cr, {xf.Apply(from.x, from.y), xf.Apply(x, y)}, false);
  EndDraw(*dc, cr);
  return TRUE;
}

BOOL WINAPI Polyline(HDC hdc, const POINT* points, int count) {
  return DrawPoints(hdc, points, count, [](Dc& dc, cairo_t* cr, const std::vector<POINT>& pts) {
    StrokePolyline(dc, cr, pts, false);
  });
}

BOOL WINAPI Polygon(HDC hdc, const POINT* points, int count) {
  return DrawPoints(hdc, points, count, [](Dc& dc, cairo_t* cr, const std::vector<POINT>& pts) {
    for (size_t i = 0; i < pts.size(); ++i) {
      if (i)
        qvp::cairo_line_to(cr, pts[i].x, pts[i].y);
      else
        qvp::cairo_move_to(cr, pts[i].x, pts[i].y);
    }
    qvp::cairo_close_path(cr);
    // The polygon fill mode affects only the interior; the winding rule of BeginDraw is put back
    // before the outline.
    qvp::cairo_set_fill_rule(cr, dc.st.polyFill == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    PaintWithBrush(dc, cr, CurrentBrush(dc), false);
    qvp::cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    StrokePolyline(dc, cr, pts, true);
  });
}

BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  return DrawShape(hdc, Shape::Rect, left, top, right, bottom, 0, 0);
}

BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  return DrawShape(hdc, Shape::Ellipse, left, top, right, bottom, 0, 0);
}

BOOL WINAPI RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
  return DrawShape(hdc, Shape::RoundRect, left, top, right, bottom, width, height);
}

BOOL WINAPI Arc(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
  return DrawArc(hdc, ArcKind::Arc, l, t, r, b, xs, ys, xe, ye);
}

BOOL WINAPI Pie(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
  return DrawArc(hdc, ArcKind::Pie, l, t, r, b, xs, ys, xe, ye);
}

BOOL WINAPI Chord(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
  return DrawArc(hdc, ArcKind::Chord, l, t, r, b, xs, ys, xe, ye);
}

int WINAPI FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  GDI_LOCK;
  auto dc = GetDc(hdc);
  auto b = BrushArg(brush);
  if (!dc || !b || !rect) return 0;
  if (!dc->canvas) return 0;
  FillDeviceRect(*dc, ToDevice(*dc, *rect), *b);
  return 1;
}

int WINAPI FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  GDI_LOCK;
  auto dc = GetDc(hdc);
  auto b = BrushArg(brush);
  if (!dc || !b || !rect) return 0;
  RECT r = ToDevice(*dc, *rect);
  // An empty rectangle counts as success.
  if (IsEmpty(r)) return 1;
  cairo_t* cr = BeginDraw(*dc);
  if (!cr) return 0;
  int rop2 = dc->st.rop2;
  dc->st.rop2 = R2_COPYPEN;
  qvp::cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
  // The inner rectangle cuts a hole under the even-odd rule, leaving a border one device pixel
  // thick. At a width or height of 2 or less there is no interior, so the rectangle is filled
  // whole.
  if (r.right - r.left > 2 && r.bottom - r.top > 2)
    qvp::cairo_rectangle(cr, r.left + 1, r.top + 1, r.right - r.left - 2, r.bottom - r.top - 2);
  qvp::cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  PaintWithBrush(*dc, cr, *b, false);
  dc->st.rop2 = rop2;
  EndDraw(*dc, cr);
  return 1;
}

BOOL WINAPI InvertRect(HDC hdc, const RECT* rect) {
  if (!rect) return FALSE;
  return PatBlt(hdc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, DSTINVERT);
}

// White is XORed onto the dots, so a second call with the same rectangle restores the picture.
BOOL WINAPI DrawFocusRect(HDC hdc, const RECT* rect) {
  GDI_LOCK;
  auto dc = GetDc(hdc);
  if (!dc || !rect) return FALSE;
  RECT r = ToDevice(*dc, *rect);
  if (IsEmpty(r)) return TRUE;
  cairo_t* cr = BeginDraw(*dc);
  if (!cr) return FALSE;
  // Every other pixel of the outline, so the dots line up the same way on every call.
  std::vector<POINT> px;
  for (int x = r.left; x < r.right; ++x) {
    if ((x + r.top) % 2 == 0) px.push_back(POINT{x, r.top});
    // The extra test keeps a rectangle one pixel high from listing its row twice; the one for the
    // right column does the same for the width.
    if (r.bottom - 1 > r.top && (x + r.bottom - 1) % 2 == 0) px.push_back(POINT{x, r.bottom - 1});
  }
  // Starts and ends one row in, because the horizontal pass already has the corners.
  for (int y = r.top + 1; y < r.bottom - 1; ++y) {
    if ((r.left + y) % 2 == 0) px.push_back(POINT{r.left, y});
    if (r.right - 1 > r.left && (r.right - 1 + y) % 2 == 0) px.push_back(POINT{r.right - 1, y});
  }
  LineStepper::AddToPath(cr, px);
  int rop2 = dc->st.rop2;
  dc->st.rop2 = R2_XORPEN;
  PaintPath(*dc, cr, Source{0xFFFFFF, nullptr, {}}, false);
  dc->st.rop2 = rop2;
  EndDraw(*dc, cr);
  return TRUE;
}

// Works in logical units and converts each one-unit line to device space by itself. The outer
// border comes first; each side drawn then moves inwards, so the inner border lies within it.
BOOL WINAPI DrawEdge(HDC hdc, LPRECT rect, UINT edge, UINT flags) {
  GDI_LOCK;
  auto dc = GetDc(hdc);
  if (!dc || !rect) return FALSE;
  if (!dc->canvas) return FALSE;
  RECT r = *rect;
  // Colours of the outer and inner borders: top-left, then bottom-right.
  struct Layer {
    bool on;
    int tl, br;
  } layers[2];
  // Swaps the two light colours on the top and left of raised borders.
  const bool soft = flags & BF_SOFT;
  if (flags & BF_MONO) {
    layers[0] = {(edge & BDR_OUTER) != 0, COLOR_WINDOWFRAME, COLOR_WINDOWFRAME};
    layers[1] = {(edge & BDR_INNER) != 0, COLOR_WINDOW, COLOR_WINDOW};
  } else if (flags & BF_FLAT) {
    layers[0] = {(edge & BDR_OUTER) != 0, COLOR_BTNSHADOW, COLOR_BTNSHADOW};
    layers[1] = {(edge & BDR_INNER) != 0, COLOR_BTNFACE, COLOR_BTNFACE};
  } else {
    layers[0] = {(edge & BDR_OUTER) != 0,
                 edge & BDR_RAISEDOUTER ? (soft ? COLOR_BTNHIGHLIGHT : COLOR_3DLIGHT) : COLOR_BTNSHADOW,
                 edge & BDR_RAISEDOUTER ? COLOR_3DDKSHADOW : COLOR_BTNHIGHLIGHT};
    layers[1] = {(edge & BDR_INNER) != 0,
                 edge & BDR_RAISEDINNER ? (soft ? COLOR_3DLIGHT : COLOR_BTNHIGHLIGHT) : COLOR_3DDKSHADOW,
                 edge & BDR_RAISEDINNER ? COLOR_BTNSHADOW : COLOR_3DLIGHT};
  }
  for (const Layer& layer : layers) {
    if (!layer.on || r.right <= r.left || r.bottom <= r.top) continue;
    auto line = [&](int l, int t, int rr, int b, int color) {
      FillDeviceRect(*dc, ToDevice(*dc, RECT{l, t, rr, b}), *SysColorBrush(color));
    };
    if (flags & BF_TOP) line(r.left, r.top, r.right, r.top + 1, layer.tl);
    if (flags & BF_LEFT) line(r.left, r.top, r.left + 1, r.bottom, layer.tl);
    // Right and bottom follow top and left, so the corners they share get the bottom-right colour.
    if (flags & BF_RIGHT) line(r.right - 1, r.top, r.right, r.bottom, layer.br);
    if (flags & BF_BOTTOM) line(r.left, r.bottom - 1, r.right, r.bottom, layer.br);
    // Only the requested sides shrink, and a border that is switched off takes no space.
    if (flags & BF_LEFT) ++r.left;
    if (flags & BF_TOP) ++r.top;
    if (flags & BF_RIGHT) --r.right;
    if (flags & BF_BOTTOM) --r.bottom;
  }
  if ((flags & BF_MIDDLE) && r.right > r.left && r.bottom > r.top)
    FillDeviceRect(*dc, ToDevice(*dc, r), *SysColorBrush(flags & BF_MONO ? COLOR_WINDOW : COLOR_BTNFACE));
  // Hands back the area inside the borders; without BF_ADJUST the caller's rectangle is unchanged.
  if (flags & BF_ADJUST) *rect = r;
  return TRUE;
}

BOOL WINAPI FillRgn(HDC hdc, HRGN rgn, HBRUSH brush) {
  GDI_LOCK;
  auto dc = GetDc(hdc);
  auto r = Get<Region>(rgn, Kind::Region);
  auto b = BrushArg(brush);
  if (!dc || !r || !b || !dc->canvas) return FALSE;
  // Each rectangle is a full BeginDraw and EndDraw cycle of its own.
  for (const RECT& x : r->rects) FillDeviceRect(*dc, ToDevice(*dc, x), *b);
  return TRUE;
}

COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color) {
  GDI_LOCK;
  auto dc = GetDc(hdc);
  if (!dc || !dc->canvas) return CLR_INVALID;
  POINT p = DeviceXform(*dc).Apply(x, y);
  uint32_t px = DevicePixel(*dc, color);
  cairo_t* cr = BeginDraw(*dc);
  if (!cr) return CLR_INVALID;
  // Covers one device pixel, however the transform scales.
  qvp::cairo_rectangle(cr, p.x, p.y, 1, 1);
  int rop2 = dc->st.rop2;
  dc->st.rop2 = R2_COPYPEN;
  PaintPath(*dc, cr, Source{px, nullptr, {}}, false);
  dc->st.rop2 = rop2;
  EndDraw(*dc, cr);
  // Reports the colour of the device pixel, which can differ from the one requested.
  return ColorOf(px);
}

BOOL WINAPI SetPixelV(HDC hdc, int x, int y, COLORREF color) { return SetPixel(hdc, x, y, color) != CLR_INVALID; }

COLORREF WINAPI GetPixel(HDC hdc, int x, int y) {
  GDI_LOCK;
  auto dc = GetDc(hdc);
  if (!dc || !dc->canvas || !dc->canvas->raster) return CLR_INVALID;
  if (dc->st.bitmap && dc->st.bitmap->IsDib()) PullDib(*dc->st.bitmap);
  POINT p = DeviceXform(*dc).Apply(x, y);
  // No cairo context applies the origin here, so it is added by hand to reach the canvas
  // coordinates of ClipRects and Row. A point outside the clip gives CLR_INVALID.
  p.x += dc->origin.x;
  p.y += dc->origin.y;
  for (const RECT& r : ClipRects(*dc)) {
    if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) {
      dc->canvas->Flush();
      return ColorOf(dc->canvas->Row(p.y)[p.x] & 0xFFFFFF);
    }
  }
  return CLR_INVALID;
}

}  // extern "C"
