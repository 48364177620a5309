/*
 * Tests the FTP browse dialog in two layers. The listing parser is fed fixed text, while the
 * dialog runs against a local FTP server that serves a temporary folder. Dialog tests register a
 * script for dialog 12000 and then call QVUI_FtpBrowse, which runs the script while the dialog is
 * up; the results are read from the return value, the record's path and the recorded message
 * boxes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "net_servers.h"
#include "qvshell/ftp_browse.h"
#include "qvwin.h"
#include "qvwin/msgbox.h"
#include "qvwin/testapi.h"
#include "test_support.h"

namespace qvui {
// Lets gtest print a readable entry when a comparison fails. It has to live in the namespace of
// FtpBrowseEntry, because gtest finds it by argument-dependent lookup.
void PrintTo(const FtpBrowseEntry& e, std::ostream* os) { *os << e.name << (e.folder ? "/" : ""); }
}  // namespace qvui

namespace ftp_browse_test {
namespace {

namespace fs = std::filesystem;
using qvui::FtpBrowseEntry;

// The short text supplies the names and their order, and the long text tells which of them are
// folders. In the first case b, ab, logs becomes ab, logs, b: folders move to the front and each
// group keeps its order. In the second, "sub/nested" is reduced to "nested" and matched to a line
// starting with an upper-case DRWX, while "lone.txt" and "total" have no usable line and so count
// as files.
TEST(FtpBrowseListingTest, FoldersFirstThenFilesByTheirLongLines) {
  struct Case {
    const char* what;
    const char* shortText;
    const char* longText;
    std::vector<FtpBrowseEntry> entries;
  } cases[] = {
      {"unix lines",
       "b\r\nab\r\nlogs\r\n",
       "drwxr-xr-x 2 u g 4096 Dec 14 10:00 ab\r\n-rw-r--r-- 1 u g 10 Dec 14 10:00 b\r\n"
       "drwxr-xr-x 2 u g 4096 Dec 14 10:00 logs\r\n",
       {{"ab", true}, {"logs", true}, {"b", false}}},
      {"dos lines, a name without its line, a line of neither kind passed over",
       "Web\nlone.txt\ntotal\nsub/nested\n",
       "12-14-26  10:00AM       <DIR>          Web\ntotal 3\nDRWX------ 1 u g 0 Dec 14 10:00 nested\n",
       {{"Web", true}, {"nested", true}, {"lone.txt", false}, {"total", false}}},
      {"empty listing", "", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(qvui::ParseFtpBrowseListing(c.shortText, c.longText), c.entries) << c.what;
}

class FtpBrowseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both modules are copied into a fresh program folder for every test, which also lets a test
    // check that no listing files stay behind there.
    fs::copy_file(std::string(QV_TEST_PROGRAM_DIR) + "/ftp4w32.so", program_ / "ftp4w32.so");
    fs::copy_file(std::string(QV_TEST_PROGRAM_DIR) + "/wsock32.so", program_ / "wsock32.so");
    qvp::SetProgramDir(program_.path());
    fs::create_directories(root_ / "logs/old");
    root_.Write("logs/access.log", "a");
    root_.Write("logs/error.log", "e");
    root_.Write("logs/old/deep.log", "d");
    root_.Write("readme.txt", "r");
  }
  void TearDown() override {
    // Scripts capture locals of the test body by reference, so one that was still registered would
    // refer to variables that no longer exist.
    qvtest::ClearDialogScripts();
    qvp::SetProgramDir("");
  }
  std::string Host() const { return "127.0.0.1:" + std::to_string(server_.port()); }
  // The returned record points into the fixture's path_ buffer, so a later call overwrites the
  // path of an earlier record. Use one record at a time.
  FtpBrowseRecord Record(const std::string& path, const char* password) {
    FtpBrowseRecord r{};
    std::snprintf(r.user, sizeof r.user, "u");
    std::snprintf(r.password, sizeof r.password, "%s", password);
    std::snprintf(path_, sizeof path_, "%s", path.c_str());
    r.path = path_;
    r.pathSize = sizeof path_;
    return r;
  }
  // The list as "name:state image" items, in order.
  static std::vector<std::string> Items(HWND dlg) {
    HWND list = GetDlgItem(dlg, 12001);
    std::vector<std::string> items;
    for (int i = 0; i < ListView_GetItemCount(list); ++i) {
      char text[260] = "";
      ListView_GetItemText(list, i, 0, text, sizeof text);
      // The state image index sits in bits 12 to 15 of the item state, so 0xD000 shifted right by
      // 12 gives 13. In these tests 12 marks the way up, 13 a folder and 14 a file.
      items.push_back(std::string(text) + ":" +
                      std::to_string(ListView_GetItemState(list, i, LVIS_STATEIMAGEMASK) >> 12));
    }
    return items;
  }

  // root_ must be declared before server_, which takes its path on construction; on destruction
  // the server then goes first, while its folder still exists.
  qvtest::TempDir program_, root_;
  nettest::FtpServer server_{root_.path(), "u", "Secret-1"};
  char path_[300] = "";
};

using Names = std::vector<std::string>;

TEST_F(FtpBrowseTest, WalksTheFoldersAndHandsBackThePickedFile) {
  ASSERT_TRUE(server_.started()) << "pyftpdlib did not start";
  FtpBrowseRecord record = Record("ftp://" + Host() + "/logs/error.log", "Secret-1");
  bool ran = false;
  // An ASSERT inside the script leaves just the lambda, not the test. The ran flag shows that the
  // dialog came up at all, since otherwise none of these checks would have run.
  qvtest::OnDialog(12000, [&](HWND dlg) {
    ran = true;
    EXPECT_EQ(qvtest::GetText(dlg, 12003), Host());
    EXPECT_EQ(qvtest::GetText(dlg, 12002), "/logs");
    Names start = Items(dlg);
    ASSERT_EQ(start.size(), 4u);
    EXPECT_EQ(start[0], "..:12");
    EXPECT_EQ(start[1], "old:13");
    // Files in the server's order after the folders.
    EXPECT_TRUE((Names(start.begin() + 2, start.end()) == Names{"access.log:14", "error.log:14"} ||
                 Names(start.begin() + 2, start.end()) == Names{"error.log:14", "access.log:14"}));
    HWND list = GetDlgItem(dlg, 12001);
    // A start of -1 searches from the first item, and the result is -1 when nothing is selected,
    // hence the check before it is used as an index.
    int selected = ListView_GetNextItem(list, -1, LVNI_SELECTED);
    ASSERT_GE(selected, 0);
    EXPECT_EQ(start[size_t(selected)], "error.log:14") << "the record's file is selected";

    ASSERT_TRUE(qvtest::ChooseListViewItem(dlg, 12001, "old", true));
    EXPECT_EQ(qvtest::GetText(dlg, 12002), "/logs/old");
    EXPECT_EQ(Items(dlg), (Names{"..:12", "deep.log:14"}));
    // Two steps up lead from /logs/old through /logs to the top folder.
    ASSERT_TRUE(qvtest::ChooseListViewItem(dlg, 12001, "..", true));
    ASSERT_TRUE(qvtest::ChooseListViewItem(dlg, 12001, "..", true));
    EXPECT_EQ(qvtest::GetText(dlg, 12002), "/");
    EXPECT_EQ(Items(dlg), (Names{"logs:13", "readme.txt:14"})) << "no way up from the top";
    // OK with a file selected picks it.
    ASSERT_TRUE(qvtest::ChooseListViewItem(dlg, 12001, "readme.txt"));
    qvtest::PressOk(dlg);
  });
  qvp::MessageBoxRecorder boxes;
  EXPECT_EQ(QVUI_FtpBrowse(nullptr, &record), 1);
  EXPECT_TRUE(ran);
  EXPECT_EQ(boxes.count(), 0u);
  EXPECT_EQ(std::string(record.path), Host() + "/readme.txt");
  EXPECT_FALSE(fs::exists(program_ / "shortdir.ftp"));
  EXPECT_FALSE(fs::exists(program_ / "longdir.ftp"));

  // A double click on a file picks it too; the host alone starts in the server's folder.
  record = Record(Host(), "Secret-1");
  qvtest::OnDialog(12000, [&](HWND dlg) {
    ASSERT_TRUE(qvtest::ChooseListViewItem(dlg, 12001, "logs", true));
    ASSERT_TRUE(qvtest::ChooseListViewItem(dlg, 12001, "access.log", true));
  });
  EXPECT_EQ(QVUI_FtpBrowse(nullptr, &record), 1);
  EXPECT_EQ(std::string(record.path), Host() + "/logs/access.log");
}

TEST_F(FtpBrowseTest, FailuresAndCancelLeaveThePathAlone) {
  ASSERT_TRUE(server_.started()) << "pyftpdlib did not start";
  // A port with no listener makes the connection itself fail, as opposed to the login.
  const std::string refused = "127.0.0.1:" + std::to_string(nettest::FreePort());
  struct Case {
    const char* what;
    std::string host;
    const char* password;
    const char* boxText;  // null: no box
  } cases[] = {
      {"wrong password", Host(), "Wrong-2", "Server rejected the username/password"},
      {"refused connection", refused, "Secret-1", nullptr},
      {"cancel", Host(), "Secret-1", nullptr},
  };
  for (const Case& c : cases) {
    const std::string path = "ftp://" + c.host + "/logs/access.log";
    FtpBrowseRecord record = Record(path, c.password);
    bool shown = false;
    int token = qvtest::OnDialog(12000, [&](HWND dlg) {
      shown = true;
      qvtest::PressCancel(dlg);
    });
    // A new recorder for each case starts the count at zero, so one box means one box from this
    // case.
    qvp::MessageBoxRecorder boxes;
    EXPECT_EQ(QVUI_FtpBrowse(nullptr, &record), 0) << c.what;
    // In the two failing cases the script has not run and would otherwise still be registered when
    // the next case opens its dialog.
    qvtest::RemoveDialogScript(token);
    EXPECT_EQ(std::string(record.path), path) << c.what;
    if (std::string(c.what) == "cancel") {
      EXPECT_TRUE(shown);
      EXPECT_EQ(boxes.count(), 0u);
      continue;
    }
    EXPECT_FALSE(shown) << c.what << ": the dialog ends when the first listing fails";
    ASSERT_EQ(boxes.count(), 1u) << c.what;
    EXPECT_FALSE(boxes.last().text.empty()) << c.what;
    if (c.boxText) {
      EXPECT_EQ(boxes.last().text, c.boxText) << c.what;
    }
    // Both passwords are searched for in each failing case, whichever of them was sent.
    for (const char* secret : {"Secret-1", "Wrong-2"})
      EXPECT_EQ(boxes.last().text.find(secret), std::string::npos) << c.what;
  }
}

}  // namespace
}  // namespace ftp_browse_test
