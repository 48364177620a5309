// Command-line reports of logs that are not plain files, on the real program: gzip and ZIP
// archives, a damaged archive, an archive past the unpack limit, and a FIFO in the profile list.
#include <gtest/gtest.h>

#include <minizip/zip.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "program_test_support.h"
#include "qvwin.h"
#include "qvwin/controls.h"
#include "test_support.h"

namespace log_input_run_test {
namespace {

namespace fs = std::filesystem;
using progtest::ProgramCopy;
using progtest::ProgramProcess;

bool PanelControlsExist() {
  qvp::RegisterControlClasses();
  WNDCLASSA wc{};
  return GetClassInfoA(nullptr, "SysListView32", &wc) && GetClassInfoA(nullptr, "SysTabControl32", &wc);
}

// Common-log lines number `first` to `first + count - 1`, line i at minute i from 4 March 2024.
std::string LogLines(int first, int count) {
  std::string out;
  char line[160];
  for (int i = first; i < first + count; ++i) {
    std::snprintf(line, sizeof line,
                  "10.0.%d.%d - - [%02d/Mar/2024:%02d:%02d:00 +0000] \"GET /p%d.html HTTP/1.0\" 200 %d\r\n",
                  i / 250 % 250, i % 250, 4 + i / 1440, i / 60 % 24, i % 60, i % 7, 100 + i);
    out += line;
  }
  return out;
}

std::string Gzip(const std::string& bytes) {
  qvtest::TempDir dir;
  gzFile gz = gzopen((dir / "x.gz").c_str(), "wb");
  EXPECT_EQ(gzwrite(gz, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
  EXPECT_EQ(gzclose(gz), Z_OK);
  return qvtest::ReadAll(dir / "x.gz");
}

std::string Zip(const std::vector<std::pair<std::string, std::string>>& members) {
  qvtest::TempDir dir;
  zipFile zf = zipOpen64((dir / "x.zip").c_str(), APPEND_STATUS_CREATE);
  for (const auto& [name, bytes] : members) {
    zip_fileinfo info{};
    zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION,
                          0);
    zipWriteInFileInZip(zf, bytes.data(), static_cast<unsigned>(bytes.size()));
    zipCloseFileInZip(zf);
  }
  zipClose(zf, nullptr);
  return qvtest::ReadAll(dir / "x.zip");
}

// A program copy with web-log profiles "<NAME>.wlp" and their memorized reports "<NAME>.MSS",
// run as `quorvane /rf NAME.wlp NAME.MSS`.
class LogInputRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
    fs::create_directories(Data());
    fs::create_directories(copy.dir() / "logs");
  }
  fs::path Data() const { return copy.dir() / "qvm_site/datfiles"; }
  std::string Log(const std::string& name, const std::string& bytes) const {
    std::ofstream(copy.dir() / ("logs/" + name), std::ios::binary) << bytes;
    return copy.dir() / ("logs/" + name);
  }
  std::string Report(const std::string& name) const { return copy.dir() / ("Reports/" + name + "/report.htm"); }
  void AddProfile(const std::string& name, const std::string& log) const {
    std::ofstream(Data() / (name + ".wlp"), std::ios::binary)
        << "[Profile]\r\nVersion=4\r\nDescription=" << name << "\r\nLogFilePath=" << log << "\r\n";
    std::ofstream(Data() / (name + ".MSS"), std::ios::binary)
        << "[General]\r\nDescription=" << name << " report\r\n\r\n[Range]\r\nOrderBy=0\r\nReportRange=0\r\n\r\n"
           "[Style]\r\nReportLanguage=English\r\nReportStyle=Standard\r\n\r\n[SaveAs]\r\nSaveReportAs="
        << Report(name) << "\r\n\r\n[Content]\r\n";
  }
  struct Outcome {
    int status;
    std::string errors;
  };
  // `quorvane /rf NAME.wlp NAME.MSS`, or with `byName` `quorvane /r NAME "NAME report"`.
  Outcome Run(const std::string& name, bool byName = false) const {
    std::vector<std::string> args = byName ? std::vector<std::string>{"/r", name, name + " report"}
                                           : std::vector<std::string>{"/rf", name + ".wlp", name + ".MSS"};
    ProgramProcess run(copy, args);
    int status = run.Wait();
    return {status, run.Errors()};
  }
  // The figure of a row of the report's general statistics.
  static std::string Statistic(const std::string& report, const std::string& label) {
    const std::string head = "<TD>" + label + "</TD><TD CLASS=\"n\">";
    size_t at = report.find(head);
    if (at == std::string::npos) return "(no row " + label + ")";
    at += head.size();
    return report.substr(at, report.find("</TD>", at) - at);
  }

  ProgramCopy copy;
};

constexpr const char kNoDataText[] = "does not contain data within the date range";

TEST_F(LogInputRun, GzipAndZipLogsReportEveryLine) {
  const int kLines = 150;
  AddProfile("GZ", Log("access.log.gz", Gzip(LogLines(0, kLines))));
  AddProfile("ZIP", Log("logs.zip", Zip({{"a.log", LogLines(0, 90)}, {"b.log", LogLines(90, kLines - 90)}})));
  const struct {
    const char* name;
    bool byName;
  } cases[] = {{"GZ", false}, {"ZIP", false}, {"GZ", true}, {"ZIP", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.byName ? " /r" : " /rf"));
    fs::remove(Report(c.name));
    Outcome out = Run(c.name, c.byName);
    EXPECT_EQ(out.status, 0) << out.errors;
    EXPECT_EQ(Statistic(qvtest::ReadAll(Report(c.name)), "All hits"), std::to_string(kLines));
  }
}

TEST_F(LogInputRun, FifoLogIsRefusedWithoutHoldingAnyRun) {
  const int kLines = 40;
  const std::string pipe = copy.dir() / "logs/pipe.log";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  AddProfile("PIPE", pipe);
  AddProfile("WILD", copy.dir() / "logs/p*.log");
  AddProfile("SITE", Log("site.log", LogLines(0, kLines)));

  // Start-up reads every profile's log statistics: the FIFOs must not hold it.
  Outcome site = Run("SITE");
  ASSERT_NE(site.status, -1000) << "the run hung";
  EXPECT_EQ(site.status, 0) << site.errors;
  EXPECT_EQ(Statistic(qvtest::ReadAll(Report("SITE")), "All hits"), std::to_string(kLines));

  for (const char* name : {"PIPE", "WILD"}) {
    SCOPED_TRACE(name);
    Outcome out = Run(name);
    ASSERT_NE(out.status, -1000) << "the run hung";
    EXPECT_NE(out.status, 0);
    EXPECT_NE(out.errors.find("The log file " + pipe + " is not a regular file."), std::string::npos) << out.errors;
    EXPECT_FALSE(fs::exists(Report(name)));
  }
}

// An archive that cannot be unpacked whole fails the run with its own message, whatever part of
// it did unpack: no report, a non-zero exit and "Failed" in the scheduler log. A bomb is stopped
// by its ratio to the archive's size before much of it is written, and a log that would take
// more than half the free space of the unpack folder's disk before it is written out.
TEST_F(LogInputRun, UnreadableArchivesSayWhy) {
  const std::string good = LogLines(0, 500);
  const std::string big = LogLines(0, 25000);  // about 2 MB of lines
  const std::string bomb(64u << 20, '\0');     // deflates about a thousand to one
  const std::string ini = copy.dir() / "qvm_site/qvm_site.ini";
  const std::string limitText = " was stopped: it holds more data than may be unpacked. Raise MaxUnpackMB";
  const std::string ratioText = " was stopped: it unpacks to more than MaxUnpackRatio times its own size";
  const std::string diskText = " was stopped: it holds more data than half the free space of the disk";
  std::string damaged = Zip({{"a.log", good}});
  damaged[60] ^= 0x55;  // inside the member's deflated data
  // The first member unpacks, the second does not.
  std::string damaged2 = Zip({{"a.log", good}, {"b.log", good}});
  damaged2[damaged2.rfind(std::string("PK\3\4", 4)) + 60] ^= 0x55;

  struct Case {
    const char* name;
    std::string path;
    const char* maxMB;  // null: the default
    std::string message;
    const char* disk;  // tmpfs mount options for the profile's unpack folder, or null
  } cases[] = {
      {"DAMAGED", Log("damaged.zip", damaged), nullptr, "decompression of the ZIP file", nullptr},
      {"DAMAGED2", Log("damaged2.zip", damaged2), nullptr, "decompression of the ZIP file", nullptr},
      {"BIG", Log("big.log.gz", Gzip(big)), "1", limitText, nullptr},
      {"BIGZIP", Log("big.zip", Zip({{"a.log", good}, {"b.log", big}})), "1", limitText, nullptr},
      {"BOMB", Log("bomb.gz", Gzip(bomb)), nullptr, ratioText, nullptr},
      {"BOMBZIP", Log("bomb.zip", Zip({{"a.log", good}, {"b.log", bomb}})), nullptr, ratioText, nullptr},
      // Last: skipped where no tmpfs can be mounted.
      {"DISK", Log("disk.log.gz", Gzip(big)), nullptr, diskText, "size=2m"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddProfile(c.name, c.path);
    // The archive message's own line breaks are written escaped on stderr, as any other.
    c.message = c.message[0] == ' ' ? "Unpacking " + c.path + c.message : c.message + " \\r\\n" + c.path + ".";
    ASSERT_TRUE(WritePrivateProfileStringA("Defaults", "MaxUnpackMB", c.maxMB, ini.c_str()));
    fs::remove(copy.dir() / "SCHEDLOG.TXT");
    const fs::path unpacked = Data() / (std::string(c.name) + ".ZIP");
    struct Unmount {
      std::string path;
      ~Unmount() {
        if (!path.empty()) umount2(path.c_str(), MNT_DETACH);
      }
    } unmount;
    if (c.disk) {
      fs::create_directories(unpacked);
      if (mount("tmpfs", unpacked.c_str(), "tmpfs", 0, c.disk) != 0) {
        GTEST_SKIP() << "no tmpfs for the unpack folder: " << std::strerror(errno);
      }
      unmount.path = unpacked;
    }
    Outcome out{};
    {
      // A run that writes a bomb out is ended by SIGXFSZ.
      qvtest::SoftLimit limit(RLIMIT_FSIZE, 16u << 20);
      out = Run(c.name);
    }
    EXPECT_NE(out.status, 0);
    EXPECT_GT(out.status, -100) << "ended by a signal";
    EXPECT_NE(out.errors.find(c.message), std::string::npos) << out.errors;
    EXPECT_EQ(out.errors.find(kNoDataText), std::string::npos) << out.errors;
    EXPECT_FALSE(fs::exists(Report(c.name)));
    EXPECT_NE(qvtest::ReadAll(copy.dir() / "SCHEDLOG.TXT").find("Failed"), std::string::npos);
    // Nothing unpacked is left behind.
    if (fs::exists(unpacked)) {
      for (const auto& e : fs::directory_iterator(unpacked)) EXPECT_EQ(e.path().filename(), "QV_ZIP.INI");
    }
  }
}

}  // namespace
}  // namespace log_input_run_test
