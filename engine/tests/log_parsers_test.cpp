// The log format parsers: one fixture line per format and variant, the fields and engine
// time it gives, and the lines each format rejects.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "log_test_support.h"
#include "engine_texts.h"
#include "log_parsers.h"
#include "log_text.h"
#include "qvwin.h"

namespace log_parsers_test {
namespace {

using readertest::EngineTime;
using readertest::Hit;
using readertest::LogTest;
using readertest::ScopedTZ;

const std::string kHead = "1.2.3.4 - - [01/Jan/1998:10:00:00 -0800] ";
const std::string kRequest = "\"GET /a.htm HTTP/1.0\" 200 123";

struct Expected {
  std::string host, server, user, url, protocol, status, bytes, referrer, agent, cookie;
};

void ExpectFields(const Hit& hit, const Expected& e, const char* name) {
  EXPECT_EQ(hit.host, e.host) << name;
  EXPECT_EQ(hit.server, e.server) << name;
  EXPECT_EQ(hit.user, e.user) << name;
  EXPECT_EQ(hit.url, e.url) << name;
  EXPECT_EQ(hit.protocol, e.protocol) << name;
  EXPECT_EQ(hit.status, e.status) << name;
  EXPECT_EQ(hit.bytesText, e.bytes) << name;
  EXPECT_EQ(hit.referrer, e.referrer) << name;
  EXPECT_EQ(hit.agent, e.agent) << name;
  EXPECT_EQ(hit.cookie, e.cookie) << name;
  // The analysis takes these lengths instead of measuring the texts.
  EXPECT_EQ(hit.urlLength, e.url.size()) << name;
  EXPECT_EQ(hit.referrerLength, e.referrer.size()) << name;
  EXPECT_EQ(hit.agentLength, e.agent.size()) << name;
}

TEST_F(LogTest, CommonLogZoneOffsets) {
  const std::string gmt = "1.2.3.4 - - [01/Jan/1998:10:00:00 +0000] " + kRequest + "\n";
  const std::string pacific = "1.2.3.4 - - [01/Jan/1998:10:00:00 -0800] " + kRequest + "\n";
  const std::string summer = "1.2.3.4 - - [01/Jul/1998:10:00:00] " + kRequest + "\n";
  for (const char* zone : {readertest::kPacific, readertest::kCentralEurope}) {
    ScopedTZ tz(zone);
    bool west = zone == readertest::kPacific;
    auto hit = ReadLine(gmt);
    ASSERT_TRUE(hit) << zone;
    EXPECT_EQ(hit->time, EngineTime(1998, 1, 1, west ? 2 : 11)) << zone;
    ExpectFields(*hit, {"1.2.3.4", "", "", "/a.htm", "HTTP/1.0", "200", "123", "", "", ""}, zone);
    EXPECT_EQ(hit->statusCode, 200);
    EXPECT_EQ(hit->bytes, 123u);
    EXPECT_EQ(hit->success, 1);
    hit = ReadLine(pacific);
    ASSERT_TRUE(hit) << zone;
    EXPECT_EQ(hit->time, EngineTime(1998, 1, 1, 10)) << zone;  // a non-zero offset is taken as logged
    hit = ReadLine(summer);  // no offset: GMT, converted with the summer offset in force then
    ASSERT_TRUE(hit) << zone;
    EXPECT_EQ(hit->time, EngineTime(1998, 7, 1, west ? 2 : 12)) << zone;
  }
}

// Lines of one reading in turn, each under its zone: the hour kept from the line before serves
// only a line of that hour with the same zone text, in the same zone, and every other line
// counts as if it were the first.
TEST_F(LogTest, CommonLogTimesAcrossHoursDaysAndZones) {
  const char* const halfPast = "XST-1XDT,M3.5.0/2:30,M10.5.0/3:30";  // changes at 01:30 GMT
  struct Case {
    const char* zone;
    const char* date;
    bool accepted;
    uint32_t expected;
  } cases[] = {
      // As logged: within an hour, then over the ends of hour, day, month and year.
      {readertest::kPacific, "31/Dec/2023:23:00:00 -0700", true, EngineTime(2023, 12, 31, 23)},
      {readertest::kPacific, "31/Dec/2023:23:59:59 -0700", true, EngineTime(2023, 12, 31, 23, 59, 59)},
      {readertest::kPacific, "01/Jan/2024:00:00:00 -0700", true, EngineTime(2024, 1, 1)},
      {readertest::kPacific, "29/Feb/2024:23:59:59 -0700", true, EngineTime(2024, 2, 29, 23, 59, 59)},
      {readertest::kPacific, "01/Mar/2024:00:00:01 -0700", true, EngineTime(2024, 3, 1, 0, 0, 1)},
      // The same hour with other zone texts: GMT (eight hours west), then as logged again.
      {readertest::kPacific, "01/Mar/2024:00:10:00 +0000", true, EngineTime(2024, 2, 29, 16, 10)},
      {readertest::kPacific, "01/Mar/2024:00:10:00 -0000", true, EngineTime(2024, 2, 29, 16, 10)},
      {readertest::kPacific, "01/Mar/2024:00:10:00 +0100", true, EngineTime(2024, 3, 1, 0, 10)},
      {readertest::kPacific, "01/Mar/2024:00:11:00 +0000", true, EngineTime(2024, 2, 29, 16, 11)},
      // Not the fixed form, though it starts like the hour before: a digit behind the offset
      // (offset 1, as logged), a minute that is not a number, a text cut short.
      {readertest::kPacific, "01/Mar/2024:00:12:00 +00001", true, EngineTime(2024, 3, 1, 0, 12)},
      {readertest::kPacific, "01/Mar/2024:00:10:00 -0700", true, EngineTime(2024, 3, 1, 0, 10)},
      {readertest::kPacific, "01/Mar/2024:00:5x:00 -0700", true, EngineTime(2024, 3, 1, 0, 5)},
      {readertest::kPacific, "01/Mar/2024:00:10:00 -0700", true, EngineTime(2024, 3, 1, 0, 10)},
      {readertest::kPacific, "01/Mar/2024:00:1", true, EngineTime(2024, 2, 29, 16, 1)},  // no offset: GMT
      // Minutes and seconds out of range within the kept hour.
      {readertest::kPacific, "01/Mar/2024:00:10:00 -0700", true, EngineTime(2024, 3, 1, 0, 10)},
      {readertest::kPacific, "01/Mar/2024:00:60:00 -0700", false, 0},
      {readertest::kPacific, "01/Mar/2024:00:10:00 -0700", true, EngineTime(2024, 3, 1, 0, 10)},
      {readertest::kPacific, "01/Mar/2024:00:59:60 -0700", false, 0},
      // GMT over the change to summer time: on the hour, and at half past (two offsets in one
      // hour of GMT).
      {readertest::kCentralEurope, "31/Mar/2024:00:59:59 +0000", true, EngineTime(2024, 3, 31, 1, 59, 59)},
      {readertest::kCentralEurope, "31/Mar/2024:01:00:00 +0000", true, EngineTime(2024, 3, 31, 3)},
      {readertest::kCentralEurope, "31/Mar/2024:01:59:59 +0000", true, EngineTime(2024, 3, 31, 3, 59, 59)},
      {halfPast, "31/Mar/2024:01:00:00 +0000", true, EngineTime(2024, 3, 31, 2)},
      {halfPast, "31/Mar/2024:01:29:59 +0000", true, EngineTime(2024, 3, 31, 2, 29, 59)},
      {halfPast, "31/Mar/2024:01:30:00 +0000", true, EngineTime(2024, 3, 31, 3, 30)},
      {halfPast, "31/Mar/2024:01:10:00 +0000", true, EngineTime(2024, 3, 31, 2, 10)},
      // The zone changes between two lines of one hour.
      {readertest::kCentralEurope, "01/Jul/2024:12:00:00 +0000", true, EngineTime(2024, 7, 1, 14)},
      {readertest::kCentralEurope, "01/Jul/2024:12:30:00 +0000", true, EngineTime(2024, 7, 1, 14, 30)},
      {readertest::kPacific, "01/Jul/2024:12:30:01 +0000", true, EngineTime(2024, 7, 1, 4, 30, 1)},
      {readertest::kCentralEurope, "01/Jul/2024:12:30:02 +0000", true, EngineTime(2024, 7, 1, 14, 30, 2)},
  };
  ResetLogReader(DefaultLogReader());
  // Each line is a log of its own (the reader tells logs apart by their address), all kept
  // until the end; the reader's date caches carry over from one to the next.
  std::deque<std::string> texts;
  std::deque<MemoryLogSource> sources;
  for (const Case& c : cases) {
    ScopedTZ tz(c.zone);
    texts.push_back("1.2.3.4 - - [" + std::string(c.date) + "] " + kRequest + "\n");
    sources.emplace_back(texts.back());
    uint64_t next = 0;
    const int result = ReadLogRecord(DefaultLogReader(), &sources.back(), 0, &record_, &next, 100000);
    ASSERT_EQ(result == kReadRecord, c.accepted) << c.zone << " " << c.date;
    if (c.accepted) {
      EXPECT_EQ(record_.time, c.expected) << c.zone << " " << c.date;
    }
  }
}

// The usual fixed form is read at its places; every other form the looser reading takes gives
// the same fields, and what it refuses stays refused.
TEST(CommonLogDate, FixedAndLooserFormsReadAlike) {
  struct Case {
    const char* text;
    bool ok;
    int year, month, day, hour, minute, second;
    bool gmt;
  } cases[] = {
      {"10/Oct/2000:13:55:36 -0700", true, 2000, 10, 10, 13, 55, 36, false},
      {"10/oct/2000:13:55:36 +0000", true, 2000, 10, 10, 13, 55, 36, true},
      {"31/DEC/1999:23:59:59 -0000", true, 1999, 12, 31, 23, 59, 59, true},
      {"10/Oct/2000:13:55:36 +0000]", true, 2000, 10, 10, 13, 55, 36, true},
      {"10/Oct/2000:13:55:36 +00001", true, 2000, 10, 10, 13, 55, 36, false},  // five digits: not zero
      {"1/Oct/2000:13:55:36 +0100", true, 2000, 10, 1, 13, 55, 36, false},
      {"10/Oct/2000:13:55:36", true, 2000, 10, 10, 13, 55, 36, true},
      {"10/Oct/99:13:55:36 +0000", true, 1999, 10, 10, 13, 55, 36, true},
      {"10/Oct/2000:13:55", true, 2000, 10, 10, 13, 55, 0, true},
      {"10/October/2000:13:55:36 +0000", true, 2000, 10, 10, 13, 55, 36, true},
      {"Tue, 10 Oct 2000 13:55:36 -0700", true, 2000, 10, 10, 13, 55, 36, false},
      {"10/Foo/2000:13:55:36 +0000", false, 0, 0, 0, 0, 0, 0, false},
      {"10/Oct/0100:13:55:36 +0000", false, 0, 0, 0, 0, 0, 0, false},
      {"10/", false, 0, 0, 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    std::tm fields{};
    bool gmt = !c.gmt;
    ASSERT_EQ(ParseCommonLogDate(c.text, &fields, &gmt), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(fields.tm_year + 1900, c.year) << c.text;
    EXPECT_EQ(fields.tm_mon + 1, c.month) << c.text;
    EXPECT_EQ(fields.tm_mday, c.day) << c.text;
    EXPECT_EQ(fields.tm_hour, c.hour) << c.text;
    EXPECT_EQ(fields.tm_min, c.minute) << c.text;
    EXPECT_EQ(fields.tm_sec, c.second) << c.text;
    EXPECT_EQ(gmt, c.gmt) << c.text;
  }
}

TEST_F(LogTest, CommonLogVariants) {
  hitcore::Engine().Settings.CookieValidate = 0;
  const std::string agent = "Mozilla/4.0 (compatible; MSIE 4.01)";
  struct Case {
    const char* name;
    std::string line;
    Expected fields;
  } cases[] = {
      {"common", kHead + kRequest, {"1.2.3.4", "", "", "/a.htm", "HTTP/1.0", "200", "123", "", "", ""}},
      {"combined",
       kHead + kRequest + " \"http://ref.example/x%20y\" \"" + agent + "\"",
       {"1.2.3.4", "", "", "/a.htm", "HTTP/1.0", "200", "123", "http://ref.example/x y", agent, ""}},
      {"combined with cookie",
       kHead + kRequest + " \"-\" \"" + agent + "\" \"id=42\"",
       {"1.2.3.4", "", "", "/a.htm", "HTTP/1.0", "200", "123", "", agent, "id=42"}},
      {"server and user before the date",
       "1.2.3.4 www.site.com jdoe [01/Jan/1998:10:00:00 -0800] " + kRequest,
       {"1.2.3.4", "www.site.com", "jdoe", "/a.htm", "HTTP/1.0", "200", "123", "", "", ""}},
      {"user name with blanks",
       "1.2.3.4 - John Smith [01/Jan/1998:10:00:00 -0800] " + kRequest,
       {"1.2.3.4", "", "John Smith", "/a.htm", "HTTP/1.0", "200", "123", "", "", ""}},
      {"server word after the date",
       kHead + "www.site.com " + kRequest,
       {"1.2.3.4", "www.site.com", "", "/a.htm", "HTTP/1.0", "200", "123", "", "", ""}},
      {"server word after the byte count",
       kHead + kRequest + " www.site.com",
       {"1.2.3.4", "www.site.com", "", "/a.htm", "HTTP/1.0", "200", "123", "", "", ""}},
      {"no protocol", kHead + "\"GET /a.htm\" 200 123", {"1.2.3.4", "", "", "/a.htm", "", "200", "123", "", "", ""}},
      {"escapes and a trailing question mark",
       kHead + "\"GET /a%20b.htm? HTTP/1.0\" 404 -",
       {"1.2.3.4", "", "", "/a b.htm", "HTTP/1.0", "404", "-", "", "", ""}},
      {"comma inside the URL",
       kHead + "\"GET /a,b.htm HTTP/1.0\" 200 123",
       {"1.2.3.4", "", "", "/a,b.htm", "HTTP/1.0", "200", "123", "", "", ""}},
      {"embedded agent and referrer",
       kHead + "\"GET /page.htm, " + agent + "| http://ref.example/, ?q=1 HTTP/1.0\" 200 1234",
       {"1.2.3.4", "", "", "/page.htm?q=1", "HTTP/1.0", "200", "1234", "http://ref.example/", agent, ""}},
      {"weekday date form",
       "1.2.3.4 - - [Thu, 01 Jan 1998 10:00:00 -0800] " + kRequest,
       {"1.2.3.4", "", "", "/a.htm", "HTTP/1.0", "200", "123", "", "", ""}},
      // Texts whose length changes after they are cut: the lengths must follow.
      {"question marks inside and at the end",
       kHead + "\"GET /a.htm?x=1? HTTP/1.0\" 200 123",
       {"1.2.3.4", "", "", "/a.htm?x=1?", "HTTP/1.0", "200", "123", "", "", ""}},
      {"escaped question mark at the end",
       kHead + "\"GET /a%3F HTTP/1.0\" 200 123",
       {"1.2.3.4", "", "", "/a", "HTTP/1.0", "200", "123", "", "", ""}},
      {"long URL with a query",
       kHead + "\"GET /" + std::string(290, 'q') + "?x=1 HTTP/1.0\" 200 123",
       {"1.2.3.4", "", "", "/" + std::string(255, 'q') + "...", "HTTP/1.0", "200", "123", "", "", ""}},
      {"long URL and referrer with escapes",
       kHead + "\"GET /" + std::string(300, 'l') + " HTTP/1.0\" 200 123 \"http://r/%41" + std::string(300, 'r') +
           "\" \"" + agent + "  \"",
       {"1.2.3.4", "", "", "/" + std::string(259, 'l'), "HTTP/1.0", "200", "123", "http://r/A" + std::string(248, 'r'),
        agent, ""}},
      {"ColdFusion URL",
       kHead + "\"GET /cgi/DBML.exe?Template=/Shop/Item.dbm&id=5 HTTP/1.0\" 200 123",
       {"1.2.3.4", "", "", "/Shop/Item.dbm?id=5", "HTTP/1.0", "200", "123", "", "", ""}},
      // The line holds no "?": the escape makes the one the form needs.
      {"ColdFusion URL with an escaped question mark",
       kHead + "\"GET /cgi/DBML.exe%3FTemplate=/Shop/Item.dbm&id=5 HTTP/1.0\" 200 123",
       {"1.2.3.4", "", "", "/Shop/Item.dbm?id=5", "HTTP/1.0", "200", "123", "", "", ""}},
      {"date not in the fixed form", "1.2.3.4 - - [1/Jan/1998:10:00:00 -0800] " + kRequest,
       {"1.2.3.4", "", "", "/a.htm", "HTTP/1.0", "200", "123", "", "", ""}},
  };
  for (const Case& c : cases) {
    // Alone (the reader has no survey of it) and behind a request (read with the survey and the
    // masks made while the request was read).
    for (const auto& hit : {ReadLine(c.line + "\n"), ReadLineAfter(kHead + kRequest + "\n", c.line + "\n")}) {
      ASSERT_TRUE(hit) << c.name;
      EXPECT_EQ(hit->kind, kLogKindCommon) << c.name;
      EXPECT_EQ(hit->time, EngineTime(1998, 1, 1, 10)) << c.name;
      ExpectFields(*hit, c.fields, c.name);
    }
  }
}

TEST_F(LogTest, CommonLogAgentAndReferrerOnTheFollowingLine) {
  const std::string line = kHead + kRequest + "\n";
  // The line's own quoted referrer and agent give way to those of the following line.
  const std::string combined = kHead + kRequest + " \"http://own.example/page\" \"Own agent 1.0\"\n";
  struct Case {
    const char* name;
    std::string line, next, agent, referrer;
  } cases[] = {
      {"slash line", line, "/a.htm 1.2.3.4 200 Mozilla/4.0 (compatible) http://ref/\n", "Mozilla/4.0 (compatible)",
       "http://ref/"},
      {"bar line", line, "Mozilla/4.0 (compatible)|  http://ref/\r\n", "Mozilla/4.0 (compatible)", "http://ref/"},
      // A bracket before the bar makes it a line of its own (not a request: passed over).
      {"bracket before bar", line, "Mozilla/4.0 [en]| http://ref/\n", "", ""},
      {"combined, then a bar line", combined, "Moz|  http://r/\n", "Moz", "http://r/"},
      {"combined, then a slash line", combined, "/a.htm 1.2.3.4 200 Moz http://r/\n", "Moz", "http://r/"},
      {"combined, then a line of its own", combined, "Mozilla/4.0 [en]| http://ref/\n", "Own agent 1.0",
       "http://own.example/page"},
  };
  for (const Case& c : cases) {
    MemoryLogSource source(c.line + c.next + kHead + "\"GET /b.htm HTTP/1.0\" 200 1\n");
    ResetLogReader(DefaultLogReader());
    std::vector<Hit> hits = ReadAll(source);
    ASSERT_EQ(hits.size(), 2u) << c.name;
    EXPECT_EQ(hits[0].agent, c.agent) << c.name;
    EXPECT_EQ(hits[0].referrer, c.referrer) << c.name;
    EXPECT_EQ(hits[0].agentLength, c.agent.size()) << c.name;
    EXPECT_EQ(hits[0].referrerLength, c.referrer.size()) << c.name;
    EXPECT_EQ(hits[1].url, "/b.htm") << c.name;
  }
}

// A line read after a common line is framed, classified and parsed from the survey made with
// the line before it (blanks, quotes and commas found in its masks): it must read as it does
// alone, whatever it holds and wherever its fields fall in the survey's 32-byte steps.
TEST_F(LogTest, CommonLinesReadAfterAnotherAsTheyDoAlone) {
  hitcore::Engine().Settings.CookieValidate = 0;
  const std::string agent = "Mozilla/5.0 (X11; Linux x86_64, like Gecko) Firefox/128.0";
  std::vector<std::string> lines = {
      kHead + kRequest,
      kHead + kRequest + " \"http://ref.example/x%20y?a=1,2\" \"" + agent + "\" \"id=42\"",
      "www.example.com:443 198.51.100.7 - - [01/Jan/1998:10:00:01 -0800] \"GET /i.html HTTP/1.1\" 200 3 \"-\" \"" +
          agent + "\"",
      "2001:db8::1 - - [01/Jan/1998:10:00:02 -0800] \"GET / HTTP/1.1\" 200 3400 \"-\" \"curl/8.5.0\"",
      "1.2.3.4 www.site.com jdoe [01/Jan/1998:10:00:03 -0800] " + kRequest,
      "1.2.3.4 - John  Smith [01/Jan/1998:10:00:04 -0800]  www.site.com  " + kRequest + "  www.other.com",
      kHead + "\"GET /search?q=\\\"quoted\\\" HTTP/1.1\" 200 512 \"-\" \"Mozilla/5.0 \\\"x\\\"\"",
      kHead + "\"GET /a,b.htm HTTP/1.0\" 200 123 \"http://r/,\" \",\"",
      kHead + "\"GET /page.htm, " + agent + "| http://ref.example/, ?q=1 HTTP/1.0\" 200 1234",
      kHead + "\"-\" 400 0 \"-\" \"-\"",
      kHead + "\"\" 408 -",
      kHead + "\"GET /a.htm\" 200 123 [id=1] [x]",
      kHead + "\"GET http://x/a.htm HTTP/1.0\" 200 123 word more",
      kHead + "\"GET /a.htm HTTP/1.0 200 123",
      kHead + "\"GET /a.htm HTTP/1.0\" 200",
      kHead + "\"GET /" + std::string(1100, 'l') + " HTTP/1.0\" 200 123 \"-\" \"" + agent + "\"",
      // Dates within the hour of the line before, and others read in full.
      "1.2.3.4 - - [01/Jan/1998:10:07:09 -0800] " + kRequest,
      "1.2.3.4 - - [01/Jan/1998:10:07:09 -08001] " + kRequest,
      "1.2.3.4 - - [01/Jan/1998:10:07:60 -0800] " + kRequest,
      "1.2.3.4 - - [01/Jan/1998:10] " + kRequest,
      "1.2.3.4 - - [01/Jan/1998:10:07:09] " + kRequest,
  };
  for (size_t pad = 0; pad < 40; ++pad) {
    lines.push_back(kHead + "\"GET /" + std::string(pad, 'p') + " HTTP/1.0\" 200 123 \"http://r/" +
                    std::string(pad % 7, 'q') + "\" \"" + agent + "\"" + std::string(pad % 3, ' '));
  }
  for (const std::string& line : lines) {
    const std::optional<Hit> alone = ReadLine(line + "\n");
    MemoryLogSource source(kHead + kRequest + "\n" + line + "\n");
    ResetLogReader(DefaultLogReader());
    const std::vector<Hit> hits = ReadAll(source);
    ASSERT_EQ(hits.size(), alone ? 2u : 1u) << line;
    if (alone) {
      EXPECT_TRUE(hits[1] == *alone) << line;
    }
  }
}

TEST_F(LogTest, CommonLogRejections) {
  struct Case {
    const char* name;
    std::string line;
    bool accepted;
  } cases[] = {
      {"year 1992", "1.2.3.4 - - [31/Dec/1992:23:59:59 -0800] " + kRequest, false},
      {"year 1993", "1.2.3.4 - - [01/Jan/1993:00:00:00 -0800] " + kRequest, true},
      {"year 1850", "1.2.3.4 - - [01/Jan/1850:00:00:00 -0800] " + kRequest, false},
      {"unknown month", "1.2.3.4 - - [01/Foo/1998:10:00:00 -0800] " + kRequest, false},
      {"date not bracketed", "1.2.3.4 - - 01/Jan/1998:10:00:00 " + kRequest, false},
      {"request not quoted", kHead + "GET /a.htm HTTP/1.0 200 123", false},
      {"method outside the list", kHead + "\"FETCH /a.htm HTTP/1.0\" 200 123", true},
      {"line ends at the date", "1.2.3.4 - - [01/Jan/1998:10:00:00 -0800]", false},
      {"status without a request", kHead + "400 0 \"-\" \"-\"", false},
      {"request never closed", kHead + "\"GET /a.htm HTTP/1.0 200 123", false},
      {"no date", "1.2.3.4 - - \"GET /a.htm HTTP/1.0\" 200 123", false},
      {"binary garbage", "\\x16\\x03\\x01\\x00\\xa5\\x01", false},
      {"line ends after the status", kHead + "\"GET /a.htm HTTP/1.0\" 200", false},
      {"proxy URL and a word at the end", kHead + "\"GET http://x/a.htm HTTP/1.0\" 200 123 word", false},
      {"proxy URL and words after", kHead + "\"GET http://x/a.htm HTTP/1.0\" 200 123 word more", true},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadLine(c.line + "\n").has_value(), c.accepted) << c.name;
  auto hit = ReadLine("1.2.3.4 - - [01/Jan/05:10:00:00 -0800] " + kRequest + "\n");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->time, EngineTime(2005, 1, 1, 10));
}

// Requests whose method the parser does not know (or that hold no method at all) are hits of
// the "other" method with their status and bytes, as real servers log them.
TEST_F(LogTest, RequestsOutsideTheMethodListAreOtherMethodHits) {
  const std::string head = "203.0.113.9 - - [10/Oct/2026:13:55:36 +0000] ";
  struct Case {
    const char* name;
    std::string request;  // from the request's opening quote to the line end
    std::string method, url, protocol;
    uint16_t methodCode;
    int32_t status;
    uint32_t bytes;
    std::string agent;
  } cases[] = {
      {"nginx, no request", R"("-" 400 0 "-" "-")", "", "", "", kMethodOther, 400, 0, "-"},
      {"Apache, empty request", R"("" 408 -)", "", "", "", kMethodOther, 408, 0, ""},
      {"Apache, internal dummy connection",
       R"x("OPTIONS * HTTP/1.0" 200 - "-" "Apache/2.4.57 (Debian) (internal dummy connection)")x", "OPTIONS", "*",
       "HTTP/1.0", kMethodOther, 200, 0, "Apache/2.4.57 (Debian) (internal dummy connection)"},
      {"WebDAV", R"("PROPFIND /dav/ HTTP/1.1" 207 512)", "PROPFIND", "/dav/", "HTTP/1.1", kMethodOther, 207, 512, ""},
      {"scanner's binary, Apache-escaped",
       R"("\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03" 400 226 "-" "-")",
       R"(\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03)", "", "", kMethodOther, 400, 226, "-"},
      {"scanner's words", R"("\x05\x01\x00 junk" 400 157 "-" "-")", R"(\x05\x01\x00)", "junk", "", kMethodOther, 400,
       157, "-"},
      {"method in lower case", R"("get /a.htm HTTP/1.1" 200 5)", "get", "/a.htm", "HTTP/1.1", kMethodGet, 200, 5, ""},
      {"known method", R"("POST /form HTTP/1.1" 302 0)", "POST", "/form", "HTTP/1.1", kMethodPost, 302, 0, ""},
  };
  for (const Case& c : cases) {
    auto hit = ReadLine(head + c.request + "\n");
    ASSERT_TRUE(hit) << c.name;
    EXPECT_EQ(hit->kind, kLogKindCommon) << c.name;
    EXPECT_EQ(hit->host, "203.0.113.9") << c.name;
    EXPECT_EQ(hit->time, EngineTime(2026, 10, 10, 13, 55, 36)) << c.name;
    EXPECT_EQ(hit->method, c.method) << c.name;
    EXPECT_EQ(hit->url, c.url) << c.name;
    EXPECT_EQ(hit->urlLength, c.url.size()) << c.name;
    EXPECT_EQ(hit->protocol, c.protocol) << c.name;
    EXPECT_EQ(hit->methodCode, c.methodCode) << c.name;
    EXPECT_EQ(hit->statusCode, c.status) << c.name;
    EXPECT_EQ(hit->success, c.status >= 200 && c.status <= 399 ? 1 : 0) << c.name;
    EXPECT_EQ(hit->bytes, c.bytes) << c.name;
    EXPECT_EQ(hit->agent, c.agent) << c.name;
  }
}

// Debian's virtual-host log ("%v:%p %h %l %u %t ..."): the server comes first, the client
// second. Lines whose client is an IPv6 address (colons, but no server word) stay as they were.
TEST_F(LogTest, VirtualHostLogsNameTheServerFirst) {
  const std::string rest = R"x([10/Oct/2026:13:55:36 +0000] "GET / HTTP/1.1" 200 3400 "-" "Mozilla/5.0 (X11)")x";
  struct Case {
    const char* name;
    std::string head;  // up to the date
    std::string host, server, user;
  } cases[] = {
      {"Debian vhost", "www.example.com:443 198.51.100.7 - - ", "198.51.100.7", "www.example.com", ""},
      {"vhost with a user", "www.example.com:80 198.51.100.7 - alice ", "198.51.100.7", "www.example.com", "alice"},
      {"vhost with an IPv6 client", "www.example.com:443 2001:db8::7 - - ", "2001:db8::7", "www.example.com", ""},
      {"vhost named by its address", "192.0.2.10:8080 client.example.net - - ", "client.example.net", "192.0.2.10", ""},
      {"vhost of a short name", "h:80 198.51.100.7 - - ", "198.51.100.7", "h", ""},
      {"vhost with a five-digit port", "www.example.com:65535 198.51.100.7 - - ", "198.51.100.7", "www.example.com", ""},
      {"IPv6 client", "2001:db8::1 - - ", "2001:db8::1", "", ""},
      {"IPv6 loopback", "::1 - - ", "::1", "", ""},
      {"IPv6 client ending in a port-like group", "2001:db8::443 - - ", "2001:db8::443", "", ""},
      {"IPv6 client, user with blanks", "2001:db8::1 - John Smith ", "2001:db8::1", "", "John Smith"},
      {"client with a port, user with blanks", "192.0.2.1:80 - John Smith ", "192.0.2.1:80", "", "John Smith"},
      {"client with a port", "192.0.2.1:5050 - - ", "192.0.2.1:5050", "", ""},
      {"server before the date", "198.51.100.7 www.site.com jdoe ", "198.51.100.7", "www.site.com", "jdoe"},
  };
  for (const Case& c : cases) {
    auto hit = ReadLine(c.head + rest + "\n");
    ASSERT_TRUE(hit) << c.name;
    EXPECT_EQ(hit->host, c.host) << c.name;
    EXPECT_EQ(hit->server, c.server) << c.name;
    EXPECT_EQ(hit->user, c.user) << c.name;
    EXPECT_EQ(hit->url, "/") << c.name;
    EXPECT_EQ(hit->statusCode, 200) << c.name;
    EXPECT_EQ(hit->bytes, 3400u) << c.name;
    EXPECT_EQ(hit->agent, "Mozilla/5.0 (X11)") << c.name;
  }
}

// Apache writes a quote inside a quoted field as \" and a backslash as \\: neither ends the
// field, and the texts keep the quote and the backslash they stand for.
TEST_F(LogTest, EscapedQuotesAndBackslashesInsideQuotedFields) {
  hitcore::Engine().Settings.CookieValidate = 0;
  const std::string head = "1.2.3.4 - - [10/Oct/2026:13:55:36 +0000] ";
  struct Case {
    const char* name;
    std::string rest;
    Expected fields;
  } cases[] = {
      {"quoted query and agent", R"("GET /search?q=\"quoted\" HTTP/1.1" 200 512 "-" "Mozilla/5.0 \"x\"")",
       {"1.2.3.4", "", "", R"(/search?q="quoted")", "HTTP/1.1", "200", "512", "", R"(Mozilla/5.0 "x")", ""}},
      {"backslash in the URL", R"("GET /a\\b.htm HTTP/1.1" 200 5)",
       {"1.2.3.4", "", "", R"(/a\b.htm)", "HTTP/1.1", "200", "5", "", "", ""}},
      {"backslash before the closing quote", R"("GET /dir\\" 404 7)",
       {"1.2.3.4", "", "", R"(/dir\)", "", "404", "7", "", "", ""}},
      {"quote at the end of the URL", R"("GET /a\" HTTP/1.0" 200 5)",
       {"1.2.3.4", "", "", R"(/a")", "HTTP/1.0", "200", "5", "", "", ""}},
      {"referrer, agent and cookie", R"("GET / HTTP/1.1" 200 9 "http://r.example/?q=\"a b\"" "A \\ B\"" "id=\"7\"")",
       {"1.2.3.4", "", "", "/", "HTTP/1.1", "200", "9", R"(http://r.example/?q="a b")", R"(A \ B")", R"(id="7")"}},
      {"escaped quote in an escaped URL", R"("GET /a%20\"b\" HTTP/1.1" 200 1)",
       {"1.2.3.4", "", "", R"(/a "b")", "HTTP/1.1", "200", "1", "", "", ""}},
      {"other escapes stay", R"("GET /a\x22b\n HTTP/1.1" 200 1 "-" "\x16\x03")",
       {"1.2.3.4", "", "", R"(/a\x22b\n)", "HTTP/1.1", "200", "1", "", R"(\x16\x03)", ""}},
  };
  // Each line alone, then all in one log after an ordinary line: the reader tells the parser
  // of a line's backslashes from the line's own search or from the survey made with the line
  // before, and both must read alike.
  std::string log = head + kRequest + "\n";
  for (const Case& c : cases) {
    auto hit = ReadLine(head + c.rest + "\n");
    ASSERT_TRUE(hit) << c.name;
    EXPECT_EQ(hit->statusCode, std::stoi(c.fields.status)) << c.name;
    ExpectFields(*hit, c.fields, c.name);
    log += head + c.rest + "\n";
  }
  MemoryLogSource source(log);
  ResetLogReader(DefaultLogReader());
  const std::vector<Hit> hits = ReadAll(source);
  ASSERT_EQ(hits.size(), std::size(cases) + 1);
  for (size_t n = 0; n < std::size(cases); ++n) ExpectFields(hits[n + 1], cases[n].fields, cases[n].name);
  // A scanner's request with an escaped quote inside is one request, of the other method.
  auto hit = ReadLine(head + R"("\x16\"\x03 /\" x" 400 226 "-" "-")" + "\n");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->method, R"(\x16"\x03)");
  EXPECT_EQ(hit->url, R"(/")");
  EXPECT_EQ(hit->methodCode, kMethodOther);
  EXPECT_EQ(hit->statusCode, 400);
  EXPECT_EQ(hit->bytes, 226u);
}

const std::string kIIS = "1.2.3.4, -, 3/20/98, 7:55:20, W3SVC1, SRV1, 10.0.0.1, 4502, 163, 3223, 200, 0, GET, /a.htm, ";

TEST_F(LogTest, IISLines) {
  ScopedTZ tz(readertest::kPacific);  // IIS times are taken as logged
  auto hit = ReadLine(kIIS + "-,\n");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->kind, kLogKindIIS);
  EXPECT_EQ(hit->time, EngineTime(1998, 3, 20, 7, 55, 20));
  ExpectFields(*hit, {"1.2.3.4", "10.0.0.1", "", "/a.htm", "HTTP/1.0", "200", "3223", "", "", ""}, "IIS");
  EXPECT_EQ(hit->bytes, 3223u);
  EXPECT_STREQ(record_.serverNameText, "SRV1");
  EXPECT_STREQ(record_.bytesReceivedText, "163");

  hit = ReadLine("1.2.3.4, -, 3/20/98, 7:55:20, W3SVC1, SRV1, -, 4502, 163, 3223, 200, 0, GET, /a.htm, x=1,\n");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->server, "SRV1");
  EXPECT_EQ(hit->url, "/a.htm?x=1");

  EXPECT_FALSE(ReadLine("1.2.3.4, -, 3/20/98, 7:55:20, SMTPSVC1, SRV1, 10.0.0.1, 1, 1, 1, 250, 0, GET, /a, -,\n"));

  hitcore::Engine().Settings.CookieValidate = 0;
  hit = ReadLine(kIIS + "Mozilla/4.0+(compatible), http://ref/x%20y, \"id=7\", q=%31,\n");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->url, "/a.htm?q=%31");
  EXPECT_EQ(hit->agent, "Mozilla/4.0+(compatible)");
  EXPECT_EQ(hit->referrer, "http://ref/x y");
  EXPECT_EQ(hit->cookie, "id=7");
}

// The parser reads no byte at or past the length it is given, whatever the copy holds there.
TEST_F(LogTest, CommonLineEndsAtTheLengthGiven) {
  const std::string line = kHead + kRequest + "\n";
  const std::string text = line + "Mozilla/4.0| http://ref/\n";  // agent and referrer on the next line
  struct Case {
    size_t length;
    bool accepted;
    size_t consumed;
    std::string agent;
  };
  for (const Case& c : {Case{text.size(), true, text.size(), "Mozilla/4.0"}, Case{line.size(), true, line.size(), ""},
                        Case{line.size() - 1, false, 0, ""}}) {
    ClearHitRecord(&record_);
    CopyLogLine(&record_, text.data(), static_cast<uint32_t>(text.size()));
    const LineParseResult result =
        ParseCommonLogLine(DefaultLogReader().parse, record_.lineBuffer, &record_, static_cast<uint32_t>(c.length));
    EXPECT_EQ(!result.rejected, c.accepted) << c.length;
    if (c.accepted) {
      EXPECT_EQ(result.consumed, c.consumed) << c.length;
      EXPECT_EQ(std::string(record_.agentText ? record_.agentText : ""), c.agent) << c.length;
    }
  }
}

TEST_F(LogTest, IISFtpOperations) {
  const std::string head = "1.2.3.4, anonymous, 3/20/98, 7:55:20, MSFTPSVC1, SRV1, 10.0.0.1, 10, ";
  auto hit = ReadLine(head + "0, 4096, 0, 0, [3]sent, /pub/file.zip, -,\n");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->method, "GET");
  EXPECT_EQ(hit->protocol, "FTP");
  EXPECT_EQ(hit->success, 1);
  EXPECT_EQ(hit->bytes, 4096u);
  hit = ReadLine(head + "2048, 0, 0, 0, [3]created, /in/up.txt, -,\n");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->method, "PUT");
  EXPECT_EQ(hit->bytes, 2048u);  // bytes received for an upload

  std::string user = head + "0, 0, 331, 0, [3]USER, anonymous, -,\n";
  ClearHitRecord(&record_);
  CopyLogLine(&record_, user.data(), static_cast<uint32_t>(user.size()));
  LineParseResult result =
      ParseIISLogLine(DefaultLogReader().parse, record_.lineBuffer, &record_, static_cast<uint32_t>(user.size()));
  EXPECT_TRUE(result.rejected);
  EXPECT_TRUE(result.restartWindow);
}

TEST_F(LogTest, TimeStampLines) {
  ScopedTZ tz(readertest::kPacific);
  auto hit = ReadLine("Mon Jan 05 10:00:00 1998 www.site.com 1.2.3.4 GET /a%41.htm HTTP/1.0\n");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->kind, kLogKindTimeStamp);
  EXPECT_EQ(hit->time, EngineTime(1998, 1, 5, 10));
  ExpectFields(*hit, {"1.2.3.4", "www.site.com", "", "/aA.htm", "HTTP/1.0", "200", "0", "", "", ""}, "time stamp");
  EXPECT_FALSE(ReadLine("/Mon Jan 05 10:00:00 1998 www.site.com 1.2.3.4 GET /a.htm HTTP/1.0\n"));
}

TEST_F(LogTest, TabSeparatedLines) {
  ScopedTZ tz(readertest::kPacific);
  const std::string line = "01/05/98 10:00:00\t1.2.3.4\t-\tx\t-\tGET\t/a.htm\thttp://ref/\tx\tMozilla/4.0\t200\t512\tx\n";
  auto hit = ReadLine(line);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->kind, kLogKindTab);
  EXPECT_EQ(hit->time, EngineTime(1998, 1, 5, 2));  // GMT to the local wall clock
  ExpectFields(*hit, {"1.2.3.4", "", "", "/a.htm", "HTTP/1.0", "200", "512", "http://ref/", "Mozilla/4.0", ""},
               "tab");

  // A forced day-month-year order also splits at "-" and keeps its "seen" form afterwards.
  LogParserConfig().forcedFormat = 9;
  hit = ReadLine("05-01-1998 10:00:00\t1.2.3.4\t-\tx\tjoe\tGET\t/a.htm\t-\tx\t-\t200\t512\tx\n");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->time, EngineTime(1998, 1, 5, 2));
  EXPECT_EQ(hit->user, "joe");
  EXPECT_EQ(LogParserConfig().forcedFormat, 35);
}

TEST_F(LogTest, KeyValueLines) {
  ScopedTZ tz(readertest::kPacific);
  const uint32_t start = EngineTime(1998, 1, 5, 14);
  const std::string head = "log {start " + std::to_string(start) + "} {host 1.2.3.4} {method GET} {url /a.htm} ";
  auto hit = ReadLine(head + "{status 200} {bytes 512} {agent {Mozilla/4.0 (compatible)}} {referrer {http://r/}}\n");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->kind, kLogKindKeyValue);
  EXPECT_EQ(hit->time, EngineTime(1998, 1, 5, 6));
  EXPECT_EQ(hit->host, "1.2.3.4");
  EXPECT_EQ(hit->agent, "Mozilla/4.0 (compatible)");
  EXPECT_EQ(hit->referrer, "http://r/");
  EXPECT_EQ(hit->bytes, 512u);
  EXPECT_EQ(hit->success, 1);
  EXPECT_STREQ(RecordDomain(record_), LoadEngineString(kTextNumericIP));
  hit = ReadLine("LOG {START " + std::to_string(start) + "} {Host h} {Addr 10.0.0.1} {Method get} {URL /} {Status 404} {Bytes 1}\n");
  ASSERT_TRUE(hit);
  EXPECT_STREQ(record_.serverHost, "10.0.0.1");
  EXPECT_EQ(hit->success, 0);
  EXPECT_FALSE(ReadLine(head + "{status 200}\n"));                   // no byte count
  EXPECT_FALSE(ReadLine(head + "{status 200} {bytes 1} {method FETCH}\n"));  // unknown method
}

// The platform clock stands still at a given instant for the scope.
struct FakeClock : qvp::InstalledEnv {
  explicit FakeClock(uint32_t unixSeconds) { SetFakeClock(uint64_t{unixSeconds} * 1000); }
};

TEST_F(LogTest, ReferrerAndAgentLogsShareTheirFirstSeenTime) {
  ScopedTZ tz(readertest::kPacific);
  FakeClock clock(EngineTime(2001, 6, 1, 12));
  auto hit = ReadLine("http://a.example/ -> /b.htm\n");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->kind, kLogKindReferrer);
  EXPECT_EQ(hit->time, EngineTime(2001, 6, 1, 4));  // "now" on the local wall clock
  EXPECT_EQ(hit->referrer, "http://a.example/");
  EXPECT_EQ(hit->url, "/b.htm");
  EXPECT_EQ(hit->host, "localhost");
  EXPECT_EQ(hit->status, "200");
  clock.AdvanceClock(60000);
  hit = ReadLine("[01/Jan/1998:10:00:00 -0800] \"http://c.example/\"\n");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->kind, kLogKindReferrer);
  EXPECT_EQ(hit->referrer, "http://c.example/");
  EXPECT_EQ(hit->url, "/");
  EXPECT_EQ(hit->time, EngineTime(2001, 6, 1, 4));
  hit = ReadLine("[01/Jan/1998:10:00:00 -0800] \"Mozilla/4.0 (compatible)\"\n");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->kind, kLogKindAgent);
  EXPECT_EQ(hit->agent, "Mozilla/4.0 (compatible)");
  EXPECT_EQ(hit->time, EngineTime(2001, 6, 1, 4, 1));  // the agent log's own first line
  hit = ReadLine("Mozilla/4.0 (compatible; MSIE 4.01; Windows 95)\n");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->agent, "Mozilla/4.0 (compatible; MSIE 4.01; Windows 95)");
  EXPECT_FALSE(ReadLine("http://a.example/-> /b.htm\n"));  // no blank before the arrow
}

TEST(LogTextTest, URLRoutines) {
  struct Case {
    std::string in, decoded;
  } escapes[] = {
      {"%41%2541", "A%41"}, {"a%2fb%2F", "a/b/"}, {"%4", "%4"}, {"%zz%", "%zz%"},
      // Decoded UTF-8 stays; any other decoded byte is a Latin-1 character.
      {"caf%C3%A9", "caf\xC3\xA9"}, {"caf%e9", "caf\xC3\xA9"}, {"%E9t%C3%A9", "\xC3\xA9t\xC3\xA9"},
      {"%F0%9F%98%80!", "\xF0\x9F\x98\x80!"}, {"\xC3\xA9%E9", "\xC3\xA9\xC3\xA9"},
      {"%C0%AF", "\xC3\x80\xC2\xAF"},                    // overlong "/"
      {"%ED%A0%80", "\xC3\xAD\xC2\xA0\xC2\x80"},          // a surrogate
      {"%E2%82x", "\xC3\xA2\xC2\x82x"},                  // a sequence cut short
  };
  for (const Case& c : escapes) {
    std::string text = c.in;
    DecodeURLEscapes(text.data());
    EXPECT_STREQ(text.c_str(), c.decoded.c_str()) << c.in;
  }
  std::string query = "/" + std::string(290, 'a') + "?x=1";
  LimitURLLength(query.data());
  EXPECT_EQ(std::string(query.c_str()), "/" + std::string(255, 'a') + "...");
  std::string plain(300, 'b');
  LimitURLLength(plain.data());
  EXPECT_EQ(std::strlen(plain.c_str()), 260u);
}

// Escapes of arbitrary bytes decode in place into UTF-8 without growing past the text: each
// buffer is exactly as large as its text, so a write beyond it is caught.
TEST(LogTextTest, DecodedEscapesStayWithinTheTextAndAreUtf8) {
  auto wellFormed = [](const char* text) {
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p;) {
      const int n = *p < 0x80 ? 1 : (*p & 0xE0) == 0xC0 ? 2 : (*p & 0xF0) == 0xE0 ? 3 : (*p & 0xF8) == 0xF0 ? 4 : 0;
      if (n == 0) return false;
      for (int k = 1; k < n; ++k)
        if ((p[k] & 0xC0) != 0x80) return false;
      p += n;
    }
    return true;
  };
  uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (unsigned n = next() % 12; n > 0; --n) {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", next() % 256);
      text += next() % 3 ? std::string(escape) : std::string(1, static_cast<char>('a' + next() % 26));
    }
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    DecodeURLEscapes(buffer.data());
    EXPECT_TRUE(wellFormed(buffer.data())) << text;
  }
}

TEST_F(LogTest, ColdFusionURLs) {
  std::string line = "/cgi/DBML.exe?Template=/Shop/Item.dbm&id=5";
  CopyLogLine(&record_, line.data(), static_cast<uint32_t>(line.size()));
  record_.urlText = record_.lineBuffer;
  RewriteColdFusionURL(&record_, DefaultLogReader().parse.ColdFusionDisabled());
  EXPECT_STREQ(record_.urlText, "/Shop/Item.dbm?id=5");
  hitcore::Engine().Settings.DisableColdFusion = 1;
  CopyLogLine(&record_, line.data(), static_cast<uint32_t>(line.size()));
  record_.urlText = record_.lineBuffer;
  RewriteColdFusionURL(&record_, DefaultLogReader().parse.ColdFusionDisabled());
  EXPECT_EQ(std::string(record_.urlText), line);
}

TEST_F(LogTest, ClientHostNames) {
  std::string longName = std::string(10, 'x') + ".host" + std::string(40, 'y') + ".example.com";
  struct Case {
    std::string name, stored;
  } cases[] = {
      {"1.2.3.4", "1.2.3.4"},
      {std::string(59, 'h'), std::string(59, 'h')},
      {longName, ".example.com"},
      {std::string(70, 'h'), LoadEngineString(kTextUnknown)},
      {"", LoadEngineString(kTextUnknown)},
  };
  for (const Case& c : cases) {
    std::string text = c.name;
    record_.hostText = text.data();
    StoreRecordHost(DefaultLogReader().parse, &record_);
    EXPECT_EQ(std::string(record_.clientHost), c.stored) << c.name;
    EXPECT_EQ(RecordCountry(record_), LoadEngineString(kTextUnknown));
  }
}

TEST_F(LogTest, MethodsAndDerivedValues) {
  struct Method {
    const char* text;
    bool accepted;
    uint16_t code;
  } methods[] = {{"get", true, 0}, {"PUT", true, 1}, {"Post", true, 2}, {"HEAD", true, 3}, {"", true, 4},
                 {"OPTIONS", false, 4}};
  for (const Method& m : methods) {
    EXPECT_EQ(ClassifyMethod(&record_, m.text), m.accepted) << m.text;
    EXPECT_EQ(record_.methodCode, m.code) << m.text;
  }
  struct Derived {
    const char* status;
    const char* protocol;
    uint8_t success;
  } derived[] = {{"200", "HTTP/1.0", 1}, {"399", "HTTP/1.0", 1}, {"404", "HTTP/1.0", 0},
                 {"0", "ftp", 1},        {"0", "HTTP/1.0", 0},   {"150", "FTP", 0}};
  for (const Derived& d : derived) {
    ClearHitRecord(&record_);
    std::string status = d.status, protocol = d.protocol;
    record_.statusText = status.data();
    record_.protocolText = protocol.data();
    DeriveRecordValues(DefaultLogReader().parse, &record_);
    EXPECT_EQ(record_.success, d.success) << d.status << " " << d.protocol;
    EXPECT_EQ(record_.recordLength, kHitRecordLength);
  }
  struct Cookie {
    const char* text;
    bool enable, validate;
    const char* kept;
  } cookies[] = {{"192.168.1.5-884678400.123", true, true, "192.168.1.5-884678400.123"},
                 {"192.168.1.5-884678400.123; x", true, true, "192.168.1.5-884678400.123; x"},
                 {"id=42", true, true, ""},
                 {"id=42", true, false, "id=42"},
                 {"192.168.1.5-884678400.123", false, false, ""},
                 {"-", true, false, ""}};
  for (const Cookie& c : cookies) {
    ClearHitRecord(&record_);
    hitcore::Engine().Settings.CookieEnable = c.enable;
    hitcore::Engine().Settings.CookieValidate = c.validate;
    std::string cookie = c.text;
    record_.cookieText = cookie.data();
    DeriveRecordValues(DefaultLogReader().parse, &record_);
    EXPECT_STREQ(record_.cookieText, c.kept) << c.text;
  }
}

// Status and byte count read from the record's line buffer, where bytes behind a text may be
// read with it: every length of digits, what may end them, and texts at the buffer's very end.
TEST_F(LogTest, StatusAndBytesReadFromTheLine) {
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {{"0", 0},
               {"7", 7},
               {"200", 200},
               {"1234567", 1234567},
               {"12345678", 12345678},
               {"4294967295", 4294967295},
               {"99999999999", 99999999999},
               {"09", 9},
               {"12/", 12},
               {"12:", 12},
               {"12\xFA\xFA" "9", 12},
               {"5 6", 5},
               {" 42", 42},
               {"+3", 3},
               {"x", 0}};
  for (const Case& c : cases) {
    for (const size_t behind : {size_t{0}, size_t{40}}) {
      ClearHitRecord(&record_);
      // The text last in the buffer (fewer than eight bytes readable), or with bytes behind it.
      const std::string line = std::string(c.text) + std::string(1, '\0') + std::string(behind, '7');
      char* copy = CopyLogLineIntoCleared(&record_, line.data(), static_cast<uint32_t>(line.size()));
      ASSERT_NE(copy, nullptr);
      if (behind == 0) {
        const uint32_t start = record_.lineCapacity - static_cast<uint32_t>(line.size());
        std::memmove(copy + start, copy, line.size());
        copy += start;
      }
      record_.statusText = copy;
      record_.bytesSentText = copy;
      record_.protocolText = SharedEmptyText();
      DeriveRecordValues(DefaultLogReader().parse, &record_);
      EXPECT_EQ(record_.status, static_cast<int32_t>(std::min<int64_t>(c.value, INT32_MAX))) << c.text << " " << behind;
      EXPECT_EQ(record_.bytes, static_cast<uint32_t>(std::min<int64_t>(c.value, UINT32_MAX))) << c.text << " " << behind;
    }
  }
}

TEST_F(LogTest, LogDateTextOrders) {
  struct Case {
    const char* text;
    int32_t order;
    uint16_t forced;
    char separator;
    bool valid;
  } cases[] = {
      {"03/20/98, 7:55:20", 0, 0, '/', true},  {"20/03/98 7:55:20", 1, 0, '/', true},
      {"1998/03/20 07:55:20", 2, 0, '/', true}, {"20.03.1998 07:55:20", 0, 9, '/', true},
      {"20.03.98 7:55:20", 1, 0, '.', true},   {"13/20/98 7:55:20", 0, 0, '/', false},
      {"03/20/1850 7:55:20", 0, 0, '/', false}, {"03/20/98 24:00:00", 0, 0, '/', false},
  };
  for (const Case& c : cases) {
    LogParserConfig().forcedFormat = c.forced;
    hitcore::Engine().Regional.LogDateSeparator = c.separator;
    std::tm fields;
    ASSERT_EQ(ParseLogDateText(DefaultLogReader().parse, c.text, c.order, &fields), c.valid) << c.text;
    if (!c.valid) continue;
    uint32_t time = 0;
    ASSERT_TRUE(LoggedFieldsToEngineTime(DefaultLogReader().parse.dates, fields, &time));
    EXPECT_EQ(time, EngineTime(1998, 3, 20, 7, 55, 20)) << c.text;
  }
}

// Times of a log follow one another, and the conversion keeps what it found for the line
// before: every second around both of the zone's changes still gets the offset in force then,
// and a zone changed in between is seen at once.
TEST_F(LogTest, GmtTimesTakeTheOffsetInForceAtEachSecond) {
  // Central Europe changes on the hour in GMT; the second zone (the same offsets) at half past.
  struct Zone {
    const char* rule;
    int changeMinute;
  } zones[] = {{readertest::kCentralEurope, 0}, {"XST-1XDT,M3.5.0/2:30,M10.5.0/3:30", 30}};
  std::optional<ScopedTZ> tz;
  time_t last = 0;
  for (const Zone& zone : zones) {
    tz.reset();
    tz.emplace(zone.rule);
    const time_t spring = EngineTime(2024, 3, 31, 1, zone.changeMinute);
    const time_t autumn = EngineTime(2024, 10, 27, 1, zone.changeMinute);
    for (time_t change : {spring, autumn}) {
      for (time_t t = change - 7200; t <= change + 7200; ++t) {
        std::tm fields;
        ASSERT_TRUE(gmtime_r(&t, &fields));
        bool summer = change == spring ? t >= change : t < change;
        uint32_t time = 0;
        ASSERT_TRUE(GmtFieldsToEngineTime(DefaultLogReader().parse.dates, fields, &time));
        ASSERT_EQ(time, static_cast<uint32_t>(t + (summer ? 7200 : 3600))) << zone.rule << " " << t - change;
      }
    }
    last = autumn + 7200;
  }
  std::tm fields;
  ASSERT_TRUE(gmtime_r(&last, &fields));
  tz.reset();
  tz.emplace(readertest::kPacific);
  uint32_t time = 0;
  ASSERT_TRUE(GmtFieldsToEngineTime(DefaultLogReader().parse.dates, fields, &time));
  EXPECT_EQ(time, static_cast<uint32_t>(last - 8 * 3600));
}

// Fields as logged count as timegm counts them, also past a month's last day and across days.
TEST_F(LogTest, LoggedFieldsCountAsTimegmDoes) {
  struct Case {
    int year, month, day, hour, minute, second;
    uint32_t expected;
  } cases[] = {
      {1998, 3, 20, 23, 59, 59, EngineTime(1998, 3, 20, 23, 59, 59)},
      {1998, 3, 21, 0, 0, 0, EngineTime(1998, 3, 21)},
      {1998, 3, 20, 7, 55, 20, EngineTime(1998, 3, 20, 7, 55, 20)},
      {2024, 4, 31, 10, 0, 0, EngineTime(2024, 5, 1, 10)},
      {2024, 4, 31, 10, 0, 1, EngineTime(2024, 5, 1, 10, 0, 1)},
      {2024, 2, 29, 12, 0, 0, EngineTime(2024, 2, 29, 12)},
      {2023, 2, 29, 12, 0, 0, EngineTime(2023, 3, 1, 12)},
      {2024, 4, 30, 24, 0, 0, EngineTime(2024, 5, 1)},
      {2024, 4, 30, 23, 59, 60, EngineTime(2024, 5, 1)},
  };
  for (const Case& c : cases) {
    std::tm fields{};
    fields.tm_year = c.year - 1900;
    fields.tm_mon = c.month - 1;
    fields.tm_mday = c.day;
    fields.tm_hour = c.hour;
    fields.tm_min = c.minute;
    fields.tm_sec = c.second;
    fields.tm_isdst = 1;
    uint32_t time = 0;
    ASSERT_TRUE(LoggedFieldsToEngineTime(DefaultLogReader().parse.dates, fields, &time));
    EXPECT_EQ(time, c.expected) << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute << ":"
                                << c.second;
  }
}

}  // namespace
}  // namespace log_parsers_test
