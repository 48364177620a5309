/*
 * Splits profile bytes into classified lines, indexes their sections and keys, and produces edited
 * files as new byte strings. Parse fills the line list first and then builds the indexes that the
 * Find methods use. Edits never change the Document: they locate their target in it, copy its
 * lines into Pieces, alter those and Join them. Section offsets count lines of the unedited
 * document, so they match the Pieces only up to the first insertion or removal.
 */
#include <algorithm>

#include "ini_doc.h"
#include "qvwin/qvpath.h"

namespace qvp::ini {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kCrLf = "\r\n";

struct Piece {
  std::string raw;
  std::string eol;
};
using Pieces = std::vector<Piece>;

Line Classify(std::string raw, std::string eol, bool first_line) {
  Line line;
  std::string_view t = raw;
  // A leading byte-order mark from an editor must not hide the first section header.
  if (first_line && t.substr(0, kBom.size()) == kBom) t.remove_prefix(kBom.size());
  // Only the view is stripped and trimmed; raw keeps the mark and the spacing, so Serialize can
  // write them back.
  t = Trim(t);
  if (t.empty()) {
    line.kind = LineKind::Blank;
  } else if (t[0] == ';') {
    line.kind = LineKind::Comment;
  } else if (t[0] == '[') {
    // Up to the last "]": names such as archive paths may hold "]" themselves.
    line.kind = LineKind::Section;
    size_t close = t.rfind(']');
    // "[a]b]" gives "a]b"; without a closing bracket, "[abc" gives "abc".
    line.name = std::string(Trim(close == std::string_view::npos ? t.substr(1) : t.substr(1, close - 1)));
  } else {
    line.kind = LineKind::Entry;
    // The first "=" splits the line, so "a=b=c" has key "a" and value "b=c".
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) {
      line.name = std::string(t);
    } else {
      line.has_equals = true;
      line.name = std::string(Trim(t.substr(0, eq)));
      line.value = std::string(Trim(t.substr(eq + 1)));
    }
  }
  // `t` points into raw, so raw may be moved only after name and value are copied out.
  line.raw = std::move(raw);
  line.eol = std::move(eol);
  return line;
}

Pieces Copy(const Document& doc) {
  Pieces out;
  out.reserve(doc.lines().size() + 4);
  for (const auto& l : doc.lines()) out.push_back({l.raw, l.eol});
  return out;
}

std::string Join(const Pieces& pieces) {
  size_t n = 0;
  for (const auto& p : pieces) n += p.raw.size() + p.eol.size();
  std::string out;
  out.reserve(n);
  for (const auto& p : pieces) {
    out += p.raw;
    out += p.eol;
  }
  return out;
}

// Before a line is added after `p`, `p` must end with a line break of its own.
void EndLine(Piece& p) {
  // Only a last line without LF can have these endings; a plain "\n" is left as it is.
  if (p.eol.empty() || p.eol == "\r") p.eol = kCrLf;
}

// Where a new entry of the section goes: after its last non-blank line, so the blank lines
// that separate it from the next section stay after it.
size_t InsertPoint(const Document& doc, const Section& s) {
  for (size_t i = s.end; i > s.header + 1; --i)
    if (doc.lines()[i - 1].kind != LineKind::Blank) return i;
  return s.header + 1;
}

void InsertLines(Pieces& out, size_t at, const std::vector<std::string>& lines) {
  // Position 0 has no line before it, and adding nothing must leave the previous terminator
  // untouched.
  if (at > 0 && !lines.empty()) EndLine(out[at - 1]);
  std::vector<Piece> add;
  add.reserve(lines.size());
  for (const auto& l : lines) add.push_back({l, std::string(kCrLf)});
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), add.begin(), add.end());
}

void AppendSection(Pieces& out, std::string_view section, const std::vector<std::string>& lines) {
  std::vector<std::string> all;
  all.reserve(lines.size() + 1);
  std::string header(1, '[');
  header += Trim(section);
  header += ']';
  all.push_back(std::move(header));
  all.insert(all.end(), lines.begin(), lines.end());
  InsertLines(out, out.size(), all);
}

// `line` must point into this same document's lines, as a FindEntry result does; the subtraction
// is undefined otherwise.
size_t IndexOf(const Document& doc, const Line* line) { return static_cast<size_t>(line - doc.lines().data()); }

}  // namespace

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view Unquote(std::string_view value) {
  // The size check keeps a lone quote from counting as both ends of a pair.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
  return value;
}

Document Document::Parse(std::string_view bytes) {
  Document doc;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t lf = bytes.find('\n', pos);
    std::string_view body, eol;
    if (lf == std::string_view::npos) {
      body = bytes.substr(pos);
      // Text after the last LF forms a line of its own; bytes that end in LF add no empty line
      // after it.
      if (!body.empty() && body.back() == '\r') {
        body.remove_suffix(1);
        eol = "\r";
      }
      pos = bytes.size();
    } else {
      body = bytes.substr(pos, lf - pos);
      eol = "\n";
      if (!body.empty() && body.back() == '\r') {
        body.remove_suffix(1);
        eol = kCrLf;
      }
      pos = lf + 1;
    }
    doc.lines_.push_back(Classify(std::string(body), std::string(eol), doc.lines_.empty()));
  }
  // Each section's end starts as the line count and is cut back when the next header appears.
  // emplace ignores a name already present, so the first duplicate wins. Entries before any header
  // stay in lines_ but belong to no section.
  for (size_t i = 0; i < doc.lines_.size(); ++i) {
    const Line& l = doc.lines_[i];
    if (l.kind == LineKind::Section) {
      if (!doc.sections_.empty()) doc.sections_.back().end = i;
      doc.first_section_.emplace(ToLowerAscii(l.name), doc.sections_.size());
      doc.sections_.push_back(Section{l.name, i, doc.lines_.size(), {}, {}});
    } else if (l.kind == LineKind::Entry && !doc.sections_.empty()) {
      Section& s = doc.sections_.back();
      s.entries.push_back(i);
      s.first_entry.emplace(ToLowerAscii(l.name), i);
    }
  }
  return doc;
}

std::string Document::Serialize() const {
  Pieces p;
  p.reserve(lines_.size());
  for (const auto& l : lines_) p.push_back({l.raw, l.eol});
  return Join(p);
}

const Section* Document::FindSection(std::string_view name) const {
  auto it = first_section_.find(ToLowerAscii(Trim(name)));
  return it == first_section_.end() ? nullptr : &sections_[it->second];
}

const Line* Document::FindEntry(const Section& s, std::string_view key) const {
  auto it = s.first_entry.find(ToLowerAscii(Trim(key)));
  return it == s.first_entry.end() ? nullptr : &lines_[it->second];
}

std::vector<std::string> Document::SectionNames() const {
  std::vector<std::string> out;
  // A section is listed only if looking up its name leads back to it, so "[A]" followed by "[a]"
  // yields just "A".
  for (const auto& s : sections_)
    if (FindSection(s.name) == &s) out.push_back(s.name);
  return out;
}

std::vector<std::string> Document::KeyNames(const Section& s) const {
  std::vector<std::string> out;
  for (size_t i : s.entries)
    if (FindEntry(s, lines_[i].name) == &lines_[i]) out.push_back(lines_[i].name);
  return out;
}

std::vector<std::string> Document::SectionLines(const Section& s) const {
  std::vector<std::string> out;
  out.reserve(s.entries.size());
  // Unlike KeyNames, repeated keys are all kept. Text is rebuilt from the trimmed parts, so "a =
  // 1" comes out as "a=1".
  for (size_t i : s.entries) {
    const Line& l = lines_[i];
    out.push_back(l.has_equals ? l.name + "=" + l.value : l.name);
  }
  return out;
}

// The value is stored as given, without added quotes, so outer blanks are trimmed on the next
// Parse. Setting "1" over "a = 1" still changes the bytes, to "a=1".
std::string SetValue(const Document& doc, std::string_view section, std::string_view key, std::string_view value) {
  Pieces out = Copy(doc);
  const Section* s = doc.FindSection(section);
  if (!s) {
    AppendSection(out, section, {std::string(Trim(key)) + "=" + std::string(value)});
  } else if (const Line* e = doc.FindEntry(*s, key)) {
    // The stored spelling of the key stays; only this one line changes.
    out[IndexOf(doc, e)] = {e->name + "=" + std::string(value), std::string(kCrLf)};
  } else {
    InsertLines(out, InsertPoint(doc, *s), {std::string(Trim(key)) + "=" + std::string(value)});
  }
  return Join(out);
}

std::string DeleteKey(const Document& doc, std::string_view section, std::string_view key) {
  const Section* s = doc.FindSection(section);
  // Unchanged bytes let EditFile skip the write.
  if (!s) return doc.Serialize();
  Pieces out;
  out.reserve(doc.lines().size());
  for (size_t i = 0; i < doc.lines().size(); ++i) {
    const Line& l = doc.lines()[i];
    // The section's whole range is tested because first_entry knows only the first of several
    // equal keys.
    bool victim = i > s->header && i < s->end && l.kind == LineKind::Entry && EqualNoCase(l.name, Trim(key));
    if (!victim) out.push_back({l.raw, l.eol});
  }
  return Join(out);
}

std::string DeleteSection(const Document& doc, std::string_view section) {
  // Lines are marked first because sections sharing the name may lie apart. Comments and blank
  // lines up to the next header go too.
  std::vector<bool> drop(doc.lines().size(), false);
  for (const auto& s : doc.sections())
    if (EqualNoCase(s.name, Trim(section))) std::fill(drop.begin() + s.header, drop.begin() + s.end, true);
  Pieces out;
  for (size_t i = 0; i < doc.lines().size(); ++i)
    if (!drop[i]) out.push_back({doc.lines()[i].raw, doc.lines()[i].eol});
  return Join(out);
}

std::string ReplaceSection(const Document& doc, std::string_view section, const std::vector<std::string>& lines) {
  Pieces out = Copy(doc);
  const Section* s = doc.FindSection(section);
  if (!s) {
    AppendSection(out, section, lines);
    return Join(out);
  }
  // Taken from the unedited document before anything is erased. Removal starts after the header,
  // so header + 1 remains the right place to insert. Old comments in the body are dropped, while
  // trailing blank lines stay; empty `lines` leaves a bare header.
  size_t body_end = InsertPoint(doc, *s);
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(s->header + 1), out.begin() + static_cast<std::ptrdiff_t>(body_end));
  InsertLines(out, s->header + 1, lines);
  return Join(out);
}

}  // namespace qvp::ini
