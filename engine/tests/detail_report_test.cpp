#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "detail_report.h"
#include "engine_test_support.h"
#include "hitcore/detail_report.h"
#include "hitcore/filter.h"
#include "hitcore/profile.h"
#include "hitcore/session.h"
#include "logset_test_support.h"
#include "report_session.h"

namespace {

using enginetest::EngineTest;
using logtest::At;

// The texts the detail report shows, in a language pack of the test's own.
constexpr const char* kPack = R"(qvr 1
library DETTEXTS
language 1033 ENGLISH
strings
  5508 "Detailed"
  5509 "Standard"
  5514 "Event"
  5515 "Date"
  5520 "\t\t%sZovevevuv Report"
  5529 "Failed"
  5585 "Not Found"
  5590 "Unknown"
  5628 "Jan"
  5629 "Feb"
  5630 "Mar"
  5669 "%b %d"
  5670 "%b %d - %T"
  5677 "Get"
  5678 "Put"
  5679 "Post"
  5680 "Head"
  5681 "Error"
end
)";

struct Hit {
  uint32_t time;
  const char* method;
  const char* url;
  int status;
  unsigned bytes;
};

std::string CommonLine(const Hit& h) {
  std::string line = logtest::LogLine(h.time);
  size_t quote = line.find('"');
  char tail[64];
  std::snprintf(tail, sizeof tail, " %d %u\n", h.status, h.bytes);
  return line.substr(0, quote + 1) + h.method + " " + h.url + " HTTP/1.0\"" + tail;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

size_t CountPrefixed(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

class DetailReportTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    InstallDetailReport();
    dir_.Write("res/dettexts/ENGLISH.qvr", kPack);
    texts_ = LoadLibraryA("dettexts");
    slot_ = Register(texts_);
  }
  void TearDown() override {
    if (session_) CVX_CloseReport(slot_, session_, nullptr);
    if (profile_) {
      FreeFiltersForProfile(profile_);
      std::free(profile_);
    }
    EngineTest::TearDown();
    if (texts_) FreeLibrary(texts_);
  }

  // Runs a detail session of `type` and `order` over the hits to its end.
  void Run(const std::vector<Hit>& hits, DWORD type, DWORD order, DWORD width = 76) {
    std::string log;
    for (const Hit& h : hits) log += CommonLine(h);
    profile_ = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
    std::strcpy(profile_->Description, "Site");
    std::snprintf(profile_->LogFilePath, sizeof profile_->LogFilePath, "%s", dir_.Write("access.log", log).c_str());
    profile_->Filters = CreateNewIncludeFilter();
    ASSERT_EQ(CVX_CreateCorvexEntry(profile_), 0);
    std::string file = std::string(profile_->Name) + ".wlp";
    std::filesystem::create_directories(dir_ / "view");
    std::snprintf(output_, sizeof output_, "%s", (dir_ / "view/").c_str());
    WORD error = 1;
    ASSERT_EQ(CVX_Cre8Report(nullptr, slot_, profile_, file.c_str(), "Site", output_, sizeof output_, &session_, width, 0,
                             At(2024, 1, 1), static_cast<LONG>(At(2024, 12, 31)), type, order, nullptr, nullptr, "",
                             nullptr, 0, &error),
              0);
    for (int i = 0; i < 100000; ++i)
      if (CVX_PeekReport(slot_, session_, nullptr, &error) != 0) break;
    ASSERT_EQ(error, 0);
  }

  ReportSession* Session() { return static_cast<ReportSession*>(GlobalLock(session_)); }
  void Release() { GlobalUnlock(session_); }

  std::vector<std::string> GroupLines(int index) {
    ADT_SetViewReportBuffer(session_, index);
    char name[PATH_MAX];
    ADT_GetReportASCII_Filename(session_, name, sizeof name);
    return SplitLines(ReadFile(name));
  }

  HINSTANCE texts_ = nullptr;
  WORD slot_ = 0;
  CorvexEntry* profile_ = nullptr;
  char output_[PATH_MAX] = {};
  HGLOBAL session_ = nullptr;
};

const uint32_t kDay = At(2024, 3, 1, 10, 0, 0);

TEST_F(DetailReportTest, EventOrderGroupsByMethodAndReturnsToAnExistingGroup) {
  const std::vector<Hit> hits = {{kDay, "GET", "/a/b.html", 200, 1536},
                                 {kDay + 1, "HEAD", "/x.gif", 404, 1023},
                                 {kDay + 2, "POST", "/form", 200, 10},
                                 {kDay + 3, "GET", "/c.html", 200, 2048}};
  Run(hits, kReportDetailed, 4);
  ASSERT_EQ(ADT_ViewReportCount(session_), 3);
  const char* keys[] = {"GET", "HEAD", "POST"};
  const char* titles[] = {"Get", "Head", "Post"};
  ReportSession* s = Session();
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(ADT_GetViewReportDescPtr(session_, i), keys[i]);
    EXPECT_STREQ(s->Groups[i]->Title, titles[i]);
  }
  Release();
  for (int i = 0; i < 3; ++i) {
    std::vector<std::string> lines = GroupLines(i);
    size_t expected = static_cast<size_t>(
        std::count_if(hits.begin(), hits.end(), [&](const Hit& h) { return std::string(h.method) == keys[i]; }));
    EXPECT_EQ(CountPrefixed(lines, "Event:\t\x01\x0E" + std::string(keys[i])), expected) << keys[i];
    // Every group file begins with the header: title line first, a row of '=' 76 long last.
    ASSERT_GE(lines.size(), 11u);
    EXPECT_EQ(lines[0], "\t\t\x01\x0AZovevevuv Report");
    EXPECT_EQ(lines[10], std::string(76, '='));
  }
  std::vector<std::string> get = GroupLines(0);
  EXPECT_EQ(CountPrefixed(get, "Size:\t\x01\x0E" "1.5K"), 1u);
  EXPECT_EQ(CountPrefixed(get, "File:\t\x01\x0E/a/\x01\x0A" "b.html"), 1u);
  std::vector<std::string> head = GroupLines(1);
  EXPECT_EQ(CountPrefixed(head, "Size:\t\x01\x0E" "0.9K"), 1u);
  EXPECT_EQ(CountPrefixed(head, "Result:\t\x01\x0E\x01\x06" "Failed, 404 - Not Found"), 1u);
  EXPECT_EQ(CountPrefixed(get, "Result:"), 0u);
}

TEST_F(DetailReportTest, BufferOrderIsCircularAndAttachedValuesFollowTheGroup) {
  Run({{kDay, "GET", "/a", 200, 1}, {kDay + 1, "HEAD", "/b", 200, 1}, {kDay + 2, "POST", "/c", 200, 1}},
      kReportStandard, 4);
  ASSERT_EQ(ADT_ViewReportCount(session_), 3);
  for (LONG i = 0; i < 3; ++i) {
    ADT_SetViewReportBuffer(session_, i);
    ADT_AttachLongToReport(session_, 100 + i);
  }
  EXPECT_EQ(ADT_SetViewReportBuffer(session_, 2), 102);
  EXPECT_EQ(ADT_NextViewReportBuffer(session_), 100);
  EXPECT_EQ(ADT_GetViewReportBufferNum(session_), 0);
  EXPECT_EQ(ADT_PreviousViewReportBuffer(session_), 102);
  EXPECT_EQ(ADT_GetViewReportBufferNum(session_), 2);
  EXPECT_NE(ADT_GetReportASCII_fh(session_), INVALID_HANDLE_VALUE);
}

TEST_F(DetailReportTest, TimeOrderKeepsOneGroupAndTheStandardLayoutBlocksByVisitor) {
  std::vector<Hit> hits;
  for (uint32_t i = 0; i < 6; ++i) hits.push_back({kDay + i, "GET", i == 4 ? "/missing.html" : "/p.html", i == 4 ? 404 : 200, 700});
  Run(hits, kReportStandard, 0);
  EXPECT_EQ(ADT_ViewReportCount(session_), 1);
  std::vector<std::string> lines = GroupLines(0);
  // One visitor on one day: a single address block framed by two dash rows of the line width.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(76, '-')), 2);
  EXPECT_EQ(CountPrefixed(lines, "Address:\t\x01\x0E" "10.0.0.1"), 1u);
  // One entry line per request, each ending in its file name.
  EXPECT_EQ(CountPrefixed(lines, " 10:00:0"), hits.size());
  EXPECT_EQ(lines[11 + 2 + 3 + 1], " 10:00:00\t\x01\x0EGET\x01\x01 \t \t    0.6K \t/\x01\x0Ap.html");
  EXPECT_EQ(CountPrefixed(lines, "\t\t\x01\x06" "Failed, 404 - Not Found"), 1u);
}

TEST_F(DetailReportTest, ReopeningClosesTheLeastRecentlyUsedGroupButNeverTheViewedOrWritten) {
  std::vector<Hit> hits;
  for (uint32_t d = 0; d < 6; ++d) hits.push_back({kDay + d * 86400u, "GET", "/p", 200, 1});
  Run(hits, kReportStandard, 5);
  ASSERT_EQ(ADT_ViewReportCount(session_), 6);
  ReportSession* s = Session();
  EXPECT_EQ(s->WriteGroup, 5);
  CloseGroupFile(s, 3);
  // Group 1 was used longest ago; the viewed group 0 is older still but stays open.
  const DWORD used[6] = {1, 5, 9, 0, 7, 2};
  for (int i = 0; i < 6; ++i) s->Groups[i]->LastUsed = used[i];
  s->Groups[0]->LastUsed = 0;
  s->ViewGroup = 0;
  ASSERT_TRUE(ReopenGroupFile(s, 3));
  EXPECT_EQ(s->Groups[1]->IsOpen, 0u);
  for (int i : {0, 2, 3, 4, 5}) EXPECT_EQ(s->Groups[i]->IsOpen, 1u) << i;
  EXPECT_EQ(s->OpenGroupFiles, 5);
  Release();
}

TEST_F(DetailReportTest, GroupFilesGoWithTheSessionUnlessKept) {
  Run({{kDay, "GET", "/a", 200, 1}, {kDay + 1, "HEAD", "/b", 200, 1}}, kReportStandard, 4);
  std::vector<std::string> names;
  for (LONG i = 0; i < 2; ++i) {
    ADT_SetViewReportBuffer(session_, i);
    char name[PATH_MAX];
    ADT_GetReportASCII_Filename(session_, name, sizeof name);
    names.push_back(name);
  }
  EXPECT_EQ(names[1], std::string(output_) + "~000_001.TMP");
  EXPECT_EQ(CVX_CloseReport(slot_, session_, nullptr), 0);
  session_ = nullptr;
  for (const std::string& n : names) EXPECT_FALSE(std::filesystem::exists(n)) << n;
}

}  // namespace
