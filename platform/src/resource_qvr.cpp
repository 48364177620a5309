/*
 * Parses one resource text and hands its resources, strings and errors to a PackSink.
 * FileParser::Run cuts the text into lines and tokens, and Statement sends each line to the open
 * block or to TopLevel. Text, dialog and menu blocks gather in members until CloseBlock encodes
 * them and passes them on, whereas strings and pictures go to the sink as their line is read. The
 * version line must come first, and the library and language lines before any resource. Errors
 * carry their line and parsing goes on, until a bad version line or the error limit stops it.
 */
#include "resource_qvr.h"

#include <optional>
#include <vector>

#include "qvr_lex.h"
#include "qvwin/dlgtemplate.h"
#include "qvwin/menutemplate.h"
#include "qvwin/qvpath.h"
#include "qvwin/styles.h"
#include "resource_files.h"
#include "utf16.h"

namespace qvp {
namespace {

constexpr size_t kMaxLineBytes = 64u << 10;
constexpr size_t kMaxNameBytes = 256;
constexpr int kMaxErrorsPerFile = 100;

constexpr DWORD kDialogDefaultStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr DWORD kControlBaseStyle = WS_CHILD | WS_VISIBLE;

// Holds what one file needs between its lines. Blocks do not overlap, so one res_name_,
// block_line_ and block_what_ serve every kind of block.
class FileParser {
 public:
  FileParser(const std::string& path, PackSink& sink) : path_(path), sink_(sink) {
    auto slash = path.find_last_of('/');
    // "a.qvr" gives ".", "/a.qvr" gives "/" and "res/a.qvr" gives "res".
    dir_ = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    info_.path = path;
  }

  void Run(std::string_view text) {
    // Drops a UTF-8 byte order mark, so that the first word is the bare keyword the version check
    // compares.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    size_t pos = 0;
    while (pos < text.size() && !stopped_) {
      size_t nl = text.find('\n', pos);
      std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
      // Moved on before the line is looked at, so the continue statements below cannot meet the
      // same line twice.
      pos = nl == std::string_view::npos ? text.size() : nl + 1;
      ++line_;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.size() > kMaxLineBytes) {
        Error("line longer than " + std::to_string(kMaxLineBytes) + " bytes");
        continue;
      }
      std::vector<Token> toks;
      std::string err;
      if (!Tokenize(line, &toks, &err)) {
        Error(err);
        continue;
      }
      if (!toks.empty()) Statement(toks);
    }
    // A block left open at the end of the text is reported at its opening line, then closed like
    // any other, so what it gathered is not lost.
    if (!stopped_ && block_ != Block::kNone) {
      Error(block_line_, "missing 'end' of " + block_what_);
      CloseBlock();
    }
    if (!seen_header_ && !stopped_) Error(0, "missing 'qvr 1' header");
    sink_.AddFileInfo(info_);
  }

 private:
  enum class Block { kNone, kStrings, kText, kDialog, kMenu };

  struct MenuLevel {
    // For a popup this points into an element of the parent's vector. It stays valid because the
    // parent gets no new items until the popup's level is popped.
    std::vector<MenuItem>* items;
    int line;  // of its "popup" or "menu" line
  };

  // ---- messages

  void Error(std::string msg) { Error(line_, std::move(msg)); }
  void Error(int line, std::string msg) {
    if (stopped_) return;
    // The first 100 errors are passed on; the 101st is replaced by the closing message, and
    // stopped_ ends Run's loop and mutes later errors.
    if (++errors_ > kMaxErrorsPerFile) {
      sink_.Error(path_ + ": too many errors; the rest of the file is skipped");
      stopped_ = true;
      return;
    }
    sink_.Error(line > 0 ? path_ + ":" + std::to_string(line) + ": " + msg : path_ + ": " + msg);
  }
  std::string Where(int line) const { return path_ + ":" + std::to_string(line); }

  // ---- token helpers; each reports its own error and returns false

  bool Number(const Token& t, int64_t lo, int64_t hi, const char* what, int64_t* v) {
    // Only words are tried as numbers, so a quoted "12" is a bad number.
    auto n = t.kind == Token::kWord ? ParseNumber(t.text) : std::nullopt;
    if (!n) {
      Error(std::string("bad ") + what + " '" + t.text + "'");
      return false;
    }
    if (*n < lo || *n > hi) {
      Error(std::string(what) + " " + t.text + " out of range " + std::to_string(lo) + ".." + std::to_string(hi));
      return false;
    }
    *v = *n;
    return true;
  }

  bool Utf8(const std::string& s, const char* what) {
    if (Utf8ToUtf16(s)) return true;
    Error(std::string(what) + " is not valid UTF-8");
    return false;
  }

  bool Quoted(const std::vector<Token>& t, size_t i, const char* what, std::string* out) {
    if (i >= t.size() || t[i].kind != Token::kString) {
      Error(std::string("expected ") + what + " in double quotes");
      return false;
    }
    *out = t[i].text;
    return true;
  }

  bool Count(const std::vector<Token>& t, size_t n, const char* form) {
    if (t.size() == n) return true;
    Error(std::string("expected: ") + form);
    return false;
  }

  // A resource name: an id 1..65535 or a quoted name.
  std::optional<ResId> Name(const Token& t) {
    if (t.kind == Token::kString) {
      // An empty name is refused because ResId takes an empty str to mean an id, and a leading '#'
      // because Win32 reads "#123" as the id 123.
      if (t.text.empty() || t.text.size() > kMaxNameBytes || t.text[0] == '#') {
        Error("bad resource name \"" + t.text + "\"");
        return std::nullopt;
      }
      return ResId::Name(t.text);
    }
    int64_t v;
    if (!Number(t, 1, 0xFFFF, "resource id", &v)) return std::nullopt;
    return ResId::Num(static_cast<WORD>(v));
  }

  // Strings from t[i] on, joined; at least one.
  bool Joined(const std::vector<Token>& t, size_t i, std::string* out) {
    if (i >= t.size()) {
      Error("expected a string in double quotes");
      return false;
    }
    // Pieces are appended as they come, "ab" "cd" giving abcd, so on failure *out may hold a part;
    // the callers then drop it.
    for (; i < t.size(); ++i) {
      if (t[i].kind != Token::kString) {
        Error("unexpected '" + t[i].text + "' after the string");
        return false;
      }
      out->append(t[i].text);
    }
    return true;
  }

  // A style expression over t[i, j): term { "|" term }, term = [NOT] (name | number).
  bool Style(const std::vector<Token>& t, size_t i, size_t j, DWORD* set, DWORD* clear) {
    *set = *clear = 0;
    if (i >= j) {
      Error("empty style expression");
      return false;
    }
    // Each pass takes one term. WS_BORDER | NOT WS_VISIBLE puts the first in *set and the second
    // in *clear. The callers apply *clear last, so a NOT wins wherever it stands in the
    // expression.
    for (;;) {
      bool negate = false;
      if (i < j && t[i].kind == Token::kWord && t[i].text == "NOT") {
        negate = true;
        ++i;
      }
      // Also catches a NOT with nothing after it, since i has moved on to j by then.
      if (i >= j || t[i].kind != Token::kWord) {
        Error("bad style expression");
        return false;
      }
      DWORD v;
      if (auto n = ParseNumber(t[i].text)) {
        if (*n < 0) {
          Error("negative style value " + t[i].text);
          return false;
        }
        v = static_cast<DWORD>(*n);
      } else if (auto s = StyleByName(t[i].text)) {
        v = *s;
      } else {
        Error("unknown style name '" + t[i].text + "'");
        return false;
      }
      (negate ? *clear : *set) |= v;
      if (++i == j) return true;
      // The increment steps over the pipe; arriving at j means the expression ends in "|".
      if (t[i].kind != Token::kPipe || ++i == j) {
        Error("bad style expression");
        return false;
      }
    }
  }

  // ---- statements

  static bool IsTopKeyword(const std::string& w) {
    static const char* const kTop[] = {"qvr",    "library", "language", "strings", "text",
                                       "dialog", "menu",    "bitmap",   "icon",    "cursor"};
    for (const char* k : kTop)
      if (w == k) return true;
    return false;
  }

  void Statement(const std::vector<Token>& t) {
    // Left empty for a line that starts with a string or a pipe, so that it matches no keyword.
    const std::string kw = t[0].kind == Token::kWord ? t[0].text : std::string();
    if (block_ != Block::kNone) {
      // A dialog's own "menu" line comes before its controls; after them "menu" opens a block.
      bool inner = block_ == Block::kDialog && kw == "menu" && dlg_.items.empty();
      if (!IsTopKeyword(kw) || inner) {
        BlockLine(t, kw);
        return;
      }
      // A top-level keyword inside a block means that its 'end' was left out. The block is closed
      // with what it has and the keyword is then handled normally, so one slip does not spoil the
      // next resource. 'end' itself is not a top-level keyword and goes to BlockLine above.
      Error(block_line_, "missing 'end' of " + block_what_);
      CloseBlock();
    }
    TopLevel(t, kw);
  }

  void TopLevel(const std::vector<Token>& t, const std::string& kw) {
    if (!seen_header_) {
      int64_t v;
      // Any first statement other than the supported version line stops the file, so its remaining
      // lines are not reported one by one.
      if (kw != "qvr" || t.size() != 2) {
        Error("a resource file starts with 'qvr 1'");
        stopped_ = true;
      } else if (!Number(t[1], 0, 0xFFFFFFFFll, "format version", &v) || v != 1) {
        Error("unsupported format version " + t[1].text);
        stopped_ = true;
      }
      seen_header_ = true;
      return;
    }
    if (kw == "qvr") return Error("'qvr' given twice");
    if (kw == "library") return Library(t);
    if (kw == "language") return Language(t);
    if (kw == "strings") {
      if (!Count(t, 1, "strings") || !StartResources()) return;
      return Open(Block::kStrings, "strings");
    }
    if (kw == "text") return Text(t);
    if (kw == "dialog") return Dialog(t);
    if (kw == "menu") return Menu(t);
    if (kw == "bitmap") return Picture(t, kTypeBitmap);
    if (kw == "icon") return Picture(t, kTypeIcon);
    if (kw == "cursor") return Picture(t, kTypeCursor);
    if (kw == "end") return Error("'end' outside a block");
    Error("unknown statement '" + t[0].text + "'");
  }

  void Library(const std::vector<Token>& t) {
    if (!Count(t, 2, "library NAME")) return;
    if (!info_.library.empty()) return Error("'library' given twice");
    if (resources_started_) return Error("'library' must come before the resources");
    info_.library = t[1].text;
  }

  // language ID [NAME] [codepage N]; the code page is accepted and ignored (texts stay UTF-8).
  void Language(const std::vector<Token>& t) {
    if (info_.has_lang) return Error("'language' given twice");
    if (resources_started_) return Error("'language' must come before the resources");
    int64_t id, cp;
    // The size is tested first so that t[1] exists. Number reports its own errors, which is why
    // the usage message is limited to the short line.
    if (t.size() < 2 || !Number(t[1], 0, 0xFFFF, "language id", &id)) {
      if (t.size() < 2) Error("expected: language ID [NAME] [codepage N]");
      return;
    }
    size_t i = 2;
    // An optional name is stepped over and not kept. In language 1033 English codepage 1252, i
    // moves from 2 to 3, and 3 + 2 matches the five tokens.
    if (i < t.size() && t[i].kind == Token::kWord && t[i].text != "codepage") ++i;
    if (i < t.size()) {
      if (t[i].text != "codepage" || i + 2 != t.size()) return Error("expected: language ID [NAME] [codepage N]");
      if (!Number(t[i + 1], 0, 0xFFFF, "code page", &cp)) return;
    }
    // Stored once the whole line has proved valid. After a bad line has_lang stays false, so
    // unless a good one follows, StartResources discards the file's resources.
    info_.lang = static_cast<LANGID>(id);
    info_.has_lang = true;
  }

  // Checked before the first resource: the header lines must be there.
  bool StartResources() {
    // Runs its checks once, at the first resource, and from then on Library and Language refuse
    // their lines. A missing library is just reported. A missing language sets discard_, because
    // resources and strings are stored under their language: the rest is still parsed for errors,
    // but nothing is added. The constant true lets callers use the call inside a condition.
    if (!resources_started_) {
      resources_started_ = true;
      if (info_.library.empty()) Error("missing 'library' line before the first resource");
      if (!info_.has_lang) {
        Error("missing 'language' line before the first resource; resources of this file are ignored");
        discard_ = true;
      }
    }
    return true;
  }

  void Open(Block b, std::string what) {
    block_ = b;
    // Kept for the resource's position and for errors found at its close, so both point to the
    // opening line and not to 'end'.
    block_line_ = line_;
    block_what_ = std::move(what);
  }

  void Add(const ResId& type, const ResId& name, std::string bytes, int line) {
    if (discard_) return;
    sink_.AddResource(Resource{type, name, info_.lang, std::move(bytes), Where(line)});
  }

  void Text(const std::vector<Token>& t) {
    if (!Count(t, 2, "text ID")) return;
    auto name = Name(t[1]);
    if (!name || !StartResources()) return;
    res_name_ = *name;
    // CloseBlock moved the last text out, which leaves the string in an unspecified state, so it
    // is cleared before reuse.
    text_.clear();
    Open(Block::kText, "text " + t[1].text);
  }

  void Dialog(const std::vector<Token>& t) {
    if (!Count(t, 7, "dialog ID \"caption\" x y cx cy")) return;
    auto name = Name(t[1]);
    if (!name) return;
    // Filled as a local, so a bad line neither touches dlg_ nor opens a block; the lines after it
    // then go to TopLevel.
    DialogTemplate d;
    int64_t c[4];
    if (!Quoted(t, 2, "caption", &d.title) || !Utf8(d.title, "caption")) return;
    for (int k = 0; k < 4; ++k)
      if (!Number(t[3 + k], -32768, 32767, "coordinate", &c[k])) return;
    d.x = static_cast<int16_t>(c[0]);
    d.y = static_cast<int16_t>(c[1]);
    d.cx = static_cast<int16_t>(c[2]);
    d.cy = static_cast<int16_t>(c[3]);
    StartResources();
    res_name_ = *name;
    dlg_ = std::move(d);
    dlg_has_style_ = dlg_has_exstyle_ = dlg_has_font_ = false;
    dlg_style_ = dlg_clear_ = 0;
    Open(Block::kDialog, "dialog " + t[1].text);
  }

  void Menu(const std::vector<Token>& t) {
    if (!Count(t, 2, "menu ID")) return;
    auto name = Name(t[1]);
    if (!name) return;
    StartResources();
    res_name_ = *name;
    menu_.clear();
    // The bottom level is the menu itself, so a stack of size 1 means that the next 'end' closes
    // the whole block.
    menu_stack_.assign(1, MenuLevel{&menu_, line_});
    menu_skip_ = 0;
    menu_broken_ = false;
    Open(Block::kMenu, "menu " + t[1].text);
  }

  void Picture(const std::vector<Token>& t, const ResId& type) {
    std::string form = std::string(ResourceKind(type)) + " ID \"file\"";
    if (!Count(t, 3, form.c_str())) return;
    auto name = Name(t[1]);
    std::string file;
    if (!name || !Quoted(t, 2, "file name", &file)) return;
    StartResources();
    std::string kind = ResourceKind(type);
    std::string rel = NativePath(file);
    if (rel.empty() || rel[0] == '/') return Error(kind + " file '" + file + "' must be a relative path");
    // Paths start from the resource file's folder, not the working directory: "img/a.ico" named in
    // res/x.qvr is looked for as res/img/a.ico.
    auto found = ResolveExisting(JoinPath(dir_, rel));
    if (!found) return Error(kind + " file '" + file + "' not found");
    std::string label = kind + " file '" + file + "'";
    // When deferred, the resource enters the pack with empty bytes and its resolved path, and
    // ResourcePack::Ready reads the file later. Otherwise it is read now, and a bad picture
    // becomes an error of this line with no resource added.
    if (sink_.DefersPictures()) {
      if (!discard_) sink_.AddPicture(Resource{type, *name, info_.lang, {}, Where(line_)}, *found, std::move(label));
      return;
    }
    std::string bytes, why;
    if (!ReadPicture(*found, type.num, &bytes, &why)) return Error(label + ": " + why);
    Add(type, *name, std::move(bytes), line_);
  }

  // ---- block contents

  void BlockLine(const std::vector<Token>& t, const std::string& kw) {
    // Menus handle 'end' themselves, because there it may close a popup and not the block.
    if (kw == "end" && block_ != Block::kMenu) {
      if (t.size() != 1) Error("unexpected text after 'end'");
      CloseBlock();
      return;
    }
    switch (block_) {
      case Block::kStrings: return StringLine(t);
      case Block::kText: return TextLine(t);
      case Block::kDialog: return DialogLine(t, kw);
      case Block::kMenu: return MenuLine(t, kw);
      case Block::kNone: return;
    }
  }

  void StringLine(const std::vector<Token>& t) {
    int64_t id;
    std::string text;
    // The tests stop at the first failure, so a bad line gives one message.
    if (!Number(t[0], 0, 0xFFFF, "string id", &id) || !Joined(t, 1, &text) || !Utf8(text, "string")) return;
    // A block stores each length in one 16-bit word, hence the limit. Utf8 has just accepted the
    // text, so the conversion holds a value.
    if (Utf8ToUtf16(text)->size() > 0xFFFF) return Error("string longer than 65535 UTF-16 units");
    if (!discard_) sink_.AddString(info_.lang, static_cast<WORD>(id), std::move(text), Where(line_));
  }

  // "text": a quoted line adds its bytes and CR LF; "raw" adds the bytes alone.
  void TextLine(const std::vector<Token>& t) {
    bool raw = t[0].kind == Token::kWord && t[0].text == "raw";
    if (!raw && t[0].kind != Token::kString) return Error("expected a quoted line or raw \"...\"");
    std::string bytes;
    if (!Joined(t, raw ? 1 : 0, &bytes)) return;
    // Added once the whole line has parsed. There is no UTF-8 check as for strings, so a text
    // resource may hold other bytes. The line "ab" adds four bytes, raw "ab" two.
    text_ += bytes;
    if (!raw) text_ += "\r\n";
  }

  void DialogLine(const std::vector<Token>& t, const std::string& kw) {
    DWORD set, clear;
    // A 'menu' line after the first control does not get here: Statement takes it as the start of
    // a menu block.
    if (kw != "control" && !dlg_.items.empty()) return Error("'" + t[0].text + "' must come before the controls");
    if (kw == "style" || kw == "exstyle") {
      bool& seen = kw == "style" ? dlg_has_style_ : dlg_has_exstyle_;
      if (seen) return Error("'" + kw + "' given twice");
      if (!Style(t, 1, t.size(), &set, &clear)) return;
      // Set after Style has succeeded, so a faulty style line can be followed by a good one
      // without a "given twice" error.
      seen = true;
      if (kw == "style") {
        // Kept in parts until CloseBlock, which chooses between this and the default style and
        // sets the font bit. The extended style has no default, so it is final at once.
        dlg_style_ = set;
        dlg_clear_ = clear;
      } else {
        dlg_.exstyle = set & ~clear;
      }
    } else if (kw == "font") {
      int64_t pt;
      std::string face;
      if (!Count(t, 3, "font POINTS \"face\"") || !Number(t[1], 1, 0x7FFF, "point size", &pt) ||
          !Quoted(t, 2, "font face", &face) || !Utf8(face, "font face"))
        return;
      if (dlg_has_font_) return Error("'font' given twice");
      dlg_has_font_ = true;
      dlg_.font_size = static_cast<WORD>(pt);
      dlg_.font_face = face;
    } else if (kw == "menu" || kw == "class") {
      if (!Count(t, 2, (kw + " ID|\"name\"").c_str())) return;
      NameOrOrdinal v;
      if (!Field(t[1], kw == "class", &v)) return;
      (kw == "menu" ? dlg_.menu : dlg_.cls) = v;
    } else if (kw == "control") {
      Control(t);
    } else {
      Error("unknown dialog statement '" + t[0].text + "'");
    }
  }

  // A menu or class field (or a control's ordinal text): an id, a quoted name, or for a
  // class also a bare name.
  bool Field(const Token& t, bool bare_name, NameOrOrdinal* v) {
    // For a class, a bare word counts as a name unless it parses as a number: class 5 is an
    // ordinal, class Foo a name.
    if (t.kind == Token::kString || (bare_name && !ParseNumber(t.text))) {
      if (t.text.empty() || t.text.size() > kMaxNameBytes || !Utf8(t.text, "name")) {
        // Utf8 has already reported its own failure, so the size tests are repeated to avoid a
        // second message.
        if (t.text.empty() || t.text.size() > kMaxNameBytes) Error("bad name \"" + t.text + "\"");
        return false;
      }
      *v = NameOrOrdinal::Name(t.text);
      return true;
    }
    int64_t n;
    if (!Number(t, 0, 0xFFFF, "id", &n)) return false;
    *v = NameOrOrdinal::Ordinal(static_cast<WORD>(n));
    return true;
  }

  // control CLASS ID "text"|ORDINAL x y cx cy [style EXPR] [exstyle EXPR]
  void Control(const std::vector<Token>& t) {
    if (t.size() < 8) return Error("expected: control CLASS ID \"text\" x y cx cy [style ...] [exstyle ...]");
    // A dialog template counts its controls in a 16-bit field.
    if (dlg_.items.size() >= 0xFFFF) return Error("too many controls");
    DialogItem it;
    const Token& cls = t[1];
    if (cls.kind == Token::kPipe || cls.text.empty() || cls.text.size() > kMaxNameBytes) return Error("bad control class");
    // Predefined classes are stored as atoms, which lets the tab stop rule below compare numbers;
    // other names stay text.
    if (WORD atom = PredefinedClassAtom(cls.text)) {
      it.cls = NameOrOrdinal::Ordinal(atom);
    } else {
      if (!Utf8(cls.text, "control class")) return;
      it.cls = NameOrOrdinal::Name(cls.text);
    }
    int64_t id, c[4];
    if (!Number(t[2], -1, 0xFFFF, "control id", &id)) return;
    it.id = static_cast<WORD>(id);  // -1 (no id) is 0xFFFF
    if (t[3].kind == Token::kString) {
      if (!Utf8(t[3].text, "control text")) return;
      it.text = NameOrOrdinal::Name(t[3].text);
    } else if (!Field(t[3], false, &it.text)) {
      return;
    }
    for (int k = 0; k < 4; ++k)
      if (!Number(t[4 + k], -32768, 32767, "coordinate", &c[k])) return;
    it.x = static_cast<int16_t>(c[0]);
    it.y = static_cast<int16_t>(c[1]);
    it.cx = static_cast<int16_t>(c[2]);
    it.cy = static_cast<int16_t>(c[3]);

    bool has_style = false, has_exstyle = false;
    DWORD set = 0, clear = 0, exset = 0, exclear = 0;
    // Each pass takes one keyword and the tokens up to the next one. For style A | B exstyle C,
    // starting at token 8, the first pass finds j = 12 and parses tokens 9 to 11; the second
    // starts at 12 and parses token 13.
    for (size_t i = 8; i < t.size();) {
      bool is_style = t[i].kind == Token::kWord && t[i].text == "style";
      bool is_ex = t[i].kind == Token::kWord && t[i].text == "exstyle";
      if (!is_style && !is_ex) return Error("unexpected '" + t[i].text + "' in control line");
      bool& seen = is_style ? has_style : has_exstyle;
      if (seen) return Error(std::string("'") + t[i].text + "' given twice");
      seen = true;
      size_t j = i + 1;
      while (j < t.size() && !(t[j].kind == Token::kWord && (t[j].text == "style" || t[j].text == "exstyle"))) ++j;
      if (!Style(t, i + 1, j, is_style ? &set : &exset, is_style ? &clear : &exclear)) return;
      i = j;
    }
    // The base style applies with or without a style clause, and just NOT can remove its bits:
    // style NOT WS_VISIBLE leaves WS_CHILD. The tab stop for buttons and edits is different: any
    // style clause turns that default off, so it must then be named.
    DWORD style = kControlBaseStyle | set;
    bool tabstop_class = it.cls.is_ordinal && (it.cls.ordinal == QV_ATOM_BUTTON || it.cls.ordinal == QV_ATOM_EDIT);
    if (!has_style && tabstop_class) style |= WS_TABSTOP;
    it.style = style & ~clear;
    it.exstyle = exset & ~exclear;
    dlg_.items.push_back(std::move(it));
  }

  void MenuLine(const std::vector<Token>& t, const std::string& kw) {
    if (menu_skip_ > 0) {  // inside popups nested too deep: only their structure is followed
      // Counts the open popups inside the skipped part, starting at 1 for the one that was too
      // deep. Back at 0, the next line belongs again to the level that was open before it.
      if (kw == "popup") ++menu_skip_;
      if (kw == "end") --menu_skip_;
      return;
    }
    auto& level = menu_stack_.back();
    if (kw == "end") {
      if (t.size() != 1) Error("unexpected text after 'end'");
      // An empty level is reported at its opening line and marks the menu as broken, so CloseBlock
      // does not encode it.
      if (level.items->empty()) {
        Error(level.line, menu_stack_.size() == 1 ? "menu without items" : "popup without items");
        menu_broken_ = true;
      }
      if (menu_stack_.size() == 1) return CloseBlock();
      menu_stack_.pop_back();
      return;
    }
    MenuItem it;
    size_t flags_from;
    if (kw == "separator") {
      if (!Count(t, 1, "separator")) return;
      level.items->push_back(it);
      return;
    } else if (kw == "popup") {
      it.popup = true;
      if (!Quoted(t, 1, "popup text", &it.text)) return;
      flags_from = 2;
    } else if (kw == "item") {
      int64_t id;
      if (t.size() < 3 || !Number(t[1], 0, 0xFFFF, "item id", &id)) {
        if (t.size() < 3) Error("expected: item ID \"text\" [flags]");
        return;
      }
      it.id = static_cast<WORD>(id);
      if (!Quoted(t, 2, "item text", &it.text)) return;
      flags_from = 3;
    } else {
      return Error("unknown menu statement '" + t[0].text + "'");
    }
    if (!Utf8(it.text, "menu text")) return;
    for (size_t i = flags_from; i < t.size(); ++i) {
      WORD f = MenuFlag(t[i]);
      // 0 can stand for "no such flag" because each flag in the table is non-zero.
      if (!f) return Error("unknown menu flag '" + t[i].text + "'");
      it.flags |= f;
    }
    if (!it.popup) {
      level.items->push_back(std::move(it));
      return;
    }
    // The stack includes the menu itself, so at most kMaxMenuDepth - 1 popups can be open at once.
    // A deeper one starts the skipping, so its whole content costs one message.
    if (menu_stack_.size() >= static_cast<size_t>(kMaxMenuDepth)) {
      Error("popups nested deeper than " + std::to_string(kMaxMenuDepth) + " levels");
      menu_broken_ = true;
      menu_skip_ = 1;
      return;
    }
    // Stored before its address is taken: the new level must point at the item inside the vector,
    // not at the local, which is gone after this call.
    level.items->push_back(std::move(it));
    menu_stack_.push_back(MenuLevel{&level.items->back().items, line_});
  }

  static WORD MenuFlag(const Token& t) {
    static const struct {
      const char* name;
      WORD flag;
    } kFlags[] = {{"GRAYED", MF_GRAYED},       {"DISABLED", MF_DISABLED},         {"INACTIVE", MF_DISABLED},
                  {"CHECKED", MF_CHECKED},     {"MENUBREAK", MF_MENUBREAK},       {"MENUBARBREAK", MF_MENUBARBREAK},
                  {"HELP", MF_HELP}};
    if (t.kind != Token::kWord) return 0;
    for (const auto& f : kFlags)
      if (t.text == f.name) return f.flag;
    return 0;
  }

  // Runs for a proper 'end' and for a missing one, so a block cut short still yields its resource
  // unless it is broken or cannot be encoded. Strings need nothing here, as StringLine has already
  // passed them on.
  void CloseBlock() {
    Block b = block_;
    block_ = Block::kNone;
    switch (b) {
      case Block::kText:
        Add(kTypeText, res_name_, std::move(text_), block_line_);
        break;
      case Block::kDialog: {
        // A style line replaces the default as a whole. With style WS_POPUP the caption and system
        // menu bits are gone, and NOT takes bits from the given style, not from the default.
        DWORD style = dlg_has_style_ ? dlg_style_ : kDialogDefaultStyle;
        style &= ~dlg_clear_;
        // The font fields exist exactly when DS_SETFONT is set, so the font line decides it.
        dlg_.style = dlg_has_font_ ? (style | DS_SETFONT) : (style & ~DS_SETFONT);
        auto bytes = EncodeDialogTemplate(dlg_);
        if (!bytes) Error(block_line_, "cannot encode " + block_what_);
        else Add(kTypeDialog, res_name_, std::move(*bytes), block_line_);
        dlg_ = DialogTemplate();
        break;
      }
      case Block::kMenu: {
        // The levels hold pointers into menu_, so they go before menu_ is emptied. A broken menu
        // leaves menu_ as it is, and Menu clears it for the next block.
        menu_stack_.clear();
        if (menu_broken_) break;
        auto bytes = EncodeMenuTemplate(menu_);
        if (!bytes) Error(block_line_, "cannot encode " + block_what_);
        else Add(kTypeMenu, res_name_, std::move(*bytes), block_line_);
        menu_.clear();
        break;
      }
      case Block::kStrings:
      case Block::kNone:
        break;
    }
  }

  std::string path_;
  std::string dir_;
  PackSink& sink_;
  ResourceFile info_;
  // Counts each line, blank and rejected ones included, so the first line of the file is 1.
  int line_ = 0;
  int errors_ = 0;
  bool stopped_ = false;
  bool seen_header_ = false;
  bool resources_started_ = false;
  bool discard_ = false;  // no language line: parse for errors only

  Block block_ = Block::kNone;
  int block_line_ = 0;
  std::string block_what_;
  ResId res_name_;

  // The contents of the open block; block_ tells which of these members are in use.
  std::string text_;
  DialogTemplate dlg_;
  bool dlg_has_style_ = false, dlg_has_exstyle_ = false, dlg_has_font_ = false;
  // The bits set and the bits named with NOT on the dialog's style line, combined in CloseBlock.
  DWORD dlg_style_ = 0, dlg_clear_ = 0;
  std::vector<MenuItem> menu_;
  std::vector<MenuLevel> menu_stack_;
  // While above 0, MenuLine follows just 'popup' and 'end' lines.
  int menu_skip_ = 0;
  bool menu_broken_ = false;
};

}  // namespace

// Each text gets its own parser, so library, language and error count start anew; what files
// share, such as duplicate checks, is up to the sink.
void ParseQvr(std::string_view text, const std::string& path, PackSink& sink) {
  FileParser(path, sink).Run(text);
}

}  // namespace qvp
