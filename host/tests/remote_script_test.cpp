// Script pages of the remote web server: the interpreter's text handling, conditions, lists,
// report commands and settings forms, on pages in a temporary web root.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/plugin.h"
#include "event_list.h"
#include "host_test_support.h"
#include "module_host.h"
#include "remote_reports.h"
#include "remote_request.h"
#include "remote_script.h"
#include "remote_sessions.h"

namespace {

namespace fs = std::filesystem;

// Runs host::RunScript on pages placed in a temporary web root and compares the text the request
// would send back. SetUp points the server settings at that folder, Serve stores a page and runs
// one request for it, and Body uses Serve to get at a script's output without its head. Admin and
// User open sessions and give them as the query field that the other form fields are appended to,
// while Status lays down report folders. Sessions and the profile list are shared by the whole
// process, so TearDown empties both after a test.
class RemoteScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_.dir() / "wwwroot");
    fs::create_directories(folder_.dir() / "users");
    // The names are joined to the folder without a separator, so Folder() has to end in one for
    // these paths to be the directories created above.
    std::snprintf(settings_.ProgramFolder, sizeof settings_.ProgramFolder, "%s", folder_.Folder().c_str());
    std::snprintf(settings_.WebRootFolder, sizeof settings_.WebRootFolder, "%swwwroot", folder_.Folder().c_str());
    std::snprintf(settings_.UsersFolder, sizeof settings_.UsersFolder, "%susers", folder_.Folder().c_str());
    std::snprintf(settings_.SettingsFile, sizeof settings_.SettingsFile, "%squorvane.ini", folder_.Folder().c_str());
  }
  void TearDown() override {
    host::ClearSessions();
    qvp::MutexLock g(&host::Profiles().lock);
    // A test may leave pointers to its own local summaries in this list. Those objects are gone by
    // now, so the entries may be dropped here but not read.
    host::Profiles().entries.clear();
  }
  // What the server sends for `page` (stored as p.htm) asked with `query`.
  std::string Serve(const std::string& page, const std::string& query = "", const std::string& name = "p.htm") {
    // The stream is a temporary, closed at the end of this statement, so the whole page is on disk
    // before the request asks for it.
    std::ofstream(folder_.Folder() + "wwwroot/" + name, std::ios::binary) << page;
    host::ServerRequest r(&settings_, -1);
    // The query goes into the request line as given, so callers have to percent-encode it
    // themselves, for example %5C for a backslash.
    r.SetReceived("GET /" + name + (query.empty() ? "" : "?" + query) + " HTTP/1.0\r\nHost: h\r\n\r\n", "");
    // An ASSERT macro needs a function returning void, so a request that fails to parse is only
    // recorded here and the run goes on.
    EXPECT_TRUE(r.Parse());
    host::RunScript(r);
    return r.Sent();
  }
  // The body after the head of a script page.
  std::string Body(const std::string& page, const std::string& query = "") {
    // The script sends its own head through %sendheader%, and what follows the first empty line is
    // taken as the body. Without an empty line the whole text is returned, so an unexpected answer
    // shows up in the comparison.
    std::string sent = Serve("<!-- Zovevevuv Script -->\r\n%sendheader%\r\n" + page, query);
    size_t at = sent.find("\r\n\r\n");
    std::string body = at == std::string::npos ? sent : sent.substr(at + 4);
    const std::string heading = "<!-- Zovevevuv Script -->\r\n";
    // The script's marker line is sent along with the page. It is cut off where it leads the body,
    // so that expected texts start with the page under test.
    return body.rfind(heading, 0) == 0 ? body.substr(heading.size()) : body;
  }
  // Each call opens another session, so a test that needs the same one twice keeps the returned
  // text.
  std::string Admin() { return "User=" + std::to_string(host::OpenSession("root", true).Id); }
  std::string User(const char* name) { return "User=" + std::to_string(host::OpenSession(name, false).Id); }
  // Writes a status.rep of 1971 bytes: the title at 0, the status at 101 as two bytes, low byte
  // first, and the time at 407. Status 42 gives the bytes 2A 00. The title is replaced over its
  // own length, so the size stays fixed; one longer than 100 bytes would be overwritten by the
  // fields set after it.
  void Status(const std::string& folder, uint16_t status, const std::string& title = "", uint64_t time = 0) {
    fs::create_directories(folder_.Folder() + "users/" + folder);
    std::string data(1971, '\0');
    data.replace(0, title.size(), title);
    data[100] = 'R';
    data[101] = static_cast<char>(status & 0xFF);
    data[102] = static_cast<char>(status >> 8);
    // Eight bytes, lowest first: the cast keeps the low byte of each shifted value, so a time of
    // 0x0102 is stored as 02 01 and six zeros.
    for (int i = 0; i < 8; ++i) data[407 + static_cast<size_t>(i)] = static_cast<char>(time >> (8 * i));
    std::ofstream(folder_.Folder() + "users/" + folder + "/status.rep", std::ios::binary) << data;
  }

  hosttest::ProgramFolder folder_;
  // Value-initialised, so every setting SetUp does not fill starts as zero.
  RemoteServerSettings settings_{};
};

// The marker in the first line is matched without regard to case. With anything before it, even a
// blank line, the page goes out as a plain file with a 200 head and its commands unread.
TEST_F(RemoteScriptTest, PagesAndScriptsAreToldByTheirFirstLine) {
  EXPECT_EQ(Serve("<!-- ZOVEVEVUV script -->\r\n%user%"), "<!-- ZOVEVEVUV script -->\r\n0")
      << "a script sends no head of its own";
  std::string plain = Serve("\r\n<!-- Zovevevuv Script -->\r\n%tick%");
  EXPECT_EQ(plain.rfind("HTTP/1.0 200 OK", 0), 0u);
  EXPECT_NE(plain.find("%tick%"), std::string::npos) << "a page with a blank line first is sent as it stands";
  // The marker line adds 27 bytes, so this script is 20507 bytes long and gets the error text in
  // place of its content.
  std::string big = Serve("<!-- Zovevevuv Script -->\r\n" + std::string(20480, 'x'));
  EXPECT_NE(big.find("File is too big to fit in memory"), std::string::npos);
  EXPECT_EQ(Serve("x", "", "missing.htm").find("HTTP/1.0 404"), std::string::npos) << "the page exists";
  // Serve stores the page it asks for, so a request for a missing page has to be put together by
  // hand.
  host::ServerRequest r(&settings_, -1);
  r.SetReceived("GET /none.htm HTTP/1.0\r\nHost: h\r\n\r\n", "");
  ASSERT_TRUE(r.Parse());
  host::RunScript(r);
  EXPECT_EQ(r.Sent().rfind("HTTP/1.0 404 URL Not Found", 0), 0u);
}

TEST_F(RemoteScriptTest, CommandsConditionsAndTheCounter) {
  // A script and the body it must give. The first case shows that a line break straight after a
  // command is swallowed: "a" keeps its break, the counter goes from 5 to 4, and nothing follows
  // the 4. In the case giving "z", the inner %endif% must not end the skipped outer block, or "y"
  // would show.
  struct Case {
    const char* page;
    const char* body;
  } cases[] = {
      {"a\r\n%count=5%\r\n%count--%\r\n%checkcount%\r\n%results%\r\n", "a\r\n4"},
      {"%count=2%%count++%%count%-%loopcount%", "3-0"},
      {"%checkcount%%iftrue%yes%endif%%iffalse%no%endif%", "no"},
      {"%count=1%%checkcount%%iftrue%[%iffalse%skipped%endif%%iftrue%in%endif%]%endif%after", "[in]after"},
      {"%count=0%%checkcount%%iftrue%%iftrue%x%endif%y%endif%z", "z"},
      {"%count=7%%checkcount%%if==7%a%endif%%if!=7%b%endif%%if>=7%c%endif%%if<=6%d%endif%%if>6%e%endif%%if<8%f%endif%",
       "acef"},
      {"%if(?w==word)%same%endif%%if(?w==Word)%case%endif%%if(?n=10)%ten%endif%%if(?n>=10)%never%endif%", "sameten"},
      {"%if(?n>9)%gt%endif%%if(?n<9)%lt%endif%%if(?n!=9)%ne%endif%%if(?w!==x)%differ%endif%", "gtnediffer"},
      {"%goto:skip%hidden%label:skip%shown", "shown"},
      {"%goto:nowhere%stays", "stays"},
      {"50%% and %unknownword% stay", "50%% and %unknownword% stay"},
      {"%exit%gone", ""},
      {"%checkquery:w%%results%,%checkquery:e%%results%,%checkquery:absent%%results%", "119,38,0"},
      {"%errormsg%|%qitem%|%username%", "|&lt;i&gt;|"},
  };
  // All cases share this query: w is "word", n is 10, e is empty and Item decodes to "<i>".
  // %checkquery% gives the code of the character after the equals sign: 119 is the "w" of "word",
  // 38 the "&" that follows the empty e, and 0 means the field is absent.
  for (const Case& c : cases) EXPECT_EQ(Body(c.page, "w=word&n=10&e=&Item=%3Ci%3E"), c.body) << c.page;
}

TEST_F(RemoteScriptTest, RequestTextIsEscapedWherePagesShowIt) {
  // The value is decoded first and escaped afterwards. Without the escaping, its leading quote and
  // bracket would close the attribute and the rest would become markup of the page.
  EXPECT_EQ(Body("<input value=\"%?v%\">", "v=%22%3E%3Cscript%3Ealert(%27x%27)%3C/script%3E"),
            "<input value=\"&quot;&gt;&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;\">");
}

TEST_F(RemoteScriptTest, ListsRepeatTheirBodyPerElement) {
  // Sized up front, because the profile list stores pointers to these elements and a growing
  // vector would move them.
  std::vector<ProfileSummary> summaries(3);
  const char* names[] = {"A.wlp", "B.wlp", "C.lap"};
  for (int i = 0; i < 3; ++i) {
    std::snprintf(summaries[i].ProfileFile, sizeof summaries[i].ProfileFile, "%s", names[i]);
    std::snprintf(summaries[i].Description, sizeof summaries[i].Description, "Profile <%d>", i);
    summaries[i].ModuleId = i == 2 ? 2 : 0;
  }
  {
    qvp::MutexLock g(&host::Profiles().lock);
    for (ProfileSummary& s : summaries) host::Profiles().entries.push_back(&s);
  }
  // %loopcount% counts the elements from 0 and is 0 again after %end%. The second element gives
  // "1:B.wlp=Profile &lt;1&gt;/0;", with the file name as its id, the escaped description as its
  // text and ModuleId as ?ItemType.
  EXPECT_EQ(Body("%listlog%\r\n%loopcount%:%itemid%=%item%/%?ItemType%;\r\n%end%\r\nafter %loopcount%"),
            "0:A.wlp=Profile &lt;0&gt;/0;\r\n1:B.wlp=Profile &lt;1&gt;/0;\r\n2:C.lap=Profile &lt;2&gt;/2;\r\nafter 0");
  {
    qvp::MutexLock g(&host::Profiles().lock);
    host::Profiles().entries.clear();
  }
  // With no elements the body is skipped altogether, so its "x" does not appear even once.
  EXPECT_EQ(Body("[%listlog%x%end%]"), "[]");
  // Only a session's own reports, titled from their status files.
  Status("ann/11", 0, "Queued one\r\n");
  Status("ann/12", 50);
  Status("bob/13", 100);
  const std::string ann = User("ann");
  // The id joins user folder and report number with a backslash. The first title keeps the line
  // break stored in its status file, and the report without a title gives an empty item.
  EXPECT_EQ(Body("%listrep%%itemid%=%item%;%end%", ann), "ann\\11=Queued one\r\n;ann\\12=;");
  EXPECT_EQ(Body("%listrep%%itemid%;%end%"), "") << "no session, no list";
  EXPECT_EQ(Body("%listallrep%%itemid%;%end%", ann), "") << "every user's reports are the administrator's";
  EXPECT_EQ(Body("%listallrep%%itemid%;%end%", Admin()), "ann\\11;ann\\12;bob\\13;");
}

TEST_F(RemoteScriptTest, ReportCommandsStayInTheSessionsFolder) {
  Status("ann/11", 0);
  Status("ann/12", 42);
  Status("ann/14", 110);
  Status("bob/13", 100);
  const std::string ann = User("ann");
  // For a report the session may see, the result is the status from its file. 200 is the answer
  // for one it may not see, and no fixture here has that status, so the two cannot be confused.
  EXPECT_EQ(Body("%checkreport%%results%", ann + "&Item=ann%5C12"), "42");
  EXPECT_EQ(Body("%checkreport%%results%", ann + "&Item=bob%5C13"), "200") << "another user's report";
  // Decodes to ann\..\bob\13, which begins with the session's own folder but leads into bob's.
  // Comparing just the start of the path would let it through and give bob's status, 100.
  EXPECT_EQ(Body("%checkreport%%results%", ann + "&Item=ann%5C..%5Cbob%5C13"), "200");
  EXPECT_EQ(Body("%checkreport%%results%", "Item=ann%5C12"), "200") << "no session";
  EXPECT_EQ(Body("%viewreport%%results%", ann + "&Item=ann%5C12"), "42");
  // A running report stays; a queued or failed one goes with its folder.
  EXPECT_EQ(Body("%deletereport%%results%", ann + "&Item=ann%5C12"), "1");
  EXPECT_TRUE(fs::exists(folder_.dir() / "users/ann/12/status.rep"));
  EXPECT_EQ(Body("%deletereport%%results%", ann + "&Item=ann%5C11"), "0");
  EXPECT_FALSE(fs::exists(folder_.dir() / "users/ann/11"));
  EXPECT_EQ(Body("%deletereport%%results%", ann + "&Item=bob%5C13"), "200");
  EXPECT_TRUE(fs::exists(folder_.dir() / "users/bob/13/status.rep"));
  // A finished report: the redirect to its file in the session's path.
  const std::string admin = Admin();
  // Serve is used in place of Body because the head itself is checked, and %sendheader% would
  // already have sent another one.
  std::string sent = Serve("<!-- Zovevevuv Script -->\r\n%viewreport%never", admin + "&Item=bob%5C13");
  // substr(5) drops "User=" and leaves the session number, which forms the first part of the
  // report's path.
  EXPECT_NE(sent.find("Location: http://h/" + admin.substr(5) + "/bob/13/rep.htm\r\n"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("never"), std::string::npos);
}

// While a one-shot job runs, a queued report may be the one whose run is starting (its status
// not yet written): deleting it would pull its records from under the run, so it is kept.
TEST_F(RemoteScriptTest, QueuedReportIsKeptWhileARemoteJobRuns) {
  Status("ann/11", 0);
  const std::string ann = User("ann");
  ScheduledEvent job{};
  // The field that makes this a one-shot job, the kind that keeps queued reports from being
  // deleted.
  job.RunOnce = 1;
  {
    host::SchedulerLock lock;
    // The list now points at a local variable, so it has to be reset before the test ends. The
    // lock covers just the assignment and is released before the page runs.
    host::EventList().running = &job;
  }
  EXPECT_EQ(Body("%deletereport%%results%", ann + "&Item=ann%5C11"), "1");
  EXPECT_TRUE(fs::exists(folder_.dir() / "users/ann/11/status.rep"));
  {
    host::SchedulerLock lock;
    host::EventList().running = nullptr;
  }
  // Same report and same session as before: the running job alone made the difference.
  EXPECT_EQ(Body("%deletereport%%results%", ann + "&Item=ann%5C11"), "0");
  EXPECT_FALSE(fs::exists(folder_.dir() / "users/ann/11"));
}

TEST_F(RemoteScriptTest, SettingsFormsAreTheAdministratorsAndTakeNoLineBreaks) {
  const std::string ini = folder_.Folder() + "quorvane.ini";
  EXPECT_EQ(Body("%saveOptRemote%%results%", User("ann") + "&RemoteNo=3&RemoteReport=on"), "0");
  // SetUp does not create the settings file, so its absence shows that ann's form wrote nothing.
  EXPECT_FALSE(fs::exists(ini));
  EXPECT_EQ(Body("%loadOptRemote%%?RemoteNo%", User("ann")), "");
  const std::string admin = Admin();
  Body("%saveOptRemote%", admin + "&RemoteNo=3&RemoteReport=on&RemoteDays=0&RemoteLogging=ON");
  std::string stored = qvtest::ReadAll(ini);
  EXPECT_NE(stored.find("WebNoReports=3"), std::string::npos) << stored;
  // A limit of 0 days is replaced by 7, and as the form has no RemoteDelete the value is stored
  // negative, which turns the clean-up off. Loading splits -7 again into RemoteDays 7 and
  // RemoteDelete 0.
  EXPECT_NE(stored.find("WebNoDays=-7"), std::string::npos) << stored;
  EXPECT_NE(stored.find("WebLogging=1"), std::string::npos) << stored;
  EXPECT_NE(stored.find("WebAllowReport=0"), std::string::npos) << stored;
  EXPECT_EQ(Body("%loadOptRemote%%?RemoteReport%,%?RemoteNo%,%?RemoteDelete%,%?RemoteDays%", admin), "1,3,0,7");
  // The encoded line break would turn the rest of the mail server's value into a settings line of
  // its own, WebAdmin=uann. The whole form is refused with 1, including its harmless MailType.
  EXPECT_EQ(Body("%SaveOptEMail%%results%", admin + "&MailServer=smtp%0D%0AWebAdmin%3Duann&MailType=1"), "1");
  EXPECT_EQ(qvtest::ReadAll(ini), stored) << "nothing of a refused form is written";
  Body("%SaveOptProxy%", admin + "&HTTPProxy=on&HTTPProxyAddr=proxy&HTTPProxyPort=8080&HTTPProxyUsername=u&HTTPProxyPassword=pw");
  stored = qvtest::ReadAll(ini);
  // Address and port are two fields of the form but one value in the file; %LoadOptProxy% takes
  // them apart again.
  EXPECT_NE(stored.find("HTTPProxy=proxy:8080"), std::string::npos) << stored;
  EXPECT_EQ(stored.find("u:pw"), std::string::npos) << "the proxy log-on is stored scrambled";
  // The user name comes back but the password field loads empty, so the page does not show the
  // stored password.
  EXPECT_EQ(Body("%LoadOptProxy%%?HTTPProxy%,%?HTTPProxyAddr%,%?HTTPProxyPort%,%?HTTPProxyUsername%,[%?HTTPProxyPassword%]", admin),
            "1,proxy,8080,u,[]");
}

// The clean-up keeps a report exactly the limit old and removes one a second older; a negative
// limit keeps everything, and a folder without a status file stays.
TEST_F(RemoteScriptTest, OldReportsGoAtTheirAge) {
  // Times count units of 100 nanoseconds: a second is 10,000,000 of them and a day 86,400 times
  // that. A fixed "now" keeps the ages exact, whatever the clock says.
  const uint64_t now = 134000000000000000ull, day = 864000000000ull, second = 10000000ull;
  Status("ann/1", 100, "", now - 7 * day);
  Status("ann/2", 100, "", now - 7 * day - second);
  Status("bob/3", 110, "", now - 30 * day);
  fs::create_directories(folder_.Folder() + "users/bob/4");
  host::RemoveOldReports(settings_.UsersFolder, -7, now);
  // This report is past the limit of 7 days, so its survival shows that -7 switched the clean-up
  // off.
  EXPECT_TRUE(fs::exists(folder_.Folder() + "users/ann/2"));
  host::RemoveOldReports(settings_.UsersFolder, 7, now);
  EXPECT_TRUE(fs::exists(folder_.Folder() + "users/ann/1"));
  // Its age is 604,801 seconds against a limit of 604,800; ann/1 is exactly at the limit and
  // stays.
  EXPECT_FALSE(fs::exists(folder_.Folder() + "users/ann/2"));
  EXPECT_FALSE(fs::exists(folder_.Folder() + "users/bob/3"));
  EXPECT_TRUE(fs::exists(folder_.Folder() + "users/bob/4"));
}

}  // namespace

#include "remote_accounts.h"

namespace {

// Reads the page from the source tree, so these tests run the real pages. A changed element id or
// message there has to be followed in the expectations below.
std::string ShippedPage(const char* name) { return qvtest::ReadAll(std::string(QV_SOURCE_DIR) + "/content/wwwroot/" + name); }

// The shipped request page runs a report only of a profile the user may see in its list: its
// owner, a member of its owning group, or anybody for a profile without owner.
TEST_F(RemoteScriptTest, ReportRequestPageChecksTheProfilesOwner) {
  std::string error;
  // Puts bob into the group "staff", which is what lets him see the profile owned by "gstaff".
  ASSERT_TRUE(host::StoreRemoteAccount(folder_.Folder(), "bob", "bob-pw", "staff", &error)) << error;
  // A profile file, its owner and whether bob may use it. The owner starts with "u" for a user or
  // "g" for a group, followed by the name, and is empty for a profile without owner.
  struct Owned {
    const char* file;
    const char* owner;
    bool bobMay;
  } owned[] = {{"A.wlp", "gstaff", true}, {"B.wlp", "gother", false}, {"C.wlp", "uann", false},
               {"D.wlp", "", true},        {"E.wlp", "ubob", true}};
  std::vector<ProfileSummary> summaries(std::size(owned));
  {
    qvp::MutexLock g(&host::Profiles().lock);
    for (size_t i = 0; i < std::size(owned); ++i) {
      std::snprintf(summaries[i].LogOwner, sizeof summaries[i].LogOwner, "%s", owned[i].owner);
      std::snprintf(summaries[i].ProfileFile, sizeof summaries[i].ProfileFile, "%s", owned[i].file);
      summaries[i].ModuleId = 1;
      host::Profiles().entries.push_back(&summaries[i]);
    }
  }
  const std::string bob = User("bob");
  const std::string page = ShippedPage("submit.htm");
  for (const char* item : {"A.wlp", "B.wlp", "C.wlp", "D.wlp", "E.wlp", "F.wlp"}) {
    // F.wlp has no entry, so this stays false for it: an unknown profile must get the same
    // "Profile Not Found" as one bob may not see.
    bool may = false;
    for (const Owned& o : owned) may = may || (o.bobMay && std::string(o.file) == item);
    // No module answers here: a request that passed the check shows the module's command unread.
    std::string sent = Serve(page, bob + "&Item=" + item);
    EXPECT_EQ(sent.find("SubmitLogReport%") != std::string::npos, may) << item << "\n" << sent;
    EXPECT_EQ(sent.find("Profile Not Found") != std::string::npos, !may) << item;
  }
}

// The options page says "saved" only when every part of the form was written.
TEST_F(RemoteScriptTest, OptionsPageSaysSavedOnlyWhenWritten) {
  const std::string page = ShippedPage("saveoptions.htm");
  const std::string form = Admin() + "&RemoteNo=3&RemoteReport=on";
  std::string sent = Serve(page, form);
  EXPECT_NE(sent.find("id=\"saved\""), std::string::npos) << sent;
  EXPECT_EQ(sent.find("id=\"failed\""), std::string::npos) << sent;
  // A settings file that cannot be written.
  fs::remove(folder_.Folder() + "quorvane.ini");
  // A directory under the file's name makes writing fail whatever rights the test runs with, which
  // a read-only file would not do for root. The file has to be removed first, or the directory
  // could not be created.
  fs::create_directories(folder_.Folder() + "quorvane.ini");
  sent = Serve(page, form);
  EXPECT_EQ(sent.find("id=\"saved\""), std::string::npos) << sent;
  EXPECT_NE(sent.find("id=\"failed\""), std::string::npos) << sent;
}

}  // namespace
