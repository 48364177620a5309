// Older installations made by the tests from small tables: the binary profiles, memorized
// reports and schedule of the older layout, written field by field at their offsets, and the
// text files of the newer layout.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace intaketest {

// A zero-filled little-endian record with values put at offsets.
class Record {
 public:
  explicit Record(size_t size) : bytes_(size, '\0') {}
  Record& U8(size_t at, uint8_t v);
  Record& U16(size_t at, uint16_t v);
  Record& I32(size_t at, int32_t v);
  Record& Text(size_t at, const std::string& text);  // no NUL added: the record is zero-filled
  Record& Raw(size_t at, const std::string& bytes);
  const std::string& bytes() const { return bytes_; }

 private:
  void Fit(size_t end);
  std::string bytes_;
};

struct OldFilterFixture {
  bool include = true;
  std::string name;
  std::vector<std::pair<uint16_t, std::string>> criteria;
};

struct OldProfileFixture {
  uint16_t version = 768;
  std::string description, logPath, user, password, homePage;
  uint8_t dns = 0, spindrel = 0, realtime = 0;
  std::string saveTo, owner;
  std::vector<OldFilterFixture> filters;
};
std::string OldProfileBytes(const OldProfileFixture& fixture);

struct OldReportFixture {
  std::string description, templateName, saveTo, user, password, language = "English";
  uint16_t order = 1, range = 0;
  std::string startTime, startDate, stopTime, stopDate;
};
std::string OldReportBytes(const OldReportFixture& fixture);

struct OldEventFixture {
  std::string profile, memorized, description, saveTo, user, password;
  int32_t time = 0;
  uint16_t repeatIncrement = 0, repeatType = 0, activity = 3;
};
std::string OldEventBytes(const OldEventFixture& fixture);

// The program folder the import runs from: a private mirror of the built one, made once per
// test process, with empty data-file folders. The built folder is shared with test programs
// that make profiles and lists in it, and its listing stands beside the data folder's (a new
// profile's number goes past every name either folder holds), so another program's files
// would move this one's numbers.
const std::string& ProgramDir();

// Writes a file below `root`, making its folders.
void Put(const std::string& root, const std::string& name, const std::string& bytes);

// Runs `program` with `args` and the variables `env` (the sanitizer options of this process
// added), its stderr appended to `errors` or dropped; its exit status, or -signal when killed.
int RunProgram(const std::string& program, const std::vector<std::string>& args, std::vector<std::string> env,
               const std::string& errors = "");

// A web-log log in combined format, three hits on two days.
std::string SampleLog();

// An older-layout installation: profiles "Main site" (with a trend database, two filters) and
// "Old zero" (version 0), sample1.qv, reports "Weekly summary" and "Daily", a template, three
// scheduled events (one for a profile that is not there), the lists and quorvane.ini.
void BuildOlderInstall(const std::string& root, const std::string& logPath);
// A newer-layout installation: qvm_site/datfiles with two profiles and file.wlp, a report, the
// event file logsched.dat, qvm_site.ini and quorvane.ini.
void BuildNewerInstall(const std::string& root, const std::string& logPath);

}  // namespace intaketest
