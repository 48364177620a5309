// The report a user gets on a fresh install: the bundled sample log (with a few hostile lines
// added) analysed and written through the templates, language file, styles and pictures that
// the program folder ships, driven through the engine's exports as a client module drives it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine_state.h"
#include "graph_settings.h"
#include "hitcore/analysis.h"
#include "hitcore/engine.h"
#include "hitcore/filter.h"
#include "hitcore/log_source.h"
#include "hitcore/profile.h"
#include "hitcore/report.h"
#include "hitcore/session.h"
#include "hitcore/templates.h"
#include "qvwin.h"
#include "qvwin/qvpath.h"
#include "report_folder_support.h"
#include "report_writer.h"
#include "test_support.h"

namespace sample_report_test {
namespace {

namespace fs = std::filesystem;

const std::string kDist = QV_TEST_PROGRAM_DIR;

// Hostile texts in a URL, a referrer and an agent, after the sample's last line and often
// enough to lead the tables they are counted in.
std::string HostileLines() {
  std::string lines;
  for (int i = 0; i < 200; ++i) {
    char time[16];
    std::snprintf(time, sizeof time, "23:%02d:%02d", 30 + i / 60, i % 60);
    lines += std::string("10.9.9.") + std::to_string(i % 7) + " - - [08/Mar/2024:" + time +
             " +0100] \"GET /<img/src=x/onerror=alert(2)>.html?q=<script>alert(1)</script> HTTP/1.1\" 200 1234 "
             "\"http://evil.example/<script>steal()</script>\" \"Mozilla/5.0 (<b>Bold</b> & \\\"quoted\\\")\"\n";
  }
  return lines;
}

// What the log itself says, counted without the engine.
struct LogCounts {
  unsigned lines = 0, failed = 0, cached = 0;
  double fileBytes = 0;  // bytes of the successful file requests (no form, no upload) other than 304 answers
  std::set<std::string> extensions;
};

LogCounts CountLog(const std::string& text) {
  LogCounts c;
  std::istringstream in(text);
  std::string line;
  const std::regex request(R"re("([A-Z]+) ([^ ]*) [^"]*" (\d{3}) (\d+|-))re");
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, request)) continue;
    ++c.lines;
    const int status = std::stoi(m[3]);
    const bool success = status >= 200 && status <= 399;
    if (!success) ++c.failed;
    if (status == 304) ++c.cached;
    std::string url = m[2];
    // POST requests and addresses with a query are forms; PUT is an upload.
    const bool file = m[1] == "GET" && url.find('?') == std::string::npos;
    if (success && file && status != 304 && m[4] != "-") c.fileBytes += std::stod(m[4]);
    url = url.substr(0, url.find('?'));
    const size_t slash = url.rfind('/'), dot = url.rfind('.');
    c.extensions.insert(dot != std::string::npos && (slash == std::string::npos || dot > slash) ? url.substr(dot + 1) : "");
  }
  return c;
}

std::string WithCommas(unsigned long long v) {
  std::string digits = std::to_string(v);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), 1, ',');
  return digits;
}

// The value cell of a statistics row, by its English label.
std::string Statistic(const std::string& report, const std::string& label) {
  const std::string head = "<TD>" + label + "</TD><TD CLASS=\"n\">";
  const size_t at = report.find(head);
  if (at == std::string::npos) return "(no row " + label + ")";
  const size_t start = at + head.size();
  return report.substr(start, report.find("</TD>", start) - start);
}

std::string FirstWord(const std::string& text) { return text.substr(0, text.find(' ')); }

// The report-table list entry a family's sections are removed by.
int EntryOfFamily(const std::string& family) {
  static const std::map<std::string, int> special = {
      {"TopBottom", 7},         {"TopUserSessions", 0},
      {"TopSearchEngines", 40}, {"TopSearchEnginesKeywordDetail", 40},
      {"TopSearchKeywords", 39}, {"TopSearchKeywordsEngineDetail", 39}};
  if (auto it = special.find(family); it != special.end()) return it->second;
  for (int n = 0; n < ReportTableCount; ++n) {
    if (family == ReportTableName(n)) return n;
  }
  return -1;
}

// The text of the chapter whose anchor names the family, up to the next chapter's anchor.
std::string Chapter(const std::string& report, const std::string& family) {
  const size_t at = report.find("<a name=\"" + family + "\">");
  if (at == std::string::npos) return {};
  const size_t next = report.find("<a name=\"", at + 1);
  return report.substr(at, (next == std::string::npos ? report.size() : next) - at);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

class SampleReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable program folder holding what the build ships for reports.
    root_ = dir_.path() + "/";
    enginetest::CopyReportProgramFiles(kDist, root_);
    fs::create_directories(root_ + "out");
    slot_ = enginetest::RegisterReportFolder(root_, &language_);
    ASSERT_NE(slot_, 0xFFFF);
    log_ = qvtest::ReadAll(kDist + "/samples/access.log") + HostileLines();
    logPath_ = dir_.Write("access.log", log_);
  }
  void TearDown() override {
    if (session_) CVX_CloseReport(slot_, session_, &error_);
    if (sections_) GlobalFree(sections_);
    if (profile_) {
      FreeFiltersForProfile(profile_);
      std::free(profile_);
    }
    hitcore::ResetWriterState();
    if (slot_ != 0xFFFF) CVX_DeRegister(slot_);
    hitcore::ResetEngineState();
    if (language_) FreeLibrary(language_);
    qvp::SetProgramDir("");
  }

  // Runs a summary report of the log over its whole range with every section selected.
  std::string WriteReport(const char* style, const std::string& logText = {}) {
    if (!logText.empty()) logPath_ = dir_.Write("other.log", logText);
    profile_ = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
    std::snprintf(profile_->LogFilePath, sizeof profile_->LogFilePath, "%s", logPath_.c_str());
    std::snprintf(profile_->Description, sizeof profile_->Description, "Sample <site> & co");
    EXPECT_EQ(CVX_CreateCorvexEntry(profile_), 0);
    DWORD first = 0, last = 0;
    EXPECT_EQ(GetLogFileStartAndEndTimes(profile_, logPath_.c_str(), &first, &last), 1);
    WORD count = 0;
    char header[4096];
    EXPECT_TRUE(CVX_ReadTemplateSectionList((root_ + "qvm_site/Template/template.var").c_str(), &count, &sections_, header));
    EXPECT_GT(count, 40);
    auto* list = static_cast<TemplateSectionInfo*>(GlobalLock(sections_));
    for (WORD i = 0; i < count; ++i) {
      list[i].Selected = 1;
      sectionNames_.push_back(list[i].MarkerName);
    }
    GlobalUnlock(sections_);
    const std::string report = root_ + "out/report.htm";
    char output[MAX_PATH];
    std::snprintf(output, sizeof output, "%s", report.c_str());
    const std::string file = std::string(profile_->Name) + ".wlp";
    EXPECT_EQ(CVX_Cre8Report(nullptr, slot_, profile_, file.c_str(), "Sample", output, sizeof output, &session_, 76, 0,
                             first, static_cast<LONG>(last), kReportSummary, 0, style, "English", "Sample <report>",
                             sections_, count, &error_),
              0);
    for (int steps = 0; steps < 100000; ++steps) {
      int refresh = 0;
      if (CVX_PeekReport(slot_, session_, &refresh, &error_) != 0) break;
    }
    EXPECT_EQ(error_, 0);
    char text[SUMMARY_ERROR_SIZE] = {};
    summary_ = CVX_DoSummary(session_, [](WORD) { return 1; }, nullptr);
    EXPECT_NE(summary_, nullptr) << CVX_GetSummaryErrMsg(text);
    return qvtest::ReadAll(report);
  }

  qvtest::TempDir dir_;
  std::string root_;
  std::string log_;
  std::string logPath_;
  HINSTANCE language_ = nullptr;
  WORD slot_ = 0xFFFF;
  CorvexEntry* profile_ = nullptr;
  HGLOBAL sections_ = nullptr;
  HGLOBAL session_ = nullptr;
  HGLOBAL summary_ = nullptr;  // the written analysis; the session frees it
  WORD error_ = 0;
  std::vector<std::string> sectionNames_;

  // The empty flag of the written analysis's table `entry`.
  bool TableEmpty(int entry) {
    auto* context = static_cast<AnalysisContext*>(GlobalLock(summary_));
    const bool empty = context && ReportTableAt(context, entry).empty;
    GlobalUnlock(summary_);
    return empty;
  }
};

TEST_F(SampleReportTest, EveryFilledTableHasItsChapterAndNothingIsLeftUnexpanded) {
  const std::string report = WriteReport("Standard");
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report.find("%%"), std::string::npos);
  EXPECT_EQ(report.find("LANG_STR"), std::string::npos);
  EXPECT_EQ(report.find("String Not Found"), std::string::npos);
  EXPECT_NE(report.find("<TITLE>Sample &lt;report&gt;</TITLE>"), std::string::npos);
  EXPECT_NE(report.find("Sample &lt;site&gt; &amp; co"), std::string::npos);

  std::set<std::string> families;
  for (const std::string& marker : sectionNames_) families.insert(marker.substr(0, marker.size() - strlen("BeginSection")));
  int shown = 0;
  for (const std::string& family : families) {
    if (family.ends_with("Stats")) continue;  // the statistics chapter, checked below
    const int entry = EntryOfFamily(family);
    ASSERT_GE(entry, 0) << family;
    const std::string chapter = Chapter(report, family);
    if (TableEmpty(entry)) {
      EXPECT_TRUE(chapter.empty()) << family << " is empty but has a chapter";
      continue;
    }
    ++shown;
    ASSERT_FALSE(chapter.empty()) << family << " has rows but no chapter";
    if (family == "TopBandwidth") continue;  // a chart alone
    EXPECT_NE(chapter.find("<TABLE CLASS=\"data\">"), std::string::npos) << family;
    EXPECT_GE(Count(chapter, "<TR STYLE=\"background:#"), 1u) << family << " shows no row";
  }
  EXPECT_GE(shown, 25);  // the sample fills most tables
  // The page tables have their column for the pages' titles (none fetched here: no home page).
  for (const char* family : {"TopDocuments", "TopBottom", "TopEntry", "TopExit", "TopSinglePage"}) {
    const std::string chapter = Chapter(report, family);
    if (chapter.empty()) continue;
    EXPECT_NE(chapter.find("<TH><B>Page title</B></TH>"), std::string::npos) << family;
    EXPECT_EQ(Count(chapter, "<TD CLASS=\"title\"></TD>"), Count(chapter, "<TR STYLE=\"background:#")) << family;
  }

  for (const char* heading : {"General Statistics", "Activity Statistics", "Technical Statistics"}) {
    EXPECT_NE(report.find(std::string("<H3>") + heading + "</H3>"), std::string::npos) << heading;
  }
}

TEST_F(SampleReportTest, TextsFromTheLogAreEscaped) {
  const std::string report = WriteReport("Standard");
  std::string lower = report;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(lower.find("<script"), std::string::npos);
  EXPECT_EQ(lower.find("<img/src=x"), std::string::npos);
  EXPECT_EQ(lower.find("<b>bold"), std::string::npos);
  EXPECT_NE(report.find(">/&lt;img/src=x/onerror=alert(2)&gt;.html</TD>"), std::string::npos);  // the form's name
  EXPECT_NE(report.find("http://evil.example/&lt;script&gt;steal()&lt;/script&gt;"), std::string::npos);
}

TEST_F(SampleReportTest, HitsAndBytesAreTheLogsCounts) {
  const std::string report = WriteReport("Standard");
  const LogCounts log = CountLog(log_);
  ASSERT_EQ(log.lines, 3700u);
  EXPECT_EQ(Statistic(report, "All hits"), std::to_string(log.lines));
  EXPECT_EQ(FirstWord(Statistic(report, "Failed hits")), std::to_string(log.failed));
  EXPECT_EQ(Statistic(report, "Successful hits"), std::to_string(log.lines - log.failed));
  EXPECT_EQ(FirstWord(Statistic(report, "Hits answered from caches (304 Not Modified)")), std::to_string(log.cached));

  // The file-type table shows every type, so its total is every byte of the file requests.
  ASSERT_LE(log.extensions.size(), 15u);
  const std::string types = Chapter(report, "TopExtensions");
  const std::string total = "<TD CLASS=\"n\">" + WithCommas(static_cast<unsigned long long>((log.fileBytes + 1023) / 1024)) + "</TD></TR>";
  EXPECT_NE(types.find(total), std::string::npos) << "expected the total " << total;
  // The day-of-week rows add up to the successful hits (the sample holds no weekend).
  const std::string days = Chapter(report, "TopWeekdays");
  EXPECT_NE(days.find(">Monday to Friday</TD><TD CLASS=\"n\">" + std::to_string(log.lines - log.failed) + "<"),
            std::string::npos);
}

// Successful GET (without a query) and HEAD requests whose last segment has no extension or one
// of the default page types.
unsigned CountPages(const std::string& text) {
  static const std::set<std::string> pageTypes = {"htm", "txt", "mdl", "shtml", "htmls", "html"};
  std::istringstream in(text);
  std::string line;
  const std::regex request(R"re("(GET|HEAD) ([^ ?]*) [^"]*" (\d{3}) )re");
  unsigned pages = 0;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, request)) continue;
    const int status = std::stoi(m[3]);
    if (status < 200 || status > 399) continue;
    const std::string url = m[2];
    const size_t slash = url.rfind('/'), dot = url.rfind('.');
    std::string type = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? url.substr(dot + 1) : "";
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    pages += type.empty() || pageTypes.count(type);
  }
  return pages;
}

// The module settings file as shipped leaves the page types to the engine.
TEST_F(SampleReportTest, PageImpressionsAreTheLogsPagesWithTheShippedSettings) {
  fs::copy(kDist + "/qvm_site/qvm_site.ini", root_ + "qvm_site/qvm_site.ini");
  const std::string report = WriteReport("Standard");
  const unsigned pages = CountPages(log_);
  ASSERT_GT(pages, 1000u);
  EXPECT_EQ(Statistic(report, "Page impressions"), std::to_string(pages));
}

// Whether every byte of `text` belongs to a UTF-8 sequence (lead byte and its continuation bytes).
bool AllUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t n = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// Search words escaped as UTF-8 and as Latin-1 reach the page as the UTF-8 it declares, escaped.
// A site with a websocket and a contact form, as its server logs them: the websocket's 101
// upgrades are answered hits whose bytes count and which no error table lists; forms answered
// 2xx or 3xx succeeded and the others failed; the organisations table begins with a name.
TEST_F(SampleReportTest, WebsocketsFormsAndOrganisationsAsTheLogHasThem) {
  const char* agent = "\"-\" \"Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0\"\n";
  const struct {
    const char* host;
    const char* time;
    const char* request;
    int status;
    int bytes;
  } lines[] = {
      {"203.0.113.5", "10:00:00", "GET /chat.html", 200, 5120},
      {"203.0.113.5", "10:00:01", "GET /ws", 101, 48213},
      {"198.51.100.23", "10:02:00", "GET /ws", 101, 0},
      {"198.51.100.23", "10:02:30", "POST /contact.php", 200, 310},
      {"198.51.100.23", "10:02:31", "POST /contact.php", 302, 0},
      {"192.0.2.77", "10:05:00", "POST /contact.php", 404, 153},
      {"192.0.2.77", "10:05:01", "GET /missing.html", 404, 153},
  };
  std::string log;
  for (const auto& l : lines) {
    log += std::string(l.host) + " - - [10/Mar/2024:" + l.time + " +0000] \"" + l.request + " HTTP/1.1\" " +
           std::to_string(l.status) + " " + std::to_string(l.bytes) + " " + agent;
  }
  const std::string report = WriteReport("Standard", log);
  EXPECT_EQ(Statistic(report, "All hits"), "7");
  EXPECT_EQ(Statistic(report, "Successful hits"), "5");
  EXPECT_EQ(FirstWord(Statistic(report, "Failed hits")), "2");
  EXPECT_EQ(Statistic(report, "Forms submitted successfully"), "2");
  EXPECT_EQ(Statistic(report, "Forms that failed"), "1 (33.33%)");
  const std::string errors = Chapter(report, "TopClientErrors");
  EXPECT_NE(errors.find(">404 Page or File Not Found</TD><TD CLASS=\"n\">2<"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("101 Incomplete"), std::string::npos) << errors;
  // The file types hold the bytes of the pages, the websocket's 48,213 with them (53,333 bytes).
  EXPECT_NE(Chapter(report, "TopExtensions").find("<TD CLASS=\"n\">53</TD></TR>"), std::string::npos);
  const std::string organisations = Chapter(report, "TopCompanies");
  EXPECT_NE(organisations.find("<TD CLASS=\"r\">1</TD><TD CLASS=\"name\">198.51.100.23</TD>"), std::string::npos)
      << organisations;
  EXPECT_EQ(organisations.find("Others"), std::string::npos) << organisations;
}

TEST_F(SampleReportTest, SearchWordsAreUtf8InAPageThatSaysSo) {
  struct Line {
    const char* query;
    std::vector<std::string> words;
  } lines[] = {
      {"caf%C3%A9+cr%C3%A8me", {"caf\xC3\xA9", "cr\xC3\xA8me"}},
      {"caf%E9", {"caf\xC3\xA9"}},
      {"%E6%9D%B1%E4%BA%AC", {"\xE6\x9D\xB1\xE4\xBA\xAC"}},
      {"caf%C3%A9+%3Cb%3E%FC", {"caf\xC3\xA9", "<b>\xC3\xBC"}},
  };
  std::string log;
  std::map<std::string, int> words;
  int n = 0;
  for (const Line& line : lines) {
    for (const std::string& word : line.words) ++words[word];
    ++n;
    log += "10.1.1." + std::to_string(n) + " - - [08/Mar/2024:10:0" + std::to_string(n) +
           ":00 +0100] \"GET /index.html HTTP/1.1\" 200 100 \"https://www.google.com/search?q=" + line.query +
           "&hl=en\" \"Mozilla/5.0\"\n";
  }
  const std::string report = WriteReport("Standard", log);
  EXPECT_NE(report.find("charset=utf-8"), std::string::npos);
  EXPECT_TRUE(AllUtf8(report));
  const std::string keywords = Chapter(report, "TopSearchKeywords");
  for (const auto& [word, hits] : words) {
    std::string shown;
    for (char c : word) shown += c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    EXPECT_NE(keywords.find("<TD CLASS=\"name\">" + shown + "</TD><TD CLASS=\"n\">" + std::to_string(hits) + "</TD>"),
              std::string::npos)
        << shown;
  }
}

TEST_F(SampleReportTest, FramedStyleWritesFramePageAndContents) {
  const std::string frame = WriteReport("Framed");
  EXPECT_NE(frame.find("<FRAME SRC=\"report_t.htm\" NAME=TOC"), std::string::npos);
  const std::string toc = qvtest::ReadAll(root_ + "out/report_t.htm");
  EXPECT_NE(toc.find("Report Contents"), std::string::npos);
  EXPECT_NE(toc.find("HREF=\"report_b.htm#TopDocuments\" TARGET=\"CONTENT\"><b>Most Requested Pages</b>"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(root_ + "out/qvlogoss.gif"));
  EXPECT_TRUE(fs::exists(root_ + "out/loganlz.gif"));
}

// The sample's referrers and agents as dated referrer and agent logs.
std::string ReferrerAndAgentLog(const std::string& access, bool agents) {
  std::istringstream in(access);
  std::string line, out;
  const std::regex combined(R"re(^\S+ \S+ \S+ (\[[^\]]+\]) "[A-Z]+ (\S+) [^"]*" \d+ \S+ "([^"]*)" "([^"]*)")re");
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, combined)) continue;
    if (agents) {
      out += m[1].str() + " \"" + m[4].str() + "\"\n";
    } else if (m[3].str().starts_with("http:")) {
      out += m[1].str() + " \"" + m[3].str() + " -> " + m[2].str() + "\"\n";
    }
  }
  return out;
}

// The chapters a report shows, by their anchors.
std::set<std::string> Chapters(const std::string& report) {
  std::set<std::string> chapters;
  const std::regex anchor("<a name=\"([^\"]*)\">");
  for (std::sregex_iterator it(report.begin(), report.end(), anchor), end; it != end; ++it) chapters.insert((*it)[1]);
  return chapters;
}

TEST_F(SampleReportTest, ReferrerLogGetsItsOwnTemplate) {
  const std::string report = WriteReport("Standard", ReferrerAndAgentLog(log_, false));
  EXPECT_EQ(Chapters(report), (std::set<std::string>{"TopDocuments", "TopReferers", "TopReferingSites", "TopSearchEngines",
                                                     "TopSearchKeywords", "TopSearchEnginesKeywordDetail",
                                                     "TopSearchKeywordsEngineDetail"}));
  EXPECT_EQ(report.find("%%"), std::string::npos);
  EXPECT_EQ(report.find("LANG_STR"), std::string::npos);
  EXPECT_NE(report.find("&lt;script&gt;steal()&lt;/script&gt;"), std::string::npos);
}

TEST_F(SampleReportTest, AgentLogGetsItsOwnTemplate) {
  const std::string report = WriteReport("Standard", ReferrerAndAgentLog(log_, true));
  EXPECT_EQ(Chapters(report),
            (std::set<std::string>{"TopBrowsers", "TopNetscape", "TopExplorer", "TopPlatforms", "TopSpiders"}));
  EXPECT_EQ(report.find("%%"), std::string::npos);
  EXPECT_EQ(report.find("LANG_STR"), std::string::npos);
}

// The shipped templates, language file and vocabulary fit together: the referrer- and
// agent-log templates are selected through the main template's section list, so every one of
// their sections must be there; every language string a template names has a text.
TEST(ShippedTemplates, SectionsAndLanguageStringsAgree) {
  const std::string folder = kDist + "/qvm_site/Template/";
  const auto sections = [&](const char* name) {
    std::set<std::pair<std::string, WORD>> out;
    WORD count = 0;
    HGLOBAL block = nullptr;
    char header[4096];
    EXPECT_TRUE(CVX_ReadTemplateSectionList((folder + name).c_str(), &count, &block, header)) << name;
    const auto* list = static_cast<const TemplateSectionInfo*>(GlobalLock(block));
    for (WORD i = 0; i < count; ++i) {
      EXPECT_NE(list[i].Kind, 0) << name << ": " << list[i].MarkerName;
      EXPECT_NE(list[i].Title[0], 0) << name << ": " << list[i].MarkerName << " has no title string";
      out.insert({list[i].MarkerName, list[i].Kind});
    }
    GlobalUnlock(block);
    GlobalFree(block);
    return out;
  };
  const auto main = sections("template.var");
  for (const char* other : {"referlog.var", "agentlog.var"}) {
    const auto own = sections(other);
    EXPECT_FALSE(own.empty()) << other;
    for (const auto& section : own) EXPECT_TRUE(main.count(section)) << other << ": " << section.first;
  }

  ASSERT_TRUE(fetchvar_ReadVarData((folder + "English.rpl").c_str()));
  const std::regex languageString("LANG_STR<([^>]*)>");
  for (const char* name : {"template.var", "referlog.var", "agentlog.var"}) {
    const std::string text = qvtest::ReadAll(folder + name);
    for (std::sregex_iterator it(text.begin(), text.end(), languageString), end; it != end; ++it) {
      char value[4096];
      EXPECT_TRUE(fetchvar_GetVarData((*it)[1].str().c_str(), value) && value[0]) << name << ": " << (*it)[1];
    }
  }
  // Every chart's settings read, with the language strings filled in as the writer sees them.
  const std::regex graph("%%([A-Za-z]+)Graph\\[(.*?)\\]%%");
  int charts = 0;
  for (const char* name : {"template.var", "referlog.var", "agentlog.var"}) {
    const std::string text = qvtest::ReadAll(folder + name);
    for (std::sregex_iterator it(text.begin(), text.end(), graph), end; it != end; ++it) {
      std::string settings = (*it)[2];
      for (std::smatch m; std::regex_search(settings, m, languageString);) {
        char value[4096] = {};
        ASSERT_TRUE(fetchvar_GetVarData(m[1].str().c_str(), value)) << m[1];
        settings.replace(static_cast<size_t>(m.position(0)), static_cast<size_t>(m.length(0)), value);
      }
      settings += "]";  // the writer parses up to the marker's closing bracket
      GraphSettings parsed{};
      EXPECT_TRUE(hitcore::ParseGraphSettingsText(settings, &parsed, 1)) << name << ": " << (*it)[1] << " " << settings;
      ++charts;
    }
  }
  EXPECT_GE(charts, 20);

  // The look-up variants that replace two titles when a database look-up is on.
  char value[4096];
  EXPECT_TRUE(fetchvar_GetVarData("TopUsersTabulonTC", value));
  EXPECT_TRUE(fetchvar_GetVarData("TopAuthUsersTabulonTC", value));

  // The interval layouts refer to scales 9-12, 17 and 18 (counted from 0).
  EXPECT_GE(GetPrivateProfileIntA("Interval", "Count", 0, (kDist + "/qvm_site/REPORT.INI").c_str()), 19u);
}

}  // namespace
}  // namespace sample_report_test
