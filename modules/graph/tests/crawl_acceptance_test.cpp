// A whole link analysis against a real web server: a generated site of a few thousand pages
// with planted faults, served by lighttpd on a free port of 127.0.0.1, crawled directly (no
// proxy), saved, summarised and reported; the database and the report must name exactly the
// planted faults. Skipped only where lighttpd is missing.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "common/plugin.h"
#include "crawl_engine.h"
#include "http_fetch.h"
#include "link_database.h"
#include "link_module.h"
#include "link_report_dialog.h"
#include "link_schedule_dialog.h"
#include "link_wizard.h"
#include "link_settings.h"
#include "link_summary.h"
#include "link_templates.h"
#include "qvwin/dialog.h"
#include "qvwin/env.h"
#include "qvwin/msgbox.h"
#include "qvwin/propsheet.h"
#include "qvwin/qvpath.h"
#include "qvwin/testapi.h"
#include "qvwin/time.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace crawl_acceptance_test {
namespace {

constexpr const char* kLighttpd = "/usr/sbin/lighttpd";
constexpr int kPages = 2000;

bool Connects(const std::string& address, int port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &at.sin_addr);
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
  close(s);
  return ok;
}

// A port of 127.0.0.1 free now, of four digits, as the crawler reads ports in page links.
int FreeFourDigitPort() {
  for (int i = 0; i < 2000; ++i) {
    const int port = 2000 + (static_cast<int>(getpid()) * 13 + i * 7) % 8000;
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int bound = bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at);
    close(s);
    if (bound == 0) return port;
  }
  return 0;
}

// A loopback address where nothing answers on port 80 (links to it fail to connect).
std::string ClosedLoopbackAddress() {
  for (int n = 20 + static_cast<int>(getpid()) % 200; n < 250; ++n) {
    const std::string address = "127.0.0." + std::to_string(n);
    if (!Connects(address, 80)) return address;
  }
  return "";
}

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string Page(const std::string& title, const std::string& body) {
  return "<html><head><title>" + title + "</title></head><body>\n" + body + "\n</body></html>\n";
}

// The site: /index.html, pages /p/0.html to /p/1999.html reached along a chain and a tree,
// the planted faults on pages of their own, and the traps that are no links.
void WriteSite(const fs::path& root) {
  Write(root / "img/ok.gif", "GIF89a\x01\x00\x01\x00");
  Write(root / "img/tbg.gif", "GIF89a\x01\x00\x01\x00");
  Write(root / "img/map.gif", "GIF89a\x01\x00\x01\x00");
  Write(root / "frame_ok.html", Page("Frame", "<p>frame</p>"));
  Write(root / "area_ok.html", Page("Area", "<p>area</p>"));
  Write(root / "anchors.html", Page("Anchors", "<a name=\"top\"></a><a href=\"#top\">top</a>"));
  Write(root / "index.html",
        Page("Home",
             "<a href=\"p/0.html\">pages</a>\n"
             "<a href=\"faults/links.html\">links</a> <a href=\"faults/frames.html\">frames</a>\n"
             "<a href=\"faults/map.html\">map</a> <a href=\"faults/refresh.html\">refresh</a>\n"
             "<a href=\"faults/media.html\">media</a> <a href=\"faults/redirects.html\">redirects</a>\n"
             "<a href=\"faults/anchors.html\">anchors</a> <a href=\"faults/far.html\">far</a>\n"
             "<a href=\"faults/traps.html\">traps</a>\n"
             "<img src=\"/img/ok.gif\" alt=\"ok\" width=\"1\" height=\"1\">"));
  for (int n = 0; n < kPages; ++n) {
    std::string body;
    for (const int next : {n + 1, 2 * n + 1, 2 * n + 2}) {
      if (next < kPages) body += "<a href=\"" + std::to_string(next) + ".html\">" + std::to_string(next) + "</a>\n";
    }
    body += "<a href=\"../index.html\">home</a> <img src=\"../img/ok.gif\" alt=\"ok\" width=\"1\" height=\"1\">";
    if (n % 400 == 7) body += "\n<a href=\"/missing/" + std::to_string(n) + ".html\">broken</a>";
    Write(root / ("p/" + std::to_string(n) + ".html"), Page("Page " + std::to_string(n), body));
  }
  Write(root / "faults/links.html",
        Page("Links", "<a href=\"/missing/a.html\">a</a> <a href=\"../missing/a.html\">again</a>\n"
                      "<img src=\"/img/none1.gif\" alt=\"x\" width=\"1\" height=\"1\">\n"
                      "<img src=\"/img/none2.gif\" alt=\"x\" width=\"1\" height=\"1\">"));
  Write(root / "faults/frames.html",
        "<html><head><title>Frames</title></head><frameset cols=\"50%,50%\">\n"
        "<frame src=\"/frame_ok.html\">\n<frame src=\"/frame_missing.html\">\n</frameset></html>\n");
  Write(root / "faults/map.html",
        Page("Map", "<img src=\"/img/map.gif\" usemap=\"#m\" alt=\"m\" width=\"1\" height=\"1\">\n<map name=\"m\">\n"
                    "<area shape=\"rect\" coords=\"0,0,1,1\" href=\"/area_ok.html\">\n"
                    "<area shape=\"rect\" coords=\"1,1,2,2\" href=\"/area_missing.html\">\n</map>"));
  Write(root / "faults/refresh.html",
        "<html><head><title>Refresh</title>\n<meta http-equiv=\"refresh\" content=\"5; URL=/meta_missing.html\">\n"
        "</head><body>moving</body></html>\n");
  Write(root / "faults/media.html",
        "<html><head><title>Media</title></head><body background=\"/bg_missing.gif\">\n"
        "<table background=\"/img/tbg.gif\"><tr><td>x</td></tr></table>\n"
        "<embed src=\"/movie_missing.swf\">\n</body></html>\n");
  Write(root / "faults/redirects.html",
        Page("Redirects", "<a href=\"/redir/gone\">gone</a> <a href=\"/redir/ok\">ok</a> <a href=\"/loop/a\">loop</a>"));
  Write(root / "faults/anchors.html",
        Page("Anchors", "<a href=\"#here\">here</a> <a href=\"/anchors.html#top\">there</a>\n"
                        "<a href=\"/missing/frag.html#part\">nowhere</a>"));
  Write(root / "faults/far.html",
        Page("Far", "<a href=\"http://far.example/x.html\">far</a> <a href=\"http://closed.example/y.html\">closed</a>"));
  Write(root / "faults/traps.html",
        Page("Traps", "<!-- <a href=\"/trap/comment.html\">old</a> -->\n"
                      "<script type=\"text/javascript\">var u = \"<a href='/trap/script.html'>x</a>\";</script>\n"
                      "<p>plain</p>"));
}

class Lighttpd {
 public:
  Lighttpd(const fs::path& folder, const fs::path& root, int port) : folder_(folder) {
    const std::string config =
        "server.document-root = \"" + root.string() + "\"\n"
        "server.bind = \"127.0.0.1\"\nserver.port = " + std::to_string(port) + "\n"
        "server.modules = (\"mod_redirect\", \"mod_accesslog\")\n"
        "server.errorlog = \"" + (folder / "error.log").string() + "\"\n"
        "accesslog.filename = \"" + (folder / "access.log").string() + "\"\n"
        "server.max-keep-alive-requests = 0\n"
        "mimetype.assign = (\".html\" => \"text/html\", \".gif\" => \"image/gif\")\n"
        "url.redirect = (\"^/redir/gone$\" => \"/nothere.html\", \"^/redir/ok$\" => \"/p/1.html\",\n"
        "                \"^/loop/a$\" => \"/loop/b\", \"^/loop/b$\" => \"/loop/a\")\n";
    Write(folder / "lighttpd.conf", config);
    std::string program = kLighttpd, foreground = "-D", file = "-f", path = (folder / "lighttpd.conf").string();
    pid_ = qvtest::SpawnServer({program.data(), foreground.data(), file.data(), path.data(), nullptr});
    for (int i = 0; i < 500 && pid_ > 0 && !Connects("127.0.0.1", port); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    running_ = pid_ > 0 && Connects("127.0.0.1", port);
  }
  ~Lighttpd() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool running() const { return running_; }
  std::string AccessLog() const { return qvtest::ReadAll(folder_ / "access.log"); }
  std::string ErrorLog() const { return qvtest::ReadAll(folder_ / "error.log"); }

 private:
  fs::path folder_;
  pid_t pid_ = -1;
  bool running_ = false;
};

// The site served, a program folder for the module, and what a crawl of the site must find.
class CrawlAcceptance : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kLighttpd, X_OK) != 0) GTEST_SKIP() << "lighttpd is not installed";
    port_ = FreeFourDigitPort();
    ASSERT_NE(port_, 0);
    closed_ = ClosedLoopbackAddress();
    ASSERT_NE(closed_, "");
    WriteSite(root_);
    server_ = std::make_unique<Lighttpd>(work_.path(), root_, port_);
    ASSERT_TRUE(server_->running()) << server_->ErrorLog();

    // The program folder: the WinSock library, the module's settings, templates and pictures.
    const fs::path dist = QV_TEST_PROGRAM_DIR;
    fs::create_directories(program_ / "QVM_GRAPH/LINK0");
    fs::create_directories(program_ / "Base");
    fs::copy_file(dist / "wsock32.so", program_ / "wsock32.so");
    fs::copy(dist / "QVM_GRAPH", program_ / "QVM_GRAPH", fs::copy_options::recursive | fs::copy_options::skip_existing);
    fs::copy(dist / "Base/Images", program_ / "Base/Images", fs::copy_options::recursive);
    fs::copy_file(dist / "Style.ini", program_ / "Style.ini");
    qvp::SetProgramDir(program_.string());
  }
  void TearDown() override { qvp::SetProgramDir(""); }

  // far.example is known nowhere; closed.example is a loopback address nothing answers on.
  LinkHostResolver Resolver() const {
    const std::string closed = closed_;
    return [closed](const std::string& name, uint32_t* found) {
      if (name != "closed.example") return false;
      in_addr at{};
      inet_pton(AF_INET, closed.c_str(), &at);
      *found = at.s_addr;
      return true;
    };
  }
  std::string ReportPage() const { return (fs::path(work_.path()) / "report/site.htm").string(); }

  // The saved database, the summary's tallies and the report's body page name exactly the
  // planted faults, and the server saw only requests in origin form.
  void ExpectPlantedFaults(LinkAnalysisDataStruct* record) {
    // lighttpd writes its access log in batches, at the latest every few seconds.
    const std::string last = "\"GET /p/1999.html HTTP/1.0\" 200";
    std::string access = server_->AccessLog();
    for (int i = 0; i < 200 && access.find(last) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      access = server_->AccessLog();
    }
    EXPECT_NE(access.find(last), std::string::npos);
    EXPECT_EQ(access.find("http://"), std::string::npos);
    EXPECT_EQ(access.find("/trap/"), std::string::npos);

    ASSERT_EQ(LoadLinkDatabase(record), 1);
    std::set<std::string> broken, other, redirected, unchecked, pages;
    std::map<std::string, int32_t> otherStatus;
    for (int32_t i = 0; i < record->items.count(); ++i) {
      const LinkDatabaseItem& item = record->items[i];
      const bool outside = (item.crawlFlags & kCrawlOutside) != 0;
      const std::string name = outside ? std::string(item.host) + item.path : std::string(item.path);
      EXPECT_EQ(name.find("/trap/"), std::string::npos) << name;
      if (!outside) {
        EXPECT_EQ(item.port, port_) << name;
      }
      if ((item.reportFlags & kReportBroken) != 0) broken.insert(name);
      if ((item.reportFlags & kReportOtherError) != 0) other.insert(name), otherStatus[name] = item.status;
      if ((item.reportFlags & kReportRedirected) != 0) redirected.insert(name);
      if ((item.reportFlags & kReportUnchecked) != 0) unchecked.insert(name);
      if ((item.reportFlags & kReportHtmlPage) != 0 && !outside && item.status == 200) pages.insert(name);
    }
    std::set<std::string> plantedBroken = {"/missing/a.html",     "/img/none1.gif",    "/img/none2.gif",
                                           "/frame_missing.html", "/area_missing.html", "/meta_missing.html",
                                           "/bg_missing.gif",     "/movie_missing.swf", "/nothere.html",
                                           "/missing/frag.html"};
    for (int n = 7; n < kPages; n += 400) plantedBroken.insert("/missing/" + std::to_string(n) + ".html");
    EXPECT_EQ(broken, plantedBroken);
    ASSERT_EQ(other.size(), 3u) << ::testing::PrintToString(other);
    EXPECT_EQ(otherStatus["far.example/x.html"], kStatusResolveError);
    EXPECT_EQ(otherStatus["closed.example/y.html"], kStatusConnectError);
    int loops = 0;
    for (const auto& [name, status] : otherStatus) loops += status == kStatusTooManyRedirects ? 1 : 0;
    EXPECT_EQ(loops, 1);
    EXPECT_EQ(redirected, std::set<std::string>{"/p/1.html"});  // /redir/ok, now at its new address
    EXPECT_TRUE(unchecked.empty()) << ::testing::PrintToString(unchecked);
    EXPECT_EQ(pages.size(), static_cast<size_t>(kPages) + 1 + 9 + 3) << "every page of the site was reached";
    EXPECT_EQ(LinkSummaryTallies().broken[kInside].unique, static_cast<int32_t>(plantedBroken.size()));
    EXPECT_EQ(LinkSummaryTallies().broken[kOutside].unique, 0);
    EXPECT_EQ(LinkSummaryTallies().syntax.unique, 0);

    // The report's body page names every broken link and nothing of the traps.
    const std::string body = qvtest::ReadAll(fs::path(work_.path()) / "report/site_template.htm");
    for (const std::string& link : plantedBroken) EXPECT_NE(body.find(link), std::string::npos) << link;
    EXPECT_NE(body.find("far.example/x.html"), std::string::npos);
    EXPECT_NE(body.find("closed.example/y.html"), std::string::npos);
    EXPECT_EQ(body.find("/trap/"), std::string::npos);
  }

  qvtest::TempDir work_;
  fs::path root_ = fs::path(work_.path()) / "site";
  fs::path program_ = fs::path(work_.path()) / "program";
  int port_ = 0;
  std::string closed_;
  std::unique_ptr<Lighttpd> server_;
};

TEST_F(CrawlAcceptance, CrawlOfTheSiteFindsExactlyThePlantedFaults) {
  LinkAnalysisDataStruct record;
  std::snprintf(record.webServerName, sizeof record.webServerName, "http://127.0.0.1:%d/", port_);
  std::snprintf(record.startingPage, sizeof record.startingPage, "/index.html");
  record.numThreads = 20;
  record.dialupTimeout = record.generalPurposeTimeout = 20;
  record.flags = kLinkOutsideLinks | kLinkSearchAllInsideLinks | kLinkStayBelow | kLinkWriteReport |
                 kLinkScheduledRun;
  record.unattended = 1;
  record.resolver = Resolver();
  const std::string data = (program_ / "QVM_GRAPH/LINK0/").string();
  std::snprintf(record.programFolder, sizeof record.programFolder, "%s/", program_.c_str());
  std::snprintf(record.moduleFolder, sizeof record.moduleFolder, "%s/QVM_GRAPH/", program_.c_str());
  std::snprintf(record.dataFolder, sizeof record.dataFolder, "%s", data.c_str());
  std::snprintf(record.databaseFile, sizeof record.databaseFile, "%sZIROVEDA.DAT", data.c_str());
  std::snprintf(record.referenceFile, sizeof record.referenceFile, "%sZIROVEDA.REF", data.c_str());
  std::snprintf(record.dynamicDataFile, sizeof record.dynamicDataFile, "%sZIROVEDA.DYD", data.c_str());
  std::snprintf(record.schedulerLogPath, sizeof record.schedulerLogPath, "%s/SCHEDLOG.TXT", program_.c_str());
  std::snprintf(record.reportStyle, sizeof record.reportStyle, "Standard");
  std::snprintf(record.reportTitle, sizeof record.reportTitle, "Site check");
  std::snprintf(record.saveAsTarget, sizeof record.saveAsTarget, "%s", ReportPage().c_str());
  for (int i = 0; i < 10; ++i) record.tableSizes[i] = 2000;

  // The crawl as the analysis dialog runs it: until no worker is busy, then stop and save.
  ASSERT_EQ(QVLA_AnalysisEngineStartUp(nullptr, &record), 1);
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!CrawlIsIdle(&record) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const bool idle = CrawlIsIdle(&record);
  record.flags |= kLinkFinishedByItself;
  StopAnalysisEngine(&record);
  QVLA_AnalysisEngineCleanUp(nullptr, &record);
  ASSERT_TRUE(idle);
  ASSERT_EQ(SaveDatabaseFiles(&record), 1);
  ASSERT_EQ(QVLA_GenerateLinkAnalysisSummary(nullptr, &record, nullptr, nullptr), 1)
      << qvtest::ReadAll(program_ / "SCHEDLOG.TXT");
  ExpectPlantedFaults(&record);
}

TEST_F(CrawlAcceptance, ScheduledEventCrawlsTheSiteAndWritesItsReport) {
  // The profile as the wizard saves it, a memorized report sizing every table, and an event
  // naming both; the scheduler finds them through the module's passes and starts the event.
  const std::string profile = (program_ / "QVM_GRAPH/LINK0.LAP").string();
  Write(profile, "[Main]\r\nDescription=Site\r\nWebServerName=127.0.0.1:" + std::to_string(port_) +
                     "\r\nStartingPage=/index.html\r\nOutsideLinks=1\r\nStayBelow=1\r\nSearchAllInsideLinks=1\r\n");
  std::string tables;
  for (const LinkReportTableEntry& t : kLinkReportTables) tables += std::string(t.key) + "=2000\r\n";
  const std::string memorized = (program_ / "QVM_GRAPH/LINK0.LAR").string();
  Write(memorized, "[Main]\r\nSaveAsFilename=file:///elsewhere/old.htm\r\nMemorizedReportDescription=All rows\r\n" +
                       tables + "URLType=0\r\nMemorizedReportStyle=Standard\r\nMemorizedReportTitle=Site check\r\n");
  ScheduledEvent stored{};
  stored.RepeatType = EventRepeat::kDays;
  stored.RepeatIncrement = 1;
  std::snprintf(LinkEventField(&stored, LinkEventText::ProfilePath), 260, "%s", profile.c_str());
  std::snprintf(LinkEventField(&stored, LinkEventText::SaveAs), 260, "file://%s", ReportPage().c_str());
  std::snprintf(LinkEventField(&stored, LinkEventText::MemorizedReport), 260, "%s", memorized.c_str());
  ASSERT_TRUE(WriteLinkEventFile(&stored, (program_ / "QVM_GRAPH/LINK0.LAS").c_str()));

  auto findProfile = reinterpret_cast<PSL_FindProfileProc>(graph::LinkFunctionForId(PSL_ID_FindProfile));
  auto findEvent = reinterpret_cast<PSL_FindScheduledEventProc>(graph::LinkFunctionForId(PSL_ID_FindScheduledEvent));
  auto start = reinterpret_cast<PSL_StartScheduledEventProc>(graph::LinkFunctionForId(PSL_ID_StartScheduledEvent));
  ASSERT_TRUE(findProfile && findEvent && start);
  ProfileSummary* summary = nullptr;
  ASSERT_EQ(findProfile(nullptr, nullptr, nullptr, &summary), PslResult::kDone);
  ScheduledEvent* event = nullptr;
  ASSERT_EQ(findEvent(nullptr, nullptr, &event), PslResult::kDone);
  ASSERT_EQ(event->Profile, summary);

  SetLinkHostResolver(Resolver());
  const int result = start(nullptr, event);
  SetLinkHostResolver(nullptr);
  const std::string log = qvtest::ReadAll(program_ / "SCHEDLOG.TXT");
  ASSERT_EQ(result, PslResult::kDone) << log;
  for (const char* step : {"Starting link analysis", "Stopping link analysis", "Generating report", "Finished report"})
    EXPECT_NE(log.find(step), std::string::npos) << step << "\n" << log;

  LinkAnalysisDataStruct record;
  QVLA_GetLinkAnalysisDataStruct(&record, profile.c_str(), false);
  ExpectPlantedFaults(&record);
  graph::FreeProfileSummaries();
  graph::FreeScheduledEvents();
}

TEST_F(CrawlAcceptance, ProfileMadeInTheWizardIsScheduledRunWhenDueAndReported) {
  auto op = [](int id) { return graph::LinkFunctionForId(id); };
  // The wizard, express: a description and the site's start page.
  qvtest::OnDialog(kSetupChoicePage, [](HWND page) { EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT)); });
  qvtest::OnDialog(kStartingUrlPage, [&](HWND page) {
    qvtest::SetText(page, 14004, "Loopback site");
    qvtest::SetText(page, 1050, ("127.0.0.1:" + std::to_string(port_) + "/index.html").c_str());
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_FINISH));
  });
  ProfileSummary* made = nullptr;
  ASSERT_EQ(reinterpret_cast<PSL_EditProfileProc>(op(PSL_ID_EditProfile))(nullptr, nullptr, &made), PslResult::kDone);
  ProfileSummary* listed = nullptr;
  ASSERT_EQ(reinterpret_cast<PSL_FindProfileProc>(op(PSL_ID_FindProfile))(nullptr, nullptr, nullptr, &listed),
            PslResult::kDone);

  // Scheduled on the test's clock: the dialog offers five minutes from now; the report goes
  // to a file of the test's folder.
  ScheduledEvent* event = nullptr;
  {
    qvp::InstalledEnv env;
    env.SetFakeClock(1700000000000ull);
    qvtest::OnDialog(kScheduleDialog, [&](HWND dialog) {
      qvtest::PumpUntilIdle();
      EXPECT_EQ(qvtest::GetText(dialog, ScheduleId::kProfile), "Loopback site");
      qvtest::SetText(dialog, ScheduleId::kTarget, ReportPage().c_str());
      EXPECT_TRUE(qvtest::ChooseComboItem(dialog, ScheduleId::kRepeatUnit, "Day(s)"));
      qvtest::SetText(dialog, ScheduleId::kRepeatCount, "1");
      EXPECT_TRUE(qvtest::PressOk(dialog));
    });
    ASSERT_EQ(reinterpret_cast<PSL_EditScheduledEventProc>(op(PSL_ID_EditScheduledEvent))(nullptr, nullptr, &event),
              PslResult::kDone);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->Profile, listed);
    EXPECT_GT(static_cast<int64_t>(event->Time), qvp::UnixNow());  // not due yet
    env.AdvanceClock(5 * 60 * 1000);
    EXPECT_LE(static_cast<int64_t>(event->Time), qvp::UnixNow());  // due: the scheduler starts it
  }
  SetLinkHostResolver(Resolver());
  const int result = reinterpret_cast<PSL_StartScheduledEventProc>(op(PSL_ID_StartScheduledEvent))(nullptr, event);
  SetLinkHostResolver(nullptr);
  ASSERT_EQ(result, PslResult::kDone) << qvtest::ReadAll(program_ / "SCHEDLOG.TXT");

  // The report the event wrote names the site's planted faults.
  LinkAnalysisDataStruct record;
  QVLA_GetLinkAnalysisDataStruct(&record, made->ProfileFile, false);
  ExpectPlantedFaults(&record);
  EXPECT_TRUE(fs::exists(ReportPage()));
  graph::FreeProfileSummaries();
  graph::FreeScheduledEvents();
}

TEST_F(CrawlAcceptance, ReportDialogStartsTheCrawlAndOpensItsReport) {
  const std::string profile = (program_ / "QVM_GRAPH/LINK0.LAP").string();
  Write(profile, "[Main]\r\nDescription=Site\r\nWebServerName=127.0.0.1:" + std::to_string(port_) +
                     "\r\nStartingPage=/index.html\r\n");
  const std::string browser = qvtest::WriteRecordingBrowser((fs::path(work_.path()) / "browser/browse").string());
  Write(program_ / "quorvane.ini", "[Browser]\r\nPath=" + browser + "\r\n");
  ProfileSummary* summary = nullptr;
  ASSERT_EQ(reinterpret_cast<PSL_FindProfileProc>(graph::LinkFunctionForId(PSL_ID_FindProfile))(nullptr, nullptr,
                                                                                               nullptr, &summary),
            PslResult::kDone);
  // As a person fills the dialog: a title, the report's file, Start.
  qvtest::OnDialog(kCreateReportDialog, [&](HWND dialog) {
    qvtest::PumpUntilIdle();
    EXPECT_TRUE(qvtest::SelectTab(dialog, ReportId::kTab, 1));
    qvtest::SetText(qvtest::FindDialog(kStylePage), ReportId::kTitle, "Site check");
    EXPECT_TRUE(qvtest::SelectTab(dialog, ReportId::kTab, 2));
    qvtest::SetText(qvtest::FindDialog(kSaveToPage), ReportId::kTarget, ReportPage().c_str());
    EXPECT_TRUE(qvtest::Click(dialog, ReportId::kStart));
  });
  qvp::MessageBoxRecorder boxes;
  boxes.Answer(IDYES);  // the report's folder is made
  SetLinkHostResolver(Resolver());
  const int result =
      reinterpret_cast<PSL_GenerateReportProc>(graph::LinkFunctionForId(PSL_ID_GenerateReport))(nullptr, summary, 0);
  SetLinkHostResolver(nullptr);
  ASSERT_EQ(result, PslResult::kDone);
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_NE(boxes.last().text.find("does not exist."), std::string::npos);
  // The browser opened the report; the launch notice closes itself, the test does not wait.
  EXPECT_EQ(qvtest::RecordedPages(browser, 1), std::vector<std::string>{ReportPage() + "\n"});
  if (HWND notice = FindWindowA(nullptr, "Please wait...")) DestroyWindow(notice);
  LinkAnalysisDataStruct record;
  QVLA_GetLinkAnalysisDataStruct(&record, profile.c_str(), false);
  ExpectPlantedFaults(&record);
  graph::FreeProfileSummaries();
}

}  // namespace
}  // namespace crawl_acceptance_test
