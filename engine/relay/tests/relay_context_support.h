// A proxy analysis context with the built-in words and a one-week daily layout, and proxy
// records built from texts the test keeps alive.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine_state.h"
#include "engine_texts.h"
#include "log_settings.h"
#include "hitcore/engine.h"
#include "proxy_record.h"
#include "qvwin.h"
#include "relay_analysis.h"
#include "table_support.h"
#include "test_support.h"

namespace relaytest {

// Globals, because the display hook set in SetUp is a plain function pointer and its lambda can
// capture nothing. SetUp resets all three, so counts do not carry over between tests.
inline int g_shown = 0;
inline std::string g_lastCaption;
inline std::string g_lastText;

// Lets unique_ptr release a context through the engine's own destroy call instead of delete.
struct ContextDeleter {
  void operator()(relay::AnalysisContext* context) const { relay::DestroyAnalysisContext(context); }
};
using ContextPtr = std::unique_ptr<relay::AnalysisContext, ContextDeleter>;

// Builds the list from heap copies, so its entries do not point at the caller's literals. At least
// one slot is allocated, which keeps a zero-size calloc from returning null for an empty list. The
// count starts at 0 and doubles as the write index.
inline TextList MakeList(std::initializer_list<const char*> items) {
  TextList list{};
  list.items = static_cast<char**>(calloc(items.size() ? items.size() : 1, sizeof(char*)));
  for (const char* item : items) list.items[list.count++] = strdup(item);
  return list;
}

// 2 January 2000, a Sunday, 00:00 (engine time).
constexpr DWORD kWeekStart = 946771200;

class ProxyContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hitcore::ResetEngineState();
    g_shown = 0;
    g_lastCaption.clear();
    g_lastText.clear();
    // A null caption or text is stored as "", since assigning a null pointer to a std::string is
    // undefined.
    glpfnDisplayReportError = [](HWND, LPCSTR caption, LPCSTR text, UINT, UINT, int) {
      ++g_shown;
      g_lastCaption = caption ? caption : "";
      g_lastText = text ? text : "";
    };
    context_ = NewContext();
  }
  void TearDown() override { glpfnDisplayReportError = nullptr; }

  ContextPtr NewContext() {
    // Owned from the start, so the context is released on every way out of this function.
    ContextPtr context(relay::AllocAnalysisContext());
    // release() hands the vocabulary over to the context's raw pointer; the temporary smart
    // pointer would otherwise delete it at the end of this statement.
    context->vocabulary = relay::LoadReportVocabulary(dir_.path(), "ENGLISH").release();
    relay::TemplateTable& t = context->templateTable;
    EXPECT_TRUE(relay::AllocSummaryTables(&t));
    EXPECT_TRUE(relay::AllocSessionSummary(&t));
    // The largest 32-bit value is the start for a minimum, so an ordinary day's count compares
    // lower. Zero would look like the quietest day already.
    t.quietestDayByHits.value = t.quietestDayByUsers.value = 0xFFFFFFFF;
    context->intervalCount = 7;
    context->intervalSeconds = 86400;
    context->reportStart = context->intervalOrigin = kWeekStart;
    // The end is the last second inside the week: 946771200 + 604800 - 1 = 947375999. The seven
    // intervals of 86400 seconds cover exactly this range.
    context->reportEnd = kWeekStart + 7 * 86400 - 1;
    context->MaxTopCount = 500;
    context->MaxCachedCount = 4000;
    context->CachedTime = 1800;
    snprintf(context->country, sizeof context->country, "US");
    context->DocumentTypes = MakeList({"htm", "txt", "mdl", "shtml", "htmls", "html"});
    context->DownloadTypes = MakeList({"exe", "com", "zip", "pdf", "arc", "bin", "sit", "tar", "gz", "z", "arj"});
    context->USDomains = MakeList({"com", "edu", "net", "org", "gov", "mil", "int", "arpa"});
    context->logFormat = 1;
    return context;
  }

  // Marks report tables as needed.
  void Need(std::initializer_list<int> ids) {
    // Adds to the marks already set; tables not listed keep their state.
    for (int id : ids) context_->reportTables[id].needed = 1;
  }
  void NeedAll() {
    for (DWORD id = 0; id < relay::kProxyTableCount; ++id) context_->reportTables[id].needed = 1;
  }

  // A record whose texts live as long as the test.
  relay::ProxyHitRecord& Record(DWORD time, const std::string& client, const std::string& site, const std::string& url,
                                int status = 200, DWORD bytes = 100, uint16_t method = kMethodGet,
                                const std::string& user = "", const std::string& agent = "",
                                const std::string& protocol = "HTTP/1.0", const std::string& server = "") {
    // A deque keeps references to its elements valid when it grows at the end, so a test can hold
    // several returned records at once.
    records_.emplace_back();
    relay::ProxyHitRecord& r = records_.back();
    relay::InitProxyHitRecord(&r);
    r.time = time;
    r.status = status;
    r.bytes = bytes;
    r.methodCode = method;
    // Redirects count as success: 304 gives 1, while 404 and 0 give 0.
    r.success = (status >= 200 && status < 400) ? 1 : 0;
    r.logKind = 2;
    snprintf(r.clientHost, sizeof r.clientHost, "%s", client.c_str());
    snprintf(r.site, sizeof r.site, "%s", site.c_str());
    r.classes.domainText = LoadEngineString(kTextNumericIP);
    r.urlText = Keep(url);
    r.authUserText = Keep(user);
    r.agentText = Keep(agent);
    r.protocolText = Keep(protocol);
    r.serverText = Keep(server);
    return r;
  }
  // The deque does not move its strings as it grows, so the returned pointers stay valid even for
  // short texts stored inside the string object. An empty text yields a pointer to "", not null.
  const char* Keep(const std::string& text) { return texts_.emplace_back(text).c_str(); }

  // Calls share context_, so the figures of several records add up within one test.
  int Analyze(relay::ProxyHitRecord& record) {
    HitSessionView session;
    session.programFolder = dir_.path().c_str();
    return relay::AnalyzeHit(session, context_.get(), record);
  }

  SummaryTable* Table(int n) { return relay::ContextTable(context_.get(), n); }
  // The live row named `name` (no case), or null.
  NameTableItem* Row(int n, const char* name) {
    // The result must be compared with kNoSlot before it is used as an index into items.
    const LONG slot = FindNameSlot(Table(n), name);
    return slot == kNoSlot ? nullptr : Table(n)->items[slot];
  }

  qvtest::TempDir dir_;
  qvp::MessageBoxRecorder boxes_;
  ContextPtr context_;
  std::deque<relay::ProxyHitRecord> records_;
  std::deque<std::string> texts_;
};

}  // namespace relaytest
