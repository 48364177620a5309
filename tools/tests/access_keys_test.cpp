// Access keys are unique on every dialog of every resource pack the program folder ships, and
// on every property-sheet page together with the wizard's own buttons: Alt+key then reaches
// the one control it names instead of whichever comes first in the tab order.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qvwin/dialog.h"
#include "qvwin/dlgtemplate.h"
#include "qvwin/propsheet.h"
#include "qvwin/styles.h"
#include "qvwin/testapi.h"
#include "resource_pack.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = QV_SOURCE_DIR;

// The access key of a text: the character after the first single "&" ("&&" is a literal
// ampersand), lower-cased; 0 when there is none.
char AccessKey(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    return static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
  }
  return 0;
}

struct Holder {
  std::string name;  // "id \"text\"" for the message
  char key;
  long owner;  // the control the key reaches
};

bool IsStaticLike(const qvp::DialogItem& item) {
  if (!item.cls.is_ordinal) return false;
  if (item.cls.ordinal == QV_ATOM_STATIC) return true;
  return item.cls.ordinal == QV_ATOM_BUTTON && (item.style & BS_TYPEMASK) == BS_GROUPBOX;
}

// The access keys of a template's enabled labels and buttons. A label's key belongs to the control
// after it, so a label and its control count once; a label without a prefix has no key.
std::vector<Holder> KeysOf(const qvp::DialogTemplate& t) {
  std::vector<Holder> keys;
  for (size_t i = 0; i < t.items.size(); ++i) {
    const qvp::DialogItem& item = t.items[i];
    if (item.text.is_ordinal || (item.style & WS_DISABLED)) continue;
    // Only labels and buttons carry keys; other controls' texts are data.
    if (!item.cls.is_ordinal || (item.cls.ordinal != QV_ATOM_STATIC && item.cls.ordinal != QV_ATOM_BUTTON)) continue;
    const bool label = IsStaticLike(item);
    if (label && item.cls.ordinal == QV_ATOM_STATIC && (item.style & SS_NOPREFIX)) continue;
    const char key = AccessKey(item.text.name);
    if (!key) continue;
    keys.push_back({std::to_string(item.id) + " \"" + item.text.name + "\"", key, long(label ? i + 1 : i)});
  }
  return keys;
}

// "x: a b" for every key that reaches more than one control.
std::vector<std::string> Clashes(const std::vector<Holder>& keys) {
  std::map<char, std::vector<std::string>> by;
  std::map<char, std::set<long>> owners;
  for (const Holder& h : keys) {
    by[h.key].push_back(h.name);
    owners[h.key].insert(h.owner);
  }
  std::vector<std::string> out;
  for (const auto& [key, names] : by) {
    if (owners[key].size() < 2) continue;
    std::string line = std::string(1, key) + ":";
    for (const std::string& n : names) line += " " + n;
    out.push_back(line);
  }
  return out;
}

// The buttons of a live wizard (the sheet's own children besides its page), read from the
// layer so a change to their texts is checked too.
std::vector<Holder> WizardButtonKeys() {
  qvp::DialogTemplate t;
  t.style = WS_CHILD | DS_SETFONT;
  t.cx = 100;
  t.cy = 40;
  t.font_size = 8;
  t.font_face = "MS Sans Serif";
  std::string bytes = qvp::EncodeDialogTemplate(t).value();
  constexpr int kTag = 7101;
  qvp::TagDialogTemplate(bytes.data(), kTag);
  PROPSHEETPAGEA page{};
  page.dwSize = sizeof page;
  page.dwFlags = PSP_DLGINDIRECT | PSP_HASHELP;
  page.pResource = reinterpret_cast<const DLGTEMPLATE*>(bytes.data());
  page.pfnDlgProc = [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; };
  PROPSHEETHEADERA h{};
  h.dwSize = sizeof h;
  h.dwFlags = PSH_PROPSHEETPAGE | PSH_WIZARD | PSH_HASHELP | PSH_NOAPPLYNOW;
  h.pszCaption = "Wizard";
  h.nPages = 1;
  h.ppsp = &page;
  struct Found {
    HWND page;
    std::vector<Holder> keys;
  } found{};
  qvtest::OnDialog(kTag, [&](HWND p) {
    found.page = p;
    HWND sheet = qvtest::SheetOf(p);
    EnumChildWindows(
        sheet,
        [](HWND c, LPARAM lp) -> BOOL {
          auto* f = reinterpret_cast<Found*>(lp);
          char text[256] = "";
          GetWindowTextA(c, text, sizeof text);
          if (c != f->page && GetParent(c) != f->page && AccessKey(text))
            f->keys.push_back({"sheet \"" + std::string(text) + "\"", AccessKey(text), -1 - long(f->keys.size())});
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    qvtest::PressSheetButton(sheet, PSBTN_CANCEL);
  });
  PropertySheetA(&h);
  qvtest::ClearDialogScripts();
  qvp::TagDialogTemplate(bytes.data(), 0);
  return found.keys;
}

qvp::DialogItem Item(WORD atom, WORD id, const char* text, DWORD style = 0) {
  qvp::DialogItem i;
  i.cls = qvp::NameOrOrdinal::Ordinal(atom);
  i.id = id;
  i.text = qvp::NameOrOrdinal::Name(text);
  i.style = WS_CHILD | WS_VISIBLE | style;
  return i;
}

TEST(AccessKeys, TheCheckFindsClashesByTheDialogManagersRules) {
  struct Case {
    const char* what;
    std::vector<qvp::DialogItem> items;
    size_t clashes;
  };
  const Case cases[] = {
      {"two buttons", {Item(QV_ATOM_BUTTON, 1, "&Save"), Item(QV_ATOM_BUTTON, 2, "&stop")}, 1},
      {"a label and its own control",
       {Item(QV_ATOM_STATIC, 10, "&Name:"), Item(QV_ATOM_BUTTON, 11, "&Next")}, 0},
      {"a label and another control",
       {Item(QV_ATOM_STATIC, 10, "&Name:"), Item(QV_ATOM_EDIT, 11, ""), Item(QV_ATOM_BUTTON, 12, "&New")}, 1},
      {"a literal ampersand", {Item(QV_ATOM_BUTTON, 1, "A&&B &x"), Item(QV_ATOM_BUTTON, 2, "&B")}, 0},
      {"a label without prefix",
       {Item(QV_ATOM_STATIC, 10, "&Plain", SS_NOPREFIX), Item(QV_ATOM_BUTTON, 11, "&Print")}, 0},
      {"an edit's text", {Item(QV_ATOM_EDIT, 1, "R&D"), Item(QV_ATOM_BUTTON, 2, "&Done")}, 0},
      {"a disabled control", {Item(QV_ATOM_BUTTON, 1, "&Go", WS_DISABLED), Item(QV_ATOM_BUTTON, 2, "&Get")}, 0},
      {"a group box and another control",
       {Item(QV_ATOM_BUTTON, 1, "&Options", BS_GROUPBOX), Item(QV_ATOM_EDIT, 2, ""), Item(QV_ATOM_BUTTON, 3, "&Open")},
       1},
  };
  for (const Case& c : cases) {
    qvp::DialogTemplate t;
    t.items = c.items;
    EXPECT_EQ(Clashes(KeysOf(t)).size(), c.clashes) << c.what;
  }
}

TEST(AccessKeys, EveryDialogAndWizardPageOfEveryPackHasUniqueKeys) {
  // Every page may be shown in a wizard (the profile and table sheets are wizards when they
  // make a new one); the program's tabbed sheets add only OK and Cancel, which have no keys.
  const std::vector<Holder> wizard = WizardButtonKeys();
  ASSERT_FALSE(wizard.empty()) << "the wizard's Back and Next have access keys";
  size_t dialogs = 0, pages = 0;
  for (const auto& dir : fs::directory_iterator(kSource / "content/res")) {
    if (!dir.is_directory()) continue;
    auto pack = qvp::LoadResourceFolder(dir.path().string());
    ASSERT_TRUE(pack->Errors().empty()) << pack->Errors().front();
    for (const qvp::Resource* r : pack->All()) {
      if (!(r->type == qvp::kTypeDialog)) continue;
      auto t = qvp::DecodeDialogTemplate(r->bytes.data(), r->bytes.size());
      ASSERT_TRUE(t) << r->where;
      std::vector<Holder> keys = KeysOf(*t);
      const bool page = (t->style & WS_CHILD) != 0;
      if (page) keys.insert(keys.end(), wizard.begin(), wizard.end());
      ++(page ? pages : dialogs);
      for (const std::string& clash : Clashes(keys))
        ADD_FAILURE() << r->where << " (" << (page ? "page" : "dialog") << " \"" << t->title << "\"): " << clash;
    }
  }
  EXPECT_GT(dialogs, 20u);  // the packs were found at all
  EXPECT_GT(pages, 20u);
}

}  // namespace
