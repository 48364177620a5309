// Reading a template's sections into the section and item lists, and writing a user copy of
// a template from an edited item list.
#include "report_templates.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "graph_settings.h"
#include "hitcore/engine.h"
#include "qvwin/atomic_file.h"
#include "qvwin/error.h"
#include "qvwin/file.h"
#include "qvwin/memory.h"
#include "qvwin/msgbox.h"
#include "qvwin/qvpath.h"
#include "vocabulary_text.h"

namespace hitcore {

namespace {

constexpr size_t npos = std::string_view::npos;

using qvp::EndsNoCase;
using qvp::StartsNoCase;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// ASCII-only, case-blind search for the first match at or after `from`. A `from` near or past the
// end skips the loop and gives npos, so callers may pass an offset just behind an earlier match.
size_t FindNoCase(std::string_view text, std::string_view needle, size_t from) {
  if (needle.empty() || text.size() < needle.size()) return npos;
  for (size_t i = from; i + needle.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && Lower(text[i + k]) == Lower(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return npos;
}

// Copies at most N - 1 characters and writes the terminator itself, so long text is cut rather
// than refused: with N = 4, "Pages" becomes "Pag". Bytes after the terminator are left as they
// were.
template <size_t N>
void CopyText(char (&out)[N], std::string_view text) {
  const size_t n = text.size() < N - 1 ? text.size() : N - 1;
  if (n) std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// The length is bounded by the array, so a field filled to its last byte without a terminator is
// still read within bounds. The view points into the field and must not outlive it.
template <size_t N>
std::string_view FieldText(const char (&field)[N]) {
  return std::string_view(field, strnlen(field, N));
}

// One "%%...%%" marker of a template.
struct Marker {
  size_t Open;       // offset of the opening "%%"
  size_t End;        // offset just after the closing "%%"
  size_t LineStart;  // offset of the start of the marker's line
  std::string_view Body;  // the text between the "%%" pairs
  std::string_view Name;  // the body up to its first "["
  size_t BodyOffset() const { return Open + 2; }
};

// Calls `visit` for every marker whose name is longer than 9 characters, in text order.
template <class Visit>
void ScanMarkers(std::string_view text, Visit&& visit) {
  size_t pos = 0;
  size_t lineStart = 0;
  size_t lineScanned = 0;  // line feeds before this offset are accounted for
  for (;;) {
    const size_t open = text.find("%%", pos);
    if (open == npos) return;
    const size_t close = text.find("%%", open + 2);
    if (close == npos) return;  // an unterminated marker ends the scan
    // Pairs are consumed strictly in order, and the scan resumes behind the closing "%%" even when
    // the marker is skipped below. In "%%A%%B%%" the marker is A, and B is plain text followed by
    // an unterminated opening.
    pos = close + 2;
    Marker m;
    m.Open = open;
    m.End = close + 2;
    // The closing pair is searched from just behind the opening one, so a third percent sign
    // belongs to the body: "%%%EndRepeat%%" has the body "%EndRepeat", the exact spelling
    // WalkSections compares against.
    m.Body = text.substr(open + 2, close - open - 2);
    m.Name = m.Body.substr(0, m.Body.find('['));
    if (m.Name.size() <= 9) continue;
    // Only the stretch since the last visited marker is searched, which keeps the scan linear.
    // Without a line feed in it the marker shares the previous marker's line and lineStart stands.
    // A skipped marker does not move lineScanned, so its stretch is covered by the next search.
    const size_t lf = text.substr(lineScanned, open - lineScanned).rfind('\n');
    if (lf != npos) lineStart = lineScanned + lf + 1;
    lineScanned = open;
    m.LineStart = lineStart;
    visit(m);
  }
}

// Walks the sections: `h.Begin`, `h.Graph`, `h.Repeat` and `h.End(marker, line end)` for the
// markers of each section. An EndSection whose line has no line feed does not close it.
template <class Handler>
void WalkSections(std::string_view text, Handler& h) {
  bool open = false;
  size_t nextLineFeed = 0;  // cached: the first line feed at or after the last search start
  bool noMoreLineFeeds = false;
  ScanMarkers(text, [&](const Marker& m) {
    // A second BeginSection before the first is closed simply calls Begin again. Both builders
    // reset their current record there, so the unclosed section is dropped and not listed.
    if (EndsNoCase(m.Name, "BeginSection")) {
      h.Begin(m);
      open = true;
      return;
    }
    // Graph, repeat and end markers outside a section are ignored, so handlers can rely on Begin
    // having run before any of their other methods.
    if (!open) return;
    if (EndsNoCase(m.Name, "Graph")) {
      h.Graph(m);
    } else if (m.Name == "%EndRepeat") {
      h.Repeat(m);
    } else if (EndsNoCase(m.Name, "EndSection")) {
      // Marker ends only grow, so once a search has found no line feed, no later EndSection can
      // find one either.
      if (noMoreLineFeeds) return;
      // A cached line feed at or behind m.End is still the first one after this marker, because
      // the earlier search began before it. This spares a new search when several sections end on
      // one line.
      if (nextLineFeed < m.End) {
        nextLineFeed = text.find('\n', m.End);
        if (nextLineFeed == npos) {
          noMoreLineFeeds = true;
          return;
        }
      }
      // The offset passed is one past the line feed, so the section owns its whole last line.
      h.End(m, nextLineFeed + 1);
      open = false;
    }
  });
}

// The text after the marker's first "[" (empty without one).
std::string_view Arguments(const Marker& m) {
  const size_t bracket = m.Body.find('[');
  return bracket == npos ? std::string_view() : m.Body.substr(bracket + 1);
}

// Cuts the arguments at the first comma: "[GRAPH,{Title}]" yields "GRAPH". A marker without "["
// gives empty text and so kind 0; a trailing "]" does no harm because only the start of the text
// is compared.
WORD KindOf(const Marker& m) {
  const std::string_view args = Arguments(m);
  return ParseSectionKind(args.substr(0, args.find(',')));
}

// The text between "{" and the next "}" of the marker (to the marker's end without "}").
std::string_view BracedTitle(const Marker& m) {
  const size_t open = m.Body.find('{');
  if (open == npos) return {};
  const size_t close = m.Body.find('}', open + 1);
  return m.Body.substr(open + 1, (close == npos ? m.Body.size() : close) - open - 1);
}

// Settings of a marker: after its first "[" up to its last "]" (absolute offset and length),
// and the text handed to the graph parser, which includes that "]".
struct SettingsSpan {
  size_t Offset;
  size_t Length;
  std::string_view ParseText;
};

// Example: for the body "SalesGraph[BARS]" with Open at 100, the body starts at 102 and "[" is at
// 10 within it, so Offset is 113, Length is 4 and ParseText is "BARS]". Without "[" the span is
// empty and sits at the end of the body.
SettingsSpan GraphSettingsSpan(const Marker& m) {
  const size_t open = m.Body.find('[');
  if (open == npos) return {m.BodyOffset() + m.Body.size(), 0, {}};
  // The last "]" is taken, so one inside a title does not end the settings early. A missing "]"
  // extends them to the end of the body.
  size_t close = m.Body.rfind(']');
  if (close == npos || close < open) close = m.Body.size();
  const size_t parseEnd = close < m.Body.size() ? close + 1 : close;
  return {m.BodyOffset() + open + 1, close - open - 1, m.Body.substr(open + 1, parseEnd - open - 1)};
}

struct RepeatNumbers {
  WORD Start = 0, Count = 0, Columns = 0;
  size_t SettingsOffset = 0, SettingsLength = 0;  // after the first "," up to the "]"
};

// Example: "%EndRepeat[1,10,2]" gives Start 1, Count 10 and Columns 2. The settings span begins at
// body offset 13 and covers the four characters "10,2"; Start lies outside it. Numbers that are
// left out stay 0.
RepeatNumbers ParseRepeat(const Marker& m) {
  RepeatNumbers r;
  const size_t open = m.Body.find('[');
  if (open == npos) {
    r.SettingsOffset = m.BodyOffset() + m.Body.size();
    return r;
  }
  size_t close = m.Body.find(']', open + 1);
  if (close == npos) close = m.Body.size();
  const std::string_view inside = m.Body.substr(open + 1, close - open - 1);
  r.Start = static_cast<WORD>(LeadingNumber(inside));
  const size_t comma = inside.find(',');
  // With only a start number there is nothing to replace, so the span is empty and placed at the
  // "]" or, without one, at the end of the body.
  if (comma == npos) {
    r.SettingsOffset = m.BodyOffset() + close;
    return r;
  }
  const std::string_view rest = inside.substr(comma + 1);
  r.Count = static_cast<WORD>(LeadingNumber(rest));
  const size_t comma2 = rest.find(',');
  if (comma2 != npos) r.Columns = static_cast<WORD>(LeadingNumber(rest.substr(comma2 + 1)));
  r.SettingsOffset = m.BodyOffset() + open + 1 + comma + 1;
  r.SettingsLength = rest.size();
  return r;
}

// Collects one section at a time: Begin resets Current, Graph and Repeat fill it in, and End
// stores a copy in Done. When a section has several graph or repeat markers, the later one
// overwrites the fields they share, Count among them.
struct InfoBuilder {
  std::vector<TemplateSectionInfo> Done;
  TemplateSectionInfo Current{};

  void Begin(const Marker& m) {
    Current = TemplateSectionInfo{};
    CopyText(Current.MarkerName, m.Name);
    Current.Kind = KindOf(m);
    const std::string_view title = BracedTitle(m);
    // Only the part of the braced title between "<" and ">" is kept: "{<Top Pages>}" gives "Top
    // Pages". Without both signs the title stays empty, unlike ItemBuilder, which keeps the whole
    // braced text.
    const size_t lt = title.find('<');
    if (lt != npos) {
      const size_t gt = title.find('>', lt + 1);
      if (gt != npos) CopyText(Current.Title, title.substr(lt + 1, gt - lt - 1));
    }
  }
  void Graph(const Marker& m) {
    GraphSettings g;
    DefaultGraphSettings(&g);
    // Settings that do not parse keep their defaults: the item is listed all the same.
    (void)ParseGraphSettingsText(GraphSettingsSpan(m).ParseText, &g, 0);
    Current.ChartType = g.ChartType;
    // For graphs the count is the upper end of the range; for tables Repeat sets it from the row
    // count.
    Current.Count = g.RangeTo;
    Current.ThreeD = g.ThreeD;
  }
  void Repeat(const Marker& m) {
    const RepeatNumbers r = ParseRepeat(m);
    Current.RepeatStart = r.Start;
    Current.Count = r.Count;
    Current.Columns = r.Columns;
  }
  void End(const Marker&, size_t) { Done.push_back(Current); }
};

// Same life cycle as InfoBuilder, but it also records where the section and its replaceable
// settings lie in the file. CVX_WriteTemplateItemList later uses these positions to splice in new
// settings.
struct ItemBuilder {
  std::string_view FileName;
  std::vector<TemplateSectionItem> Done;
  TemplateSectionItem Current{};
  size_t Start = 0;
  size_t SettingsOffset = 0, SettingsLength = 0;  // absolute
  bool Overflow = false;

  void Begin(const Marker& m) {
    Current = TemplateSectionItem{};
    Current.Edited = 1;
    Current.Kind = KindOf(m);
    CopyText(Current.Title, BracedTitle(m));
    // The section starts at the beginning of the marker's line, so text in front of BeginSection
    // on that line is copied along with it.
    Start = m.LineStart;
    // An empty span at the section start stands until a graph or repeat marker supplies a real
    // one.
    SettingsOffset = Start;
    SettingsLength = 0;
  }
  void Graph(const Marker& m) {
    const SettingsSpan span = GraphSettingsSpan(m);
    GraphSettings g;
    DefaultGraphSettings(&g);
    (void)ParseGraphSettingsText(span.ParseText, &g, 0);  // as above: defaults where malformed
    Current.Graph = g;
    SettingsOffset = span.Offset;
    SettingsLength = span.Length;
  }
  void Repeat(const Marker& m) {
    const RepeatNumbers r = ParseRepeat(m);
    Current.RowCount = r.Count;
    SettingsOffset = r.SettingsOffset;
    SettingsLength = r.SettingsLength;
  }
  void End(const Marker&, size_t lineEnd) {
    // Turns absolute offsets into section-relative ones: Start 1000, line end 1500 and settings at
    // 1113 give length 500 and offset 113. Neither subtraction can wrap, because the settings
    // never lie before Start and the line end lies behind it.
    const size_t length = lineEnd - Start;
    const size_t offset = SettingsOffset - Start;
    // The checks come before the narrowing casts below. One section that does not fit makes
    // ScanSectionItems fail as a whole, since truncated values would point at the wrong text.
    if (length > 0xFFFF || offset > 0xFFFF || SettingsLength > 0xFFFF || Start > 0xFFFFFFFFu) {
      Overflow = true;
      return;
    }
    Current.Start = static_cast<DWORD>(Start);
    Current.Length = static_cast<WORD>(length);
    Current.SettingsOffset = static_cast<WORD>(offset);
    Current.SettingsLength = static_cast<WORD>(SettingsLength);
    // 0 tells the writer to copy the section byte for byte; any other value makes it format the
    // settings anew.
    Current.Edited = 0;
    CopyText(Current.FileName, FileName);
    Done.push_back(Current);
  }
};

// Indexed by GraphSettings::ChartType, so the order is part of the format. A change in the number
// of names must be matched by the limit in FormatItemSettings.
const char* const kChartTypeNames[] = {"STACKEDBARS", "BARS", "ZBARS", "PIE",
                                       "AREA",        "LINE", "SIDEBAR", "SIDESTACKEDBARS"};
// Indexed by GraphSettings::ValueKind, under the same rule.
const char* const kValueKindNames[] = {"Hits", "Percent", "Users", "Bytes"};

// Reads a template file whole; `found` tells a missing file from a failed read.
[[nodiscard]] bool ReadTemplateFile(const char* path, std::string& text, bool& found) {
  found = qvp::ResolveExisting(qvp::NativePath(path)).has_value();
  return found && qvp::ReadWholeFile(path, text);
}

// A new movable block holding `records` (null when there are none); false when allocation fails.
template <class Record>
bool MakeBlock(const std::vector<Record>& records, HGLOBAL* block) {
  *block = nullptr;
  // An empty list counts as success with a null block, so callers must look at the count before
  // locking the handle.
  if (records.empty()) return true;
  HGLOBAL h = GlobalAlloc(GHND, records.size() * sizeof(Record));
  if (!h) return false;
  void* p = GlobalLock(h);
  if (!p) {
    GlobalFree(h);
    return false;
  }
  // The records are copied as raw bytes, so they must stay trivially copyable. The block is handed
  // over unlocked and belongs to the receiver.
  std::memcpy(p, records.data(), records.size() * sizeof(Record));
  GlobalUnlock(h);
  *block = h;
  return true;
}

// The caller's buffer must hold TEMPLATE_HEADER_SIZE bytes; longer headers are cut. When the text
// has no header the buffer is left untouched, so the caller should set it beforehand.
void CopyHeader(std::string_view text, LPSTR header) {
  std::string_view found;
  if (header && FindTemplateHeader(text, found)) {
    const size_t n = found.size() < TEMPLATE_HEADER_SIZE - 1 ? found.size() : TEMPLATE_HEADER_SIZE - 1;
    std::memcpy(header, found.data(), n);
    header[n] = '\0';
  }
}

// Reads the item list of one template file (header copied when present).
[[nodiscard]] bool ReadItems(const char* path, std::vector<TemplateSectionItem>& items, LPSTR header) {
  std::string text;
  bool found = false;
  if (!ReadTemplateFile(path, text, found)) return false;
  CopyHeader(text, header);
  return ScanSectionItems(text, path, items);
}

}  // namespace

// Only the beginning is compared, so anything that starts with a keyword takes its kind.
WORD ParseSectionKind(std::string_view text) {
  if (StartsNoCase(text, "NOEDITGRAPH")) return TEMPLATE_KIND_NOEDITGRAPH;
  if (StartsNoCase(text, "NOEDITTABLE")) return TEMPLATE_KIND_NOEDITTABLE;
  if (StartsNoCase(text, "GRAPH")) return TEMPLATE_KIND_GRAPH;
  if (StartsNoCase(text, "TABLE")) return TEMPLATE_KIND_TABLE;
  return 0;
}

bool FindTemplateHeader(std::string_view text, std::string_view& header) {
  constexpr std::string_view kOpen = "<QVHDR>", kClose = "</QVHDR>";
  const size_t open = FindNoCase(text, kOpen, 0);
  if (open == npos) return false;
  // The search begins behind the opening tag, so a closing tag standing earlier in the text is not
  // paired with it. The resulting view points into `text`.
  const size_t close = FindNoCase(text, kClose, open + kOpen.size());
  if (close == npos) return false;
  header = text.substr(open + kOpen.size(), close - open - kOpen.size());
  return true;
}

std::vector<TemplateSectionInfo> ScanSectionInfos(std::string_view text) {
  InfoBuilder builder;
  WalkSections(text, builder);
  return std::move(builder.Done);
}

bool ScanSectionItems(std::string_view text, std::string_view fileName, std::vector<TemplateSectionItem>& items) {
  items.clear();
  // Offsets are stored in 32 bits, and the file name needs room for its terminator. The list was
  // cleared first, so every failure leaves it empty.
  if (text.size() > 0xFFFFFFFFu || fileName.size() >= MAX_PATH) return false;
  ItemBuilder builder;
  builder.FileName = fileName;
  WalkSections(text, builder);
  if (builder.Overflow) return false;
  items = std::move(builder.Done);
  return true;
}

// Example: chart type 1, title "Top", 3D, item label "Page", value kind 0 with label "Hits", range
// 1 to 10, colour 255 and a total give "BARS, {Top}, 3D, Items {Page}, Hits {Hits},
// 1-10,ff:Total".
bool FormatItemSettings(const TemplateSectionItem& item, std::string& out) {
  out.clear();
  if (item.Kind == TEMPLATE_KIND_GRAPH || item.Kind == TEMPLATE_KIND_NOEDITGRAPH) {
    const GraphSettings& g = item.Graph;
    // The item may come from a caller's memory block, so both values are checked before they index
    // the name tables.
    if (g.ChartType > 7 || g.ValueKind > 3) return false;
    char colour[16];
    snprintf(colour, sizeof colour, "%x", static_cast<unsigned>(g.Colour));
    out += kChartTypeNames[g.ChartType];
    out += ", {";
    out += FieldText(g.Title);
    out += "}, ";
    out += g.ThreeD ? "3D" : "2D";
    out += ", ";
    out += g.Timeline ? "Timeline" : "Items";
    out += " {";
    out += FieldText(g.ItemLabel);
    out += "}, ";
    out += kValueKindNames[g.ValueKind];
    out += " {";
    out += FieldText(g.ValueLabel);
    out += "}, ";
    out += std::to_string(g.RangeFrom) + "-" + std::to_string(g.RangeTo) + "," + colour;
    if (g.Total) out += ":Total";
  } else if (item.Kind == TEMPLATE_KIND_TABLE || item.Kind == TEMPLATE_KIND_NOEDITTABLE) {
    out = std::to_string(item.RowCount);
  }
  return true;
}

bool CopyTemplateRange(std::string_view file, size_t offset, size_t length, const char* header, std::string& out) {
  if (offset > file.size()) return false;
  std::string_view range = file.substr(offset);
  if (length != kCopyToEnd) {
    // The length is compared with what remains behind `offset`, which avoids an offset plus length
    // sum that could wrap. On failure nothing has been appended.
    if (length > range.size()) return false;
    range = range.substr(0, length);
  }
  std::string_view old;
  if (header && FindTemplateHeader(range, old)) {
    // FindTemplateHeader returned a view into `range`, so the pointer difference is the header's
    // position. Only the text between the tags is exchanged; the tags themselves are copied from
    // the file.
    const size_t at = static_cast<size_t>(old.data() - range.data());
    out.append(range.substr(0, at));
    out += header;
    out.append(range.substr(at + old.size()));
  } else {
    out.append(range);
  }
  return true;
}

void ShowTemplateMessage(const char* text, const char* caption) {
  if (glpfnDisplayReportError) {
    glpfnDisplayReportError(nullptr, caption, text, 0, 0, 0);
  } else {
    MessageBoxA(nullptr, text, caption, MB_OK);
  }
}

}  // namespace hitcore

using namespace hitcore;

extern "C" {

QV_EXPORT BOOL CVX_ReadTemplateSectionList(LPCSTR templatePath, WORD* count, HGLOBAL* block, LPSTR header) {
  if (!templatePath || !count || !block) return FALSE;
  *count = 0;
  *block = nullptr;
  std::string text;
  bool found = false;
  if (!ReadTemplateFile(templatePath, text, found)) {
    // The beep is kept for a file that exists but could not be read; a missing one fails silently.
    if (found) MessageBeep(0xFFFFFFFFu);  // a short read
    return FALSE;
  }
  CopyHeader(text, header);
  const std::vector<TemplateSectionInfo> infos = ScanSectionInfos(text);
  // The count travels in a WORD, so a longer list is refused instead of being reported with a
  // wrapped count.
  if (infos.size() > 0xFFFF || !MakeBlock(infos, block)) return FALSE;
  *count = static_cast<WORD>(infos.size());
  return TRUE;
}

QV_EXPORT BOOL CVX_ReadTemplateItemList(LPCSTR templatePath, LPCSTR userCopy, WORD* count, HGLOBAL* block,
                                        LPSTR header) {
  if (!templatePath || !count || !block) return FALSE;
  *count = 0;
  *block = nullptr;
  std::vector<TemplateSectionItem> items;
  if (!ReadItems(templatePath, items, header)) return FALSE;
  if (!userCopy) {
    for (TemplateSectionItem& item : items) {
      // Without a user copy, everything except the two NOEDIT kinds starts out selected, including
      // sections of kind 0.
      item.Selected = item.Kind != TEMPLATE_KIND_NOEDITGRAPH && item.Kind != TEMPLATE_KIND_NOEDITTABLE;
    }
  } else {
    std::vector<TemplateSectionItem> user;
    // Reading the user copy with the same buffer lets its header replace the template's; if it has
    // none, the template's header stays.
    if (!ReadItems(userCopy, user, header)) return FALSE;
    for (TemplateSectionItem& item : items) {
      for (const TemplateSectionItem& candidate : user) {
        // Sections are matched by kind and by title without case, and the first match in the user
        // copy wins. A template section without a match stays listed but unselected, and a user
        // section without a counterpart in the template is not listed.
        if (candidate.Kind == item.Kind && candidate.Kind != TEMPLATE_KIND_NOEDITGRAPH &&
            candidate.Kind != TEMPLATE_KIND_NOEDITTABLE &&
            qvp::EqualNoCase(FieldText(candidate.Title), FieldText(item.Title))) {
          // The whole record is taken over, including file name and offsets, so a later write
          // reads this section from the user copy. The order remains that of the template.
          item = candidate;
          item.Selected = 1;
          break;
        }
      }
    }
  }
  if (items.size() > 0xFFFF || !MakeBlock(items, block)) return FALSE;
  *count = static_cast<WORD>(items.size());
  return TRUE;
}

QV_EXPORT BOOL CVX_WriteTemplateItemList(LPCSTR outputPath, WORD count, HGLOBAL items, LPCSTR header) {
  if (!outputPath || !items || count == 0) return FALSE;
  // GlobalSize may report more than was asked for, so only a smaller block is refused. This keeps
  // the copy below within the block.
  if (GlobalSize(items) < static_cast<SIZE_T>(count) * sizeof(TemplateSectionItem)) return FALSE;
  std::vector<TemplateSectionItem> list(count);
  const void* locked = GlobalLock(items);
  if (!locked) return FALSE;
  std::memcpy(list.data(), locked, list.size() * sizeof(TemplateSectionItem));
  GlobalUnlock(items);

  // Every source template is read once; the output is replaced only when all of it is built,
  // so a user copy can be rewritten from itself and a failure leaves the old copy intact.
  std::map<std::string, std::string> sources;
  // Returns a pointer to the cached text, or null when reading fails. std::map never moves its
  // elements, so pointers handed out earlier stay valid as more files are added.
  auto source = [&](const TemplateSectionItem& item) -> const std::string* {
    const std::string name(FieldText(item.FileName));
    auto it = sources.find(name);
    if (it == sources.end()) {
      std::string text;
      if (!qvp::ReadWholeFile(name, text)) return nullptr;
      it = sources.emplace(name, std::move(text)).first;
    }
    return &it->second;
  };

  std::string out;
  const TemplateSectionItem& first = list.front();
  const std::string* text = source(first);
  // The text before the first item comes from that item's file even when the item is not selected.
  // This is the one copy that passes `header` on; a null header keeps the old text.
  if (!text || !CopyTemplateRange(*text, 0, first.Start, header, out)) return FALSE;
  for (const TemplateSectionItem& item : list) {
    // Unselected sections are left out, and so is any text lying between two sections, since only
    // the items' own ranges are copied.
    if (!item.Selected) continue;
    text = source(item);
    if (!text) return FALSE;
    if (item.Edited == 0) {
      if (!CopyTemplateRange(*text, item.Start, item.Length, nullptr, out)) return FALSE;
      continue;
    }
    std::string settings;
    // This check also guarantees that `rest` below does not exceed the item's length, so the
    // subtraction there cannot wrap.
    if (static_cast<DWORD>(item.SettingsOffset) + item.SettingsLength > item.Length ||
        !FormatItemSettings(item, settings) ||
        !CopyTemplateRange(*text, item.Start, item.SettingsOffset, nullptr, out)) {
      return FALSE;
    }
    out += settings;
    // Example: with length 500, settings offset 113 and settings length 4, the first 113 bytes are
    // copied, then the new settings, then the 383 bytes from 117 on.
    const size_t rest = static_cast<size_t>(item.SettingsOffset) + item.SettingsLength;
    if (!CopyTemplateRange(*text, static_cast<size_t>(item.Start) + rest, item.Length - rest, nullptr, out)) {
      return FALSE;
    }
  }
  // As at the start, the last item decides where the closing text comes from, whether or not it is
  // selected.
  const TemplateSectionItem& last = list.back();
  text = source(last);
  if (!text || !CopyTemplateRange(*text, static_cast<size_t>(last.Start) + last.Length, kCopyToEnd, nullptr, out)) {
    return FALSE;
  }
  return qvp::WriteFileAtomic(qvp::ResolveForCreate(outputPath), out) ? TRUE : FALSE;
}

}  // extern "C"
