// The kit's entry points, exported by ordinal. Charts live in a table by handle; the calls
// between an open and a close act on the chart the calling thread opened last that is still
// open, so threads can draw charts of their own at the same time.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "chart_files.h"
#include "chart_render.h"
#include "chart_text.h"
#include "qvshims/gswdll32.h"
#include "qvwin/replacing_file.h"
#include "qvwin/gdi.h"
#include "qvwin/module.h"
#include "qvwin/qvpath.h"

using gsw::Chart;

namespace {

constexpr double kMaxSide = 8192;
constexpr int64_t kMaxValues = 1 << 20;

constexpr size_t kMaxSpare = 4;  // pixel blocks kept for the next charts (one per drawing thread)

struct Opened {
  int32_t handle;
  std::thread::id thread;  // the thread whose calls act on it
};

struct Kit {
  std::mutex lock;
  // Shared so that a chart being drawn outside the lock outlives a close meanwhile.
  std::map<int32_t, std::shared_ptr<Chart>> charts;
  std::vector<Opened> opened;  // in the order they were opened
  int32_t lastHandle = 0;
  bool started = false;
  int32_t clients = 0;
  std::vector<gsw::PixelBlock> spare;  // pixels of charts closed, for the next to draw into
};

Kit& kit() {
  static Kit k;
  return k;
}

// The calling thread's current chart (the kit's lock held): the newest it opened, or null.
Chart* Current(Kit& k, int32_t* handle = nullptr) {
  const std::thread::id self = std::this_thread::get_id();
  for (auto it = k.opened.rbegin(); it != k.opened.rend(); ++it) {
    if (it->thread != self) continue;
    if (handle) *handle = it->handle;
    return k.charts.at(it->handle).get();
  }
  return nullptr;
}

// Runs `change` on the current chart under the lock; the chart is to be drawn again.
template <typename F>
int Change(F change) {
  Kit& k = kit();
  std::lock_guard g(k.lock);
  Chart* chart = Current(k);
  if (!chart) return qvgsw::kErrNoChart;
  int result = change(*chart);
  chart->dirty = true;
  return result;
}

std::vector<std::string> CleanTexts(int32_t count, const char* const* texts) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < count; ++i) out.push_back(gsw::CleanText(texts[i]));
  return out;
}

// The current chart's picture, drawn when it is not yet; null with *error set when there is no
// chart or it cannot be drawn. The drawing is done outside the kit's lock (other threads set up
// or draw their charts meanwhile: each draws into its own surface, and the drawing library locks
// the caches its drawings share, the faces, scaled fonts and glyphs); only this thread changes
// its current chart, so it stays as it was.
const gsw::Picture* CurrentPicture(Kit& k, std::unique_lock<std::mutex>& held, int* error) {
  int32_t handle = 0;
  if (!Current(k, &handle)) {
    *error = qvgsw::kErrNoChart;
    return nullptr;
  }
  std::shared_ptr<Chart> chart = k.charts.at(handle);
  if (chart->dirty) {
    gsw::PixelBlock room = std::move(chart->picture.pixels);
    if (room.capacity() == 0 && !k.spare.empty()) {
      room = std::move(k.spare.back());
      k.spare.pop_back();
    }
    held.unlock();
    gsw::Picture picture = gsw::DrawChart(*chart, std::move(room));
    held.lock();
    chart->picture = std::move(picture);
    chart->dirty = chart->picture.pixels.empty();
  }
  if (chart->dirty) {
    *error = qvgsw::kErrNoMemory;
    return nullptr;
  }
  return &chart->picture;
}

}  // namespace

extern "C" {

int GswStartKit(uint32_t* resultArea, const char* mode) {
  int result = 0;
  if (mode && !(mode[0] == 'C' || mode[0] == 'c')) {
    result = qvgsw::kErrBadArgument;
  } else {
    if (!gsw::FontsWork()) result = qvgsw::kErrNoFont;
  }
  if (resultArea) *resultArea = uint32_t(result);
  Kit& k = kit();
  std::lock_guard g(k.lock);
  k.started = result == 0;
  return result;
}

int GswStopKit(void) {
  Kit& k = kit();
  std::lock_guard g(k.lock);
  k.charts.clear();
  k.spare.clear();
  k.opened.clear();
  k.clients = 0;
  k.started = false;
  return 0;
}

int GswAttach(void) {
  Kit& k = kit();
  std::lock_guard g(k.lock);
  if (!k.started) return qvgsw::kErrNotStarted;
  ++k.clients;
  return 0;
}

int GswDetach(void) {
  Kit& k = kit();
  std::lock_guard g(k.lock);
  if (k.clients > 0) --k.clients;
  return 0;
}

// Charts are sized against the display, whose size is the headless screen's.
double GswBaseWidth(void) { return double(qvp::kScreenWidth); }
double GswBaseHeight(void) { return double(qvp::kScreenHeight); }

int32_t GswOpenChart(int32_t window, int32_t x, int32_t y, int32_t reserved, double width, double height,
                     double textScale, int32_t options, int32_t level, uint32_t* resultArea) {
  auto fail = [&](int code) {
    if (resultArea) *resultArea = uint32_t(code);
    return 0;
  };
  if (window || x || y || reserved) return fail(qvgsw::kErrBadArgument);
  if (!std::isfinite(width) || !std::isfinite(height)) return fail(qvgsw::kErrBadArgument);
  double w = std::round(width), h = std::round(height);
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return fail(qvgsw::kErrBadArgument);
  auto chart = std::make_unique<Chart>();
  chart->width = int32_t(w);
  chart->height = int32_t(h);
  chart->textScale = std::isfinite(textScale) && textScale > 0 ? std::clamp(textScale / 1000.0, 0.25, 4.0) : 1.0;
  chart->options = options;
  chart->level = level;
  chart->fonts[qvgsw::kTextTitle].bold = true;
  Kit& k = kit();
  std::lock_guard g(k.lock);
  do {
    k.lastHandle = k.lastHandle == INT32_MAX ? 1 : k.lastHandle + 1;
  } while (k.charts.count(k.lastHandle));
  k.charts[k.lastHandle] = std::move(chart);
  k.opened.push_back({k.lastHandle, std::this_thread::get_id()});
  if (resultArea) *resultArea = 0;
  return k.lastHandle;
}

int GswCloseChart(int32_t handle) {
  Kit& k = kit();
  std::lock_guard g(k.lock);
  auto it = k.charts.find(handle);
  if (it == k.charts.end()) return qvgsw::kErrNoChart;
  // A chart another thread still draws keeps its pixels.
  if (it->second.use_count() == 1 && it->second->picture.pixels.capacity() > 0) {
    if (k.spare.size() == kMaxSpare) k.spare.erase(k.spare.begin());
    k.spare.push_back(std::move(it->second->picture.pixels));
  }
  k.charts.erase(it);
  std::erase_if(k.opened, [&](const Opened& o) { return o.handle == handle; });
  return 0;
}

int GswSetFrame(int32_t frame) {
  return Change([&](Chart& c) {
    c.frame = frame != 0;
    return 0;
  });
}

int GswSetColorCount(int32_t count) {
  if (count < 1 || count > qvgsw::kMaxLegends) return qvgsw::kErrBadArgument;
  return Change([&](Chart& c) {
    c.colorCount = count;
    return 0;
  });
}

// A chart is drawn once, when its picture is asked for: the writer asks for a redraw before
// anything is set and again after the picture was taken, and neither needs one.
int GswRedraw(void) {
  Kit& k = kit();
  std::lock_guard g(k.lock);
  return Current(k) ? 0 : qvgsw::kErrNoChart;
}

int GswSetData(int32_t points, int32_t series, const double* values) {
  if (points < 0 || series < 0 || int64_t(points) * series > kMaxValues) return qvgsw::kErrBadArgument;
  size_t n = size_t(points) * size_t(series);
  if (n > 0 && !values) return qvgsw::kErrBadArgument;
  return Change([&](Chart& c) {
    c.points = n ? points : 0;
    c.series = n ? series : 0;
    c.values.assign(values, values + n);
    for (double& v : c.values)
      if (!std::isfinite(v)) v = 0;
    return 0;
  });
}

int GswSetItemLabels(int32_t count, const char* const* labels) {
  if (count < 0 || (count > 0 && !labels)) return qvgsw::kErrBadArgument;
  return Change([&](Chart& c) {
    c.itemLabels = CleanTexts(count, labels);
    return 0;
  });
}

int GswSetLegends(int32_t count, const char* const* legends) {
  if (count < 0 || (count > 0 && !legends)) return qvgsw::kErrBadArgument;
  return Change([&](Chart& c) {
    c.legends = CleanTexts(count, legends);
    return 0;
  });
}

int GswSetTitle(const char* text) {
  return Change([&](Chart& c) {
    c.title = gsw::CleanText(text);
    return 0;
  });
}

int GswSetBottomTitle(const char* text) {
  return Change([&](Chart& c) {
    c.bottomTitle = gsw::CleanText(text);
    return 0;
  });
}

int GswSetLeftTitle(const char* text) {
  return Change([&](Chart& c) {
    c.leftTitle = gsw::CleanText(text);
    return 0;
  });
}

int GswSetStyle(int32_t style, int32_t flags, int32_t reserved) {
  if (reserved) return qvgsw::kErrBadArgument;
  return Change([&](Chart& c) {
    c.style = style;
    c.flags = flags;
    return 0;
  });
}

int GswSetFont(int32_t element, int32_t face, int32_t styleBits, int32_t sizePercent) {
  if (element < qvgsw::kTextTitle || element > qvgsw::kTextLegends || sizePercent < 0 || sizePercent > 400)
    return qvgsw::kErrBadArgument;
  return Change([&](Chart& c) {
    gsw::FontSpec& f = c.fonts[element];
    f.face = face;
    f.bold = styleBits & qvgsw::kFontBold;
    f.italic = styleBits & qvgsw::kFontItalic;
    f.sizePercent = sizePercent ? std::max(10, sizePercent) : 100;
    return 0;
  });
}

int GswSetLegendLayout(int32_t placement, int32_t swatch, int32_t sizePercent, int32_t maxEntries, int32_t frame) {
  if (placement < qvgsw::kLegendRight || placement > qvgsw::kLegendHidden || swatch < 0 || swatch > qvgsw::kSwatchBox ||
      sizePercent < 0 || sizePercent > 400 || maxEntries < 0 || frame < qvgsw::kLegendFrameNone ||
      frame > qvgsw::kLegendFrameShadow)
    return qvgsw::kErrBadArgument;
  return Change([&](Chart& c) {
    c.legend.placement = placement;
    c.legend.swatch = swatch ? swatch : qvgsw::kSwatchBox;
    c.legend.sizePercent = sizePercent ? sizePercent : 100;
    c.legend.maxEntries = std::min(maxEntries, qvgsw::kMaxLegends);
    c.legend.frame = frame;
    return 0;
  });
}

int GswWriteFile(int32_t r1, int32_t r2, int32_t r3, int32_t r4, int32_t r5, int32_t r6, int32_t r7, int32_t r8,
                 int32_t format, int32_t r9, const char* path) {
  if (r1 || r2 || r3 || r4 || r5 || r6 || r7 || r8 || r9 || !path || !*path) return qvgsw::kErrBadArgument;
  if (format != qvgsw::kFormatBitmap && format != qvgsw::kFormatMetafile) return qvgsw::kErrBadArgument;
  std::string bytes;
  {
    Kit& k = kit();
    std::unique_lock g(k.lock);
    int error = 0;
    const gsw::Picture* p = CurrentPicture(k, g, &error);
    if (!p) return error;
    bytes = format == qvgsw::kFormatBitmap ? gsw::EncodeBmp(*p) : gsw::EncodeWmf(*p);
  }
  return qvp::ReplaceFileWhole(qvp::ResolveForCreate(path), bytes) ? 0 : qvgsw::kErrWrite;
}

int GswGetPicture(qvgsw::GswPicture* picture) {
  if (!picture) return qvgsw::kErrBadArgument;
  Kit& k = kit();
  std::unique_lock g(k.lock);
  int error = 0;
  const gsw::Picture* p = CurrentPicture(k, g, &error);
  if (!p) return error;
  *picture = {p->width, p->height, p->width * 4, p->pixels.data()};
  return 0;
}

}  // extern "C"

// The calling conventions the header promises.
static_assert(std::is_same_v<decltype(&GswStartKit), qvgsw::GswStartProc>);
static_assert(std::is_same_v<decltype(&GswOpenChart), qvgsw::GswOpenProc>);
static_assert(std::is_same_v<decltype(&GswCloseChart), qvgsw::GswCloseProc>);
static_assert(std::is_same_v<decltype(&GswBaseWidth), qvgsw::GswDoubleProc>);
static_assert(std::is_same_v<decltype(&GswSetData), qvgsw::GswDataProc>);
static_assert(std::is_same_v<decltype(&GswSetItemLabels), qvgsw::GswTextsProc>);
static_assert(std::is_same_v<decltype(&GswSetTitle), qvgsw::GswTextProc>);
static_assert(std::is_same_v<decltype(&GswSetStyle), qvgsw::GswStyleProc>);
static_assert(std::is_same_v<decltype(&GswSetFont), qvgsw::GswFontProc>);
static_assert(std::is_same_v<decltype(&GswSetLegendLayout), qvgsw::GswLegendProc>);
static_assert(std::is_same_v<decltype(&GswWriteFile), qvgsw::GswWriteProc>);
static_assert(std::is_same_v<decltype(&GswSetFrame), qvgsw::GswIntProc>);
static_assert(std::is_same_v<decltype(&GswRedraw), qvgsw::GswVoidProc>);
static_assert(std::is_same_v<decltype(&GswGetPicture), qvgsw::GswPictureProc>);

#define QV_ORDINAL(n, fn) \
  { n, reinterpret_cast<void*>(&fn) }
QV_ORDINAL_EXPORTS = {
    QV_ORDINAL(qvgsw::kStartKit, GswStartKit),
    QV_ORDINAL(qvgsw::kStopKit, GswStopKit),
    QV_ORDINAL(qvgsw::kOpenChart, GswOpenChart),
    QV_ORDINAL(qvgsw::kCloseChart, GswCloseChart),
    QV_ORDINAL(qvgsw::kSetFrame, GswSetFrame),
    QV_ORDINAL(qvgsw::kSetColorCount, GswSetColorCount),
    QV_ORDINAL(qvgsw::kBaseWidth, GswBaseWidth),
    QV_ORDINAL(qvgsw::kBaseHeight, GswBaseHeight),
    QV_ORDINAL(qvgsw::kWriteFile, GswWriteFile),
    QV_ORDINAL(qvgsw::kGetPicture, GswGetPicture),
    QV_ORDINAL(qvgsw::kAttach, GswAttach),
    QV_ORDINAL(qvgsw::kDetach, GswDetach),
    QV_ORDINAL(qvgsw::kRedraw, GswRedraw),
    QV_ORDINAL(qvgsw::kSetData, GswSetData),
    QV_ORDINAL(qvgsw::kSetItemLabels, GswSetItemLabels),
    QV_ORDINAL(qvgsw::kSetLegends, GswSetLegends),
    QV_ORDINAL(qvgsw::kSetTitle, GswSetTitle),
    QV_ORDINAL(qvgsw::kSetBottomTitle, GswSetBottomTitle),
    QV_ORDINAL(qvgsw::kSetLeftTitle, GswSetLeftTitle),
    QV_ORDINAL(qvgsw::kSetStyle, GswSetStyle),
    QV_ORDINAL(qvgsw::kSetFont, GswSetFont),
    QV_ORDINAL(qvgsw::kSetLegendLayout, GswSetLegendLayout),
    {0, nullptr},
};
