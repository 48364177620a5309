// A hand-built analysis for the report writer tests: a context with its 41 tables and visitor
// table, a small vocabulary, and helpers that add counted rows.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include "hitcore/analysis.h"
#include "hitcore/vocabulary.h"
#include "qvwin.h"
#include "report_writer.h"

namespace writertest {

// The vocabulary the tests count with.
inline std::unique_ptr<ReportVocabulary> TestVocabulary() {
  auto v = std::make_unique<ReportVocabulary>();
  v->shortWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  v->longMonths = {"January", "February", "March",     "April",   "May",      "June",
                   "July",    "August",   "September", "October", "November", "December"};
  v->legends = {"Total", "Unknown", "International", "Domestic", "User Sessions", "Percent", "Hits", "Bytes", "Top"};
  v->generic = {"No Referrer", "Unknown Browser", "Others", "Failed Forms", "Successful Forms"};
  v->workHours.count = 2;
  v->workHours.hours[0] = 9;
  v->workHours.hours[1] = 10;
  v->afterHours.count = 1;
  v->afterHours.hours[0] = 22;
  v->countries = {{"Germany", "DE"}, {"France", "FR"}};
  v->states = {{"Oregon", "OR"}};
  IntervalScale scale;
  scale.seconds = 86400;
  scale.intervals = 4;
  scale.labelFormat = "%d";
  scale.name = "Days";
  scale.rangeFormat = "%d";
  v->scales = {scale};
  return v;
}

// A context with empty tables (released at the end of the test).
class TestContext {
 public:
  TestContext() {
    handle_ = AllocAnalysisContext();
    context_ = static_cast<AnalysisContext*>(GlobalLock(handle_));
    AllocEmptyPeriodTables(context_);
    context_->vocabulary = TestVocabulary().release();
    context_->analysisLogKind = 1;
    context_->intervalCount = 4;
    context_->intervalSeconds = 86400;
    for (int n = 0; n < ReportTableCount; ++n) ReportTableAt(context_, n).empty = 0;
  }
  ~TestContext() {
    GlobalUnlock(handle_);
    DestroyAnalysisContext(handle_);
  }
  TestContext(const TestContext&) = delete;
  TestContext& operator=(const TestContext&) = delete;

  AnalysisContext* get() const { return context_; }
  AnalysisContext* operator->() const { return context_; }
  SummaryTable* Table(int n) const { return ContextTable(context_, n); }

  // Adds a row in slot order (the rows keep that order).
  NameTableItem* Add(SummaryTable* table, const char* name, DWORD hits, DWORD users = 0, double bytes = 0) {
    if (!table->items) InitNameTable(context_, table, 0);
    const DWORD slot = FindOrAddName(table, name);
    EXPECT_NE(slot, 0u);
    NameTableItem* item = TableItem(table, slot - 1);
    item->qvTotalByHits = hits;
    item->qvTotalByUsers = users;
    item->qvTotalBytes = bytes;
    item->qvNonCachedTotalByHits = hits;
    item->qvOriginalIndex = slot - 1;
    return item;
  }
  NameTableItem* Add(int table, const char* name, DWORD hits, DWORD users = 0, double bytes = 0) {
    return Add(Table(table), name, hits, users, bytes);
  }

 // The run of this context's report: what its variables leave for the next ones.
  hitcore::ReportWrite& Run() { return run_; }

 private:
  HGLOBAL handle_ = nullptr;
  AnalysisContext* context_ = nullptr;
  hitcore::ReportWrite run_;
};

// The text a variable gives, with "|drop" appended when it set the bookmark flag.
inline std::string Var(TestContext& context, const char* name, const hitcore::ReportJob& job = {}) {
  hitcore::MarkerText out;
  hitcore::GetTemplateVariable(context.Run(), job, context.get(), name, out, nullptr);
  return out.bookmark ? out.text + "|drop" : out.text;
}

}  // namespace writertest
