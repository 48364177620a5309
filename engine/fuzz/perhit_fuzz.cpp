// The per-hit analysis over records with arbitrary field values: every table needed, short
// visit and cache times and a small top list so that visits expire and names are evicted, then
// the closing of days and visits and the report order.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hitcore/analysis.h"
#include "hitcore/analysis_setup.h"
#include "hitcore/hit_analysis.h"
#include "hitcore/hit_record.h"
#include "qvwin.h"

namespace {

// A cursor over the input that never fails: once the bytes run out, numbers are padded with zeros
// and texts come back empty, so a record begun near the end is still completed.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  // The first byte is the most significant: 01 02 read as two bytes gives 258, and 01 at the very
  // end of the input gives 256.
  uint32_t Number(int bytes) {
    uint32_t value = 0;
    for (int n = 0; n < bytes; ++n) value = value << 8 | (at_ < size_ ? data_[at_++] : 0);
    return value;
  }
  // Bytes up to the next "\n" (or the end).
  std::string Text() {
    std::string text;
    while (at_ < size_ && data_[at_] != '\n') text += static_cast<char>(data_[at_++]);
    // Steps over the newline so the next text starts behind it; two newlines in a row therefore
    // give an empty text.
    if (at_ < size_) ++at_;
    return text;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Owns the texts a HitRecord merely points to. The member order is the order in which the lines
// are taken from the input.
struct Fields {
  std::string host, domain, server, protocol, url, referrer, agent, cookie, user;
};

// Expects a list whose count is still zero: the array has room for exactly these items, and
// writing starts at items[count].
void FillList(TextList* list, std::vector<const char*> items) {
  list->items = static_cast<char**>(calloc(items.size(), sizeof(char*)));
  for (const char* item : items) list->items[list->count++] = strdup(item);
}

AnalysisContext* NewContext(HGLOBAL* handle) {
  // Loaded once and kept for the whole process; each context gets its own copy, so a run cannot
  // alter the vocabulary of the next.
  static const ReportVocabulary* base = [] {
    auto v = LoadReportVocabulary("/nonexistent/", "ENGLISH").release();
    v->searchEngines = SearchEngineList{{"Finder", {"find"}, {"q="}}, {"Any", {"/"}, {"="}}};
    return v;
  }();
  *handle = AllocAnalysisContext();
  auto* context = static_cast<AnalysisContext*>(GlobalLock(*handle));
  context->vocabulary = CopyReportVocabulary(*base).release();
  context->vocabulary->searchEngines = base->searchEngines;
  FillList(&context->DocumentTypes, {"htm", "html", "txt"});
  FillList(&context->DownloadTypes, {"zip", "exe"});
  FillList(&context->USDomains, {"com", "edu"});
  FillList(&context->FetchTitleTypes, {"htm"});
  AddDomainTypeSuffixes(context->vocabulary->suffixLabels[kSuffixCom].c_str(), context, "com net");
  strcpy(context->country, "US");
  strcpy(context->siteRoot, "http://site");
  strcpy(context->homePageFile, "index.html");
  context->intranetPatterns = static_cast<IntranetPattern**>(calloc(1, sizeof(IntranetPattern*)));
  auto* pattern = static_cast<IntranetPattern*>(calloc(1, sizeof(IntranetPattern)));
  pattern->domain = strdup("lan.test");
  pattern->organisation = strdup("Lan");
  pattern->city = strdup("City");
  pattern->state = strdup("ST");
  pattern->country = strdup("US");
  if (!SplitDottedName(&pattern->pattern, "10.*.*")) std::abort();  // a fixed pattern: the harness is broken
  context->intranetPatterns[0] = pattern;
  context->intranetCount = 1;
  context->adEntries = static_cast<AdEntry**>(calloc(1, sizeof(AdEntry*)));
  auto* ad = static_cast<AdEntry*>(calloc(1, sizeof(AdEntry)));
  strcpy(ad->name, "Ad");
  // Two tokens back to back, each with its zero: 2 + 1 + 4 + 1 = 8 bytes. A string copy would stop
  // after the first.
  memcpy(ad->viewTokens, "AD\0VIEW", 8);
  ad->viewTokenCount = 2;
  memcpy(ad->clickTokens, "AD", 3);
  ad->clickTokenCount = 1;
  context->adEntries[0] = ad;
  context->adCount = 1;
  // 24 intervals of 3600 seconds make 86400, exactly the span from 1000000 to 1086399 with both
  // ends counted.
  SetIntervalLayout(context, 0, 24, 3600, 1000000, 1000000 + 86399);
  context->MaxTopCount = 3;
  context->CachedTime = 60;
  context->analysisLogKind = 1;
  context->closeVisit = FinishVisitorSession;
  context->templateTable.quietestDayByHits.value = kNoValueYet;
  context->templateTable.quietestDayByUsers.value = kNoValueYet;
  AllocEmptyPeriodTables(context);
  return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HGLOBAL handle = nullptr;
  AnalysisContext* context = NewContext(&handle);
  for (int n = 0; n < ReportTableCount; ++n) ReportTableAt(context, n).needed = 1;
  Reader in(data, size);
  HitSessionView session;
  session.programFolder = "/nonexistent";
  uint32_t time = 1000000;
  for (int records = 0; records < 64 && !in.done(); ++records) {
    HitRecord r{};
    // The step is the product of two bytes, from 0 to 65025 seconds, so this running time never
    // goes backwards; 64 records add about 4.2 million at most, far from overflow.
    time += in.Number(1) * in.Number(1);
    // A zero byte replaces the running time with four raw bytes, which may lie before earlier hits
    // or turn negative. The running time itself is kept for the next record.
    r.time = static_cast<int32_t>(in.Number(1) == 0 ? in.Number(4) : time);
    r.methodCode = static_cast<uint16_t>(in.Number(1) % 6);
    r.status = static_cast<int32_t>(in.Number(2));
    r.success = static_cast<uint8_t>(in.Number(1) % 3);
    r.bytes = in.Number(2);
    r.logKind = static_cast<uint16_t>(in.Number(1) % 10);
    session.overrideMultiHome = in.Number(1) & 1;
    // Braced initialisation evaluates left to right, which ties each line to its member; ordinary
    // call arguments would not promise that order.
    Fields f{in.Text(), in.Text(), in.Text(), in.Text(), in.Text(), in.Text(), in.Text(), in.Text(), in.Text()};
    // The fixed fields are filled to their end, without a terminating zero.
    memset(r.clientHost, 'h', sizeof r.clientHost);
    // A short host keeps the filler behind it, so "a" becomes "ahhh" to the end of the field; a
    // long one is cut at the field size.
    memcpy(r.clientHost, f.host.data(), std::min(f.host.size(), sizeof r.clientHost));
    f.domain.resize(std::min<size_t>(f.domain.size(), kDomainSize - 1));
    r.classes.domainText = f.domain.c_str();
    // Cut at the first zero byte as well as at the field limit, so the string's size and its C
    // length agree.
    f.server.resize(strnlen(f.server.c_str(), kServerHostSize - 1));
    // From here on the record borrows pointers into f, which lives until the end of this pass; f
    // must not be changed before AnalyzeHit is done.
    r.serverHost = f.server.c_str();
    r.protocolText = f.protocol.c_str();
    r.urlText = f.url.c_str();
    r.referrerText = f.referrer.c_str();
    r.agentText = f.agent.c_str();
    r.cookieText = f.cookie.c_str();
    r.authUserText = f.user.c_str();
    if (AnalyzeHit(context, r, session) != 1) __builtin_trap();  // only memory can fail
  }
  // Days and visits still open are closed while the context exists. Both calls take the address of
  // the pointer, so they may replace it.
  FinishAnalysis(handle, &context);
  FreeAnalysisContext(&handle, &context);
  return 0;
}
