// The module's remote commands: report requests with their status files, memorized reports and
// one-shot events, the scheduler's "~" question, and the administrator's profile and option
// forms, driven through the server's own request object.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <atomic>
#include <filesystem>
#include <list>
#include <mutex>
#include <set>
#include <thread>

#include "event_list.h"
#include "hitcore/filter.h"
#include "hitcore/settings.h"
#include "profile_ops.h"
#include "remote_forms.h"
#include "remote_request.h"
#include "remote_sessions.h"
#include "report_job.h"
#include "schedule_events.h"
#include "site_test_support.h"

namespace {

using namespace site;
namespace fs = std::filesystem;

std::mutex g_queuedLock;  // report requests queue from several threads in the stress test
std::vector<ScheduledEvent*> g_queued;
ProfileSummary g_summary{};

int FindProfile(void* record, ProfileSummary** out) {
  g_summary.ModuleProfile = record;
  *out = &g_summary;
  return PslResult::kDone;
}
int AddEvent(ScheduledEvent* event) {
  std::lock_guard g(g_queuedLock);
  g_queued.push_back(event);
  return PslResult::kDone;
}

class RemoteFormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    slot_ = CVX_Register(DataFolder().c_str(), 60, kEngineClientId, nullptr, nullptr, module_.pack(), nullptr, nullptr);
    ASSERT_NE(slot_, kNoSlot);
    KeepCallback(HCB_FindProfile, reinterpret_cast<HostCallback>(&FindProfile));
    KeepCallback(HCB_AddScheduledEvent, reinterpret_cast<HostCallback>(&AddEvent));
    g_queued.clear();
    std::snprintf(settings_.ProgramFolder, sizeof settings_.ProgramFolder, "%s", folder_.Folder().c_str());
    std::snprintf(settings_.UsersFolder, sizeof settings_.UsersFolder, "%susers", folder_.Folder().c_str());
    std::snprintf(settings_.WebRootFolder, sizeof settings_.WebRootFolder, "%swwwroot", folder_.Folder().c_str());
    settings_.WebAllowReport = 1;
    settings_.WebNoReports = 2;
    profile_ = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
    std::snprintf(profile_->Description, sizeof profile_->Description, "Site");
    std::snprintf(profile_->LogFilePath, sizeof profile_->LogFilePath, "file:///logs/access.log");
    std::snprintf(profile_->LogFilePassword, sizeof profile_->LogFilePassword, "stored");
    ASSERT_EQ(CVX_CreateCorvexEntry(profile_), 0);
    ASSERT_EQ(AddProfileToList(profile_), 1);
    item_ = std::string(profile_->Name) + "." + profile_->Extension;
  }
  void TearDown() override {
    for (ScheduledEvent* e : g_queued) {
      auto* record = static_cast<EventFileRecord*>(e->ModuleEvent);
      RemoveEventFromList(record);
      std::free(record);
      ForgetHostEvent(e);
      std::free(e);
    }
    g_queued.clear();
    host::ClearSessions();
    CVX_DeRegister(slot_);
  }
  // Runs module command `command` for a request with `query`, from user `user` (none: no session).
  std::unique_ptr<host::ServerRequest> Run(const std::string& command, const std::string& query,
                                           const char* user = nullptr, bool admin = false) {
    auto r = std::make_unique<host::ServerRequest>(&settings_, -1);
    std::string q = query;
    if (user) q += "&User=" + std::to_string(host::OpenSession(user, admin).Id);
    r->SetReceived("GET /x.htm?" + q + " HTTP/1.0\r\nHost: h\r\n\r\n", "");
    EXPECT_TRUE(r->Parse());
    EXPECT_EQ(LogRemoteRequest(command.c_str(), static_cast<RemoteRequest*>(r.get())), static_cast<int>(command.size()))
        << command;
    return r;
  }
  // The memorized reports of the data folder whose text names `name`.
  int MemorizedNaming(const std::string& name) {
    int count = 0;
    for (auto& e : fs::directory_iterator(folder_.Path("qvm_site/datfiles"))) {
      if (e.path().extension() == ".MSS" &&
          folder_.Read("qvm_site/datfiles/" + e.path().filename().string()).find(name) != std::string::npos)
        ++count;
    }
    return count;
  }
  std::string Module(const char* section, const char* key) {
    char v[100] = "";
    GetModuleProfileString(section, key, "(none)", v, sizeof v);
    return v;
  }

  sitetest::ProgramFolder folder_;
  sitetest::LinkedModule module_;
  WORD slot_ = kNoSlot;
  RemoteServerSettings settings_{};
  CorvexEntry* profile_ = nullptr;
  std::string item_;
};

TEST_F(RemoteFormsTest, ReportRequestMakesItsFolderMemorizedReportAndEvent) {
  auto r = Run("%SubmitLogReport%", "Item=" + item_ + "&Format=2&Range=5&Template=Standard&Password=pw9&EMail=a@b",
               "ann");
  ASSERT_EQ(r->Results, 0) << r->ErrorMessage;
  std::vector<fs::path> folders;
  for (auto& e : fs::directory_iterator(folder_.Path("users/ann"))) folders.push_back(e.path());
  ASSERT_EQ(folders.size(), 1u);
  const std::string number = folders[0].filename();
  std::string status = folder_.Read("users/ann/" + number + "/status.rep");
  ASSERT_EQ(status.size(), 1971u);
  EXPECT_EQ(status[100], 'R');
  EXPECT_EQ(status[101], 0);
  EXPECT_EQ(status[102], 0);
  uint32_t stored = 0;
  for (int i = 3; i >= 0; --i) stored = stored << 8 | static_cast<uint8_t>(status[403 + static_cast<size_t>(i)]);
  EXPECT_EQ(std::to_string(stored), number);
  EXPECT_EQ(std::string(&status[615]), folders[0].string() + "/rep.xls");
  EXPECT_EQ(std::string(&status[0]).rfind("Site [ann ", 0), 0u);
  EXPECT_EQ(std::string(&status[515]), "a@b");
  EXPECT_EQ(status.find("pw9"), std::string::npos) << "the password is stored scrambled";
  EXPECT_EQ(fs::status(folders[0] / "status.rep").permissions() & fs::perms::group_all, fs::perms::none);
  // The event runs the "~user/number" memorized report into the folder.
  ASSERT_EQ(g_queued.size(), 1u);
  auto* record = static_cast<EventFileRecord*>(g_queued[0]->ModuleEvent);
  EXPECT_EQ(std::string(record->Memorized), "~ann/" + number);
  EXPECT_EQ(record->Remote, 1);
  EXPECT_EQ(g_queued[0]->RunOnce, 1);
  EXPECT_EQ(LogRemoteRequest(("~ANN/" + number).c_str(), record), 1);
  EXPECT_EQ(LogRemoteRequest("~ann/1", record), 0);
  bool memorized = false;
  for (auto& e : fs::directory_iterator(folder_.Path("qvm_site/datfiles"))) {
    if (e.path().extension() == ".MSS") memorized = folder_.Read("qvm_site/datfiles/" + e.path().filename().string()).find("~ann/" + number) != std::string::npos;
  }
  EXPECT_TRUE(memorized);
}

// Deleting a report that is still queued (the server asks "~user/number", then deletes the
// claimed event from a connection thread) leaves neither its event nor its memorized report.
TEST_F(RemoteFormsTest, DeletingAQueuedReportTakesItsMemorizedReportAlong) {
  const std::string longName(45, 'n');
  for (const std::string& user : {std::string("ann"), longName}) {
    SCOPED_TRACE(user);
    g_queued.clear();
    ASSERT_EQ(Run("%SubmitLogReport%", "Item=" + item_, user.c_str())->Results, 0);
    ASSERT_EQ(g_queued.size(), 1u);
    std::vector<std::string> folders;
    for (auto& e : fs::directory_iterator(folder_.Path("users/" + user))) folders.push_back(e.path().filename());
    ASSERT_EQ(folders.size(), 1u);
    ScheduledEvent* event = g_queued[0];
    auto* record = static_cast<EventFileRecord*>(event->ModuleEvent);
    // The question names the folder in full, however the memorized name was cut.
    EXPECT_EQ(LogRemoteRequest(("~" + user + "/" + folders[0]).c_str(), record), 1);
    EXPECT_EQ(MemorizedNaming("/" + folders[0]), 1);
    g_queued.clear();  // the module frees the records now
    EXPECT_EQ(LogDeleteScheduleEvent(nullptr, event), PslResult::kDone);
    EXPECT_EQ(MemorizedNaming("/" + folders[0]), 0);
    EXPECT_EQ(EventCount(), 0);
  }
}

// Connection threads queue reports and delete queued ones while the scheduler walks the event
// list under the module lock: no record is freed or moved under the walk, and every request
// gets a memorized report of its own.
TEST_F(RemoteFormsTest, RequestsAndDeletionsFromManyThreadsKeepTheListSound) {
  settings_.WebNoReports = 0;
  constexpr int kThreads = 4, kEach = 15;
  std::atomic<bool> done{false};
  std::atomic<int> deleted{0};
  std::thread walker([&] {
    while (!done) {
      std::lock_guard g(ProfileArrayLock());
      for (int i = 0; i < EventCount(); ++i) {
        EventFileRecord* record = EventAt(i);
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(record->Memorized[0], '~');
      }
    }
  });
  std::vector<std::thread> clients;
  for (int t = 0; t < kThreads; ++t) {
    clients.emplace_back([&, t] {
      const std::string user = "u" + std::to_string(t);
      for (int i = 0; i < kEach; ++i) {
        Run("%SubmitLogReport%", "Item=" + item_, user.c_str());
        // Every other request is deleted at once, as a user deleting a queued report does.
        if (i % 2) continue;
        ScheduledEvent* last = nullptr;
        {
          std::lock_guard g(g_queuedLock);
          if (!g_queued.empty()) {
            last = g_queued.back();
            g_queued.pop_back();
          }
        }
        if (last) {
          LogDeleteScheduleEvent(nullptr, last);
          ++deleted;
        }
      }
    });
  }
  for (auto& c : clients) c.join();
  done = true;
  walker.join();
  // Each request made its own folder; the kept ones each have one memorized report.
  size_t folders = 0;
  for (auto& user : fs::directory_iterator(folder_.Path("users")))
    for (auto& f : fs::directory_iterator(user.path())) {
      (void)f;
      ++folders;
    }
  EXPECT_EQ(folders, static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(static_cast<int>(g_queued.size()) + deleted, kThreads * kEach);
  EXPECT_EQ(EventCount(), static_cast<int>(g_queued.size()));
  EXPECT_EQ(MemorizedNaming("~u"), static_cast<int>(g_queued.size()));
}

// The list alone, at full speed: a connection thread deleting queued events while the
// scheduler walks the list under the module lock never frees a record under the walk.
TEST_F(RemoteFormsTest, EventListWalkSurvivesDeletionsFromAnotherThread) {
  constexpr int kEvents = 20000;
  for (int round = 0; round < 3; ++round) {
    std::vector<ScheduledEvent*> events;
    for (int i = 0; i < kEvents; ++i) {
      auto* record = static_cast<EventFileRecord*>(std::calloc(1, sizeof(EventFileRecord)));
      auto* event = static_cast<ScheduledEvent*>(std::calloc(1, sizeof(ScheduledEvent)));
      ASSERT_TRUE(record && event);
      record->Memorized[0] = '~';
      event->ModuleEvent = record;
      ASSERT_TRUE(AddEventToList(record));
      events.push_back(event);
    }
    std::atomic<bool> done{false};
    std::thread deleter([&] {
      for (ScheduledEvent* e : events) LogDeleteScheduleEvent(nullptr, e);
      done = true;
    });
    long walked = 0;
    while (!done) {
      std::lock_guard g(ProfileArrayLock());
      for (int i = 0; i < EventCount(); ++i) {
        EventFileRecord* record = EventAt(i);
        ASSERT_NE(record, nullptr);
        walked += record->Memorized[0] == '~';
      }
    }
    deleter.join();
    EXPECT_EQ(EventCount(), 0);
    EXPECT_GT(walked, 0);
  }
}

TEST_F(RemoteFormsTest, ReportRequestsThatAreRefused) {
  EXPECT_STREQ(Run("%SubmitLogReport%", "Item=NONE.wlp", "ann")->ErrorMessage, "Profile Not Found");
  EXPECT_STREQ(Run("%SubmitLogReport%", "Item=" + item_)->ErrorMessage, "Profile Not Found") << "no session";
  EXPECT_FALSE(fs::exists(folder_.Path("users/ann")));
  fs::create_directories(folder_.Path("users/ann/1"));
  fs::create_directories(folder_.Path("users/ann/2"));
  auto r = Run("%SubmitLogReport%", "Item=" + item_, "ann");
  EXPECT_EQ(r->Results, 1);
  EXPECT_STREQ(r->ErrorMessage, "Server Limit Exceeded");
  fs::create_directories(folder_.Path("users/boss/1"));
  fs::create_directories(folder_.Path("users/boss/2"));
  EXPECT_EQ(Run("%SubmitLogReport%", "Item=" + item_, "boss", true)->Results, 0) << "the administrator has no limit";
  settings_.WebNoReports = -2;
  EXPECT_EQ(Run("%SubmitLogReport%", "Item=" + item_, "ann")->Results, 0);
  settings_.WebAllowReport = 0;
  EXPECT_STREQ(Run("%SubmitLogReport%", "Item=" + item_, "ann")->ErrorMessage, "Report Disable");
}

// A users folder so deep that a report's path would not fit its memorized report refuses the
// request by naming the path: no event, no memorized report, no report folder left behind.
TEST_F(RemoteFormsTest, ReportRequestWhosePathDoesNotFitIsRefused) {
  std::string users = folder_.Folder() + std::string(100, 'u') + "/" + std::string(100, 'v') + "/" + std::string(100, 'w');
  users.resize(250);
  fs::create_directories(users);
  std::snprintf(settings_.UsersFolder, sizeof settings_.UsersFolder, "%s", users.c_str());
  auto r = Run("%SubmitLogReport%", "Item=" + item_, "ann");
  EXPECT_EQ(r->Results, 1);
  EXPECT_NE(std::string(r->ErrorMessage).find(users + "/ann/"), std::string::npos) << r->ErrorMessage;
  EXPECT_TRUE(g_queued.empty());
  EXPECT_EQ(MemorizedNaming("~ann/"), 0);
  EXPECT_TRUE(!fs::exists(users + "/ann") || fs::is_empty(users + "/ann"));
}

TEST_F(RemoteFormsTest, OptionFormsKeepTheirRangesAndTheAdministrator) {
  EXPECT_EQ(Run("%SaveLogOptGeneral%", "DNSCacheSize=30", "ann")->Results, 1);
  EXPECT_EQ(Module("Defaults", "DNSCacheEntries"), "(none)");
  struct Case {
    const char* command;
    const char* query;
    const char* section;
    const char* key;
    const char* stored;
  } cases[] = {
      {"%SaveLogOptGeneral%", "DNSCacheSize=70&UserSessionTimeout=30", "Defaults", "DNSCacheEntries", "7000"},
      {"%SaveLogOptGeneral%", "DNSCacheSize=30&UserSessionTimeout=30", "Defaults", "DNSCacheEntries", "30000"},
      {"%SaveLogOptGeneral%", "DNSCacheSize=30&UserSessionTimeout=0", "Defaults", "CachedTime", "1800"},
      {"%SaveLogOptLogCache%", "LogCache=2", "Defaults", "FTPDownload", "Detect"},
      {"%SaveLogOptLogCache%", "LogCache=1", "Defaults", "FTPDownload", "Once"},
      {"%SaveLogOptCookie%", "CookieEnable=ON", "Cookie", "Validate", "0"},
      {"%SaveLogOptMicrosoft%", "MSAuthor=A+B&MSGlossary=on", "Main", "Author", "A B"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.command, c.query, "root", true)->Results, 0) << c.query;
    EXPECT_EQ(Module(c.section, c.key), c.stored) << c.query;
  }
  EXPECT_EQ(Run("%SaveLogOptMicrosoft%", "MSAuthor=x%0D%0AGlossary%3D0", "root", true)->Results, 1);
  EXPECT_EQ(Module("Main", "Author"), "A B");
  ASSERT_TRUE(WriteModuleProfileString("Defaults", "FTPDownload", "detect"));
  EXPECT_EQ(Run("%LoadLogOptLogCache%", "", "root", true)->Variable("LogCache"), "2");
  EXPECT_EQ(Run("%LoadLogOptLogCache%", "", "ann")->Variable("LogCache"), "") << "nothing loads for others";
}

// The administrator saves a profile remotely while the same profile's edit is confirmed on the
// desktop: the edit replaces the record's filter chain, which the remote save writes out.
TEST_F(RemoteFormsTest, RemoteProfileSaveAndDesktopEditTakeTurns) {
  constexpr int kAdded = 3, kRounds = 60;
  auto count = [&] {
    int n = 0;
    for (const FilterStruct* f = profile_->Filters; f; f = f->Next) ++n;
    return n;
  };
  const int kFilters = count() + kAdded;
  for (int i = 0; i < kAdded; ++i) {
    FilterStruct* f = CreateNewIncludeFilter();
    ASSERT_NE(f, nullptr);
    f->Next = profile_->Filters;
    profile_->Filters = f;
  }
  ASSERT_EQ(CVX_UpdateCorvexEntry(profile_), 0);
  ProfileSummary summary{};
  FillProfileSummary(profile_, &summary);
  Seams().runProfileSheet = [](HWND, bool, CorvexEntry*, int, CorvexEntry**, int, CorvexEntry*) { return 1; };
  std::thread remote([&] {
    for (int i = 0; i < kRounds; ++i) Run("%SaveLogProfile%", "Item=" + item_ + "&LogDesc=Site", "root", true);
  });
  for (int i = 0; i < kRounds; ++i) {
    ProfileSummary* out = nullptr;
    EXPECT_EQ(LogEditProfile(nullptr, &summary, &out), PslResult::kDone);
  }
  remote.join();
  Seams().runProfileSheet = nullptr;
  EXPECT_EQ(count(), kFilters);
}

// Administrators adding profiles at the same moment each get a profile file of their own.
TEST_F(RemoteFormsTest, ProfilesAddedAtOnceEachGetTheirOwnFile) {
  constexpr int kThreads = 4, kEach = 10;
  auto profileFiles = [&] {
    int n = 0;
    for (auto& e : fs::directory_iterator(folder_.Path("qvm_site/datfiles"))) n += e.path().extension() == ".wlp";
    return n;
  };
  const int before = profileFiles();
  std::vector<std::thread> admins;
  for (int t = 0; t < kThreads; ++t) {
    admins.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string name = "Added" + std::to_string(t) + "x" + std::to_string(i);
        EXPECT_EQ(Run("%AddLogProfile%", "LogDesc=" + name + "&LogURLType=0&LogURL=l.log", "root", true)->Results, 0);
      }
    });
  }
  for (auto& a : admins) a.join();
  EXPECT_EQ(profileFiles(), before + kThreads * kEach);
}

TEST_F(RemoteFormsTest, ProfileFormsChangeOnlyWhatTheyMay) {
  auto loaded = Run("%LoadLogProfile%", "Item=" + item_, "root", true);
  EXPECT_EQ(loaded->Variable("LogDesc"), "Site");
  EXPECT_EQ(loaded->Variable("LogURLType"), "0");
  EXPECT_EQ(loaded->Variable("LogURL"), "logs/access.log");
  EXPECT_EQ(loaded->Variable("LogPass"), "") << "a stored password is never shown";
  EXPECT_EQ(Run("%SaveLogProfile%", "Item=" + item_ + "&LogDesc=Taken", "ann")->Results, 1);
  EXPECT_STREQ(profile_->Description, "Site");
  auto saved = Run("%SaveLogProfile%", "Item=" + item_ + "&LogDesc=New+name&LogURLType=1&LogURL=h/l.log&LogRT=on&LogDNS=2",
                   "root", true);
  EXPECT_EQ(saved->Results, 0);
  EXPECT_STREQ(profile_->Description, "New name");
  EXPECT_STREQ(profile_->LogFilePath, "http://h/l.log");
  EXPECT_EQ(profile_->RealtimeAnalysis, 0) << "real-time analysis needs the trend database";
  EXPECT_EQ(profile_->DNSLookup, 2);
  EXPECT_STREQ(profile_->LogFilePassword, "stored") << "an empty password keeps the stored one";
  char path[MAX_PATH];
  BuildLogProfileFilename(path, profile_);
  EXPECT_NE(qvtest::ReadAll(path).find("Description=New name"), std::string::npos);
  EXPECT_EQ(Run("%SaveLogProfile%", "Item=" + item_ + "&LogDesc=a%0D%0AVersion%3D9", "root", true)->Results, 1);
  EXPECT_STREQ(profile_->Description, "New name");
  // A real-time report path longer than a request's value holds is refused by name, never cut.
  const std::string longSaveAs = "/srv/" + std::string(150, 'r') + "/" + std::string(130, 's') + "/rt.htm";
  auto refused = Run("%SaveLogProfile%", "Item=" + item_ + "&LogDesc=Cut&LogDB=on&LogRT=on&LogRTReport=on&LogRTSaveAs=" +
                                             longSaveAs, "root", true);
  EXPECT_EQ(refused->Results, 1);
  EXPECT_EQ(std::string(refused->ErrorMessage), "Report Path Too Long: " + longSaveAs.substr(0, kRemoteValueSize - 1));
  EXPECT_STREQ(profile_->Description, "New name");
  EXPECT_EQ(Run("%DeleteLogProfile%", "Item=" + item_, "ann")->Results, 1);
  EXPECT_TRUE(fs::exists(path));
}

}  // namespace

namespace {

// The profile page as a browser uses it: the loaded location sent back as the form holds it.
TEST_F(RemoteFormsTest, ProfileLocationSurvivesTheFormRoundTrip) {
  for (const char* stored : {"/srv/logs/access.log", "logs/access.log", "odbc:WebLogs", "file:///srv/a.log",
                             "ftp://host/logs/a.log", "http://host/a.log"}) {
    SCOPED_TRACE(stored);
    std::snprintf(profile_->LogFilePath, sizeof profile_->LogFilePath, "%s", stored);
    auto loaded = Run("%LoadLogProfile%", "Item=" + item_, "root", true);
    std::string type = loaded->Variable("LogURLType"), url = loaded->Variable("LogURL");
    EXPECT_EQ(Run("%SaveLogProfile%",
                  "Item=" + item_ + "&LogDesc=Site&LogURLType=" + (type.empty() ? "0" : type) + "&LogURL=" + url,
                  "root", true)->Results, 0);
    EXPECT_STREQ(profile_->LogFilePath, stored);
    // A page that showed no location sends an empty one: the stored location stays.
    EXPECT_EQ(Run("%SaveLogProfile%", "Item=" + item_ + "&LogDesc=Site&LogURLType=0&LogURL=", "root", true)->Results, 0);
    EXPECT_STREQ(profile_->LogFilePath, stored);
  }
  struct Case {
    const char* type;
    const char* url;
    const char* stored;
  } cases[] = {
      {"0", "%2Fsrv%2Fnew.log", "file:///srv/new.log"},  // an absolute path is the file address of that path
      {"0", "srv/new.log", "file:///srv/new.log"},
      {"1", "h/l.log", "http://h/l.log"},
      {"0", "odbc:Other", "odbc:Other"},  // a location that names its scheme is kept as given
      {"2", "ftp://f/l.log", "ftp://f/l.log"},
      {"3", "%2Fvar%2Flog%2Fx.log", "/var/log/x.log"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run("%SaveLogProfile%", "Item=" + item_ + "&LogDesc=Site&LogURLType=" + c.type + "&LogURL=" + c.url,
                  "root", true)->Results, 0) << c.url;
    EXPECT_STREQ(profile_->LogFilePath, c.stored) << c.url;
  }
  char path[MAX_PATH];
  BuildLogProfileFilename(path, profile_);
  EXPECT_NE(qvtest::ReadAll(path).find("LogFilePath=/var/log/x.log"), std::string::npos);
}

// Form fields arrive percent-encoded: the status record holds them as typed, and the mail
// address is checked as one before anything is queued.
TEST_F(RemoteFormsTest, ReportRequestFieldsAreDecodedOnceAndTheAddressChecked) {
  auto r = Run("%SubmitLogReport%", "Item=" + item_ + "&Format=4&Password=pw9&EMail=alice%40example.com%3B+bob%2Bx%40example.org",
               "ann");
  ASSERT_EQ(r->Results, 0) << r->ErrorMessage;
  std::vector<fs::path> folders;
  for (auto& e : fs::directory_iterator(folder_.Path("users/ann"))) folders.push_back(e.path());
  ASSERT_EQ(folders.size(), 1u);
  std::string status = folder_.Read("users/ann/" + folders[0].filename().string() + "/status.rep");
  ASSERT_EQ(status.size(), 1971u);
  EXPECT_EQ(std::string(&status[515]), "alice@example.com; bob+x@example.org");
  EXPECT_EQ(status.substr(911), std::string(1060, '\0')) << "no copy of the password, scrambled or not";
  EXPECT_EQ(std::string(&status[415]), "4");

  for (const char* email : {"alice", "alice%40", "%40example.com", "a%40b%0D%0ABcc%3A+x%40y", "%3Ca%40b.c%3E",
                            "a+b%40c.d", "a%40b.c%2C+nobody", "a%2540b.c"}) {
    g_queued.clear();
    auto refused = Run("%SubmitLogReport%", "Item=" + item_ + "&EMail=" + email, "cy");
    EXPECT_EQ(refused->Results, 1) << email;
    EXPECT_NE(std::string(refused->ErrorMessage).find("address"), std::string::npos) << email;
    EXPECT_FALSE(fs::exists(folder_.Path("users/cy")) && !fs::is_empty(folder_.Path("users/cy"))) << email;
    EXPECT_TRUE(g_queued.empty()) << email;
  }
}

// A profile that belongs to one user runs only for that user, whatever the request names.
TEST_F(RemoteFormsTest, ReportRequestsOfAnotherUsersProfileAreRefused) {
  std::snprintf(profile_->LogOwner, sizeof profile_->LogOwner, "uann");
  for (auto [user, admin] : {std::pair{"bob", false}, std::pair{"root", true}}) {
    auto r = Run("%SubmitLogReport%", "Item=" + item_, user, admin);
    EXPECT_EQ(r->Results, 1) << user;
    EXPECT_STREQ(r->ErrorMessage, "Profile Not Found") << user;
    EXPECT_FALSE(fs::exists(folder_.Path(std::string("users/") + user))) << user;
  }
  EXPECT_TRUE(g_queued.empty());
  EXPECT_EQ(Run("%SubmitLogReport%", "Item=" + item_, "ann")->Results, 0);
  EXPECT_EQ(Run("%SubmitLogReport%", "Item=" + item_, "Ann")->Results, 0) << "names compare as at log-on";
  profile_->LogOwner[0] = '\0';
  EXPECT_EQ(Run("%SubmitLogReport%", "Item=" + item_, "bob")->Results, 0) << "a profile without owner is everybody's";
  // The profile commands are the administrator's alone, for every profile.
  std::snprintf(profile_->LogOwner, sizeof profile_->LogOwner, "uann");
  for (const char* command : {"%SaveLogProfile%", "%DeleteLogProfile%"})
    EXPECT_EQ(Run(command, "Item=" + item_ + "&LogDesc=Taken", "ann")->Results, 1) << command;
  EXPECT_EQ(Run("%LoadLogProfile%", "Item=" + item_, "ann")->Variable("LogDesc"), "");
  EXPECT_STREQ(profile_->Description, "Site");
}

// An option save that writes nothing says so; one that writes everything says nothing else.
TEST_F(RemoteFormsTest, OptionSaveThatWritesNothingSaysSo) {
  auto refused = Run("%SaveLogOptGeneral%", "DNSCacheSize=5%0D%0A&UserSessionTimeout=30", "root", true);
  EXPECT_EQ(refused->Results, 1);
  EXPECT_NE(std::string(refused->ErrorMessage), "");
  EXPECT_EQ(Module("Defaults", "DNSCacheEntries"), "(none)");
  auto saved = Run("%SaveLogOptGeneral%", "DNSCacheSize=5&UserSessionTimeout=30", "root", true);
  EXPECT_EQ(saved->Results, 0);
  EXPECT_STREQ(saved->ErrorMessage, "");
  EXPECT_EQ(Module("Defaults", "DNSCacheEntries"), "5000");
}

}  // namespace
