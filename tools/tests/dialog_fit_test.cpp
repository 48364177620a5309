// Every dialog and page of every resource pack the program folder ships shows its labels and
// buttons whole: each text fits its control with the dialog's font, no control covers another
// or a group box's title, and every control lies inside its dialog. The dialogs are made by the
// window layer without a display, so sizes are the ones a person sees.
#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ctl_internal.h"
#include "qvwin/dialog.h"
#include "qvwin/dlgtemplate.h"
#include "qvwin/gdi.h"
#include "qvwin/module.h"
#include "qvwin/qvpath.h"
#include "qvwin/styles.h"
#include "qvwin/window.h"
#include "resource_pack.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = QV_SOURCE_DIR;

// Room a control's own drawing takes beside its text, in pixels.
constexpr int kPushFrame = 3;       // each side of a push button: its 3-D frame and a pixel of air
constexpr int kMarkWidth = 17;      // a check box's or radio button's mark and the gap after it
constexpr int kGroupTitleLeft = 12; // a group box's title strip besides its text (it starts 8 in)
constexpr int kGroupTitleRight = 6; // the frame left visible right of the title

// Pairs of controls placed over each other on purpose, by pack folder, dialog id (0: every
// dialog of the pack) and the two control ids, with the reason.
struct Exception {
  const char* pack;
  int dialog;
  int first, second;
  const char* why;
};
const Exception kOverlapExceptions[] = {
    // The style wizard's pages mark with hidden statics where the preview draws a style's
    // heading, section title, description and table; they are never shown.
    {"base.rsl", 0, 20100, 20167, "the preview's heading place"},
    {"base.rsl", 0, 20100, 20168, "the preview's section title place"},
    {"base.rsl", 0, 20100, 20169, "the preview's description place"},
    {"base.rsl", 0, 20100, 20170, "the preview's table place"},
};

bool Excused(const std::string& pack, int dialog, int a, int b) {
  for (const Exception& e : kOverlapExceptions)
    if (pack == e.pack && (e.dialog == 0 || dialog == e.dialog) &&
        ((a == e.first && b == e.second) || (a == e.second && b == e.first)))
      return true;
  return false;
}

struct Control {
  const qvp::DialogItem* item;
  RECT r;             // pixels, in the dialog's client area (a drop-down combo box: closed)
  std::string text;   // a label's or button's text, as the template gives it
  HFONT font;
};

// kFrame: a frame or tab control drawn around other controls.
enum class Kind { kOther, kPush, kMark, kGroup, kLabel, kFrame };

bool EqualsNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

Kind KindOf(const qvp::DialogItem& it) {
  if (!it.cls.is_ordinal) return EqualsNoCase(it.cls.name, "SysTabControl32") ? Kind::kFrame : Kind::kOther;
  if (it.cls.ordinal == QV_ATOM_BUTTON) {
    switch (it.style & BS_TYPEMASK) {
      case BS_PUSHBUTTON: case BS_DEFPUSHBUTTON: return (it.style & (BS_BITMAP | BS_ICON)) ? Kind::kOther : Kind::kPush;
      case BS_CHECKBOX: case BS_AUTOCHECKBOX: case BS_3STATE: case BS_AUTO3STATE:
      case BS_RADIOBUTTON: case BS_AUTORADIOBUTTON: return Kind::kMark;
      case BS_GROUPBOX: return Kind::kGroup;
      default: return Kind::kOther;
    }
  }
  if (it.cls.ordinal == QV_ATOM_STATIC) {
    switch (it.style & SS_TYPEMASK) {
      case SS_LEFT: case SS_CENTER: case SS_RIGHT: case SS_SIMPLE: case SS_LEFTNOWORDWRAP: return Kind::kLabel;
      case SS_BLACKFRAME: case SS_GRAYFRAME: case SS_WHITEFRAME: case SS_ETCHEDFRAME:
      case SS_BLACKRECT: case SS_GRAYRECT: case SS_WHITERECT: return Kind::kFrame;
      default: return Kind::kOther;
    }
  }
  return Kind::kOther;
}

// The text's extent with the control's font; `width` > 0 wraps at word breaks within it.
SIZE Measure(const Control& c, UINT format, int width = 0) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, c.font);
  RECT r{0, 0, width, 0};
  DrawTextA(dc, c.text.c_str(), -1, &r, DT_CALCRECT | DT_EXPANDTABS | format);
  SelectObject(dc, old);
  DeleteDC(dc);
  return {r.right - r.left, r.bottom - r.top};
}

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }
bool Inside(const RECT& in, const RECT& out) {
  return in.left >= out.left && in.top >= out.top && in.right <= out.right && in.bottom <= out.bottom;
}
bool Meet(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Why a control's text does not fit it, or "".
std::string Clipping(const Control& c) {
  if (c.text.empty()) return "";
  const DWORD style = c.item->style;
  const UINT prefix = (c.item->cls.ordinal == QV_ATOM_STATIC && (style & SS_NOPREFIX)) ? DT_NOPREFIX : 0;
  const int w = Width(c.r), h = Height(c.r);
  std::ostringstream why;
  switch (KindOf(*c.item)) {
    case Kind::kPush: {
      SIZE t = Measure(c, DT_SINGLELINE | prefix);
      if (t.cx + 2 * kPushFrame > w || t.cy + 4 > h) why << "needs " << t.cx + 2 * kPushFrame << "x" << t.cy + 4;
      break;
    }
    case Kind::kMark: {
      SIZE t = Measure(c, DT_SINGLELINE | prefix);
      if (t.cx + kMarkWidth > w || t.cy > h) why << "needs " << t.cx + kMarkWidth << "x" << t.cy;
      break;
    }
    case Kind::kGroup: {
      SIZE t = Measure(c, DT_SINGLELINE | prefix);
      if (kGroupTitleLeft + t.cx + kGroupTitleRight > w) why << "needs " << kGroupTitleLeft + t.cx + kGroupTitleRight << " wide";
      break;
    }
    case Kind::kLabel: {
      const UINT type = style & SS_TYPEMASK;
      if (type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP) {
        SIZE t = Measure(c, DT_SINGLELINE | prefix);
        if (t.cx > w || t.cy > h) why << "needs " << t.cx << "x" << t.cy;
        break;
      }
      // Wrapped: all lines within the height, and no word broken because it is wider than
      // the control.
      SIZE t = Measure(c, DT_WORDBREAK | prefix, w);
      SIZE widest{0, 0};
      std::istringstream words(c.text);
      for (std::string word; words >> word;) {
        Control one = c;
        one.text = word;
        SIZE s = Measure(one, DT_SINGLELINE | prefix);
        if (s.cx > widest.cx) widest = s;
      }
      if (t.cy > h) why << "needs " << t.cy << " high";
      if (widest.cx > w) why << (t.cy > h ? ", " : "") << "a word needs " << widest.cx << " wide";
      break;
    }
    default:
      break;
  }
  if (why.str().empty()) return "";
  return why.str() + ", has " + std::to_string(w) + "x" + std::to_string(h);
}

std::string Name(const Control& c) {
  std::string s = std::to_string(c.item->id == 0xFFFF ? -1 : int(c.item->id));
  if (!c.text.empty()) s += " \"" + c.text + "\"";
  return s;
}

// The title strip of a group box, which the controls inside must leave free.
RECT TitleOf(const Control& g) {
  SIZE t = Measure(g, DT_SINGLELINE);
  return {g.r.left + 8, g.r.top, g.r.left + kGroupTitleLeft + t.cx, g.r.top + t.cy};
}

// Faults in one dialog's layout, one line each.
std::vector<std::string> Faults(const std::string& pack, int dialogId, const std::vector<Control>& cs, const RECT& client) {
  std::vector<std::string> out;
  for (const Control& c : cs) {
    if (std::string why = Clipping(c); !why.empty()) out.push_back(Name(c) + " is clipped: " + why);
    if (Width(c.r) > 0 && Height(c.r) > 0 && !Inside(c.r, client)) out.push_back(Name(c) + " reaches outside the dialog");
  }
  for (size_t i = 0; i < cs.size(); ++i) {
    for (size_t j = i + 1; j < cs.size(); ++j) {
      const Control& a = cs[i];
      const Control& b = cs[j];
      // Controls at the same place are alternatives the program shows one at a time.
      if (a.item->x == b.item->x && a.item->y == b.item->y) continue;
      if (!Meet(a.r, b.r)) continue;
      const Kind ka = KindOf(*a.item), kb = KindOf(*b.item);
      const Control* box = nullptr;
      const Control* held = nullptr;
      if ((ka == Kind::kGroup || ka == Kind::kFrame) && Inside(b.r, a.r)) box = &a, held = &b;
      else if ((kb == Kind::kGroup || kb == Kind::kFrame) && Inside(a.r, b.r)) box = &b, held = &a;
      if (box) {
        if (KindOf(*box->item) == Kind::kGroup && !box->text.empty() && Meet(held->r, TitleOf(*box)))
          out.push_back(Name(*held) + " covers the title of group " + Name(*box));
        continue;
      }
      if (Excused(pack, dialogId, a.item->id, b.item->id)) continue;
      out.push_back(Name(a) + " and " + Name(b) + " overlap");
    }
  }
  return out;
}

LRESULT CALLBACK StandIn(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// A class the program registers itself (its own controls) gets a plain stand-in, so the
// dialog is made with every control in place.
void EnsureClass(const qvp::DialogItem& it) {
  if (it.cls.is_ordinal) return;
  WNDCLASSA wc{};
  if (GetClassInfoA(nullptr, it.cls.name.c_str(), &wc)) return;
  wc.style = CS_GLOBALCLASS;  // the dialog makes its controls with the pack's instance
  wc.lpfnWndProc = StandIn;
  wc.lpszClassName = it.cls.name.c_str();
  RegisterClassA(&wc);
}

INT_PTR CALLBACK Quiet(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// Makes the dialog of a template without showing it (a page inside a parent window, as its
// sheet holds it) and hands its controls, in template order, to `check`.
template <typename F>
void WithControls(HINSTANCE module, qvp::DialogTemplate t, F check) {
  for (const qvp::DialogItem& it : t.items) EnsureClass(it);
  t.style &= ~WS_VISIBLE;
  const std::string bytes = qvp::EncodeDialogTemplate(t).value();
  HWND host = nullptr;
  if (t.style & WS_CHILD) host = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 2000, 2000, nullptr, nullptr, nullptr, nullptr);
  HWND dlg = CreateDialogIndirectParamA(module, reinterpret_cast<LPCDLGTEMPLATEA>(bytes.data()), host, Quiet, 0);
  ASSERT_NE(dlg, nullptr) << t.title;
  std::vector<Control> cs;
  size_t i = 0;
  for (HWND c = GetWindow(dlg, GW_CHILD); c && i < t.items.size(); c = GetWindow(c, GW_HWNDNEXT), ++i) {
    Control k{&t.items[i], {}, "", reinterpret_cast<HFONT>(SendMessageA(c, WM_GETFONT, 0, 0))};
    GetWindowRect(c, &k.r);
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&k.r), 2);
    if (LONG_PTR hit = reinterpret_cast<LONG_PTR>(GetPropA(c, QV_HIT_HEIGHT_PROP)); hit > 0)
      k.r.bottom = std::min<LONG>(k.r.bottom, k.r.top + LONG(hit));
    if (!t.items[i].text.is_ordinal && KindOf(t.items[i]) != Kind::kOther) k.text = t.items[i].text.name;
    cs.push_back(k);
  }
  EXPECT_EQ(cs.size(), t.items.size()) << t.title << ": a control was not made";
  RECT client{};
  GetClientRect(dlg, &client);
  check(cs, client);
  DestroyWindow(dlg);
  if (host) DestroyWindow(host);
}

class DialogFit : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QV_HEADLESS", "1", 1);
    qvp::SetProgramDir((kSource / "content").string());
  }
  void TearDown() override { qvp::SetProgramDir(""); }
};

qvp::DialogItem Item(WORD atom, WORD id, const char* text, int x, int y, int cx, int cy, DWORD style = 0) {
  qvp::DialogItem i;
  i.cls = qvp::NameOrOrdinal::Ordinal(atom);
  i.id = id;
  i.text = qvp::NameOrOrdinal::Name(text);
  i.style = WS_CHILD | WS_VISIBLE | style;
  i.x = int16_t(x), i.y = int16_t(y), i.cx = int16_t(cx), i.cy = int16_t(cy);
  return i;
}

TEST_F(DialogFit, TheCheckFindsClippedTextsAndOverlaps) {
  struct Case {
    const char* what;
    std::vector<qvp::DialogItem> items;
    const char* fault;  // a piece of the one fault expected, or "" for none
  };
  const Case cases[] = {
      {"a button wide enough", {Item(QV_ATOM_BUTTON, 1, "&Save", 10, 10, 50, 14)}, ""},
      {"a button cut short", {Item(QV_ATOM_BUTTON, 1, "&Save the settings", 10, 10, 30, 14)}, "1 \"&Save the settings\" is clipped"},
      {"a check box without room for its mark",
       {Item(QV_ATOM_BUTTON, 2, "Frame page on", 10, 10, 52, 10, BS_AUTOCHECKBOX)}, "is clipped"},
      {"a label wrapping onto a line it has no room for",
       {Item(QV_ATOM_STATIC, 3, "Report title of the day", 10, 10, 60, 9)}, "needs"},
      {"a label on two lines with room for them",
       {Item(QV_ATOM_STATIC, 3, "Report title of the day", 10, 10, 60, 20)}, ""},
      {"a word wider than its label", {Item(QV_ATOM_STATIC, 3, "Administratively", 10, 10, 30, 40)}, "a word needs"},
      {"two buttons over each other",
       {Item(QV_ATOM_BUTTON, 1, "A", 10, 10, 40, 14), Item(QV_ATOM_BUTTON, 2, "B", 40, 12, 40, 14)}, "1 \"A\" and 2 \"B\" overlap"},
      {"alternatives at the same place",
       {Item(QV_ATOM_COMBOBOX, 4, "", 10, 10, 100, 80, CBS_DROPDOWNLIST), Item(QV_ATOM_EDIT, 5, "", 10, 10, 100, 12)}, ""},
      {"a drop-down list over the control below it",
       {Item(QV_ATOM_COMBOBOX, 4, "", 10, 10, 100, 80, CBS_DROPDOWNLIST), Item(QV_ATOM_EDIT, 5, "", 10, 30, 100, 12)}, ""},
      {"a group box around its controls",
       {Item(QV_ATOM_BUTTON, 6, "Options", 5, 5, 150, 60, BS_GROUPBOX), Item(QV_ATOM_EDIT, 5, "", 10, 20, 100, 12)}, ""},
      {"a control over a group box's title",
       {Item(QV_ATOM_BUTTON, 6, "Options", 5, 5, 150, 60, BS_GROUPBOX), Item(QV_ATOM_EDIT, 5, "", 10, 6, 100, 12)},
       "covers the title of group 6"},
      {"a control across a group box's frame",
       {Item(QV_ATOM_BUTTON, 6, "Options", 5, 5, 150, 60, BS_GROUPBOX), Item(QV_ATOM_EDIT, 5, "", 100, 20, 100, 12)},
       "6 \"Options\" and 5 overlap"},
      {"a control beyond the dialog's edge", {Item(QV_ATOM_EDIT, 5, "", 150, 10, 100, 12)}, "reaches outside"},
  };
  for (const Case& c : cases) {
    qvp::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | DS_SETFONT;
    t.cx = 200;
    t.cy = 100;
    t.font_size = 8;
    t.font_face = "MS Sans Serif";
    t.items = c.items;
    WithControls(nullptr, t, [&](const std::vector<Control>& cs, const RECT& client) {
      std::vector<std::string> faults = Faults("", 1, cs, client);
      if (!*c.fault) {
        EXPECT_TRUE(faults.empty()) << c.what << ": " << faults.front();
      } else {
        ASSERT_EQ(faults.size(), 1u) << c.what;
        EXPECT_NE(faults.front().find(c.fault), std::string::npos) << c.what << ": " << faults.front();
      }
    });
  }
}

TEST_F(DialogFit, EveryDialogAndPageOfEveryPackShowsItsControlsWhole) {
  size_t dialogs = 0;
  for (const auto& dir : fs::directory_iterator(kSource / "content/res")) {
    if (!dir.is_directory()) continue;
    const std::string pack = dir.path().filename().string();
    auto resources = qvp::LoadResourceFolder(dir.path().string());
    ASSERT_TRUE(resources->Errors().empty()) << resources->Errors().front();
    HMODULE module = LoadLibraryExA(pack.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << pack;
    for (const qvp::Resource* r : resources->All()) {
      if (!(r->type == qvp::kTypeDialog)) continue;
      auto t = qvp::DecodeDialogTemplate(r->bytes.data(), r->bytes.size());
      ASSERT_TRUE(t) << r->where;
      ++dialogs;
      WithControls(reinterpret_cast<HINSTANCE>(module), *t, [&](const std::vector<Control>& cs, const RECT& client) {
        for (const std::string& fault : Faults(pack, r->name.num, cs, client))
          ADD_FAILURE() << r->where << " (" << pack << " dialog " << r->name.num << " \"" << t->title << "\"): " << fault;
      });
    }
    FreeLibrary(module);
  }
  EXPECT_GT(dialogs, 40u);  // the packs were found at all
}

}  // namespace
