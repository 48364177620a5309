// The file-viewer control: shows a text file a page at a time. It never holds the file: it
// keeps the offset of every 256th line and reads the lines it needs, so a log of any size can
// be paged, searched and saved. A view may follow a file that grows (FVM_TAKEAPPENDED).
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qvshell/viewer.h"
#include "viewer_internal.h"

namespace {

constexpr uint64_t kStep = 256;      // lines between two kept offsets
constexpr size_t kChunk = 64 * 1024;  // bytes read at once
// One byte less than the buffer, which leaves room for the NUL that CopyLine appends.
constexpr size_t kMaxLine = kViewerLineBuffer - 1;

struct View {
  HANDLE file = INVALID_HANDLE_VALUE;
  bool ownsFile = false;
  bool countTail = false;  // a whole file counts an unterminated last line
  std::vector<uint64_t> marks{0};  // offset of line k * kStep
  uint64_t lines = 0;              // complete lines found
  uint64_t indexedTo = 0;          // just past the last complete line
  bool tail = false;               // an unterminated last line is counted
  // Zero-based number of the first line shown; MoveTo keeps it within the counted lines.
  uint64_t top = 0;
  uint64_t cursorLine = 0, cursorOffset = 0;  // where the last read line ended
};

// The state of one control window, allocated at WM_NCCREATE and deleted at WM_NCDESTROY. Views are
// only added while the window lives, so the view numbers given to callers (position + 1) stay
// valid. The one cached block serves all views and is told apart by handle and start offset.
struct Viewer {
  std::vector<std::unique_ptr<View>> views;
  View* view = nullptr;
  // Set by WM_SETFONT and never deleted here; while it is null, the drawing code uses the system
  // font.
  HFONT base = nullptr;
  // Styles are numbered 1 to 16, so entry 0 stays unused in both arrays.
  ViewerStyle styles[17] = {};
  HFONT styleFonts[17] = {};
  std::vector<int> tabs;
  int pageLines = 60;
  int wheel = 0;  // wheel movement short of a notch
  std::string block;  // a cached piece of the file
  HANDLE blockFile = INVALID_HANDLE_VALUE;
  uint64_t blockStart = 0;
};

// Null until WM_NCCREATE has stored the pointer, which is why the window procedure tests it: some
// messages arrive before that one.
Viewer* Of(HWND w) { return reinterpret_cast<Viewer*>(GetWindowLongPtrA(w, 0)); }

// Bytes of `file` from `offset` (at most kChunk), through the cache.
std::string_view ReadAt(Viewer* v, HANDLE file, uint64_t offset) {
  // A hit returns only what is left of the block, which may end in the middle of a line, so
  // callers must loop. An offset exactly at the block's end is a miss and loads the next piece.
  if (file != v->blockFile || offset < v->blockStart || offset >= v->blockStart + v->block.size()) {
    v->block.assign(kChunk, '\0');
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    DWORD got = 0;
    // A failed seek or read leaves an empty block, which callers see as the end of the file.
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) ||
        !ReadFile(file, v->block.data(), static_cast<DWORD>(kChunk), &got, nullptr))
      got = 0;
    v->block.resize(got);
    v->blockFile = file;
    v->blockStart = offset;
  }
  return std::string_view(v->block).substr(static_cast<size_t>(offset - v->blockStart));
}

// A block cached near the end of a growing file would go on answering with its old, shorter
// contents. Dropping it forces the next ReadAt to go to the file.
void Forget(Viewer* v) { v->blockFile = INVALID_HANDLE_VALUE; }

uint64_t FileSize(HANDLE file) {
  LARGE_INTEGER size{};
  return GetFileSizeEx(file, &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
}

// A line ends at LF, except an LF that is the style or tab byte after a code 1 or 2 (the
// title style is 0x0A).
struct LineEnds {
  // Lives outside Find because a code and its argument can fall into two pieces: after a piece
  // ending in 0x01, an LF that opens the next piece is skipped as the argument. Use one LineEnds
  // for a whole scan and start it at the beginning of a line.
  bool afterCode = false;
  // Offset of the first line end in `bytes`, or npos; the state carries across pieces.
  size_t Find(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      char c = bytes[i];
      if (afterCode) {
        afterCode = false;
        continue;
      }
      if (c == '\x01' || c == '\x02') afterCode = true;
      else if (c == '\n') return i;
    }
    return std::string_view::npos;
  }
};

// Finds the lines appended since the last look.
void Index(Viewer* v, View* view) {
  Forget(v);
  uint64_t size = FileSize(view->file);
  uint64_t at = view->indexedTo;
  LineEnds ends;
  while (at < size) {
    std::string_view bytes = ReadAt(v, view->file, at);
    // Without this a read that fails before the known size would repeat forever, since the offset
    // would not advance.
    if (bytes.empty()) break;
    size_t from = 0;
    for (;;) {
      size_t eol = ends.Find(bytes.substr(from));
      if (eol == std::string_view::npos) break;
      from += eol + 1;
      view->lines += 1;
      view->indexedTo = at + from;
      // indexedTo is now the start of line number `lines`, so a mark is added exactly when that
      // number is a multiple of kStep.
      if (view->lines % kStep == 0) view->marks.push_back(view->indexedTo);
    }
    at += bytes.size();
  }
  Forget(v);
  // Worked out anew on each pass, because the unterminated rest may have been completed since the
  // last one.
  view->tail = view->countTail && size > view->indexedTo;
}

uint64_t LineCount(const View* view) { return view ? view->lines + (view->tail ? 1 : 0) : 0; }

// Line `n` with its codes (CR LF removed, cut to the line buffer); false past the end.
bool ReadLine(Viewer* v, View* view, uint64_t n, std::string* out) {
  out->clear();
  if (!view || n >= LineCount(view)) return false;
  uint64_t line = 0, offset = 0;
  // Reading lines in order, as Paint and Find do, continues from where the last read ended. The
  // cursor is used only if it is at or before line n and less than kStep lines away; otherwise the
  // nearest mark below n is the start.
  if (view->cursorLine <= n && n - view->cursorLine < kStep) {
    line = view->cursorLine;
    offset = view->cursorOffset;
  } else {
    line = (n / kStep) * kStep;
    offset = view->marks[static_cast<size_t>(n / kStep)];
  }
  bool done = false;
  LineEnds ends;
  while (!done) {
    std::string_view bytes = ReadAt(v, view->file, offset);
    if (bytes.empty()) break;
    size_t eol = ends.Find(bytes);
    std::string_view piece = eol == std::string_view::npos ? bytes : bytes.substr(0, eol);
    // Only kMaxLine bytes are kept, but the scan goes on to the real line end, so that the cursor
    // is left at the start of the next line.
    if (line == n && out->size() < kMaxLine) out->append(piece.substr(0, kMaxLine - out->size()));
    offset += piece.size();
    if (eol != std::string_view::npos) {
      offset += 1;
      if (line == n) done = true;
      ++line;
    }
  }
  // Done on the assembled line, since the CR and its LF may come from two different blocks.
  if (!out->empty() && out->back() == '\r') out->pop_back();
  view->cursorLine = n + 1;
  view->cursorOffset = offset;
  return true;
}

// Drops each code together with its argument byte. A code that is the last byte of the line has no
// argument and stays as text, the same rule as in DrawCodedLine.
std::string Plain(const std::string& coded) {
  std::string plain;
  for (size_t i = 0; i < coded.size(); ++i) {
    if ((coded[i] == '\x01' || coded[i] == '\x02') && i + 1 < coded.size()) {
      ++i;
      continue;
    }
    plain += coded[i];
  }
  return plain;
}

// The caller's buffer must hold kViewerLineBuffer bytes, as its size is not passed. A line past
// the end gives an empty string and 0, because ReadLine clears its output first; an empty line
// gives the same result.
LRESULT CopyLine(Viewer* v, uint64_t n, LPARAM buffer, bool coded) {
  if (!buffer || !v->view) return 0;
  std::string line;
  ReadLine(v, v->view, n, &line);
  if (!coded) line = Plain(line);
  auto* out = reinterpret_cast<char*>(buffer);
  std::memcpy(out, line.data(), line.size());
  out[line.size()] = '\0';
  return static_cast<LRESULT>(line.size());
}

// Counts only the rows that fit completely, and at least 1, so that paging always has a distance
// to move even in a very low window.
int VisibleLines(HWND w, Viewer* v) {
  RECT r;
  GetClientRect(w, &r);
  HDC dc = GetDC(w);
  HGDIOBJ old = SelectObject(dc, v->base ? v->base : GetStockObject(SYSTEM_FONT));
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(w, dc);
  int height = std::max<int>(1, tm.tmHeight + tm.tmExternalLeading);
  return std::max(1, static_cast<int>((r.bottom - r.top) / height));
}

void UpdateScroll(HWND w, Viewer* v) {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  uint64_t count = LineCount(v->view);
  // The scroll bar works with int values, so larger line numbers are capped instead of wrapping to
  // negative ones.
  si.nMax = static_cast<int>(std::min<uint64_t>(count, 0x7FFFFFFF));
  si.nPage = static_cast<UINT>(VisibleLines(w, v));
  si.nPos = v->view ? static_cast<int>(std::min<uint64_t>(v->view->top, 0x7FFFFFFF)) : 0;
  SetScrollInfo(w, SB_VERT, &si, TRUE);
}

// The common path for keys, wheel, scroll bar and search; callers may pass any line number, also a
// negative one. The new top is stored before the parent is told, so a parent that asks for
// FVM_GETCURRENT while handling kViewerPageDisplay gets the new place.
void MoveTo(HWND w, Viewer* v, int64_t line) {
  if (!v->view) return;
  int64_t last = static_cast<int64_t>(LineCount(v->view)) - 1;
  // An empty view has last = -1; the inner max keeps the upper bound at 0, as clamp needs bounds
  // in order.
  line = std::clamp<int64_t>(line, 0, std::max<int64_t>(last, 0));
  v->view->top = static_cast<uint64_t>(line);
  UpdateScroll(w, v);
  InvalidateRect(w, nullptr, TRUE);
  SendMessageA(GetParent(w), kViewerPageDisplay, 0, 0);
}

// Fonts are made at first use and kept until the style changes or the window goes. A style without
// a face name, or whose font could not be made, is drawn in the base font.
HFONT StyleFont(Viewer* v, int style) {
  if (style < 1 || style > 16) return v->base;
  if (!v->styleFonts[style] && v->styles[style].face[0]) {
    HDC screen = GetDC(nullptr);
    v->styleFonts[style] = MakeStyleFont(screen, v->styles[style]);
    ReleaseDC(nullptr, screen);
  }
  return v->styleFonts[style] ? v->styleFonts[style] : v->base;
}

void DropStyleFonts(Viewer* v) {
  for (HFONT& f : v->styleFonts) {
    if (f) DeleteObject(f);
    f = nullptr;
  }
}

// Draws one coded line at y: runs between codes, tabs to the tab stops.
void DrawLine(HDC dc, Viewer* v, const std::string& line, int y, int left) {
  int tabUnit = 64;
  // Each line starts again with black and the base font, so a style does not run on into the next
  // line.
  SetTextColor(dc, RGB(0, 0, 0));
  SelectObject(dc, v->base ? v->base : GetStockObject(SYSTEM_FONT));
  (void)DrawCodedLine(
      dc, left, y, line,
      [&](char code, int style) {
        // Only code 1 changes the look here. For code 2 the argument byte is consumed and nothing
        // is drawn.
        if (code == '\x01' && style >= 1 && style <= 16) {
          SelectObject(dc, StyleFont(v, style));
          SetTextColor(dc, v->styles[style].color);
        }
        return true;
      },
      [&](int x) {
        // Takes the first stop to the right of x, so the stops must be in ascending order. Past
        // the last one, stops repeat every 64 pixels: with left = 2 and x = 70, 68 / 64 + 1 = 2
        // gives 2 + 128 = 130.
        for (int t : v->tabs)
          if (left + t > x) return left + t;
        return left + ((x - left) / tabUnit + 1) * tabUnit;
      });
}

void Paint(HWND w, Viewer* v) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  RECT r;
  GetClientRect(w, &r);
  // The background is painted here because WM_ERASEBKGND reports it as done without drawing
  // anything.
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  if (v->view) {
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ old = SelectObject(dc, v->base ? v->base : GetStockObject(SYSTEM_FONT));
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    int height = std::max<int>(1, tm.tmHeight + tm.tmExternalLeading);
    std::string line;
    // Goes on to a row that is only partly visible at the bottom, which VisibleLines does not
    // count.
    for (int row = 0; row * height < r.bottom; ++row) {
      if (!ReadLine(v, v->view, v->view->top + static_cast<uint64_t>(row), &line)) break;
      DrawLine(dc, v, line, row * height, 2);
    }
    // Takes the last style font out of the device context, so that it can be deleted later.
    SelectObject(dc, old);
  }
  EndPaint(w, &ps);
}

// 0 found (made current), 1 not found, 2 the end was reached from the current place.
LRESULT Find(HWND w, Viewer* v, bool fromCurrent, const char* text) {
  if (!v->view || !text || !*text) return 1;
  uint64_t count = LineCount(v->view);
  // Starting one line below the top makes a repeated search move on, since a found line becomes
  // the top itself.
  uint64_t start = fromCurrent ? v->view->top + 1 : 0;
  std::string line;
  for (uint64_t n = start; n < count; ++n) {
    ReadLine(v, v->view, n, &line);
    // Searches the text without its codes, so a style change inside a word does not hide the word.
    if (Plain(line).find(text) != std::string::npos) {
      MoveTo(w, v, static_cast<int64_t>(n));
      return 0;
    }
  }
  return fromCurrent && start > 0 ? 2 : 1;
}

// The new view goes to the end of the list, so the list's size after the call is its number. The
// returned pointer stays good when the list grows, because the vector holds pointers to the views
// and not the views themselves.
View* AddView(Viewer* v, HANDLE file, bool owns, bool countTail) {
  auto view = std::make_unique<View>();
  view->file = file;
  view->ownsFile = owns;
  view->countTail = countTail;
  Index(v, view.get());
  v->views.push_back(std::move(view));
  return v->views.back().get();
}

}  // namespace

// Collects plain characters into runs and reports codes and tabs to the callbacks. A false from
// onCode stops the line at once and is passed on; text before that code is already drawn by then.
bool DrawCodedLine(HDC dc, int x, int y, const std::string& line,
                   const std::function<bool(char code, int arg)>& onCode, const std::function<int(int x)>& onTab) {
  std::string run;
  // Must run before onCode, which may select another font: the run has to be drawn and measured in
  // the font it was collected under, and x then moves on by that width.
  auto flush = [&]() {
    if (run.empty()) return;
    TextOutA(dc, x, y, run.data(), static_cast<int>(run.size()));
    SIZE size{};
    GetTextExtentPoint32A(dc, run.data(), static_cast<int>(run.size()), &size);
    x += size.cx;
    run.clear();
  };
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if ((c == '\x01' || c == '\x02') && i + 1 < line.size()) {
      flush();
      // The cast keeps argument bytes from 0x80 up positive; a plain char could turn them into
      // negative numbers.
      if (!onCode(c, static_cast<unsigned char>(line[++i]))) return false;
    } else if (c == '\t') {
      flush();
      x = onTab(x);
    } else {
      run += c;
    }
  }
  flush();
  return true;
}

LRESULT CALLBACK qvui::FileViewerWndProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  Viewer* v = Of(w);
  switch (message) {
    case WM_NCCREATE:
      SetWindowLongPtrA(w, 0, reinterpret_cast<LONG_PTR>(new Viewer));
      return DefWindowProcA(w, message, wParam, lParam);
    case WM_NCDESTROY:
      if (v) {
        // Closes only the files opened by FVM_LOADFILE; a handle passed in through FVM_OPENHANDLE
        // remains the caller's to close.
        for (auto& view : v->views)
          if (view->ownsFile && view->file != INVALID_HANDLE_VALUE) CloseHandle(view->file);
        DropStyleFonts(v);
        delete v;
        SetWindowLongPtrA(w, 0, 0);
      }
      return DefWindowProcA(w, message, wParam, lParam);
    case WM_PAINT:
      if (v) Paint(w, v);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_GETDLGCODE:
      // Without this a dialog would use the arrow keys to move the focus and they would not reach
      // WM_KEYDOWN.
      return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN:
      SetFocus(w);
      return 0;
    case WM_KEYDOWN:
      if (!v || !v->view) break;
      switch (wParam) {
        case VK_NEXT: MoveTo(w, v, static_cast<int64_t>(v->view->top) + VisibleLines(w, v)); return 0;
        case VK_PRIOR: MoveTo(w, v, static_cast<int64_t>(v->view->top) - VisibleLines(w, v)); return 0;
        case VK_DOWN: MoveTo(w, v, static_cast<int64_t>(v->view->top) + 1); return 0;
        case VK_UP: MoveTo(w, v, static_cast<int64_t>(v->view->top) - 1); return 0;
        case VK_HOME: MoveTo(w, v, 0); return 0;
        case VK_END: MoveTo(w, v, static_cast<int64_t>(LineCount(v->view)) - VisibleLines(w, v)); return 0;
      }
      break;
    case WM_MOUSEWHEEL: {
      // Three lines a notch, as the system's default; partial notches add up.
      if (!v || !v->view) return 0;
      v->wheel += static_cast<SHORT>(HIWORD(wParam));
      // The division rounds toward zero and the rest is kept, in both directions: three movements
      // of 50 add up to 150, which is one notch with 30 left over. A positive value means the
      // wheel was turned away from the user, hence the minus in the move.
      const int notches = v->wheel / WHEEL_DELTA;
      v->wheel -= notches * WHEEL_DELTA;
      if (notches) MoveTo(w, v, static_cast<int64_t>(v->view->top) - 3 * notches);
      return 0;
    }
    case WM_VSCROLL:
      if (!v || !v->view) return 0;
      switch (LOWORD(wParam)) {
        case SB_LINEDOWN: MoveTo(w, v, static_cast<int64_t>(v->view->top) + 1); break;
        case SB_LINEUP: MoveTo(w, v, static_cast<int64_t>(v->view->top) - 1); break;
        case SB_PAGEDOWN: MoveTo(w, v, static_cast<int64_t>(v->view->top) + VisibleLines(w, v)); break;
        case SB_PAGEUP: MoveTo(w, v, static_cast<int64_t>(v->view->top) - VisibleLines(w, v)); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: {
          SCROLLINFO si{};
          si.cbSize = sizeof si;
          // The position in the message itself has only 16 bits, so the full one is fetched from
          // the scroll bar.
          si.fMask = SIF_TRACKPOS;
          GetScrollInfo(w, SB_VERT, &si);
          MoveTo(w, v, si.nTrackPos);
          break;
        }
      }
      return 0;
    case WM_SETFONT:
      if (v) {
        v->base = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam)) InvalidateRect(w, nullptr, TRUE);
      }
      return 0;
    case WM_GETFONT:
      return v ? reinterpret_cast<LRESULT>(v->base) : 0;
    case FVM_LOADFILE: {
      if (!v || !lParam) return 0;
      // Write sharing lets another program keep the file open and go on writing while it is shown.
      HANDLE file = CreateFileA(reinterpret_cast<const char*>(lParam), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) return 0;
      v->view = AddView(v, file, true, true);
      MoveTo(w, v, 0);
      return static_cast<LRESULT>(v->views.size());
    }
    case FVM_OPENHANDLE: {
      HANDLE file = reinterpret_cast<HANDLE>(wParam);
      if (!v || file == INVALID_HANDLE_VALUE || !file) return 0;
      // Here an unterminated last line is not counted; it appears once its LF has arrived and
      // FVM_TAKEAPPENDED or FVM_SWITCHVIEW has indexed it.
      v->view = AddView(v, file, false, false);
      MoveTo(w, v, 0);
      return static_cast<LRESULT>(v->views.size());
    }
    case FVM_SWITCHVIEW: {
      if (!v || lParam < 1 || static_cast<size_t>(lParam) > v->views.size()) return 0;
      v->view = v->views[static_cast<size_t>(lParam - 1)].get();
      HANDLE file = reinterpret_cast<HANDLE>(wParam);
      // The marks and line count are kept, so the new handle must give the same text as before,
      // apart from what was appended.
      if (file && file != INVALID_HANDLE_VALUE) v->view->file = file;  // the engine reopened it
      Forget(v);
      Index(v, v->view);
      // This neither repaints the text nor tells the parent; FVM_REDRAWVIEW does both.
      UpdateScroll(w, v);
      return 1;
    }
    case FVM_REDRAWVIEW:
      InvalidateRect(w, nullptr, TRUE);
      SendMessageA(GetParent(w), kViewerPageDisplay, 0, 0);
      return 0;
    case FVM_TAKEAPPENDED:
      if (v && v->view) {
        // The top line stays where it is; only the line count, scroll bar and picture are renewed.
        Index(v, v->view);
        UpdateScroll(w, v);
        InvalidateRect(w, nullptr, TRUE);
      }
      return 0;
    case FVM_SETSTYLE:
      if (v && wParam >= 1 && wParam <= 16 && lParam) {
        v->styles[wParam] = *reinterpret_cast<const ViewerStyle*>(lParam);
        // The cached font belongs to the old style; clearing the entry makes StyleFont build a new
        // one at the next drawing.
        if (v->styleFonts[wParam]) DeleteObject(v->styleFonts[wParam]);
        v->styleFonts[wParam] = nullptr;
      }
      return 0;
    case FVM_SETTABCOUNT:
      // The stops start as zeros, which never lie to the right of x, so DrawLine uses its 64-pixel
      // steps until FVM_SETTABS gives real values.
      if (v) v->tabs.assign(std::min<size_t>(wParam, 16), 0);
      return 0;
    case FVM_SETTABS:
      if (v && lParam) {
        const int* px = reinterpret_cast<const int*>(lParam);
        v->tabs.assign(px, px + std::min<size_t>(wParam, 16));
      }
      return 0;
    case FVM_GETLINE:
    case FVM_GETCODEDLINE:
      if (!v || !v->view) return 0;
      // 0xFFFF stands for the top line in this pair of messages only; FVM_READLINE and
      // FVM_READCODEDLINE take it as the plain line number 65535.
      return CopyLine(v, wParam == 0xFFFF ? v->view->top : wParam, lParam, message == FVM_GETCODEDLINE);
    case FVM_READLINE:
    case FVM_READCODEDLINE:
      return v ? CopyLine(v, wParam, lParam, message == FVM_READCODEDLINE) : 0;
    case FVM_GETLINECOUNT:
      return v ? static_cast<LRESULT>(LineCount(v->view)) : 0;
    case FVM_SETCURRENT:
      // The line is zero-based here, while FVM_GETCURRENT answers one-based and keeps 0 for "no
      // view".
      if (v) MoveTo(w, v, static_cast<int64_t>(lParam));
      return 0;
    case FVM_GETCURRENT:
      return v && v->view ? static_cast<LRESULT>(v->view->top + 1) : 0;
    case FVM_SETPAGELINES:
      if (v) v->pageLines = wParam ? static_cast<int>(wParam) : 60;
      return 0;
    case FVM_FIND:
      return v ? Find(w, v, wParam != 0, reinterpret_cast<const char*>(lParam)) : 1;
  }
  return DefWindowProcA(w, message, wParam, lParam);
}

bool QVUI_RegisterFileViewer() {
  WNDCLASSA existing{};
  // Makes a repeated call succeed, where registering the same class again would fail.
  if (GetClassInfoA(nullptr, kFileViewerClass, &existing)) return true;
  WNDCLASSA wc{};
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = qvui::FileViewerWndProc;
  // Room for the Viewer pointer that Of reads; Windows fills it with zeros, so it is null at
  // first.
  wc.cbWndExtra = sizeof(LONG_PTR);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = kFileViewerClass;
  return RegisterClassA(&wc) != 0;
}

namespace {
// Dialog templates of every library name the control, so it exists once the library is loaded.
[[maybe_unused]] const bool kRegistered = QVUI_RegisterFileViewer();
}  // namespace
