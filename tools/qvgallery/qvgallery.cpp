// qvgallery: a picture of every dialog and page of the resource packs, as the X display shows
// it, for a person to look over.
//
//   qvgallery RESFOLDER OUTDIR
//
// RESFOLDER holds one folder per pack (content/res, or a program folder's res). With DISPLAY
// set, each dialog template is shown with a procedure that does nothing: a dialog on its own,
// a page (a child template) in a one-page property sheet, the style wizard's pages in a wizard,
// as the program shows them. Once the screen holds the same picture three times in a row the
// window is saved as OUTDIR/<pack>-<id>-<title>.png and closed. Prints the number saved; exits 1
// when a dialog could not be shown or photographed, 2 for a wrong command line.
#include <cairo.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "qvshell/viewer.h"
#include "qvwin.h"
#include "qvwin/dlgtemplate.h"
#include "qvwin/propsheet.h"
#include "qvwin/qvpath.h"
#include "resource_pack.h"

namespace {

namespace fs = std::filesystem;

constexpr UINT kTick = 40;          // ms between looks at the screen
constexpr int kSameLooks = 3;       // equal pictures in a row that count as painted
constexpr int kMaxTicks = 20000 / kTick;

// The pages the program shows only in a wizard: the style wizard's.
bool WizardPage(const std::string& pack, int id) { return pack == "base.rsl" && id >= 20000 && id <= 20005; }

// One shown window being photographed.
struct Shot {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
  std::set<xcb_window_t>* taken = nullptr;  // X windows of earlier dialogs, never taken again
  HWND top = nullptr;                       // the dialog or the sheet
  bool sheet = false;
  std::string path;
  xcb_window_t window = 0;
  std::vector<uint8_t> last;
  int width = 0, height = 0, same = 0, ticks = 0;
  bool done = false, saved = false;
};

Shot* g_shot = nullptr;

// The X window showing the client area of `s.top`: a mapped child of the root at its place.
xcb_window_t FindXWindow(Shot& s) {
  RECT r{};
  GetClientRect(s.top, &r);
  POINT at{0, 0};
  ClientToScreen(s.top, &at);
  xcb_window_t found = 0;
  auto* tree = xcb_query_tree_reply(s.c, xcb_query_tree(s.c, s.root), nullptr);
  if (!tree) return 0;
  xcb_window_t* kids = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
    if (s.taken->count(kids[i])) continue;
    auto* a = xcb_get_window_attributes_reply(s.c, xcb_get_window_attributes(s.c, kids[i]), nullptr);
    auto* g = xcb_get_geometry_reply(s.c, xcb_get_geometry(s.c, kids[i]), nullptr);
    if (a && g && a->map_state == XCB_MAP_STATE_VIEWABLE && g->x == at.x && g->y == at.y && g->width == r.right &&
        g->height == r.bottom)
      found = kids[i];
    free(a);
    free(g);
  }
  free(tree);
  return found;
}

bool Save(const Shot& s) {
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, s.width, s.height);
  const int stride = cairo_image_surface_get_stride(img);
  uint8_t* dst = cairo_image_surface_get_data(img);
  for (int y = 0; y < s.height; ++y) std::memcpy(dst + y * stride, s.last.data() + size_t(y) * s.width * 4, size_t(s.width) * 4);
  cairo_surface_mark_dirty(img);
  bool ok = cairo_surface_write_to_png(img, s.path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(img);
  return ok;
}

// One look at the screen: the window's picture, saved once it stopped changing.
void Look(Shot& s) {
  if (!s.window) s.window = FindXWindow(s);
  if (!s.window) return;
  auto* g = xcb_get_geometry_reply(s.c, xcb_get_geometry(s.c, s.window), nullptr);
  if (!g) return;
  const int w = g->width, h = g->height;
  free(g);
  auto* img = xcb_get_image_reply(
      s.c, xcb_get_image(s.c, XCB_IMAGE_FORMAT_Z_PIXMAP, s.window, 0, 0, uint16_t(w), uint16_t(h), ~0u), nullptr);
  if (!img) return;
  const uint8_t* data = xcb_get_image_data(img);
  const size_t n = size_t(xcb_get_image_data_length(img));
  if (img->depth != 24 || n != size_t(w) * h * 4) {
    free(img);
    return;
  }
  std::vector<uint8_t> pixels(data, data + n);
  free(img);
  s.same = (pixels == s.last && w == s.width && h == s.height) ? s.same + 1 : 1;
  s.last = std::move(pixels);
  s.width = w;
  s.height = h;
  if (s.same >= kSameLooks) {
    s.saved = Save(s);
    s.done = true;
  }
}

void CALLBACK OnTick(HWND top, UINT, UINT_PTR id, DWORD) {
  Shot& s = *g_shot;
  if (s.done) return;
  Look(s);
  if (!s.done && ++s.ticks >= kMaxTicks) s.done = true;
  if (!s.done) return;
  KillTimer(top, id);
  if (s.sheet) {
    PropSheet_PressButton(s.top, PSBTN_CANCEL);
  } else {
    PostMessageA(nullptr, WM_APP, 0, 0);
  }
}

INT_PTR CALLBACK Quiet(HWND dlg, UINT msg, WPARAM, LPARAM) {
  if (msg != WM_INITDIALOG || !g_shot) return FALSE;
  // A page's sheet is its parent; the sheet is shown once the page is made.
  g_shot->top = g_shot->sheet ? GetParent(dlg) : dlg;
  SetTimer(g_shot->top, 1, kTick, OnTick);
  return TRUE;
}

LRESULT CALLBACK StandIn(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT r;
    GetClientRect(h, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
    char cls[128] = "";
    GetClassNameA(h, cls, sizeof cls);
    DrawTextA(dc, cls, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

// A control class the program registers in code the tool does not run is drawn as its name.
void EnsureClass(const qvp::DialogItem& it) {
  if (it.cls.is_ordinal) return;
  WNDCLASSA wc{};
  if (GetClassInfoA(nullptr, it.cls.name.c_str(), &wc)) return;
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = StandIn;
  wc.lpszClassName = it.cls.name.c_str();
  RegisterClassA(&wc);
}

std::string FileName(const std::string& pack, const qvp::Resource& r, const std::string& title) {
  std::string name = pack + "-" + (r.name.IsNum() ? std::to_string(r.name.num) : r.name.str);
  std::string t;
  for (char ch : title) {
    if (std::isalnum(static_cast<unsigned char>(ch))) {
      t += ch;
    } else if (!t.empty() && t.back() != '_') {
      t += '_';
    }
  }
  while (!t.empty() && t.back() == '_') t.pop_back();
  return t.empty() ? name + ".png" : name + "-" + t + ".png";
}

// Shows one template until it is photographed; whether it was.
bool Photograph(Shot& s, HINSTANCE module, qvp::DialogTemplate t, bool wizard) {
  for (const qvp::DialogItem& it : t.items) EnsureClass(it);
  s.sheet = (t.style & WS_CHILD) != 0;
  if (!s.sheet) {
    // On the screen's corner, where nothing else is.
    t.style = (t.style | WS_VISIBLE | DS_ABSALIGN) & ~DS_CENTER;
    t.x = t.y = 8;
  }
  const std::string bytes = qvp::EncodeDialogTemplate(t).value();
  g_shot = &s;
  if (s.sheet) {
    PROPSHEETPAGEA page{};
    page.dwSize = sizeof page;
    page.dwFlags = PSP_DLGINDIRECT;
    page.hInstance = module;
    page.pResource = reinterpret_cast<const DLGTEMPLATE*>(bytes.data());
    page.pfnDlgProc = Quiet;
    PROPSHEETHEADERA h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | (wizard ? PSH_WIZARD : 0);
    h.hInstance = module;
    h.pszCaption = t.title.c_str();
    h.nPages = 1;
    h.ppsp = &page;
    if (PropertySheetA(&h) < 0) std::fprintf(stderr, "qvgallery: %s: the sheet could not be made\n", s.path.c_str());
  } else {
    HWND dlg = CreateDialogIndirectParamA(module, reinterpret_cast<LPCDLGTEMPLATEA>(bytes.data()), nullptr, Quiet, 0);
    if (!dlg) {
      std::fprintf(stderr, "qvgallery: %s: the dialog could not be made\n", s.path.c_str());
    } else {
      MSG m;
      while (GetMessageA(&m, nullptr, 0, 0) > 0) {
        if (m.hwnd == nullptr && m.message == WM_APP) break;
        if (!IsDialogMessageA(dlg, &m)) {
          TranslateMessage(&m);
          DispatchMessageA(&m);
        }
      }
      DestroyWindow(dlg);
    }
  }
  g_shot = nullptr;
  if (s.window) s.taken->insert(s.window);
  if (!s.saved) std::fprintf(stderr, "qvgallery: %s: no steady picture of the window\n", s.path.c_str());
  return s.saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qvgallery RESFOLDER OUTDIR\n");
    return 2;
  }
  const fs::path res = fs::absolute(argv[1]);
  const fs::path out = argv[2];
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::fprintf(stderr, "qvgallery: DISPLAY is not set\n");
    return 2;
  }
  std::error_code ec;
  fs::create_directories(out, ec);
  // Libraries find their packs in <program folder>/res/<name>.
  if (res.filename() != "res") {
    std::fprintf(stderr, "qvgallery: %s: the packs' folder must be named res\n", res.c_str());
    return 2;
  }
  qvp::SetProgramDir(res.parent_path().string());
  QVUI_RegisterFileViewer();

  Shot base;
  base.c = xcb_connect(display, nullptr);
  if (xcb_connection_has_error(base.c)) {
    std::fprintf(stderr, "qvgallery: cannot open display %s\n", display);
    return 1;
  }
  base.root = xcb_setup_roots_iterator(xcb_get_setup(base.c)).data->root;
  std::set<xcb_window_t> taken;
  base.taken = &taken;

  std::vector<fs::path> packs;
  for (const auto& dir : fs::directory_iterator(res))
    if (dir.is_directory()) packs.push_back(dir.path());
  std::sort(packs.begin(), packs.end());
  int saved = 0, failed = 0;
  for (const fs::path& dir : packs) {
    const std::string pack = dir.filename().string();
    auto resources = qvp::LoadResourceFolder(dir.string());
    for (const std::string& e : resources->Errors()) std::fprintf(stderr, "qvgallery: %s\n", e.c_str());
    HMODULE module = LoadLibraryExA(pack.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    for (const qvp::Resource* r : resources->All()) {
      if (!(r->type == qvp::kTypeDialog)) continue;
      auto t = qvp::DecodeDialogTemplate(r->bytes.data(), r->bytes.size());
      if (!t) {
        std::fprintf(stderr, "qvgallery: %s: not a dialog template\n", r->where.c_str());
        ++failed;
        continue;
      }
      Shot s = base;
      s.path = (out / FileName(pack, *r, t->title)).string();
      const bool ok = Photograph(s, reinterpret_cast<HINSTANCE>(module), *t, r->name.IsNum() && WizardPage(pack, r->name.num));
      ++(ok ? saved : failed);
    }
    if (module) FreeLibrary(module);
  }
  xcb_disconnect(base.c);
  std::printf("%d pictures in %s%s\n", saved, out.c_str(), failed ? (", " + std::to_string(failed) + " failed").c_str() : "");
  return failed ? 1 : 0;
}
