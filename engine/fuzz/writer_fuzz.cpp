// Feeds arbitrary working templates to the report writer's walk, with every marker answered by
// the real template variables over a small analysis.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "hitcore/analysis.h"
#include "qvwin.h"
#include "report_writer.h"

namespace {

using namespace hitcore;

class BytesSource : public TemplateSource {
 public:
  BytesSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Read(uint64_t position, char* buffer, size_t length) override {
    // The position is tested first so that the subtraction cannot wrap: with 10 bytes, position 8
    // and length 3, 3 > 2 refuses the read.
    if (position > size_ || length > size_ - position) return false;
    std::memcpy(buffer, data_ + position, length);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

class StringSink : public ReportSink {
 public:
  bool Write(const char* data, size_t length) override {
    // Overwrites what lies behind the position and appends the rest: "XYZ" at position 4 of
    // "abcdef" replaces two characters and gives "abcdXYZ". This needs position <= text.size(),
    // which MoveTo keeps by refusing to go forward.
    text.replace(position, std::min(length, text.size() - position), data, length);
    position += length;
    return true;
  }
  bool MoveTo(uint64_t to) override {
    if (to > position) __builtin_trap();  // the write position only moves back
    position = to;
    return true;
  }
  bool Finish() override {
    // Moving back leaves the old text in place, so whatever later writes did not cover is cut off
    // here.
    text.resize(position);
    return true;
  }
  std::string text;
  size_t position = 0;
};

class Markers : public MarkerSource {
 public:
  explicit Markers(AnalysisContext* context) : context_(context) {}
  int Marker(std::string_view name, MarkerText& out) override {
    return ProcessTemplateMarker(run_, job_, context_, name, out, nullptr);
  }

 private:
  // Job and run live as long as this object, so what one marker leaves in them is there for the
  // next marker of the same input.
  ReportJob job_;
  ReportWrite run_;  // one report per input
  AnalysisContext* context_;
};

void AddRow(AnalysisContext* context, int table, const char* name, DWORD hits) {
  SummaryTable* t = ContextTable(context, table);
  if (!t->items) InitNameTable(context, t, 0);
  // The result is slot + 1, with 0 for failure, hence the - 1 below.
  const DWORD slot = FindOrAddName(t, name);
  if (slot == 0) return;
  NameTableItem* item = TableItem(t, slot - 1);
  item->qvTotalByHits = hits;
  // Integer halves: 7 hits give 3 users, 3 hits give 1.
  item->qvTotalByUsers = hits / 2;
  item->qvTotalBytes = hits * 1000.0;
  item->qvOriginalIndex = slot - 1;
}

AnalysisContext* MakeContext() {
  HGLOBAL handle = AllocAnalysisContext();
  auto* context = static_cast<AnalysisContext*>(GlobalLock(handle));
  AllocEmptyPeriodTables(context);
  context->vocabulary = new ReportVocabulary();
  context->vocabulary->shortWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  context->templateTable.quietestDayByHits.value = kNoValueYet;
  for (int table : {TableWeekdays, TableHours, TableDocuments, TableForms, TableCountries, TableAds, TableAdViews,
                    TableClientHosts, TableSearchEngines, TableBandwidth}) {
    AddRow(context, table, "Mon", 7);
    // A name with markup characters and quotes gives the escaping something to change.
    AddRow(context, table, "<b>&\"x\"", 3);
  }
  AddRow(context, TablePaths, "00000000000100010000000", 2);
  for (int n = 0; n < ReportTableCount; ++n) ReportTableAt(context, n).rows = 2;
  ReportTableAt(context, TableHours).empty = 1;
  return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built on the first input and kept for the whole process, so anything a marker changes in it
  // carries over to later inputs.
  static AnalysisContext* context = MakeContext();
  if (size == 0) return 0;
  // The lowest bit of the first byte picks escaping; the template starts at the second byte and
  // may be empty.
  const bool escape = data[0] & 1;
  BytesSource in(data + 1, size - 1);
  StringSink out;
  Markers markers(context);
  WORD failed = 0;
  if (!WalkTemplate(in, size - 1, out, markers, escape, nullptr, &failed)) __builtin_trap();
  return 0;
}
