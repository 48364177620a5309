// A summary session over lines as web servers write them (a Debian virtual-host log, nginx's
// and Apache's requests without a method, a server's own OPTIONS, a scanner's bytes, WebDAV,
// escaped quotes): every request is counted with its status and bytes, each client on its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "analysis_test_support.h"
#include "hitcore/filter.h"
#include "hitcore/profile.h"
#include "hitcore/report_analysis.h"
#include "hitcore/session.h"
#include "hitcore/templates.h"

namespace real_log_lines_test {
namespace {

using analysistest::AnalysisTest;
using analysistest::kMonday;

DWORD Sum(const IntervalCounters& row) {
  DWORD sum = 0;
  for (DWORD v : row) sum += v;
  return sum;
}

std::map<std::string, DWORD> TableHits(AnalysisContext* context, int n) {
  std::map<std::string, DWORD> out;
  const SummaryTable* t = ContextTable(context, n);
  if (!t || !t->items) return out;
  for (DWORD s = 0; s < t->qvCount + t->DeleteCount; ++s) {
    const NameTableItem* item = t->items[s];
    if (!item || item->qvDeleted || !item->qvString || item->qvTotalByHits == 0) continue;
    out[item->qvString] += item->qvTotalByHits;
  }
  return out;
}

class RealLogLinesTest : public AnalysisTest {};

TEST_F(RealLogLinesTest, EveryRequestIsCountedWithItsClientStatusAndBytes) {
  InstallReportAnalysis();
  const WORD slot = Register();
  dir_.Write("qvm_site/Template/template.var", "<HTML>\r\n" + analysistest::AllTables() + "</HTML>\r\n");
  const std::string log = dir_.Write(
      "access.log",
      // Debian's other_vhosts_access.log: two clients of one virtual host.
      "www.example.com:443 198.51.100.7 - - [04/Mar/2024:10:00:00 +0000] \"GET /index.html HTTP/1.1\" 200 3400 "
      "\"-\" \"Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0\"\n"
      "www.example.com:443 198.51.100.8 - - [04/Mar/2024:10:00:01 +0000] \"GET /about.html HTTP/1.1\" 200 1000 "
      "\"-\" \"Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0\"\n"
      // nginx and Apache, a connection closed without a request.
      "203.0.113.9 - - [04/Mar/2024:10:00:02 +0000] \"-\" 400 0 \"-\" \"-\"\n"
      "203.0.113.9 - - [04/Mar/2024:10:00:03 +0000] \"\" 408 -\n"
      // Apache's own dummy connection, a TLS hello on the plain port, WebDAV.
      "::1 - - [04/Mar/2024:10:00:04 +0000] \"OPTIONS * HTTP/1.0\" 200 - \"-\" "
      "\"Apache/2.4.57 (Debian) (internal dummy connection)\"\n"
      "203.0.113.10 - - [04/Mar/2024:10:00:05 +0000] \"\\x16\\x03\\x01\\x00\\xa5\\x01\\x00\\x00\\xa1\\x03\\x03\" 400 "
      "226 \"-\" \"-\"\n"
      "203.0.113.11 - dav [04/Mar/2024:10:00:06 +0000] \"PROPFIND /dav/ HTTP/1.1\" 207 512\n"
      // A quote inside the request, escaped.
      "198.51.100.7 - - [04/Mar/2024:10:00:07 +0000] \"GET /docs/a\\\"b\\\".html HTTP/1.1\" 200 512 \"-\" "
      "\"Mozilla/5.0 \\\"x\\\"\"\n"
      // No request at all: not read.
      "203.0.113.12 - - [04/Mar/2024:10:00:08 +0000]\n"
      "203.0.113.12 - - [04/Mar/2024:10:00:09 +0000] 400 0\n");
  auto* profile = static_cast<CorvexEntry*>(calloc(1, sizeof(CorvexEntry)));
  snprintf(profile->Description, sizeof profile->Description, "Site");
  snprintf(profile->LogFilePath, sizeof profile->LogFilePath, "%s", log.c_str());
  snprintf(profile->HomePageName, sizeof profile->HomePageName, "http://www.example.com/index.html");
  ASSERT_EQ(CVX_CreateCorvexEntry(profile), 0);
  HGLOBAL sections = nullptr;
  WORD error = 0;
  HGLOBAL session = RunSummarySession(slot, profile, &sections, &error);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(ADT_GetReportRecCount(session), 8u);
  auto* s = static_cast<ReportSession*>(GlobalLock(session));
  ASSERT_NE(s->Analysis, nullptr);
  HGLOBAL finished = FinishSessionAnalysis(s);
  auto* context = static_cast<AnalysisContext*>(GlobalLock(finished));
  const TemplateTable& t = context->templateTable;
  EXPECT_EQ(Sum(t.otherMethodHits), 5u);  // "-", "", OPTIONS, the scanner's bytes, PROPFIND
  EXPECT_EQ(Sum(t.hits), 8u);             // the GET requests too
  EXPECT_EQ(Sum(t.failedHits), 3u);       // "-" 400, "" 408, the scanner's 400
  double bytes = 0;
  for (double b : t.bytes) bytes += b;
  EXPECT_EQ(bytes, 3400.0 + 1000 + 512 + 512);  // the PROPFIND's too
  // Each client a visit of its own, the virtual host none.
  EXPECT_EQ(Sum(t.visits), 4u);
  EXPECT_EQ(TableHits(context, TableClientHosts),
            (std::map<std::string, DWORD>{{"198.51.100.7", 2}, {"198.51.100.8", 1}, {"::1", 1}, {"203.0.113.11", 1}}));
  EXPECT_EQ(t.Failed400, 2u);
  EXPECT_EQ(TableHits(context, TableClientErrors),
            (std::map<std::string, DWORD>{{"400 Bad Request", 2}, {"408 Incomplete / Undefined", 1}}));
  // The answered requests outside the method list (OPTIONS, PROPFIND) count in the calendar like
  // any answered hit.
  DWORD hours = 0;
  for (const auto& [hour, hits] : TableHits(context, TableHours)) hours += hits;
  EXPECT_EQ(hours, 5u);
  EXPECT_EQ(TableHits(context, TableDocuments),
            (std::map<std::string, DWORD>{{"http://www.example.com/index.html", 1},
                                          {"http://www.example.com/about.html", 1},
                                          {"http://www.example.com/docs/a\"b\".html", 1}}));
  GlobalUnlock(finished);
  GlobalUnlock(session);
  EXPECT_EQ(CVX_CloseReport(slot, session, &error), 0);
  GlobalFree(sections);
  FreeFiltersForProfile(profile);
  free(profile);
}

}  // namespace
}  // namespace real_log_lines_test
