// An independent count of a web log's figures, written from the documented rules of line
// framing, the common/combined, virtual-host and W3C extended formats and the per-hit counting,
// for comparison with the figures of a finished report. It shares no code with the engine.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace qvcheck {

struct PageCount {
  std::string name;  // the first spelling met
  uint64_t hits = 0;
  uint64_t visits = 0;  // visits whose hit on it opened them
};

struct LogTally {
  uint64_t hits = 0;        // requests counted (GET, PUT, POST, HEAD and any other method)
  uint64_t failed = 0;      // of which not successful (status outside 100-399)
  uint64_t cached = 0;      // status 304
  uint64_t pages = 0;       // successful page requests (page impressions) of a known method
  uint64_t visits = 0;      // successful hits opening a visit (host silent for more than 30 minutes)
  uint64_t fileBytes = 0;   // bytes of successful GET and HEAD requests other than forms and 304
  uint64_t formsOk = 0;     // form submissions (POST, or GET with a query) answered 2xx or 3xx
  uint64_t formsFailed = 0; // the other form submissions
  uint64_t otherMethods = 0;  // hits whose method is none of GET, PUT, POST, HEAD
  uint64_t notRead = 0;     // lines that hold no request (empty lines and W3C directives aside)
  std::map<int, uint64_t> failedByStatus;
  int64_t first = -1, last = -1;              // first and last request time (UTC seconds)
  std::map<std::string, PageCount> pageHits;  // by lower-cased page name
  std::map<std::string, PageCount> formHits;  // successful forms, by lower-cased name without query
  std::map<std::string, PageCount> clients;   // successful hits and visits, by lower-cased client
  std::map<int64_t, PageCount> days;          // successful hits and visits, by UTC day since 1970
  std::map<int, PageCount> hours;             // the same by hour of the day
};

// Counts `log` (any mix of common/combined and virtual-host lines, or a W3C extended log). Lines
// holding a zero byte or a byte of 128 or more are skipped whole; a last line without a line end
// counts. The files of a log set are counted as one text, in the order they are read.
LogTally TallyLog(std::string_view log);

// "MM/DD/YY HH:MM:SS" of a UTC time.
std::string RangeTime(int64_t time);

}  // namespace qvcheck
