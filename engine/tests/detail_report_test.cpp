/*
 * Runs detail report sessions over small made-up logs and checks the group files they leave on
 * disk. A test lists its requests as Hit values; Start turns them into an access log, a profile
 * and a session, and CVX_PeekReport is then stepped until it returns non-zero. GroupLines reads
 * one group's file back as lines, and Session with Release gives a look at the session's own
 * records. The fixture holds one session and one profile at a time, so Finish has to run before a
 * second Start.
 */
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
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

namespace detail_report_test {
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
  5530 "Success"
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

// One request of a made-up log. The client comes last so that brace lists can leave it out; such
// hits all come from the one visitor 10.0.0.1.
struct Hit {
  uint32_t time;
  const char* method;
  std::string url;
  int status;
  unsigned bytes;
  std::string client = "10.0.0.1";
};

// Keeps the stretch of the helper's line from its first space through its first quote, which
// carries the time, and puts its own client before it and its own request, status and size after
// it. The helper's line must hold a space ahead of its first quote.
std::string CommonLine(const Hit& h) {
  std::string line = logtest::LogLine(h.time);
  size_t quote = line.find('"');
  // The longest result is a space, 11 characters of status, a space, 10 digits and the newline, 24
  // in all, so nothing is cut.
  char tail[64];
  std::snprintf(tail, sizeof tail, " %d %u\n", h.status, h.bytes);
  return h.client + line.substr(line.find(' '), quote + 1 - line.find(' ')) + h.method + " " + h.url + " HTTP/1.0\"" +
         tail;
}

// A file that cannot be opened reads as an empty string, so a missing group file shows up as zero
// lines.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Splits at CR LF pairs; a lone LF stays inside its line. Empty lines are kept, but a final CR LF
// adds none: "a\r\n\r\nb\r\n" gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    // Text after the last CR LF still counts as a line; `at` then lands past the end and stops the
    // loop.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// Descriptors of this process open on files in `folder`.
size_t OpenFilesIn(const std::string& folder) {
  // The links under /proc/self/fd hold resolved paths, so the folder must be resolved too or a
  // symlinked temporary folder would match nothing. The closing slash keeps a sibling whose name
  // merely starts the same from counting.
  const std::string real = std::filesystem::canonical(folder).string() + "/";
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    // A descriptor may be gone by the time its link is read; the error code skips it where the
    // other overload would throw.
    std::error_code ec;
    std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (!ec && target.rfind(real, 0) == 0) ++count;
  }
  return count;
}

// Client `c` of many.
std::string Client(int c) { return "10.1." + std::to_string(c / 250) + "." + std::to_string(c % 250 + 1); }

// Searching backwards from position 0 compares at the start of the line and nowhere else.
size_t CountPrefixed(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

class DetailReportTest : public EngineTest {
 protected:
  // The pack must be on disk before LoadLibraryA looks for it, and Register takes the handle that
  // call returns.
  void SetUp() override {
    EngineTest::SetUp();
    InstallDetailReport();
    dir_.Write("res/dettexts/ENGLISH.qvr", kPack);
    texts_ = LoadLibraryA("dettexts");
    slot_ = Register(texts_);
  }
  // The session closes first, since CVX_CloseReport is still given the slot. Finish skips whatever
  // a test has already closed, so it may run again here.
  void TearDown() override {
    Finish();
    EngineTest::TearDown();
    if (texts_) FreeLibrary(texts_);
  }

  // Runs a detail session of `type` and `order` over the hits to its end.
  void Run(const std::vector<Hit>& hits, DWORD type, DWORD order, DWORD width = 76) {
    Start(hits, type, order, width);
    // Starts non-zero so that the zero checked below must have been written by the session.
    WORD error = 1;
    // The bound keeps a session that does not finish from hanging the test.
    for (int i = 0; i < 100000; ++i)
      if (CVX_PeekReport(slot_, session_, nullptr, &error) != 0) break;
    // A fatal assertion returns from this helper, not from the test that called it.
    ASSERT_EQ(error, 0);
  }

  // Creates a detail session of `type` and `order` over the hits.
  void Start(const std::vector<Hit>& hits, DWORD type, DWORD order, DWORD width = 76) {
    std::string log;
    for (const Hit& h : hits) log += CommonLine(h);
    // Zeroed memory leaves each field that is not set below empty. Finish releases the block with
    // std::free, so it must come from the C allocator.
    profile_ = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
    std::strcpy(profile_->Description, "Site");
    std::snprintf(profile_->LogFilePath, sizeof profile_->LogFilePath, "%s", dir_.Write("access.log", log).c_str());
    profile_->Filters = CreateNewIncludeFilter();
    ASSERT_EQ(CVX_CreateCorvexEntry(profile_), 0);
    // Nothing here sets Name, so it can be read only after CVX_CreateCorvexEntry has run.
    std::string file = std::string(profile_->Name) + ".wlp";
    std::filesystem::create_directories(dir_ / "view");
    // The closing slash matters: group file names are this text with the file name put straight
    // behind it.
    std::snprintf(output_, sizeof output_, "%s", (dir_ / "view/").c_str());
    WORD error = 1;
    // The range covers 2024, and the hits of these tests lie within a few days after 1 March of
    // that year.
    ASSERT_EQ(CVX_Cre8Report(nullptr, slot_, profile_, file.c_str(), "Site", output_, sizeof output_, &session_, width, 0,
                             At(2024, 1, 1), static_cast<LONG>(At(2024, 12, 31)), type, order, nullptr, nullptr, "",
                             nullptr, 0, &error),
              0);
  }

  // Closes the session and frees its profile.
  void Finish() {
    // The session was created from the profile, so it is closed before the profile is freed.
    // Clearing both members makes a second call harmless.
    if (session_) CVX_CloseReport(slot_, session_, nullptr);
    session_ = nullptr;
    if (profile_) {
      FreeFiltersForProfile(profile_);
      std::free(profile_);
    }
    profile_ = nullptr;
  }

  // Locks the session's memory; each call needs its own Release, and the pointer is not to be used
  // after it.
  ReportSession* Session() { return static_cast<ReportSession*>(GlobalLock(session_)); }
  void Release() { GlobalUnlock(session_); }

  // Also leaves `index` as the viewed group, so later ADT_ calls that take no index work on that
  // group.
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

// Ten o'clock sharp, which is why the entry lines of hits a few seconds later start with 10:00:0.
const uint32_t kDay = At(2024, 3, 1, 10, 0, 0);

TEST_F(DetailReportTest, EventOrderGroupsByMethodAndReturnsToAnExistingGroup) {
  const std::vector<Hit> hits = {{kDay, "GET", "/a/b.html", 200, 1536},
                                 {kDay + 1, "HEAD", "/x.gif", 404, 1023},
                                 {kDay + 2, "POST", "/form", 200, 10},
                                 {kDay + 3, "GET", "/c.html", 200, 2048}};
  // Order 4 groups by method. Groups are numbered by first appearance: GET, HEAD and POST become
  // 0, 1 and 2, and the fourth hit goes back to group 0.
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
    // This is text 5520 of the pack with the bytes 01 0A in place of its %s.
    EXPECT_EQ(lines[0], "\t\t\x01\x0AZovevevuv Report");
    EXPECT_EQ(lines[10], std::string(76, '='));
  }
  std::vector<std::string> get = GroupLines(0);
  // The literal is split because a hex escape takes in every hex digit that follows: unsplit, the
  // 1 of 1.5K would become part of the escape. The same holds for the b of b.html and the F of
  // Failed.
  EXPECT_EQ(CountPrefixed(get, "Size:\t\x01\x0E" "1.5K"), 1u);
  EXPECT_EQ(CountPrefixed(get, "File:\t\x01\x0E/a/\x01\x0A" "b.html"), 1u);
  std::vector<std::string> head = GroupLines(1);
  // 1023 bytes are 0.999K and show as 0.9K: the size is cut to one decimal, not rounded up to
  // 1.0K.
  EXPECT_EQ(CountPrefixed(head, "Size:\t\x01\x0E" "0.9K"), 1u);
  EXPECT_EQ(CountPrefixed(head, "Result:\t\x01\x0E\x01\x06" "Failed, 404 - Not Found"), 1u);
  EXPECT_EQ(CountPrefixed(get, "Result:"), 0u);
}

// A websocket's 101 upgrade was answered: it stands with the successful requests, with no
// failure line, in both layouts.
TEST_F(DetailReportTest, InformationalAnswersAreNoFailures) {
  const std::vector<Hit> hits = {{kDay, "GET", "/ws", 101, 0}, {kDay + 1, "GET", "/gone", 404, 10}, {kDay + 2, "GET", "/a", 200, 10}};
  // Order 6 groups by outcome: the 101 and the 200 share group 0, and the 404 makes group 1.
  Run(hits, kReportDetailed, 6);
  ASSERT_EQ(ADT_ViewReportCount(session_), 2);
  EXPECT_STREQ(ADT_GetViewReportDescPtr(session_, 0), "Success");
  EXPECT_STREQ(ADT_GetViewReportDescPtr(session_, 1), "Failed");
  EXPECT_EQ(CountPrefixed(GroupLines(0), "Event:"), 2u);
  EXPECT_EQ(CountPrefixed(GroupLines(0), "Result:"), 0u);
  EXPECT_EQ(CountPrefixed(GroupLines(1), "Result:"), 1u);
  // Start overwrites the session and profile members, so without this the first pair would be lost
  // unclosed.
  Finish();
  Run(hits, kReportStandard, 0);
  // Order 0 puts all three hits in one group, where just the 404 may add a failure line.
  EXPECT_EQ(CountPrefixed(GroupLines(0), "\t\t\x01\x06" "Failed, "), 1u);
}

TEST_F(DetailReportTest, BufferOrderIsCircularAndAttachedValuesFollowTheGroup) {
  Run({{kDay, "GET", "/a", 200, 1}, {kDay + 1, "HEAD", "/b", 200, 1}, {kDay + 2, "POST", "/c", 200, 1}},
      kReportStandard, 4);
  ASSERT_EQ(ADT_ViewReportCount(session_), 3);
  for (LONG i = 0; i < 3; ++i) {
    ADT_SetViewReportBuffer(session_, i);
    ADT_AttachLongToReport(session_, 100 + i);
  }
  // Each move returns the value attached to the group it lands on. From the last group, 2, next
  // wraps to 0 and gives 100; previous wraps back to 2 and gives 102.
  EXPECT_EQ(ADT_SetViewReportBuffer(session_, 2), 102);
  EXPECT_EQ(ADT_NextViewReportBuffer(session_), 100);
  EXPECT_EQ(ADT_GetViewReportBufferNum(session_), 0);
  EXPECT_EQ(ADT_PreviousViewReportBuffer(session_), 102);
  EXPECT_EQ(ADT_GetViewReportBufferNum(session_), 2);
  EXPECT_NE(ADT_GetReportASCII_fh(session_), INVALID_HANDLE_VALUE);
}

TEST_F(DetailReportTest, TimeOrderKeepsOneGroupAndTheStandardLayoutBlocksByVisitor) {
  std::vector<Hit> hits;
  // Only hit 4 fails. Its 404 must add a failure line without starting a second address block.
  for (uint32_t i = 0; i < 6; ++i) hits.push_back({kDay + i, "GET", i == 4 ? "/missing.html" : "/p.html", i == 4 ? 404 : 200, 700});
  Run(hits, kReportStandard, 0);
  EXPECT_EQ(ADT_ViewReportCount(session_), 1);
  std::vector<std::string> lines = GroupLines(0);
  // One visitor on one day: a single address block framed by two dash rows of the line width.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(76, '-')), 2);
  EXPECT_EQ(CountPrefixed(lines, "Address:\t\x01\x0E" "10.0.0.1"), 1u);
  // One entry line per request, each ending in its file name.
  EXPECT_EQ(CountPrefixed(lines, " 10:00:0"), hits.size());
  // The first entry stands at index 17, after the 11 header lines and the visitor's block. 700
  // bytes are 0.68K, cut to 0.6K.
  EXPECT_EQ(lines[11 + 2 + 3 + 1], " 10:00:00\t\x01\x0EGET\x01\x01 \t \t    0.6K \t/\x01\x0Ap.html");
  EXPECT_EQ(CountPrefixed(lines, "\t\t\x01\x06" "Failed, 404 - Not Found"), 1u);
}

TEST_F(DetailReportTest, ReopeningClosesTheLeastRecentlyUsedGroupButNeverTheViewedOrWritten) {
  std::vector<Hit> hits;
  for (uint32_t d = 0; d < 6; ++d) hits.push_back({kDay + d * 86400u, "GET", "/p", 200, 1});
  // Order 5 groups by day, so six hits a day apart make six groups, and the last one, 5, is still
  // the one being written.
  Run(hits, kReportStandard, 5);
  ASSERT_EQ(ADT_ViewReportCount(session_), 6);
  ReportSession* s = Session();
  EXPECT_EQ(s->WriteGroup, 5);
  // Five of the six files open, group 3's closed.
  for (int i = 0; i < 6; ++i) CloseGroupFile(s, i);
  for (int i : {0, 1, 2, 4, 5}) ASSERT_TRUE(ReopenGroupFile(s, i));
  // Group 1 was used longest ago; the viewed group 0 is older still but stays open.
  const DWORD used[6] = {1, 5, 9, 0, 7, 2};
  // Group 5, at 2, is also older than group 1, at 5, but it is the group being written. That
  // leaves groups 1, 2 and 4, at 5, 9 and 7, and the lowest of them is closed.
  for (int i = 0; i < 6; ++i) s->Groups[i]->LastUsed = used[i];
  s->Groups[0]->LastUsed = 0;
  s->ViewGroup = 0;
  ASSERT_TRUE(ReopenGroupFile(s, 3));
  EXPECT_EQ(s->Groups[1]->IsOpen, 0u);
  for (int i : {0, 2, 3, 4, 5}) EXPECT_EQ(s->Groups[i]->IsOpen, 1u) << i;
  // One file closed and one opened leave the count where it was.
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
  // The session is already closed; without this TearDown would close it a second time.
  session_ = nullptr;
  for (const std::string& n : names) EXPECT_FALSE(std::filesystem::exists(n)) << n;
}

// Grouped by client address, a log with far more clients than the process may open files:
// every group keeps its own file with exactly its records in log order, while no more than
// the pool's handles are open at once.
TEST_F(DetailReportTest, ManyMoreGroupsThanOpenFilesKeepEveryLineInItsGroup) {
  constexpr int kClients = 3000;
  std::vector<Hit> hits;
  std::map<std::string, std::vector<std::string>> files;  // client -> its "File:" lines in order
  for (int round = 0; round < 3; ++round) {
    // 7 and 3000 share no factor, so the third round also meets each client exactly once: i = 429
    // gives 3003 % 3000 = 3. Each client therefore ends up with three records.
    for (int i = 0; i < kClients; ++i) {
      // Forward, backward, then scattered: the groups come back in every order.
      int c = round == 0 ? i : round == 1 ? kClients - 1 - i : (i * 7) % kClients;
      std::string folder = "/r" + std::to_string(round) + "/";
      std::string name = "c" + std::to_string(c) + ".html";
      hits.push_back({kDay + static_cast<uint32_t>(hits.size()), "GET", folder + name, 200, 100, Client(c)});
      files[Client(c)].push_back("File:\t\x01\x0E" + folder + "\x01\x0A" + name);
    }
  }
  WORD error = 0;
  WORD mostOpen = 0;
  {
    // Lowered before the session starts: with 256 descriptors, 3000 group files cannot all stay
    // open.
    qvtest::SoftLimit limit(RLIMIT_NOFILE, 256);
    // Order 8 groups by client address, giving one group per client.
    Start(hits, kReportDetailed, 8);
    for (size_t step = 0;; ++step) {
      WORD r = CVX_PeekReport(slot_, session_, nullptr, &error);
      ReportSession* s = Session();
      mostOpen = std::max(mostOpen, s->OpenGroupFiles);
      // Walking all groups and descriptors on each step would be slow, so this is a sample. It
      // checks that the counter agrees with the groups' own flags and that the open descriptors
      // stay within the pool.
      if (step % 997 == 0) {
        LONG open = 0;
        for (LONG i = 0; i < s->GroupCount; ++i) open += s->Groups[i]->IsOpen ? 1 : 0;
        EXPECT_EQ(open, s->OpenGroupFiles) << step;
        size_t descriptors = OpenFilesIn(output_);
        EXPECT_GE(descriptors, 1u) << step;
        EXPECT_LE(descriptors, static_cast<size_t>(kDetailOpenFiles)) << step;
      }
      Release();
      if (r != 0) break;
    }
  }
  ASSERT_EQ(error, 0);
  EXPECT_LE(mostOpen, kDetailOpenFiles);
  ASSERT_EQ(ADT_ViewReportCount(session_), kClients);
  const std::vector<std::string> header = GroupLines(0);
  ASSERT_GE(header.size(), 11u);
  for (LONG i = 0; i < kClients; ++i) {
    const std::string key = ADT_GetViewReportDescPtr(session_, i);
    std::vector<std::string> lines = GroupLines(i);
    // The comparison below reads 11 lines from this group, so a shorter file must stop the test
    // here.
    ASSERT_GE(lines.size(), 11u) << key;
    EXPECT_TRUE(std::equal(header.begin(), header.begin() + 11, lines.begin())) << key;
    std::vector<std::string> shown;
    for (const std::string& l : lines)
      if (l.rfind("File:", 0) == 0) shown.push_back(l);
    EXPECT_EQ(shown, files[key]) << key;
    EXPECT_EQ(CountPrefixed(lines, "Address:"), 3u) << key;
    // Together with the count above, this shows that the file holds its own client's three records
    // and nobody else's.
    EXPECT_EQ(CountPrefixed(lines, "Address:\t\x01\x0E" + key), 3u) << key;
    ReportSession* s = Session();
    EXPECT_EQ(s->Groups[i]->LineCount, lines.size()) << key;
    Release();
  }
}

// However a view ends (cancelled, or a group file that could not be made or written), closing
// it closes every group file and deletes them, unless the view type keeps them.
TEST_F(DetailReportTest, EveryEndClosesEveryGroupFileAndDeletesOrKeepsThem) {
  struct Case {
    const char* name;
    DWORD type;
    int cancelAfter;  // steps before the cancel word is set; 0 never
    // Has no effect when failingFile is null, since no hook is set then.
    qvp::FaultPoint point;
    const char* failingFile;  // the group file the fault hits; null for none
    WORD error;
    bool kept;
  };
  const Case cases[] = {
      {"cancelled", kReportStandard, 40, qvp::FaultPoint::Open, nullptr, 0, false},
      {"cancelled, kept type", kReportDetailKept, 40, qvp::FaultPoint::Open, nullptr, 0, true},
      {"group file not created", kReportStandard, 0, qvp::FaultPoint::Open, "~000_014.TMP", 0x8008, false},
      {"group file not written", kReportDetailed, 0, qvp::FaultPoint::Write, "~000_014.TMP", 0x8008, false},
      {"header not written, kept type", kReportDetailKept, 0, qvp::FaultPoint::Write, "~000_014.TMP", 0x8008, true},
  };
  std::vector<Hit> hits;
  for (int round = 0; round < 2; ++round)
    for (int c = 0; c < 60; ++c)
      hits.push_back({kDay + static_cast<uint32_t>(hits.size()), "GET", "/p" + std::to_string(c), 200, 10, Client(c)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int cancel = 0;
    // The steps read the local through this pointer, so it is taken back below before `cancel`
    // goes out of scope.
    CVX_SetCancelBOOL(&cancel);
    if (c.failingFile) {
      // A non-zero result makes the operation fail with that errno; 0 lets it through. The hook
      // refers to `c`, so it is cleared before the loop moves on.
      env_.SetFaultHook([&c](qvp::FaultPoint point, std::string_view path) {
        return point == c.point && path.ends_with(c.failingFile) ? EIO : 0;
      });
    }
    Start(hits, c.type, 8);
    WORD error = 0;
    WORD mostOpen = 0;
    // Counting from 1 means a cancelAfter of 0 never matches.
    for (int step = 1;; ++step) {
      if (step == c.cancelAfter) cancel = 1;
      WORD r = CVX_PeekReport(slot_, session_, nullptr, &error);
      mostOpen = std::max(mostOpen, Session()->OpenGroupFiles);
      Release();
      if (r != 0) break;
    }
    env_.SetFaultHook({});
    CVX_SetCancelBOOL(nullptr);
    EXPECT_EQ(error, c.error);
    EXPECT_LE(mostOpen, kDetailOpenFiles);
    // The names are copied now because the group records go with the session.
    std::vector<std::string> names;
    ReportSession* s = Session();
    for (LONG i = 0; i < s->GroupCount; ++i) names.push_back(s->Groups[i]->FileName);
    Release();
    // The view must have stopped partway, with at least 20 groups made but fewer than the log's 60
    // clients.
    EXPECT_GE(names.size(), 20u);
    EXPECT_LT(names.size(), 60u);
    // Stopping does not close the files by itself: some are still open here, and the close below
    // has to release them.
    EXPECT_GE(OpenFilesIn(output_), 1u);
    EXPECT_LE(OpenFilesIn(output_), static_cast<size_t>(kDetailOpenFiles));
    Finish();
    EXPECT_EQ(OpenFilesIn(output_), 0u);
    for (const std::string& n : names) EXPECT_EQ(std::filesystem::exists(n), c.kept) << n;
    // Files kept by one case must not be there when the next one starts; Start makes the folder
    // again.
    std::filesystem::remove_all(dir_ / "view");
  }
}

}  // namespace
}  // namespace detail_report_test
