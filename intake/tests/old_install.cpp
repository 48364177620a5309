/*
 * Turns small fixtures into the byte records and text files of an installation on disk, and starts
 * programs on such folders. Values go into a Record at fixed offsets, the three Old...Bytes
 * functions return the finished bytes, and the two Build functions write them below a root with
 * Put. RunProgram waits for a child process that gets just the variables handed to it. The one
 * thing kept between calls is the folder behind ProgramDir.
 */
#include "old_install.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "test_support.h"

namespace intaketest {

// Grows the record with zero bytes and never shrinks it. A value that ends past the size given at
// construction makes the record longer, which in joined records moves all that follow.
void Record::Fit(size_t end) {
  if (bytes_.size() < end) bytes_.resize(end, '\0');
}
Record& Record::U8(size_t at, uint8_t v) {
  Fit(at + 1);
  bytes_[at] = static_cast<char>(v);
  return *this;
}
Record& Record::U16(size_t at, uint16_t v) { return U8(at, v & 0xFF).U8(at + 1, v >> 8); }
Record& Record::I32(size_t at, int32_t v) {
  // The unsigned copy keeps the bits of a negative value for the shift. Low bytes go first: 1000
  // is 0x3E8 and is stored as E8 03 00 00.
  const auto u = static_cast<uint32_t>(v);
  return U16(at, u & 0xFFFF).U16(at + 2, u >> 16);
}
Record& Record::Text(size_t at, const std::string& text) { return Raw(at, text); }
Record& Record::Raw(size_t at, const std::string& bytes) {
  Fit(at + bytes.size());
  // As many bytes are replaced as are put in, so later fields keep their offsets. The caller keeps
  // to the field's width: longer text would run into the next field.
  bytes_.replace(at, bytes.size(), bytes);
  return *this;
}

std::string OldProfileBytes(const OldProfileFixture& s) {
  // Versions below 768 have a shorter first part, and everything behind it moves: the filter count
  // is at 913 + 4876 = 5789 in version 0 and at 2013 + 4876 = 6889 in version 768.
  const size_t area = s.version < 768 ? 913 : 2013;
  Record r(area + 4878 + 2434 * s.filters.size());
  r.U16(0, s.version);
  // Versions 528 to 767 get just the version, the filter count and the filters; the fixture's
  // texts and flags are dropped for them.
  if (s.version < 528 || s.version >= 768) {
    r.Text(2, s.description).Text(83, s.logPath);
    if (s.version == 0) {
      r.Text(164, s.user).Text(205, s.password).Text(246, s.homePage).U8(710, s.dns);
    } else {
      r.Text(384, s.user).Text(425, s.password).Text(466, s.homePage).U8(629, s.dns);
    }
    if (s.version >= 768) {
      r.U8(632, s.spindrel).U8(633, s.realtime).Text(669, s.saveTo).Text(1290, s.owner);
    }
  }
  r.U16(area + 4876, static_cast<uint16_t>(s.filters.size()));
  for (size_t i = 0; i < s.filters.size(); ++i) {
    const OldFilterFixture& f = s.filters[i];
    const size_t at = area + 4878 + 2434 * i;
    r.U8(at + 1, f.include ? 1 : 0).Text(at + 2, f.name).U16(at + 18, static_cast<uint16_t>(f.criteria.size()));
    for (size_t j = 0; j < f.criteria.size(); ++j) {
      // Criteria take 142 bytes each from offset 20 of the filter, so 20 + 17 * 142 = 2434 leaves
      // room for 17. The value has 128 bytes, from c + 34 to the next criterion at c + 162, and
      // its length is stored apart.
      const size_t c = at + 142 * j;
      r.U16(c + 20, f.criteria[j].first)
          .U16(c + 32, static_cast<uint16_t>(f.criteria[j].second.size()))
          .Raw(c + 34, f.criteria[j].second);
    }
  }
  return r.bytes();
}

std::string OldReportBytes(const OldReportFixture& s) {
  Record r(354);
  r.Text(0, s.description).Text(93, s.templateName).Text(108, s.saveTo).Text(208, s.user).Text(244, s.password);
  r.Text(280, s.language).U16(292, s.order).U16(294, s.range);
  r.Text(296, s.startTime).Text(308, s.startDate).Text(320, s.stopTime).Text(332, s.stopDate);
  return r.bytes();
}

std::string OldEventBytes(const OldEventFixture& s) {
  // The last field ends at 573 + 2 = 575, so events can be joined with nothing between them: event
  // n starts at 575 * n.
  Record r(575);
  r.U16(2, 0).U16(4, 1).I32(8, s.time).U16(12, s.repeatIncrement).U16(14, s.repeatType);
  r.Text(16, s.memorized).Text(57, "").Text(97, s.profile).Text(116, s.description);
  r.U8(196, 0).U16(197, s.activity).Text(199, s.user).Text(240, s.password).Text(471, s.saveTo).U16(573, 0);
  return r.bytes();
}

void Put(const std::string& root, const std::string& name, const std::string& bytes) {
  const std::filesystem::path p = std::filesystem::path(root) / name;
  std::filesystem::create_directories(p.parent_path());
  // The temporary stream closes at the end of this statement, so a program started next sees the
  // whole file. A file already there is emptied first.
  std::ofstream(p, std::ios::binary) << bytes;
}

const std::string& ProgramDir() {
  static const std::string dir = [] {
    namespace fs = std::filesystem;
    // Static like dir: a plain local would be destroyed when the lambda returns, while callers go
    // on using its path.
    static qvtest::TempDir mirror;
    const fs::path from = QV_TEST_PROGRAM_DIR, to = fs::path(mirror.path()) / "program";
    fs::create_directories(to);
    // Files are hard links (no copying; copied when the folders lie on two file systems); the
    // data-file folders start empty, whatever another program has put there.
    for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
      const fs::path target = to / fs::relative(it->path(), from);
      if (it->is_directory()) {
        fs::create_directories(target);
        // The folder itself is made and its contents are skipped. This has to come before the
        // iterator advances, which is when it would go down into the folder.
        if (it->path().filename() == "datfiles") it.disable_recursion_pending();
        continue;
      }
      std::error_code ec;
      // With an error code a failed link does not throw, so the copy below can take over; a
      // failing copy does throw. A linked file shares its contents with the built one, so writing
      // into it in place would change both.
      fs::create_hard_link(it->path(), target, ec);
      if (ec) fs::copy_file(it->path(), target);
    }
    return to.string();
  }();
  return dir;
}

int RunProgram(const std::string& program, const std::vector<std::string>& args, std::vector<std::string> env,
               const std::string& errors) {
  if (const char* asan = std::getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + asan);
  std::vector<char*> envp;
  // The pointers are taken after the last push_back on env, since another one could move the
  // strings and leave them dangling. The same holds for all and argv. Both arrays must end in a
  // null pointer.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.empty() ? "/dev/null" : errors.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // This value lies outside the exit statuses 0 to 255 and the negated signal numbers (SIGKILL
  // gives -9), so a program that did not start is not mistaken for a killed one.
  if (spawned != 0) return -1000;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

std::string SampleLog() {
  return "10.0.0.1 - - [01/Mar/2020:10:00:00 +0000] \"GET /index.html HTTP/1.0\" 200 1000 \"-\" \"Mozilla/4.0\"\n"
         "10.0.0.2 - - [01/Mar/2020:11:00:00 +0000] \"GET /img/a.gif HTTP/1.0\" 200 500 \"-\" \"Mozilla/4.0\"\n"
         "10.0.0.1 - - [02/Mar/2020:09:30:00 +0000] \"GET /about.html HTTP/1.0\" 404 200 \"-\" \"Mozilla/4.0\"\n";
}

namespace {

std::string Template() {
  return "<html><QVHDR>Old template</QVHDR>\n"
         "%%HitsBeginSection[GRAPH, {<Hits>}]%%\n"
         "%%HitsGraph[0,1,{Hits},{Hits},{Day},1,1,0,9,0,100,65295]%%\n"
         "%%HitsEndSection%%\n"
         "%%PagesBeginSection[TABLE, {<Pages>}]%%\n"
         "%%%BeginRepeat%%%\n<tr></tr>\n%%%EndRepeat[1,20]%%%\n"
         "%%PagesEndSection%%\n"
         "%%FixedBeginSection[NOEDITTABLE, {<Fixed>}]%%\n"
         "%%FixedEndSection%%\n</html>\n";
}

}  // namespace

void BuildOlderInstall(const std::string& root, const std::string& logPath) {
  OldProfileFixture main;
  main.description = "Main site";
  main.logPath = logPath;
  main.user = "webuser";
  main.password = "s3cret";
  main.spindrel = 1;
  // A criterion code may stand twice in one filter: 0x3700 carries "Banner1", which adviews.txt
  // below also holds, and "Gone", which it does not.
  main.filters = {
      {true, "Pages only", {{0x1700, "*.html *.htm"}, {0x3400, "200 304"}, {0x3700, "Banner1"}, {0x3700, "Gone"}}},
      {false, "No office", {{0x3000, "10.9.*"}}},
  };
  Put(root, "datfiles/00000001.qv", OldProfileBytes(main));
  OldProfileFixture zero;
  zero.version = 0;
  zero.description = "Old zero";
  zero.logPath = "C:\\logs\\access log.txt";
  Put(root, "datfiles/00000002.qv", OldProfileBytes(zero));
  OldProfileFixture sample;
  sample.description = "Sample";
  Put(root, "datfiles/sample1.qv", OldProfileBytes(sample));

  OldReportFixture weekly;
  weekly.description = "Weekly summary";
  weekly.templateName = "tpl\\week.htm";
  weekly.saveTo = "/srv/reports/week.htm";
  weekly.user = "up";
  weekly.password = "pw";
  weekly.range = 0x8006;
  Put(root, "datfiles/week.ms", OldReportBytes(weekly));
  OldReportFixture daily;
  daily.description = "Daily";
  daily.range = 0x4006;
  Put(root, "datfiles/day.ms", OldReportBytes(daily));
  Put(root, "tpl/week.htm", Template());

  // The first event's profile number has no file here, the second matches a profile and a report
  // made above, and the third has a profile but names a report that does not exist.
  std::string schedule = OldEventBytes({"00000003", "", "Missing profile", "", "", "", 1000});
  schedule += OldEventBytes({"00000001", "Weekly summary", "Main site", "/srv/out.htm", "u", "p", 2000, 1, 3});
  schedule += OldEventBytes({"00000002", "Unknown report", "Old zero", "", "", "", 3000});
  Put(root, "datfiles/schedule.das", schedule);

  Put(root, "datfiles/00000001.dat/daily/20200301.dat", std::string(100, 'a'));
  Put(root, "datfiles/00000001.dat/daily/20200302.dat", std::string(60, 'b'));
  Put(root, "datfiles/00000001.dat/daily/master.dat", std::string(448, 'h') + std::string(128, 'r') + "cut");

  Put(root, "adviews.txt", "\"banner1\",\"click1\",\"Banner1\"\r\n");
  Put(root, "qvintra.txt", "10.1.1.1\r\n");
  Put(root, "quorvane.ini",
      "[Defaults]\r\nMaxTopCount=77\r\nHTTPProxy=proxy:8080\r\n[Main]\r\nAuthor=Ann\r\n[eMail]\r\nSMTPServer=mail\r\n");
}

void BuildNewerInstall(const std::string& root, const std::string& logPath) {
  auto profile = [&](const std::string& description, int spindrel) {
    return "[Profile]\r\nVersion=4\r\nDescription=" + description + "\r\nLogFilePath=" + logPath +
           "\r\nSpindrelFlag=" + std::to_string(spindrel) +
           "\r\n[Filter1]\r\nName=Everything\r\nFilterType=include\r\nReturnCodes=*\r\nIncludeSubDirs=1\r\n";
  };
  Put(root, "qvm_site/datfiles/0000000A.wlp", profile("Shop", 1));
  Put(root, "qvm_site/datfiles/0000000B.wlp", profile("Blog", 0));
  Put(root, "qvm_site/datfiles/file.wlp", profile("Template profile", 0));
  Put(root, "qvm_site/datfiles/00000001.mss",
      "[General]\r\nDescription=Monthly traffic for the whole shop site\r\n[Range]\r\nReportRange=5\r\n");
  Put(root, "qvm_site/datfiles/0000000A.dat/daily/20200301.dat", std::string(40, 'd'));
  Put(root, "qvm_site/datfiles/0000000A.dat/daily/master.dat", std::string(448 + 64, 'm'));
  // Event1 names the report above by its description, Event2 a profile number without a file, and
  // Event3 an existing profile with a memorized name that no report here carries.
  Put(root, "qvm_site/logsched.dat",
      "[Event1]\r\nVersion=256\r\nSetName=0000000A\r\nSetExtension=WLP\r\nMemorized=Monthly traffic for the whole "
      "shop site\r\nTime=500\r\nActivityType=3\r\n"
      "[Event2]\r\nVersion=256\r\nSetName=00000099\r\nSetExtension=WLP\r\nTime=600\r\n"
      "[Event3]\r\nVersion=256\r\nSetName=0000000B\r\nSetExtension=WLP\r\nMemorized=Kept\r\nTime=700\r\n");
  Put(root, "qvm_site/qvm_site.ini", "[Defaults]\r\nMaxTopCount=55\r\n[Cookie]\r\nEnable=1\r\n");
  Put(root, "quorvane.ini", "[Browser]\r\nPath=/usr/bin/firefox\r\n");
}

}  // namespace intaketest
