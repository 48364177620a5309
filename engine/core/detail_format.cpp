// The text of the detail report: the header every group file begins with, the group key of a
// record, and a record's lines in the standard and the detailed layout. The byte 0x01 and an
// attribute byte select how the viewer shows the text after them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "detail_report.h"
#include "engine_texts.h"
#include "qvwin.h"
#include "time_helpers.h"

namespace {

// Ids passed to LoadEngineString. Some are the start of a run: kTextTypeBase is offset by the
// session's ReportType, kTextOrderBase by its SortOrder and kTextMethodTitles by a method code
// capped at 4, so the texts in each run must stay consecutive.
enum : UINT {
  kTextTypeBase = 5506,
  kTextOrderBase = 5510,
  kTextHeaderTitle = 5520,
  kTextHeaderSubtitle = 5521,
  kTextHeaderLog = 5522,
  kTextHeaderDescription = 5523,
  kTextHeaderGenerated = 5524,
  kTextHeaderFrom = 5525,
  kTextHeaderTo = 5526,
  kTextHeaderType = 5527,
  kTextHeaderSorted = 5528,
  kTextFailed = 5529,
  kTextSuccess = 5530,
  kTextGenerateFormat = 5666,
  kTextFromFormat = 5667,
  kTextToFormat = 5668,
  kTextDayFormat = 5669,
  kTextDetailDateFormat = 5670,
  kTextMethodTitles = 5677,  // "Get", "Put", "Post", "Head", "Error"
};

constexpr DWORD kMaxLineWidth = 77;
constexpr size_t kLastComponentMax = 40;
// Visible widths StandardLines expects of its first four columns; the URL follows them and has no
// entry here.
constexpr int kColumnWidths[4] = {9, 6, 12, 9};

// The braces matter: they build a two-character string, while parentheses would read 0x01 as a
// count and give one copy of `code` without the marker.
std::string Attr(char code) { return std::string{'\x01', code}; }

// `format` with each "%s" replaced by the next argument and "%%" by "%"; anything else stays.
std::string FillText(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == 's') {
        // A "%s" beyond the last argument vanishes from the text, and surplus arguments are
        // ignored.
        if (next != args.end()) out += *next++;
        ++i;
        continue;
      }
      if (format[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

// Gives an empty string when the time cannot be converted, so a caller still prints its label with
// nothing after it.
std::string TimeText(UINT formatId, DWORD time, bool local) {
  char buffer[128];
  const struct tm* fields = local ? LocalTimeOf(&time) : GmTimeOf(&time);
  if (!fields) return {};
  FormatDateTime(buffer, sizeof buffer, LoadEngineString(formatId), fields, nullptr);
  return buffer;
}

std::string Row(const ReportSession* s, char c) { return std::string(std::min(s->LineWidth, kMaxLineWidth), c); }

// A status without an entry in the table gets the general text 5590.
std::string ResultText(int32_t status) {
  static constexpr struct {
    int32_t status;
    UINT text;
  } kResults[] = {{400, 5581}, {401, 5582}, {402, 5583}, {403, 5584}, {404, 5585},
                  {500, 5586}, {501, 5587}, {502, 5588}, {503, 5589}};
  for (const auto& r : kResults)
    if (r.status == status) return LoadEngineString(r.text);
  return LoadEngineString(5590);
}

std::string SizeText(uint32_t bytes, bool padded) {
  char buffer[32];
  // Tenths are cut, not rounded: 1536 bytes give 1 and 512 * 10 / 1024 = 5, so "1.5K", and 2047
  // bytes give "1.9K". The remainder is at most 1023, which keeps the tenths a single digit.
  unsigned long kb = bytes / 1024u, tenths = (bytes % 1024u) * 10u / 1024u;
  std::snprintf(buffer, sizeof buffer, padded ? "%5lu.%1luK" : "%lu.%1luK", kb, tenths);
  return buffer;
}

// Visible width of detail text: attribute pairs take no room, a tab moves to the next eighth.
size_t ShownWidth(std::string_view text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x01' && i + 1 < text.size()) {
      ++i;
    } else if (text[i] == '\t') {
      // From width 5 a tab goes to 8; from 8 it goes on to 16, so a tab is at least one column
      // wide.
      width = (width / 8 + 1) * 8;
    } else {
      ++width;
    }
  }
  return width;
}

// Lines end in CR LF; a lone 0x0A is the title attribute's byte, not a line end.
DWORD LinesIn(std::string_view text) {
  DWORD lines = 0;
  for (size_t at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", at + 2)) ++lines;
  return lines;
}

void LabelLine(std::string& out, std::string_view label, std::string_view value) {
  out.append(label).append("\t").append(Attr(kDetailValue)).append(value).append("\r\n");
}

// The value is cut to the field's size before the comparison. Compared at full length, a value too
// long for the field would count as changed for every record.
bool CopyIfChanged(char* field, size_t size, const char* value) {
  char cut[kDetailShownSize];
  std::snprintf(cut, std::min(size, sizeof cut), "%s", value);
  if (std::strcmp(field, cut) == 0) return false;
  std::snprintf(field, size, "%s", cut);
  return true;
}

// Address, protocol and date are printed even when empty; the other lines appear only when the
// record has a value for them.
void AddressBlock(std::string& out, const ReportSession* s, const HitRecord* r, const std::string& date) {
  out += "\r\n" + Row(s, '-') + "\r\n";
  LabelLine(out, "Address:", r->clientHost);
  if (r->serverHost[0]) LabelLine(out, "Server:", r->serverHost);
  if (r->authUserText[0]) LabelLine(out, "Authenticated User:", r->authUserText);
  if (r->agentText[0]) LabelLine(out, "Browser:", r->agentText);
  if (r->referrerText[0]) LabelLine(out, "Referrer:", r->referrerText);
  LabelLine(out, "Protocol:", r->protocolText);
  LabelLine(out, "Date:", date);
  out += Row(s, '-') + "\r\n";
}

// The URL column: the folder part in pieces that keep the line within the width, each piece
// followed by a line break and five tabs, then the last path component in the title attribute.
void UrlColumn(std::string& out, const ReportSession* s, std::string_view url, size_t startWidth) {
  // For "/a/b/page.htm" the folder part is "/a/b/" and the last component "page.htm". A URL
  // without a separator has no folder part and goes whole into the title attribute.
  size_t cut = url.find_last_of("/\\:");
  std::string_view rest = cut == std::string_view::npos ? std::string_view{} : url.substr(0, cut + 1);
  std::string_view last = cut == std::string_view::npos ? url : url.substr(cut + 1);
  last = last.substr(0, kLastComponentMax);
  const size_t width = s->LineWidth;
  // The comparison comes first because the subtraction is unsigned: a start beyond the width would
  // wrap round to a huge room. With no room at all the loop is skipped and the folder part stays
  // in one piece.
  const size_t room = width > startWidth ? width - startWidth : 0;
  while (startWidth + rest.size() > width && room > 0) {
    size_t piece = 0;
    size_t sep = rest.substr(0, std::min(room, rest.size())).find_last_of("/\\:");
    // Break after the last separator that fits, unless that leaves a piece shorter than five
    // characters. Otherwise cut five short of the room: with width 80 and start 48 the room is 32
    // and the piece 27. A piece has at least one character, which is what ends the loop.
    if (sep != std::string_view::npos && sep + 1 >= 5) piece = sep + 1;
    else piece = room > 5 ? room - 5 : 1;
    piece = std::min(piece, rest.size());
    out.append(rest.substr(0, piece)).append("\r\n\t\t\t\t\t");
    rest.remove_prefix(piece);
  }
  out.append(rest).append(Attr(kDetailTitle)).append(last);
}

void StandardLines(std::string& out, ReportSession* s, DetailGroup* g, const HitRecord* r) {
  std::string date = TimeText(kTextDayFormat, r->time, false);
  bool changed = CopyIfChanged(g->LastAddress, sizeof g->LastAddress, r->clientHost);
  // Joined with |= so that each copy runs. A short-circuiting || would leave the later fields with
  // old values, and the next record would print the block again without need.
  changed |= CopyIfChanged(g->LastProtocol, sizeof g->LastProtocol, r->protocolText);
  changed |= CopyIfChanged(g->LastUser, sizeof g->LastUser, r->authUserText);
  changed |= CopyIfChanged(g->LastBrowser, sizeof g->LastBrowser, r->agentText);
  changed |= CopyIfChanged(g->LastDate, sizeof g->LastDate, date.c_str());
  if (changed) AddressBlock(out, s, r, date);

  for (int i = 0; i < 4; ++i) s->ColumnWidths[i] = static_cast<DWORD>(kColumnWidths[i]);
  // Taken after the address block, so that the width measured for the URL covers this record's own
  // line only.
  const size_t lineStart = out.size();
  std::string failure = RecordAnswered(*r) ? std::string() : DetailFailureText(r->status);
  char clock[16];
  DWORD t = r->time;
  const struct tm* f = GmTimeOf(&t);
  std::snprintf(clock, sizeof clock, " %02d:%02d:%02d", f ? f->tm_hour : 0, f ? f->tm_min : 0, f ? f->tm_sec : 0);
  // The third column is empty but still gets its blank and tab, which keeps the size at its tab
  // stop.
  const std::string columns[4] = {clock, Attr(kDetailValue) + r->methodText + Attr(kDetailNormal), "",
                                  SizeText(r->bytes, true)};
  for (int i = 0; i < 4; ++i) {
    out += columns[i];
    // A text narrower than its column gets a blank before the tab, which can push it to the next
    // stop. A size such as "    1.5K" starts at 32 and ends at 40; the blank makes that 41 and the
    // tab leads to 48.
    out += ShownWidth(columns[i]) < static_cast<size_t>(kColumnWidths[i]) ? " \t" : "\t";
  }
  UrlColumn(out, s, r->urlText, ShownWidth(std::string_view(out).substr(lineStart)));
  if (!failure.empty()) out += "\r\n\t\t" + failure;
  out += "\r\n";
}

// Each record stands alone here: nothing is compared with the group's previous record, unlike in
// StandardLines.
void DetailedLines(std::string& out, const HitRecord* r) {
  LabelLine(out, "Event:", r->methodText);
  LabelLine(out, "Date:", TimeText(kTextDetailDateFormat, r->time, false));
  LabelLine(out, "Address:", r->clientHost);
  LabelLine(out, "Domain:", RecordDomain(*r));
  LabelLine(out, "Suffix:", RecordDomainType(*r));
  LabelLine(out, "Country:", RecordCountry(*r));
  if (r->referrerText[0]) LabelLine(out, "Referrer:", r->referrerText);
  if (r->agentText[0]) LabelLine(out, "Browser:", r->agentText);
  LabelLine(out, "Protocol:", r->protocolText);
  std::string_view url = r->urlText;
  // A colon does not separate here, as it does in UrlColumn, and the last component is not
  // shortened.
  size_t cut = url.find_last_of("/\\");
  std::string file = cut == std::string_view::npos
                         ? std::string(url)
                         : std::string(url.substr(0, cut + 1)) + Attr(kDetailTitle) + std::string(url.substr(cut + 1));
  LabelLine(out, "File:", file);
  LabelLine(out, "Size:", SizeText(r->bytes, false));
  if (r->authUserText[0]) LabelLine(out, "User:", r->authUserText);
  if (r->serverHost[0]) LabelLine(out, "Server:", r->serverHost);
  if (!RecordAnswered(*r)) LabelLine(out, "Result:", DetailFailureText(r->status));
  out += "\r\n";
}

}  // namespace

// For 404 this gives the failure attribute, the "failed" text, ", 404 - " and text 5585. Both
// layouts use it.
std::string DetailFailureText(int32_t status) {
  char head[64];
  std::snprintf(head, sizeof head, "%s, %03ld - ", LoadEngineString(kTextFailed), static_cast<long>(status));
  return Attr(kDetailFailure) + head + ResultText(status);
}

// WriteGroupHeader builds this once for a session and writes the same bytes to each group's file,
// so nothing in it may depend on a group.
std::string BuildReportHeader(ReportSession* s, DWORD* lineCount) {
  std::memset(s->ColumnWidths, 0, sizeof s->ColumnWidths);
  const std::string label = Attr(kDetailLabel), value = Attr(kDetailValue), title = Attr(kDetailTitle);
  DWORD now = static_cast<DWORD>(qvp::UnixNow());
  std::string out;
  out += FillText(LoadEngineString(kTextHeaderTitle), {title}) + "\r\n";
  out += FillText(LoadEngineString(kTextHeaderSubtitle), {title}) + "\r\n\r\n";
  // Argument order is fixed by the loaded formats: the first "%s" takes the label attribute, the
  // second the value attribute, the third the text.
  out += FillText(LoadEngineString(kTextHeaderLog), {label, value, s->FirstLogName}) + "\r\n";
  out += FillText(LoadEngineString(kTextHeaderDescription), {label, value, s->ProfileDescription}) + "\r\n";
  // The generation time is shown in local time, the range below through GmTimeOf. The temporary
  // strings live until the statement ends, so the views FillText receives stay valid.
  out += FillText(LoadEngineString(kTextHeaderGenerated), {label, value, TimeText(kTextGenerateFormat, now, true)}) + "\r\n";
  out += FillText(LoadEngineString(kTextHeaderFrom), {label, value, TimeText(kTextFromFormat, s->RangeStart, false)}) +
         "\r\n";
  out += FillText(LoadEngineString(kTextHeaderTo),
                  {label, value, TimeText(kTextToFormat, static_cast<DWORD>(s->RangeEnd), false)}) +
         "\r\n";
  out += FillText(LoadEngineString(kTextHeaderType), {label, value, LoadEngineString(kTextTypeBase + s->ReportType)}) +
         "\r\n";
  out += FillText(LoadEngineString(kTextHeaderSorted), {label, value, LoadEngineString(kTextOrderBase + s->SortOrder)}) +
         "\r\n";
  out += Row(s, '=') + "\r\n";
  *lineCount = LinesIn(out);
  return out;
}

// Sort orders without a case, such as 0 and 7, give the same empty key for every record.
std::string DetailGroupKey(const ReportSession* s, const HitRecord* r) {
  static constexpr const char* kMethods[4] = {"GET", "PUT", "POST", "HEAD"};
  switch (s->SortOrder) {
    case 1: return std::string(RecordDomainType(*r));
    case 2: return std::string(RecordCountry(*r));
    case 3: return r->protocolText;
    // Codes from 4 up share one key, matching the cap in DetailGroupTitle.
    case 4: return r->methodCode < 4 ? kMethods[r->methodCode] : "Error, Unknown";
    case 5: return TimeText(kTextDayFormat, r->time, false);
    case 6: return LoadEngineString(RecordAnswered(*r) ? kTextSuccess : kTextFailed);
    case 8: return r->clientHost;
    case 9: return RecordDomain(*r);
    default: return {};
  }
}

std::string DetailGroupTitle(const ReportSession* s, const HitRecord* r, const std::string& key) {
  // Titles for an empty key, indexed by SortOrder; 0 marks an order that has none. Order 4 never
  // reaches the table, since its title comes from the method code.
  static constexpr UINT kEmptyTitles[10] = {0, 5534, 5535, 5531, 0, 5537, 5538, 0, 5532, 5533};
  if (s->SortOrder == 4) return LoadEngineString(kTextMethodTitles + std::min<UINT>(r->methodCode, 4));
  // The range test must stay ahead of the table lookup, which has entries for orders 0 to 9 only.
  if (!key.empty() || s->SortOrder > 9 || kEmptyTitles[s->SortOrder] == 0) return key.substr(0, kDetailTitleSize - 1);
  return LoadEngineString(kEmptyTitles[s->SortOrder]);
}

// Only the standard layout reads and updates the group's last shown values, so its records must be
// formatted in the order they are written. Any other report type gives empty text and zero lines.
std::string FormatDetailText(ReportSession* s, DetailGroup* group, const HitRecord* record, DWORD* lineCount) {
  std::string out;
  if (s->ReportType == kReportStandard) StandardLines(out, s, group, record);
  else if (s->ReportType == kReportDetailed) DetailedLines(out, record);
  *lineCount = LinesIn(out);
  return out;
}
