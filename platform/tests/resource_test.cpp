// Resource packs: parsing, the Win32 bytes built from them, look-up by language, and the
// decoders the window layer uses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "qvwin/dlgtemplate.h"
#include "qvwin/error.h"
#include "qvwin/menutemplate.h"
#include "qvwin/resource.h"
#include "qvwin/styles.h"
#include "resource_pack.h"
#include "test_support.h"
#include "utf16.h"

using namespace qvp;

namespace {

const std::string kFixtures = std::string(QV_TEST_FIXTURES) + "/res";

// Builds a pack from text alone. The path need not exist: it names the file in messages, and its
// folder is where picture files are looked for.
std::shared_ptr<ResourcePack> Parse(const std::string& text, const std::string& path = "/virtual/t.qvr") {
  PackBuilder b;
  b.AddText(text, path);
  return b.Finish();
}

std::string Header(int lang = 1033) { return "qvr 1\nlibrary T\nlanguage " + std::to_string(lang) + "\n"; }

// An empty list gives an empty string, so this can be streamed after a failed check or searched
// for part of a message.
std::string Joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += s + "\n";
  return out;
}

// Bytes from a list of byte values, for golden layouts.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  // Values up to 0xFF fit one byte each, and zeros are kept because the string carries its own
  // length.
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

const std::shared_ptr<ResourcePack>& Base() {
  // Loaded at the first call and then shared by the tests of this run, which only read it.
  static auto pack = LoadResourceFolder(kFixtures + "/base.rsl");
  return pack;
}

}  // namespace

TEST(ResourcePack, FixtureLibraryParsesCleanly) {
  const auto& p = *Base();
  EXPECT_TRUE(p.Errors().empty()) << Joined(p.Errors());
  EXPECT_EQ(p.Languages(), (std::vector<LANGID>{0, 1031, 1033}));
  EXPECT_EQ(p.DefaultLanguage(), 1033);
  EXPECT_TRUE(CheckLanguageCoverage(p).empty()) << Joined(CheckLanguageCoverage(p));

  // Without English, the first file's language is the default; a neutral file does not count.
  PackBuilder b;
  b.AddText("qvr 1\nlibrary X\nlanguage 0\n", "/v/0.qvr");
  b.AddText("qvr 1\nlibrary X\nlanguage 1036\n", "/v/a.qvr");
  b.AddText("qvr 1\nlibrary X\nlanguage 1031\n", "/v/b.qvr");
  // French wins because its file was added first, although German has the lower number.
  EXPECT_EQ(b.Finish()->DefaultLanguage(), 1036);
}

// Two rules are compared. The exact rule takes the language asked for, the default for a neutral
// request, or a neutral resource; otherwise it fails. The UI rule falls back instead of failing,
// so it reports an error only when the type or name is unknown.
TEST(ResourcePack, LookUpFollowsTheLanguageRules) {
  const auto& p = *Base();
  const ResId dlg600 = ResId::Num(600);
  // The Swiss German row works through the primary language, the low 10 bits of an id: 2055 is
  // 0x0807 and 1031 is 0x0407, and both have 7 there. 0x400 has 0 there, so it is treated like
  // language 0.
  struct Case {
    const char* what;
    bool exact;  // FindResourceEx rule, else FindResource with this UI language
    ResId type, name;
    LANGID lang;
    DWORD error;
    // On success 0 means that the neutral file answered; in the error rows this field is not
    // looked at.
    LANGID found;
  } cases[] = {
      {"exact German", true, kTypeDialog, dlg600, 1031, 0, 1031},
      {"exact French is missing", true, kTypeDialog, dlg600, 1036, ERROR_RESOURCE_LANG_NOT_FOUND, 0},
      {"language 0 is the default", true, kTypeDialog, dlg600, 0, 0, 1033},
      {"user-default neutral id", true, kTypeDialog, dlg600, 0x400, 0, 1033},
      {"neutral picture for any language", true, kTypeBitmap, ResId::Num(3201), 1036, 0, 0},
      {"unknown name", true, kTypeDialog, ResId::Num(601), 1033, ERROR_RESOURCE_NAME_NOT_FOUND, 0},
      {"unknown type", true, ResId::Num(10), dlg600, 1033, ERROR_RESOURCE_TYPE_NOT_FOUND, 0},
      {"TEXT by name", true, ResId::Name("text"), ResId::Num(5613), 1031, 0, 1031},
      {"UI German", false, kTypeDialog, dlg600, 1031, 0, 1031},
      {"UI Swiss German: same primary", false, kTypeDialog, dlg600, 2055, 0, 1031},
      {"UI French: default", false, kTypeMenu, ResId::Num(100), 1036, 0, 1033},
      {"UI unknown name", false, kTypeMenu, ResId::Num(101), 1036, ERROR_RESOURCE_NAME_NOT_FOUND, 0},
  };
  for (const auto& c : cases) {
    Found f = c.exact ? FindExact(p, c.type, c.name, c.lang) : FindForLanguage(p, c.type, c.name, c.lang);
    EXPECT_EQ(f.error, c.error) << c.what;
    // The rows with an error have no resource to look into.
    if (!c.error) {
      ASSERT_NE(f.res, nullptr) << c.what;
      EXPECT_EQ(f.res->lang, c.found) << c.what;
      EXPECT_TRUE(p.Owns(f.res));
      // A resource pointer doubles as a handle, and this check accepts it only while it names a
      // resource that exists.
      EXPECT_EQ(LiveResource(f.res), f.res);
    }
  }
  EXPECT_EQ(p.LanguagesOf(kTypeDialog, dlg600), (std::vector<LANGID>{1031, 1033}));
  EXPECT_EQ(LiveResource(&p), nullptr);  // any other pointer is refused

  // Only the language-neutral file holds a resource: every UI language finds it.
  Found any = FindForLanguage(p, kTypeIcon, ResId::Num(1), 1041);
  // No file for 1041 exists and the default language lacks this icon as well, so the neutral one
  // is the last resort.
  ASSERT_NE(any.res, nullptr);
  EXPECT_EQ(any.res->lang, 0);
}

TEST(ResourcePack, StringsFallBackPerString) {
  const auto& p = *Base();
  struct Case {
    WORD id;
    LANGID ui;
    // No value means that the string is not defined at all, which differs from a string defined as
    // empty.
    std::optional<std::string> text;
  } cases[] = {
      {9202, 1031, "&Schließen"},
      {9202, 1036, "&Close"},  // French asked: English is the default
      {9202, 1033, "&Close"},
      {9156, 1033, "Programs\x01*.EXE\x01" "All files (*.*)\x01*.*\x01"},
      {9203, 1033, "Long text joined"},
      {1, 1031, "Eins"},
      {2, 1033, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PackString(p, c.id, c.ui), c.text) << c.id << " " << c.ui;

  // A string that only English defines reaches a German UI; one defined empty stays empty.
  PackBuilder b;
  // Ids 5 and 6 share one block of 16, and the German file has that block too. A look-up that fell
  // back by whole blocks would find the German one and lose string 5.
  b.AddText(Header(1033) + "strings\n 5 \"five\"\n 6 \"six\"\nend\n", "/v/e.qvr");
  b.AddText(Header(1031) + "strings\n 6 \"\"\nend\n", "/v/g.qvr");
  auto mixed = b.Finish();
  EXPECT_EQ(PackString(*mixed, 5, 1031), "five");
  // The German file defines this string as empty, and that counts as a definition, so the English
  // "six" must not show through.
  EXPECT_EQ(PackString(*mixed, 6, 1031), "");
}

TEST(ResourcePack, StringBlockGoldenBytes) {
  // ids 16..31 are block 2; slot 0 "A", slot 2 "Bé" (one UTF-16 unit for é), the rest empty.
  auto p = Parse(Header() + "strings\n 16 \"A\"\n 18 \"B\xC3\xA9\"\nend\n");
  ASSERT_TRUE(p->Errors().empty()) << Joined(p->Errors());
  // The block number is the id divided by 16, plus 1, so 16 and 18 both go to block 2.
  const Resource* r = p->Find(kTypeString, ResId::Num(2), 1033);
  ASSERT_NE(r, nullptr);
  // Each slot is a 16-bit count of UTF-16 units followed by the units, without a NUL. The empty
  // slot 1 still takes its two bytes, which keeps slot 2 in its place.
  std::string want = B({1, 0, 'A', 0, 0, 0, 2, 0, 'B', 0, 0xE9, 0});
  // Slots 3 to 15 are empty but present, since a slot is found by walking over those before it.
  for (int k = 3; k < 16; ++k) want += B({0, 0});
  EXPECT_EQ(r->bytes, want);
  EXPECT_EQ(StringFromBlock(r->bytes, 2), u"B\u00e9");
  // Slot 2 starts at byte 6 and announces two units, which need bytes 8 to 11. Only byte 8 is left
  // after the cut, so nothing is returned instead of half a string.
  EXPECT_EQ(StringFromBlock(r->bytes.substr(0, 9), 2), std::nullopt);  // block cut short
}

TEST(ResourcePack, TextResourcesKeepBytesAndAddCrLf) {
  auto p = Parse(Header() + "text 5500\n  \"a,b\"\n  \"\"\n  raw \"z\\x01\\xFF\"\nend\ntext \"names\"\nend\n");
  ASSERT_TRUE(p->Errors().empty()) << Joined(p->Errors());
  const Resource* r = p->Find(kTypeText, ResId::Num(5500), 1033);
  ASSERT_NE(r, nullptr);
  // Plain lines get a CR LF each, the empty one included; the raw line is taken as it is and adds
  // none.
  EXPECT_EQ(r->bytes, "a,b\r\n\r\nz\x01\xFF");
  // The NUL lies behind the counted bytes, so code that reads the text as a C string stops there
  // without the size including it.
  EXPECT_EQ(r->bytes.c_str()[r->bytes.size()], '\0');
  // Stored as "names" and found as "NAMES": resource names are compared without case.
  const Resource* empty = p->Find(kTypeText, ResId::Name("NAMES"), 1033);
  ASSERT_NE(empty, nullptr);
  // An empty resource still has a valid address, so a caller can tell it from one that failed to
  // load.
  EXPECT_NE(empty->bytes.data(), nullptr);
  EXPECT_EQ(empty->bytes.size(), 0u);
}

// Goes from text to template bytes and back through the decoder, so the expected values describe
// the bytes and not the parser's own data.
TEST(ResourcePack, DialogDecodesToWhatTheFileSaid) {
  auto p = Parse(Header() + R"(dialog 700 "Títle" 5 -6 220 78
  font 9 "Face"
  menu 12
  exstyle WS_EX_CONTROLPARENT
  control STATIC  -1   "Static"  1 2 3 4
  control button  10   "Push"    1 2 3 4
  control EDIT    11   ""        1 2 3 4 style WS_BORDER|ES_AUTOHSCROLL exstyle WS_EX_CLIENTEDGE
  control "Zovevevuv Slider" 12 "" 1 2 3 4 style NOT WS_VISIBLE|0x20
  control SysListView32 13 "" 1 2 3 4 style LVS_REPORT
  control STATIC  14   122       1 2 3 4 style SS_BITMAP
end
dialog 701 "" 0 0 10 10
end
dialog 702 "" 0 0 10 10
  style WS_CHILD|DS_CONTROL|DS_SETFONT
end
)");
  ASSERT_TRUE(p->Errors().empty()) << Joined(p->Errors());
  const Resource* r = p->Find(kTypeDialog, ResId::Num(700), 1033);
  ASSERT_NE(r, nullptr);
  auto d = DecodeDialogTemplate(r->bytes.data(), r->bytes.size());
  ASSERT_TRUE(d);
  DialogTemplate want;
  // No style line was written, so this is the default frame. DS_SETFONT is added because of the
  // font line.
  want.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  want.exstyle = WS_EX_CONTROLPARENT;
  want.x = 5, want.y = -6, want.cx = 220, want.cy = 78;
  want.menu = NameOrOrdinal::Ordinal(12);
  want.title = "Títle";
  want.font_size = 9;
  want.font_face = "Face";
  const DWORD base = WS_CHILD | WS_VISIBLE;
  // The controls share the rectangle 1 2 3 4, so the helper takes only what differs between them.
  auto item = [](DWORD style, DWORD ex, WORD id, NameOrOrdinal cls, NameOrOrdinal text) {
    DialogItem it;
    it.style = style, it.exstyle = ex, it.id = id, it.cls = cls, it.text = text;
    it.x = 1, it.y = 2, it.cx = 3, it.cy = 4;
    return it;
  };
  // Known class names become atoms whatever their case, others stay text. The id -1 is stored as
  // 0xFFFF. NOT WS_VISIBLE takes a bit out of the defaults, and an unquoted 122 is a resource
  // number instead of a caption. The button, written without a style, also gets WS_TABSTOP.
  want.items = {
      item(base, 0, 0xFFFF, NameOrOrdinal::Ordinal(QV_ATOM_STATIC), NameOrOrdinal::Name("Static")),
      item(base | WS_TABSTOP, 0, 10, NameOrOrdinal::Ordinal(QV_ATOM_BUTTON), NameOrOrdinal::Name("Push")),
      item(base | WS_BORDER | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 11, NameOrOrdinal::Ordinal(QV_ATOM_EDIT), {}),
      item(WS_CHILD | 0x20, 0, 12, NameOrOrdinal::Name("Zovevevuv Slider"), {}),
      item(base | LVS_REPORT, 0, 13, NameOrOrdinal::Name("SysListView32"), {}),
      item(base | SS_BITMAP, 0, 14, NameOrOrdinal::Ordinal(QV_ATOM_STATIC), NameOrOrdinal::Ordinal(122)),
  };
  EXPECT_EQ(*d, want);

  // No style line: the usual dialog frame; no font line: no DS_SETFONT, even when written.
  for (auto [id, style] : {std::pair<int, DWORD>{701, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME},
                           std::pair<int, DWORD>{702, WS_CHILD | DS_CONTROL}}) {
    const Resource* plain = p->Find(kTypeDialog, ResId::Num(static_cast<WORD>(id)), 1033);
    ASSERT_NE(plain, nullptr);
    auto pd = DecodeDialogTemplate(plain->bytes.data(), plain->bytes.size());
    ASSERT_TRUE(pd);
    EXPECT_EQ(pd->style, style) << id;
    EXPECT_TRUE(pd->items.empty());
  }
}

// Fixes the exact layout, which a round trip alone cannot do, since an encoder and a decoder could
// agree on the same mistake.
TEST(DialogTemplate, GoldenBytesAndAlignment) {
  auto p = Parse(Header() + "dialog 7 \"A\" 1 2 3 4\n font 8 \"Fa\"\n control BUTTON 9 \"B\" 5 6 7 8\nend\n");
  const Resource* r = p->Find(kTypeDialog, ResId::Num(7), 1033);
  ASSERT_NE(r, nullptr);
  // The style is 0x80C800C0, low byte first: popup, caption, system menu, modal frame and font.
  // The header takes 18 bytes, menu, class and title 8, the font 8. That makes 34, so two bytes of
  // padding bring the first control to offset 36.
  std::string want = B({0xC0, 0x00, 0xC8, 0x80, 0, 0, 0, 0,  // style, exstyle
                        1, 0, 1, 0, 2, 0, 3, 0, 4, 0,        // count, x y cx cy
                        0, 0, 0, 0, 'A', 0, 0, 0,            // no menu, no class, title
                        8, 0, 'F', 0, 'a', 0, 0, 0,          // font
                        0, 0,                                // pad the item to 4 bytes
                        0, 0, 0x01, 0x50, 0, 0, 0, 0,        // WS_CHILD|WS_VISIBLE|WS_TABSTOP
                        5, 0, 6, 0, 7, 0, 8, 0, 9, 0,        // x y cx cy id
                        0xFF, 0xFF, 0x80, 0,                 // BUTTON atom
                        'B', 0, 0, 0, 0, 0});                // text, no creation data
  EXPECT_EQ(r->bytes, want);
}

TEST(DialogTemplate, RoundTripsAndRefusesTruncatedBytes) {
  DialogTemplate t;
  t.style = WS_POPUP | DS_SETFONT;
  t.cls = NameOrOrdinal::Name("Cls");
  t.menu = NameOrOrdinal::Name("M\xF0\x9F\x98\x80");  // outside the BMP: a surrogate pair
  t.title = "T";
  t.font_size = 8;
  t.font_face = "F";
  DialogItem a;
  a.cls = NameOrOrdinal::Name("x");
  // Three bytes of creation data leave an odd length, so the second control is found only if
  // encoder and decoder pad alike.
  a.creation_data = "\x01\x02\x03";
  DialogItem b;
  b.cls = NameOrOrdinal::Ordinal(QV_ATOM_COMBOBOX);
  b.text = NameOrOrdinal::Ordinal(5);
  t.items = {a, b};
  auto bytes = EncodeDialogTemplate(t);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(DecodeDialogTemplate(bytes->data(), bytes->size()), t);
  // Tries each shorter length, down to 0. Even the last byte is needed, so a template cut anywhere
  // must be refused and not partly decoded.
  for (size_t n = 0; n < bytes->size(); ++n)
    EXPECT_FALSE(DecodeDialogTemplate(bytes->data(), n)) << n;
  // At 44 bytes this is longer than a plain 18-byte header, so the refusal has to come from the
  // leading words 1 and 0xFFFF, not from the length.
  std::string ex = B({1, 0, 0xFF, 0xFF}) + std::string(40, '\0');
  EXPECT_FALSE(DecodeDialogTemplate(ex.data(), ex.size()));  // DLGTEMPLATEEX is not ours
  // A lone 0xFF is not valid UTF-8 and has no UTF-16 form, so the whole template is refused.
  t.title = "\xFF";
  EXPECT_FALSE(EncodeDialogTemplate(t));
}

// A menu template stores no counts. The end of each level is marked by MF_END on its last entry,
// here on "X" inside the popup and on "H" at the top.
TEST(MenuTemplate, GoldenBytesAndRoundTrip) {
  auto p = Parse(Header() + R"(menu 100
  popup "F"
    item 5 "O" GRAYED
    separator
    item 6 "X"
  end
  item 7 "H" HELP CHECKED
end
)");
  ASSERT_TRUE(p->Errors().empty()) << Joined(p->Errors());
  const Resource* r = p->Find(kTypeMenu, ResId::Num(100), 1033);
  ASSERT_NE(r, nullptr);
  // A popup entry has no id word, unlike an item. The separator is an item with flags 0, id 0 and
  // an empty text. The last entry's flags are 0x4088, low byte first: 0x4000 help, 0x80 end and
  // 0x08 checked.
  std::string want = B({0, 0, 0, 0,                              // header
                        0x10, 0, 'F', 0, 0, 0,                   // MF_POPUP "F"
                        0x01, 0, 5, 0, 'O', 0, 0, 0,             // MF_GRAYED 5 "O"
                        0, 0, 0, 0, 0, 0,                        // separator
                        0x80, 0, 6, 0, 'X', 0, 0, 0,             // MF_END 6 "X"
                        0x88, 0x40, 7, 0, 'H', 0, 0, 0});        // MF_END|MF_HELP|MF_CHECKED 7 "H"
  EXPECT_EQ(r->bytes, want);
  auto tree = DecodeMenuTemplate(r->bytes.data(), r->bytes.size());
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->size(), 2u);
  EXPECT_TRUE((*tree)[0].popup);
  ASSERT_EQ((*tree)[0].items.size(), 3u);
  EXPECT_TRUE((*tree)[0].items[1].IsSeparator());
  // MF_END does not appear in the decoded flags. The encoder sets it again from the position, as
  // the equal bytes below show.
  EXPECT_EQ((*tree)[1].flags, MF_HELP | MF_CHECKED);
  EXPECT_EQ(EncodeMenuTemplate(*tree), r->bytes);
  // A cut menu lacks an entry marked as the end or part of its text, so no shorter length may
  // decode.
  for (size_t n = 0; n < r->bytes.size(); ++n) EXPECT_FALSE(DecodeMenuTemplate(r->bytes.data(), n)) << n;
}

TEST(ResourcePack, PicturesBecomeDibsAndFileBytes) {
  const auto& p = *Base();
  std::string bmp = qvtest::ReadAll(kFixtures + "/base.rsl/pictures/tiny.bmp");
  std::string ico = qvtest::ReadAll(kFixtures + "/base.rsl/pictures/app.ico");
  const Resource* dib = p.Find(kTypeBitmap, ResId::Num(3201), 0);
  ASSERT_NE(dib, nullptr);
  // A bitmap resource has no file header, so the first 14 bytes of the .bmp are dropped.
  EXPECT_EQ(dib->bytes, bmp.substr(14));
  const Resource* icon = p.Find(kTypeIcon, ResId::Num(1), 0);
  ASSERT_NE(icon, nullptr);
  // An icon keeps its whole file, directory included.
  EXPECT_EQ(icon->bytes, ico);
  EXPECT_NE(p.Find(kTypeCursor, ResId::Num(101), 0), nullptr);
}

// A deferred pack is compared with one that reads its pictures while parsing. Look-ups in both
// must end with the same errors; only the moment of reading and the way of reporting differ.
TEST(ResourcePack, DeferredPicturesAreReadOnceWhenFirstAskedFor) {
  qvtest::TempDir dir;
  const std::string tiny = qvtest::ReadAll(kFixtures + "/base.rsl/pictures/tiny.bmp");
  const std::string pal8 = qvtest::ReadAll(kFixtures + "/icons.rsl/pictures/pal8.bmp");
  dir.Write("a.bmp", tiny);
  dir.Write("bad.bmp", "BM not really");
  // The length is given because the header contains zeros. It announces one image, and the 16
  // bytes of 0xFF after it put that image's size and offset far outside the 22-byte file.
  dir.Write("bad.ico", std::string("\0\0\1\0\1\0", 6) + std::string(16, '\xFF'));
  const std::string text = Header() +
                           "bitmap 3 \"a.bmp\"\n"      // line 4
                           "bitmap 4 \"bad.bmp\"\n"    // line 5
                           "icon 7 \"bad.ico\"\n"      // line 6
                           "bitmap 6 \"nope.bmp\"\n";  // line 7
  std::vector<std::string> reported;
  PackBuilder b;
  // Must be set before the text is added. The callback receives errors found after parsing, when
  // the pack's own list is already complete.
  b.DeferPictures([&](const std::string& m) { reported.push_back(m); });
  b.AddText(text, dir / "t.qvr");
  auto p = b.Finish();
  // Built while a.bmp still has its first content, and before the deferred pack has been asked for
  // a picture.
  auto eager = Parse(text, dir / "t.qvr");  // read while parsing, for comparison
  // A missing file is still found out while parsing; damaged ones never asked for do no harm.
  EXPECT_EQ(Joined(p->Errors()), dir / "t.qvr" + ":7: bitmap file 'nope.bmp' not found\n");
  EXPECT_TRUE(reported.empty());

  // Read at the first request, not while parsing: the file's bytes of that moment count.
  dir.Write("a.bmp", pal8);
  const Resource* first = p->Find(kTypeBitmap, ResId::Num(3), 1033);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->bytes, pal8.substr(14));
  // Read once: later requests, from any thread, get the same picture without the file.
  std::filesystem::remove(dir / "a.bmp");
  // Sized before the threads start, so each one writes to its own element and none is moved.
  std::vector<const Resource*> seen(4);
  std::vector<std::thread> threads;
  for (auto& s : seen) threads.emplace_back([&p, &s] { s = p->Find(kTypeBitmap, ResId::Num(3), 1033); });
  // The results may be read only after the threads that write them have ended.
  for (auto& t : threads) t.join();
  for (const Resource* s : seen) EXPECT_EQ(s, first);
  EXPECT_EQ(first->bytes, pal8.substr(14));
  EXPECT_TRUE(reported.empty());

  // A damaged picture fails when asked for, with the message and look-up errors of a pack that
  // read it while parsing, and is reported once.
  struct Case {
    ResId type;
    WORD id;
    DWORD error;
  } cases[] = {
      {kTypeBitmap, 4, ERROR_RESOURCE_NAME_NOT_FOUND},
      {kTypeIcon, 7, ERROR_RESOURCE_TYPE_NOT_FOUND},  // its only icon
      {kTypeBitmap, 4, ERROR_RESOURCE_NAME_NOT_FOUND},
  };
  for (const auto& c : cases) {
    for (bool exact : {true, false}) {
      Found lazy = exact ? FindExact(*p, c.type, ResId::Num(c.id), 1033)
                         : FindForLanguage(*p, c.type, ResId::Num(c.id), 1033);
      Found read = exact ? FindExact(*eager, c.type, ResId::Num(c.id), 1033)
                         : FindForLanguage(*eager, c.type, ResId::Num(c.id), 1033);
      EXPECT_EQ(lazy.res, nullptr) << c.id;
      EXPECT_EQ(lazy.error, c.error) << c.id << " exact " << exact;
      EXPECT_EQ(read.error, c.error) << c.id << " exact " << exact;
    }
  }
  // Bitmap 4 was asked for four times and icon 7 twice, by both rules, yet each has one message.
  // The message gives the line of the statement, although the file was read much later.
  EXPECT_EQ(reported, (std::vector<std::string>{dir / "t.qvr" + ":5: bitmap file 'bad.bmp': not a BMP file",
                                                dir / "t.qvr" + ":6: icon file 'bad.ico': image 0 lies outside the file"}));
  std::string all = Joined(eager->Errors());
  // The pack that read its pictures at once must contain the same messages word for word.
  for (const auto& m : reported) EXPECT_NE(all.find(m), std::string::npos) << m << "\n" << all;
  EXPECT_TRUE(p->HasType(kTypeBitmap));
  // After its failed read the bitmap is no longer listed in a language, as if it had never been
  // defined.
  EXPECT_EQ(p->LanguagesOf(kTypeBitmap, ResId::Num(4)), std::vector<LANGID>{});
}

// Each row is a small broken file and a part of the message it must cause. Other messages may come
// with it, so the check searches the joined list and does not compare it whole.
TEST(ResourcePack, MalformedInputGivesErrorsNotCrashes) {
  qvtest::TempDir dir;
  dir.Write("bad.bmp", "BM not really");
  dir.Write("bad.ico", std::string("\0\0\1\0\1\0", 6) + std::string(16, '\xFF'));
  struct Case {
    const char* what;
    std::string body;   // after the header (3 lines)
    std::string error;  // expected in some message, with its line
  } cases[] = {
      {"unterminated string", "strings\n 1 \"abc\nend\n", "t.qvr:5: unterminated string"},
      {"bad escape", "strings\n 1 \"\\q\"\nend\n", "t.qvr:5: unknown escape \\q"},
      {"missing end at the end", "strings\n 1 \"a\"\n", "t.qvr:4: missing 'end' of strings"},
      {"missing end before a block", "dialog 5 \"\" 0 0 1 1\ntext 6\nend\n",
       "t.qvr:4: missing 'end' of dialog 5"},
      {"bad number", "dialog 5 \"\" 0 0 1x2 1\nend\n", "t.qvr:4: bad coordinate '1x2'"},
      {"huge number", "strings\n 99999999999999999999 \"a\"\nend\n", "t.qvr:5: bad string id"},
      {"id out of range", "strings\n 70000 \"a\"\nend\n", "t.qvr:5: string id 70000 out of range 0..65535"},
      {"coordinate out of range", "dialog 5 \"\" 0 0 40000 1\nend\n", "coordinate 40000 out of range"},
      {"unknown style", "dialog 5 \"\" 0 0 1 1\n style WS_CHLD\nend\n", "t.qvr:5: unknown style name 'WS_CHLD'"},
      {"dangling pipe", "dialog 5 \"\" 0 0 1 1\n control EDIT 1 \"\" 0 0 1 1 style WS_BORDER|\nend\n",
       "t.qvr:5: bad style expression"},
      {"duplicate", "text 5\nend\ntext 5\nend\n", "t.qvr:6: duplicate text 5 (language 1033); first defined at"},
      {"duplicate string", "strings\n 1 \"a\"\n 1 \"b\"\nend\n", "t.qvr:6: duplicate string 1"},
      {"missing bitmap", "bitmap 3 \"nope.bmp\"\n", "t.qvr:4: bitmap file 'nope.bmp' not found"},
      {"malformed bitmap", "bitmap 3 \"bad.bmp\"\n", "t.qvr:4: bitmap file 'bad.bmp': not a BMP file"},
      {"malformed icon", "icon 3 \"bad.ico\"\n", "icon file 'bad.ico': image 0 lies outside the file"},
      {"absolute picture", "icon 3 \"/etc/passwd\"\n", "must be a relative path"},
      {"not UTF-8", "strings\n 1 \"\\xFF\"\nend\n", "t.qvr:5: string is not valid UTF-8"},
      // A zero would end a template's text early and shift the fields behind it.
      {"zero in a control's class", "dialog 5 \"\" 0 0 1 1\n control \"ST\\x00\" 1 \"a\" 0 0 1 1\nend\n",
       "t.qvr:4: cannot encode dialog 5"},
      {"zero in a menu text", "menu 6\n item 1 \"a\\x00b\"\nend\n", "t.qvr:4: cannot encode menu 6"},
      {"empty popup", "menu 1\n popup \"a\"\n end\nend\n", "t.qvr:5: popup without items"},
      {"empty menu", "menu 1\nend\n", "t.qvr:4: menu without items"},
      {"unknown statement", "frobnicate\n", "t.qvr:4: unknown statement 'frobnicate'"},
      {"dialog line after controls", "dialog 5 \"\" 0 0 1 1\n control EDIT 1 \"\" 0 0 1 1\n font 8 \"F\"\nend\n",
       "t.qvr:6: 'font' must come before the controls"},
      {"stray end", "end\n", "'end' outside a block"},
      {"unknown menu flag", "menu 1\n item 1 \"a\" BOLD\nend\n", "unknown menu flag 'BOLD'"},
      {"long line", std::string(70000, ' ') + "\n", "t.qvr:4: line longer than 65536 bytes"},
      {"deep popups", [] {
         // Forty popups inside each other, then one item, then 41 ends: one for each popup and one
         // for the menu. Nothing but the depth is wrong, so the limit of 16 is what must stop it.
         std::string s = "menu 1\n";
         for (int i = 0; i < 40; ++i) s += "popup \"p\"\n";
         s += "item 1 \"x\"\n";
         for (int i = 0; i < 41; ++i) s += "end\n";
         return s;
       }(),
       "popups nested deeper than 16 levels"},
  };
  for (const auto& c : cases) {
    // The path lies in the temporary folder, so the rows with bad.bmp and bad.ico find those files
    // there.
    auto p = Parse(Header() + c.body, dir / "t.qvr");
    std::string all = Joined(p->Errors());
    EXPECT_NE(all.find(c.error), std::string::npos) << c.what << ":\n" << all;
  }

  // What parsed around an error stays usable.
  auto p = Parse(Header() + "dialog 5 \"\" 0 0 1 1\n control EDIT 1 \"\" 0 0 1 bad\n control EDIT 2 \"\" 0 0 1 1\n"
                 "menu 6\n item 1 \"a\"\nend\n");
  const Resource* d = p->Find(kTypeDialog, ResId::Num(5), 1033);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(DecodeDialogTemplate(d->bytes.data(), d->bytes.size())->items.size(), 1u);
  EXPECT_NE(p->Find(kTypeMenu, ResId::Num(6), 1033), nullptr);
}

// Problems with the file as a whole, unlike those of one statement, leave no resources, even when
// a block in it is well formed, as in the "no language" row.
TEST(ResourcePack, FileLevelProblems) {
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  } cases[] = {
      {"no header", "library X\n", "t.qvr:1: a resource file starts with 'qvr 1'"},
      {"version 2", "qvr 2\n", "t.qvr:1: unsupported format version 2"},
      {"empty file", "# nothing\n", "t.qvr: missing 'qvr 1' header"},
      {"no language", "qvr 1\nlibrary X\ntext 1\nend\n", "missing 'language' line before the first resource"},
      {"binary junk", std::string("\x00\xFF\"\x01\n\\\"\xC3", 9), "t.qvr:1:"},
  };
  for (const auto& c : cases) {
    auto p = Parse(c.text);
    std::string all = Joined(p->Errors());
    EXPECT_NE(all.find(c.error), std::string::npos) << c.what << ":\n" << all;
    EXPECT_TRUE(p->All().empty()) << c.what;
  }

  // An error flood stops at a cap instead of listing a million lines.
  std::string flood = Header();
  for (int i = 0; i < 100000; ++i) flood += "bogus\n";
  auto p = Parse(flood);
  // The list may hold 101 messages, the last of which says that the rest was left out.
  EXPECT_LE(p->Errors().size(), 101u);
  EXPECT_NE(p->Errors().back().find("too many errors"), std::string::npos);

  // Files of one library must agree on its name; an unreadable file is named.
  PackBuilder b;
  // The first file sets the library's name, so the second is the one blamed for the difference.
  b.AddText("qvr 1\nlibrary A\nlanguage 1033\n", "/v/a.qvr");
  b.AddText("qvr 1\nlibrary B\nlanguage 1031\n", "/v/b.qvr");
  // A file that cannot be read adds a message and does not stop the build.
  b.AddFile("/nonexistent/c.qvr");
  std::string all = Joined(b.Finish()->Errors());
  EXPECT_NE(all.find("/v/b.qvr: library B differs from A"), std::string::npos) << all;
  EXPECT_NE(all.find("/nonexistent/c.qvr: cannot read:"), std::string::npos) << all;
}

TEST(ResourcePack, CoverageFindsIdsMissingInALanguage) {
  auto p = LoadResourceFolder(kFixtures + "/gaps");
  EXPECT_TRUE(p->Errors().empty()) << Joined(p->Errors());
  const std::string en = kFixtures + "/gaps/ENGLISH.qvr", fr = kFixtures + "/gaps/FRENCH.qvr";
  // The check works in both directions, so English can lack what French has. Each message names
  // the file to extend and the one that already has the entry.
  EXPECT_EQ(CheckLanguageCoverage(*p), (std::vector<std::string>{
                                           en + ": string 3 is missing (present in " + fr + ")",
                                           fr + ": dialog 10 is missing (present in " + en + ")",
                                           fr + ": string 2 is missing (present in " + en + ")",
                                       }));
  // A missing folder still gives a pack, with nothing in it, so the result can be used without a
  // null check.
  EXPECT_TRUE(LoadResourceFolder("/nonexistent")->All().empty());
}

TEST(Utf16, ConversionsAndCuts) {
  // The refused byte strings are an overlong form of "/", the surrogate U+D800, a value above
  // U+10FFFF, a sequence cut short and a continuation byte on its own.
  struct Case {
    std::string utf8;
    bool valid;
  } cases[] = {
      {"plain", true},        {"\xC3\xA9", true},      {"\xF0\x9F\x98\x80", true}, {"\xC0\xAF", false},
      {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false}, {"\xE2\x82", false},   {"\x80", false},
  };
  for (const auto& c : cases) {
    auto u = Utf8ToUtf16(c.utf8);
    EXPECT_EQ(u.has_value(), c.valid) << c.utf8;
    if (u) {
      // Valid text must come back byte for byte.
      EXPECT_EQ(Utf16ToUtf8(*u), c.utf8);
    }
  }
  // In this direction bad input is repaired and not refused: a surrogate without its partner
  // becomes U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(Utf16ToUtf8(u"a\xD800z"), "a\xEF\xBF\xBDz");
  // "aé€": cuts never split a character.
  const std::string s = "a\xC3\xA9\xE2\x82\xAC";
  // The characters end after 1, 3 and 6 bytes. A limit of 2 falls inside "é" and gives 1, a limit
  // of 5 falls inside "€" and gives 3, and a limit beyond the end gives the whole length.
  for (auto [max, len] : {std::pair<size_t, size_t>{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 6}, {9, 6}})
    EXPECT_EQ(Utf8PrefixLength(s, max), len) << max;
}

// Checks single bits as well as WS_OVERLAPPEDWINDOW, which combines several, against the macros.
TEST(Styles, NamesMapToTheirMacros) {
  EXPECT_EQ(StyleByName("WS_CHILD"), WS_CHILD);
  EXPECT_EQ(StyleByName("WS_OVERLAPPEDWINDOW"), WS_OVERLAPPEDWINDOW);
  EXPECT_EQ(StyleByName("BS_DEFPUSHBUTTON"), BS_DEFPUSHBUTTON);
  EXPECT_EQ(StyleByName("TBS_TOOLTIPS"), TBS_TOOLTIPS);
  // Style names are matched with their case, unlike class and resource names. An unknown name
  // gives no value instead of 0, so it cannot be taken for a style without bits.
  EXPECT_EQ(StyleByName("ws_child"), std::nullopt);
  EXPECT_EQ(StyleByName(""), std::nullopt);
}
