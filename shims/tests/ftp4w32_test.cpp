// The FTP client library bound by name, against pyftpdlib on 127.0.0.1: listings, transfers
// both ways in both modes, errors and abort; and its pure listing helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "ftp4w32/ftp_listing.h"
#include "msg_window.h"
#include "net_servers.h"
#include "qvshims/ftp4w32.h"
#include "qvwin/module.h"

namespace {

// Two different numbers, so that WaitEnd notices a message of the wrong transfer. Neither equals
// WM_USER + 1 (1025), which the full-queue test posts as filler.
constexpr UINT kRecvMsg = 1104, kSendMsg = 1119;

// Loads the library and binds its functions as the members are initialised. Initialisers run in
// declaration order, so `module` must stay the first member: each Get call below reads it.
struct Ftp {
  HMODULE module = LoadLibraryA("FTP4W32.DLL");
  template <typename P>
  P Get(const char* name) const {
    // A library that did not load gives null pointers here, which Complete reports later, so
    // constructing an Ftp does not fail by itself.
    return module ? reinterpret_cast<P>(GetProcAddress(module, name)) : nullptr;
  }
  FtpInitProc Init = Get<FtpInitProc>("FtpInit");
  FtpVoidProc Release = Get<FtpVoidProc>("FtpRelease");
  FtpVoidProc Sync = Get<FtpVoidProc>("FtpSetSynchronousMode");
  FtpVoidProc Async = Get<FtpVoidProc>("FtpSetAsynchronousMode");
  FtpIntProc Port = Get<FtpIntProc>("FtpSetDefaultPort");
  FtpIntProc TimeOut = Get<FtpIntProc>("FtpSetDefaultTimeOut");
  FtpLoginProc Login = Get<FtpLoginProc>("FtpLogin");
  FtpPwdProc Pwd = Get<FtpPwdProc>("FtpPWD");
  FtpCwdProc Cwd = Get<FtpCwdProc>("FtpCWD");
  FtpDirProc Dir = Get<FtpDirProc>("FtpDir");
  FtpTransferProc Recv = Get<FtpTransferProc>("FtpRecvFile");
  FtpTransferProc Send = Get<FtpTransferProc>("FtpSendFile");
  FtpBytesProc Bytes = Get<FtpBytesProc>("FtpBytesToBeTransferred");
  FtpVoidProc Abort = Get<FtpVoidProc>("FtpAbort");
  FtpVoidProc Close = Get<FtpVoidProc>("FtpCloseConnection");
  FtpVoidProc LocalClose = Get<FtpVoidProc>("FtpLocalClose");
  FtpIntProc Passive = Get<FtpIntProc>("FtpSetPassiveMode");
  FtpOpenConnectionProc Open = Get<FtpOpenConnectionProc>("FtpOpenConnection");

  ~Ftp() {
    if (module) FreeLibrary(module);
  }
  // The tests call the pointers without checking them, so this must hold before the first call. A
  // function added above has to be added here too.
  bool Complete() const {
    return Init && Release && Sync && Async && Port && TimeOut && Login && Pwd && Cwd && Dir && Recv && Send && Bytes &&
           Abort && Close && LocalClose && Passive && Open;
  }
};

// Test content of n bytes. i * 7 alone would repeat every 256 bytes; i / 251 shifts it, so byte 0
// is 0 but byte 256 is (1792 + 1) & 0xFF = 1. A block lost, doubled or moved therefore shows in a
// comparison.
std::string Bytes(size_t n) {
  std::string b(n, '\0');
  for (size_t i = 0; i < n; ++i) b[i] = char((i * 7 + i / 251) & 0xFF);
  return b;
}

// The non-empty lines as a set, since a server may list files in any order. getline splits at LF
// only, so the CR of each CR LF ending is taken off here.
std::set<std::string> Lines(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.insert(line);
  }
  return out;
}

class FtpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failure or skip in SetUp keeps the test body from running, but TearDown still runs, which
    // is why it asks Complete again before calling anything.
    ASSERT_TRUE(ftp.Complete());
    root.Write("a.log", "alpha\n");
    root.Write("b.log", "beta\n");
    root.Write("notes.txt", "notes\n");
    root.Write("sub/c.log", "gamma\n");
    std::filesystem::create_directories(root / "empty");
    root.Write("big.bin", big);
    if (!server.started()) GTEST_SKIP() << "the FTP server could not be started";
    ASSERT_EQ(ftp.Init(nullptr), 0);
    // The session is process-wide, so mode, port and time-out are set for each test instead of
    // relying on what an earlier one left.
    ftp.Sync();
    ftp.Port(server.port());
    ftp.TimeOut(120);
  }
  void TearDown() override {
    if (ftp.Complete()) {
      // Closing comes before releasing, because a release with the connection still open has an
      // error code of its own. Both results are ignored: a test may have closed or released
      // already.
      ftp.LocalClose();
      ftp.Release();
    }
  }
  int LogIn(const char* password = "secret") { return ftp.Login("127.0.0.1", "tester", password, nullptr, 0); }
  std::string Pwd() {
    char buf[300] = "";
    EXPECT_EQ(ftp.Pwd(buf, sizeof buf), 0);
    return buf;
  }
  // Waits for the transfer's end message; the progress seen before it goes to `progress`.
  int WaitEnd(nettest::MsgWindow& window, UINT message, std::vector<LPARAM>* progress = nullptr) {
    MSG msg;
    while (window.Next(&msg)) {
      EXPECT_EQ(msg.message, message);
      if (msg.wParam == kFtpNotifyEnd) return int(msg.lParam);
      if (progress) progress->push_back(msg.lParam);
    }
    // Reached when the window yields no further message. -999 is none of the library's codes, so
    // the caller's comparison fails as well.
    ADD_FAILURE() << "no end message";
    return -999;
  }

  Ftp ftp;
  // `root` must be declared before `server`, whose initialiser takes its path. Destruction runs in
  // reverse, so the server goes before the folder it serves.
  qvtest::TempDir root, local;
  std::string big = Bytes(300000);
  nettest::FtpServer server{root.path(), "tester", "secret"};
};

TEST_F(FtpTest, ListingsTellEmptyFromFailed) {
  ASSERT_EQ(LogIn(), 0);
  EXPECT_EQ(Pwd(), "/");
  const struct {
    const char* pattern;
    BOOL longForm;
    int result;
    std::set<std::string> names;
  } cases[] = {
      {"", FALSE, 0, {"a.log", "b.log", "notes.txt", "sub", "empty", "big.bin"}},
      {"*.log", FALSE, 0, {"a.log", "b.log"}},
      {"*.log", TRUE, 0, {"a.log", "b.log"}},
      {"sub/*.log", FALSE, 0, {"c.log"}},
      {"/sub", TRUE, 0, {"c.log"}},
      {"*.gz", FALSE, 0, {}},
      {"empty", FALSE, 0, {}},
      {"missing", FALSE, kFtpServerCannotOpenFile, {}},
      {"missing/*.log", TRUE, kFtpServerCannotOpenFile, {}},
  };
  for (const auto& c : cases) {
    std::string file = local / "list.ftp";
    // Old content shows both outcomes: a successful listing, even an empty one, must replace it,
    // and a refused one must remove the file.
    local.Write("list.ftp", "stale\r\n");
    EXPECT_EQ(ftp.Dir(c.pattern, file.c_str(), c.longForm, nullptr, 0), c.result) << c.pattern;
    if (c.result != 0) {
      EXPECT_FALSE(std::filesystem::exists(file)) << c.pattern;
      continue;
    }
    std::set<std::string> names;
    // ListingName cuts a long line down to its file name, so both forms are compared with the same
    // expected set. For "*.gz" and "empty" the file exists but holds no lines, which gives the
    // empty set.
    for (const std::string& line : Lines(qvtest::ReadAll(file))) names.insert(ftp::ListingName(line, c.longForm));
    EXPECT_EQ(names, c.names) << c.pattern << (c.longForm ? " long" : " short");
  }

  EXPECT_EQ(ftp.Cwd("sub"), 0);
  EXPECT_EQ(Pwd(), "/sub");
  // A refused change must leave the session in the folder it was in, so the folder is asked for
  // again.
  EXPECT_NE(ftp.Cwd("nope"), 0);
  EXPECT_EQ(Pwd(), "/sub");
  EXPECT_EQ(ftp.Cwd(".."), 0);
  EXPECT_EQ(Pwd(), "/");
  EXPECT_EQ(ftp.Close(), 0);
  EXPECT_EQ(ftp.Dir("", (local / "x").c_str(), FALSE, nullptr, 0), kFtpNotConnected);
}

TEST_F(FtpTest, TransfersAreByteIdenticalInBothModes) {
  nettest::MsgWindow window;
  for (bool passive : {false, true}) {
    ftp.Passive(passive);
    ASSERT_EQ(LogIn(), 0) << passive;
    // Synchronous: the result comes back at once.
    std::string got = local / "sync.bin";
    EXPECT_EQ(ftp.Recv("big.bin", got.c_str(), 'I', 0, nullptr, 0), 0);
    EXPECT_EQ(qvtest::ReadAll(got), big);

    // Asynchronous: started, then progress and the end to the window.
    ftp.Async();
    std::string got2 = local / "async.bin";
    // Asserted, not expected: without a started transfer there would be no end message for WaitEnd
    // to find.
    ASSERT_EQ(ftp.Recv("/big.bin", got2.c_str(), 'I', 1, window.hwnd, kRecvMsg), 0);
    // The full size, 300000, is already known when the starting call returns, before any message
    // has been read.
    EXPECT_EQ(ftp.Bytes(), LONG(big.size()));
    std::vector<LPARAM> progress;
    EXPECT_EQ(WaitEnd(window, kRecvMsg, &progress), 0);
    EXPECT_EQ(qvtest::ReadAll(got2), big);
    ASSERT_FALSE(progress.empty());
    // Progress carries the total moved so far, not the size of each block, so it may repeat but
    // not fall, and it cannot pass the file's size.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_LE(progress.back(), LPARAM(big.size()));

    // An odd size, so the upload ends in a partial block: 123457 is 30 blocks of 4096 and 577
    // bytes over.
    std::string upload = local.Write("up.bin", Bytes(123457));
    // Each round uploads to a name of its own, so the passive round cannot pass on the file left
    // by the active one. It also covers a path with a folder in it.
    std::string remote = passive ? "sub/up-passive.bin" : "up-active.bin";
    ASSERT_EQ(ftp.Send(remote.c_str(), upload.c_str(), 'I', 1, window.hwnd, kSendMsg), 0);
    EXPECT_EQ(ftp.Bytes(), 123457);
    EXPECT_EQ(WaitEnd(window, kSendMsg), 0);
    EXPECT_EQ(qvtest::ReadAll(root / remote), Bytes(123457));
    // The next round begins with a receive whose file is read as soon as the call returns, so
    // synchronous mode has to be restored first.
    ftp.Sync();
    EXPECT_EQ(ftp.Close(), 0);
  }
}

// A queue that other posts have filled still gets the transfer's progress and its end, which
// its caller waits for.
TEST_F(FtpTest, ProgressAndEndGetThroughAFullQueue) {
  nettest::MsgWindow window;
  ASSERT_EQ(LogIn(), 0);
  ftp.Async();
  // Posts until the queue refuses one, so the transfer starts with no room left for its messages.
  while (PostMessageA(window.hwnd, WM_USER + 1, 0, 0)) {
  }
  std::string got = local / "full.bin";
  ASSERT_EQ(ftp.Recv("big.bin", got.c_str(), 'I', 1, window.hwnd, kRecvMsg), 0);
  std::vector<LPARAM> progress;
  int result = -999;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  MSG msg;
  while (result == -999 && std::chrono::steady_clock::now() < until) {
    // The filter takes out the transfer's messages only. The fillers stay queued, so the crowding
    // lasts for the whole transfer. The deadline above ends the loop if the end message never
    // comes.
    if (!PeekMessageA(&msg, window.hwnd, kRecvMsg, kRecvMsg, PM_REMOVE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else if (msg.wParam == kFtpNotifyEnd) {
      result = int(msg.lParam);
    } else {
      progress.push_back(msg.lParam);
    }
  }
  EXPECT_EQ(result, 0) << "no end message";
  EXPECT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(qvtest::ReadAll(got), big);
  ftp.Sync();
  EXPECT_EQ(ftp.Close(), 0);
}

// Callers choose the data connection's mode after logging in, just before the transfer.
TEST_F(FtpTest, ModeChosenAfterLoginAppliesToTheNextTransfer) {
  ASSERT_EQ(LogIn(), 0);
  std::string file = local / "a.log";
  // Counts how often the given commands occur in the server's log so far. The log is fetched anew
  // on each call and the counts add up over the test, so a second passive transfer would raise the
  // first count to 2.
  auto count = [&](std::initializer_list<const char*> commands) {
    std::string log = server.log();
    size_t n = 0;
    for (const char* c : commands)
      for (size_t at = log.find(c); at != std::string::npos; at = log.find(c, at + 1)) ++n;
    return n;
  };
  ftp.Passive(1);
  ASSERT_EQ(ftp.Recv("a.log", file.c_str(), 'I', 0, nullptr, 0), 0);
  // Either form of the command will do, but the two together must come to exactly one: a single
  // data connection was set up, and in the mode just chosen.
  EXPECT_EQ(count({"<- EPSV", "<- PASV"}), 1u);
  EXPECT_EQ(count({"<- EPRT", "<- PORT"}), 0u);
  ftp.Passive(0);
  ASSERT_EQ(ftp.Recv("a.log", file.c_str(), 'I', 0, nullptr, 0), 0);
  EXPECT_EQ(count({"<- EPRT", "<- PORT"}), 1u);
  EXPECT_EQ(qvtest::ReadAll(file), "alpha\n");
  EXPECT_EQ(server.log().find("secret"), std::string::npos);
}

TEST_F(FtpTest, ErrorsComeAsTheirCodes) {
  std::string file = local / "x.bin";
  // With no connection, that is the code returned, even though the null buffer is a bad parameter
  // too.
  EXPECT_EQ(ftp.Pwd(nullptr, 0), kFtpNotConnected);
  // A rejected login must not leave the session in use, or the correct login after it would get
  // kFtpSessionUsed.
  EXPECT_EQ(LogIn("wrong"), kFtpLoginRejected);
  ASSERT_EQ(LogIn(), 0);
  EXPECT_EQ(LogIn(), kFtpSessionUsed);
  char small[1];
  EXPECT_EQ(ftp.Pwd(small, sizeof small), kFtpBadParameters);  // "/" and its end do not fit
  EXPECT_EQ(ftp.Recv("missing.bin", file.c_str(), 'I', 0, nullptr, 0), kFtpServerCannotOpenFile);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(ftp.Send("up.bin", (local / "none.bin").c_str(), 'I', 0, nullptr, 0), kFtpCannotOpenFile);
  // No command can be smuggled into the control connection.
  EXPECT_EQ(ftp.Cwd("sub\r\nDELE a.log"), kFtpBadParameters);
  EXPECT_EQ(ftp.Dir("x\nDELE a.log", file.c_str(), FALSE, nullptr, 0), kFtpBadParameters);
  EXPECT_EQ(ftp.Recv("a.log\r\nDELE b.log", file.c_str(), 'I', 0, nullptr, 0), kFtpBadParameters);
  EXPECT_TRUE(std::filesystem::exists(root / "a.log"));
  EXPECT_TRUE(std::filesystem::exists(root / "b.log"));
  EXPECT_EQ(ftp.Close(), 0);

  // The new port counts from the next login on. Nothing is expected to listen there, so the
  // connection itself fails.
  ftp.Port(nettest::FreePort());
  EXPECT_EQ(LogIn(), kFtpConnectFailed);
  ftp.Release();
  EXPECT_EQ(LogIn(), kFtpNotInitialized);
  EXPECT_EQ(ftp.Release(), kFtpReleaseWithoutInit);
}

TEST_F(FtpTest, SilentServerEndsWithTimeOut) {
  nettest::MuteServer mute;
  ftp.Port(mute.port());
  // Replaces the 120 from SetUp, so the test does not wait out the long limit.
  ftp.TimeOut(1);
  EXPECT_EQ(LogIn(), kFtpTimeout);
}

// A slow server keeps the transfer running while the test aborts it: the end message still
// comes, with the aborted result.
TEST(FtpAbortTest, AbortedTransferStillEnds) {
  Ftp ftp;
  ASSERT_TRUE(ftp.Complete());
  qvtest::TempDir root, local;
  root.Write("slow.bin", Bytes(400000));
  nettest::FtpServer server(root.path(), "tester", "secret", 20000);
  if (!server.started()) GTEST_SKIP() << "the FTP server could not be started";
  nettest::MsgWindow window;
  ftp.Init(nullptr);
  ftp.Port(server.port());
  ASSERT_EQ(ftp.Login("127.0.0.1", "tester", "secret", nullptr, 0), 0);
  ftp.Async();
  ftp.Passive(1);
  std::string file = local / "slow.bin";
  ASSERT_EQ(ftp.Recv("slow.bin", file.c_str(), 'I', 1, window.hwnd, kRecvMsg), 0);
  // The refused close must leave the transfer running, since the loop below still needs its
  // progress messages.
  EXPECT_EQ(ftp.Close(), kFtpCommandInProgress);  // busy: the caller then closes locally
  MSG msg;
  int result = -999;
  bool aborted = false;
  while (window.Next(&msg)) {
    if (msg.wParam == kFtpNotifyEnd) {
      result = int(msg.lParam);
      break;
    }
    // Waits for some bytes to have moved, so the abort hits a transfer under way. If Abort fails,
    // the next progress message tries again; once it succeeds it is not repeated.
    if (!aborted && msg.lParam > 0) aborted = ftp.Abort() == 0;
  }
  EXPECT_TRUE(aborted);
  EXPECT_EQ(result, kFtpAborted);
  // The local close works where Close was refused, and it lets the release below succeed.
  EXPECT_EQ(ftp.LocalClose(), 0);
  EXPECT_EQ(ftp.Release(), 0);
}

TEST(FtpListing, NamesOfListingLines) {
  const struct {
    const char* line;
    bool longForm;
    const char* name;
  } cases[] = {
      {"-rw-r--r--   1 owner group   1234 Jan 01 10:00 access.log", true, "access.log"},
      {"-rw-r--r--   1 owner group   1234 Jan 01  2020 my file.log", true, "my file.log"},
      {"lrwxrwxrwx   1 owner group      9 Jan 01 10:00 current -> access.log", true, "current"},
      {"01-31-20  10:00AM       <DIR>          logs", true, "logs"},
      {"01-31-20  10:00AM              1234 ex200131.log", true, "ex200131.log"},
      {"logs/ex200131.log", false, "ex200131.log"},
  };
  // Long lines keep what follows the date and time, spaces included, and a link loses its " -> "
  // target. Short lines keep the part after the last slash.
  for (const auto& c : cases) EXPECT_EQ(ftp::ListingName(c.line, c.longForm), c.name) << c.line;
  // Kept lines come out ending in CR LF whichever ending they had: "c.log\n" becomes "c.log\r\n".
  EXPECT_EQ(ftp::FilterListing("a.log\r\nb.txt\nc.log\n", "*.log", false), "a.log\r\nc.log\r\n");
  EXPECT_EQ(ftp::FilterListing("", "*.log", false), "");
  // A relative path is resolved against /home and an absolute one replaces it. "../.." would climb
  // above the root, so it stops at "/".
  const std::pair<const char*, const char*> joins[] = {
      {"sub", "/home/sub"}, {"/abs/x", "/abs/x"}, {"../..", "/"}, {"./a/../b", "/home/b"}};
  for (const auto& [in, out] : joins) EXPECT_EQ(ftp::JoinPath("/home", in), out) << in;
}

}  // namespace
