// The proxy line forms through the reader: fields, times, cache results and refusals.
#include <string>
#include <vector>

#include "log_text.h"
#include "w3c_parser.h"
#include "proxy_log_support.h"

namespace relaytest {
namespace {

using relay::kCacheSummaryCache;
using relay::kCacheSummaryInternet;
using relay::kCacheSummaryUnknown;

// Reads proxy log lines in bracketed, day-name, comma-separated and W3C form through
// relay::ReadLogRecord and compares the resulting records with expected fields. Single lines
// mostly pass through ReadLine, which starts a fresh reader for both of its readings. W3C texts go
// whole into ReadAll, because a #Fields directive must be read before the lines it describes.
// Tests that force a format or take the fields from the head of a log call the reader directly on
// reader_, since its parse state has to survive from one call to the next.
constexpr const char* kTail8 = " 0 0 0 0 0 0 0 0 ";  // fields 13-20 of an extended bracketed line

// A table test: the lines share one date, so the time is checked against a single value while the
// other fields vary by case.
TEST_F(ProxyLogTest, BracketedLines) {
  ScopedTZ tz(readertest::kPacific);
  // The offset -0700 leaves the stamp as it was logged, so the expected time is 13:55:36 itself.
  const uint32_t logged = EngineTime(2000, 10, 10, 13, 55, 36);
  // An absent cache result (nullopt) is kept apart from an empty text. bytes is the sum of both
  // counts where the line reaches the second one: 1000 and 200 give 1200, while the line that ends
  // before it keeps 1000.
  struct Case {
    std::string line;
    std::string host, server, user, method, url, protocol, site;
    int32_t status;
    uint32_t bytes;
    std::optional<std::string> cache;
    int32_t detailed, summary;
  } cases[] = {
      // The seven common fields: no cache result, the status decides.
      {"10.0.0.1 - - [10/Oct/2000:13:55:36 -0700] \"GET http://www.example.com/a.htm HTTP/1.0\" 200 2326",
       "10.0.0.1", "", "", "GET", "http://www.example.com/a.htm", "HTTP/1.0", "www.example.com", 200, 2326,
       std::nullopt, 0, kCacheSummaryInternet},
      {"10.0.0.1 - - [10/Oct/2000:13:55:36 -0700] \"GET http://www.example.com/a.htm HTTP/1.0\" 304 0",
       "10.0.0.1", "", "", "GET", "http://www.example.com/a.htm", "HTTP/1.0", "www.example.com", 304, 0,
       std::nullopt, 0, kCacheSummaryCache},
      {"10.0.0.1 - - [10/Oct/2000:13:55:36 -0700] \"GET http://www.example.com/a.htm HTTP/1.0\" 404 -",
       "10.0.0.1", "", "", "GET", "http://www.example.com/a.htm", "HTTP/1.0", "www.example.com", 404, 0,
       std::nullopt, 0, kCacheSummaryUnknown},
      // The extended form: second byte count in field 12, cache result in field 21.
      {std::string("10.0.0.2 proxy1 jdoe [10/Oct/2000:13:55:36 -0700] \"GET http://www.example.com/b.gif HTTP/1.0\" "
                   "200 1000 300 400 500 200") + kTail8 + "up-to-date",
       "10.0.0.2", "proxy1", "jdoe", "GET", "http://www.example.com/b.gif", "HTTP/1.0", "www.example.com", 200, 1200,
       "up-to-date", 3, kCacheSummaryCache},
      // Doubled blanks and a long word among the tail's fields.
      {std::string("10.0.0.2 - - [10/Oct/2000:13:55:36 -0700] \"GET http://www.example.com/c.gif HTTP/1.0\" "
                   "200 1000  300 400 500  200 a-field-longer-than-sixteen-bytes - - - -  - - -  NO-CHECK"),
       "10.0.0.2", "", "", "GET", "http://www.example.com/c.gif", "HTTP/1.0", "www.example.com", 200, 1200,
       "NO-CHECK", 4, kCacheSummaryCache},
      // A tail that ends (in blanks) before the second byte count; one that goes on behind the
      // cache result.
      {std::string("10.0.0.2 - - [10/Oct/2000:13:55:36 -0700] \"GET http://www.example.com/d.gif HTTP/1.0\" "
                   "200 1000 300 400 500   "),
       "10.0.0.2", "", "", "GET", "http://www.example.com/d.gif", "HTTP/1.0", "www.example.com", 200, 1000,
       std::nullopt, 0, kCacheSummaryInternet},
      {std::string("10.0.0.2 - - [10/Oct/2000:13:55:36 -0700] \"GET http://www.example.com/e.gif HTTP/1.0\" "
                   "200 1000 300 400 500 77") + kTail8 + "WRITTEN more words",
       "10.0.0.2", "", "", "GET", "http://www.example.com/e.gif", "HTTP/1.0", "www.example.com", 200, 1077,
       "WRITTEN", relay::kCacheFetchedNew, kCacheSummaryInternet},
      // A user with blanks runs up to the date.
      {"10.0.0.3 - John Smith [10/Oct/2000:13:55:36 -0700] \"POST http://x.example.com:8080/f?a=1 HTTP/1.1\" 302 7",
       "10.0.0.3", "", "John Smith", "POST", "http://x.example.com:8080/f?a=1", "HTTP/1.1", "x.example.com", 302, 7,
       std::nullopt, 0, kCacheSummaryInternet},
      // A lone "?" goes, escapes are decoded; a URL without a scheme has no site.
      {"10.0.0.4 - - [10/Oct/2000:13:55:36 -0700] \"GET /a%20b.htm? HTTP/1.0\" 200 1", "10.0.0.4", "", "", "GET",
       "/a b.htm", "HTTP/1.0", "", 200, 1, std::nullopt, 0, kCacheSummaryInternet},
      // Text between the status and the byte count is passed over.
      {"10.0.0.5 - - [10/Oct/2000:13:55:36 -0700] \"HEAD http://h.example.com/ HTTP/1.0\" 200 xx 55", "10.0.0.5", "",
       "", "HEAD", "http://h.example.com/", "HTTP/1.0", "h.example.com", 200, 55, std::nullopt, 0,
       kCacheSummaryInternet},
  };
  for (const Case& c : cases) {
    auto hit = ReadLine(c.line);
    // Has to be an ASSERT, because the checks below dereference hit; a refused line would
    // otherwise read an empty optional.
    ASSERT_TRUE(hit) << c.line;
    EXPECT_EQ(hit->form, relay::kProxyFormBracketed) << c.line;
    EXPECT_EQ(hit->host, c.host) << c.line;
    EXPECT_EQ(hit->server, c.server) << c.line;
    EXPECT_EQ(hit->user, c.user) << c.line;
    EXPECT_EQ(hit->method, c.method) << c.line;
    EXPECT_EQ(hit->url, c.url) << c.line;
    EXPECT_EQ(hit->protocol, c.protocol) << c.line;
    EXPECT_EQ(hit->site, c.site) << c.line;
    EXPECT_EQ(hit->status, c.status) << c.line;
    EXPECT_EQ(hit->bytes, c.bytes) << c.line;
    EXPECT_EQ(hit->cacheResult, c.cache) << c.line;
    // With no cache result, detailed stays 0 and summary follows the status: 200 and 302 count as
    // Internet, 304 as cache, 404 as unknown. With one, its word decides: "up-to-date" gives 3 and
    // cache although the status is 200.
    EXPECT_EQ(hit->detailed, c.detailed) << c.line;
    EXPECT_EQ(hit->summary, c.summary) << c.line;
    EXPECT_EQ(hit->time, logged) << c.line;
  }
}

// A zone of +0000, or none, has the stamp converted to local time; other offsets leave it alone.
// Two-digit years fall into their century: 98 becomes 1998 and 03 becomes 2003, while the
// three-digit 150 refuses the line. Month names match in lower case too, but must be the English
// ones.
TEST_F(ProxyLogTest, BracketedDatesZonesAndYears) {
  // The zone must be set before any line is read, since the GMT cases depend on it: 13:55:36 goes
  // back eight hours to 05:55:36.
  ScopedTZ tz(readertest::kPacific);
  // Begins with the bracket that closes the date, so the date text is all that differs between the
  // cases.
  const std::string request = "] \"GET http://a.example.com/ HTTP/1.0\" 200 1";
  // A time of nullopt means that the whole line is refused, not that a record without a time comes
  // back.
  struct Case {
    const char* date;
    std::optional<uint32_t> time;
  } cases[] = {
      {"10/Oct/2000:13:55:36 +0000", EngineTime(2000, 10, 10, 5, 55, 36)},  // GMT: to local time
      {"10/Oct/2000:13:55:36", EngineTime(2000, 10, 10, 5, 55, 36)},        // no zone: GMT too
      {"10/Oct/2000:13:55:36 -0700", EngineTime(2000, 10, 10, 13, 55, 36)}, // kept as logged
      {"10/oct/98:01:02:03 -0100", EngineTime(1998, 10, 10, 1, 2, 3)},
      {"10/Oct/03:01:02:03 -0100", EngineTime(2003, 10, 10, 1, 2, 3)},
      {"10/Oct/150:01:02:03 -0100", std::nullopt},
      {"10/Okt/2000:01:02:03 -0100", std::nullopt},
      {"32/Oct/2000:01:02:03 -0100", std::nullopt},
  };
  for (const Case& c : cases) {
    auto hit = ReadLine(std::string("10.0.0.1 - - [") + c.date + request);
    // Checks acceptance in both directions, and stops the test on a mismatch so that *c.time below
    // is read only where a time is expected.
    ASSERT_EQ(hit.has_value(), c.time.has_value()) << c.date;
    if (hit) {
      EXPECT_EQ(hit->time, *c.time) << c.date;
    }
  }
}

// Each line lacks or spoils one part of the bracketed form, and that alone must be enough to yield
// no record.
TEST_F(ProxyLogTest, BracketedRefusals) {
  const char* lines[] = {
      "10.0.0.1",                                                                   // nothing but the host
      "10.0.0.1 - - 10/Oct/2000:13:55:36 -0700 \"GET http://a/ HTTP/1.0\" 200 1",   // no "["
      "10.0.0.1 - - [10/Oct/2000:13:55:36 -0700 \"GET http://a/ HTTP/1.0\" 200 1",  // date not closed
      "10.0.0.1 - - [10/Oct/2000:13:55:36 -0700] GET http://a/ HTTP/1.0\" 200 1",   // request not quoted
      "10.0.0.1 - - [10/Oct/2000:13:55:36 -0700] \"GET http://a/ HTTP/1.0\" 200",   // no byte count
      "10.0.0.1 - - [10/Oct/2000:13:55:36 -0700] \"GET http://a/ HTTP/1.0",         // ends in the request
      "10.0.0.1 - - [10/Oct/2000:13:55:36 -0700] \"FETCH http://a/ HTTP/1.0\" 200 1",  // unknown method
  };
  // ReadLine also compares the reading alone with the one among neighbouring lines, so a refusal
  // has to hold in both.
  for (const char* line : lines) EXPECT_FALSE(ReadLine(line)) << line;
  // An empty method is the other method.
  auto hit = ReadLine("10.0.0.1 - - [10/Oct/2000:13:55:36 -0700] \" http://a.example.com/ HTTP/1.0\" 200 1");
  ASSERT_TRUE(hit);
  // Only an empty method maps to kMethodOther here; a word that is not a known method, such as
  // FETCH above, refuses the line instead.
  EXPECT_EQ(hit->methodCode, kMethodOther);
}

// In this form the quoting of the request decides what the next word means: behind an unquoted URL
// it is the cache result, behind a quoted request it is the status.
TEST_F(ProxyLogTest, DayNameLines) {
  ScopedTZ tz(readertest::kPacific);
  {
    // A word behind an unquoted URL is the cache result; the status then is 200.
    auto hit = ReadLine("10.0.0.5 - - [Sun, 08 Oct 2000 13:55:36 -0700] GET http://www.example.com/ WRITTEN 512");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->form, relay::kProxyFormDayName);
    EXPECT_EQ(hit->user, "");
    EXPECT_EQ(hit->method, "GET");
    EXPECT_EQ(hit->url, "http://www.example.com/");
    // The line carries no status, so the 200 is supplied both as text and as number.
    EXPECT_EQ(hit->statusText, "200");
    EXPECT_EQ(hit->status, 200);
    EXPECT_EQ(hit->cacheResult, "WRITTEN");
    EXPECT_EQ(hit->detailed, 1);
    EXPECT_EQ(hit->summary, kCacheSummaryInternet);
    // The byte count is the word behind the cache result, and it is required: the same kind of
    // line without it is among the refused ones below.
    EXPECT_EQ(hit->bytes, 512u);
    EXPECT_EQ(hit->time, EngineTime(2000, 10, 8, 13, 55, 36));
  }
  {
    // A quoted request: the status follows; a user with a blank; a GMT date.
    auto hit = ReadLine("10.0.0.6 - jane doe [Mon, 09 Oct 2000 10:00:00 +0000] \"GET http://a.example.com/x\" 404 0");
    ASSERT_TRUE(hit);
    // The user runs up to the bracket, so its inner blank belongs to the name.
    EXPECT_EQ(hit->user, "jane doe");
    EXPECT_EQ(hit->status, 404);
    // The word behind the closing quote went to the status, which leaves no cache result; the
    // summary then comes from the 404.
    EXPECT_EQ(hit->cacheResult, std::nullopt);
    EXPECT_EQ(hit->summary, kCacheSummaryUnknown);
    // Converted as in the bracketed form: 10:00:00 GMT becomes 02:00:00 local time.
    EXPECT_EQ(hit->time, EngineTime(2000, 10, 9, 2, 0, 0));
  }
  {
    // "--" means no user; brackets without double quotes are this form too.
    auto hit = ReadLine("10.0.0.7 -- [10/Oct/2000:13:55:36 -0700] GET http://c.example.com/ NVCache 10");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->form, relay::kProxyFormDayName);
    EXPECT_EQ(hit->user, "");
    EXPECT_EQ(hit->site, "c.example.com");
    // NVCache shares the detailed value 4 with NO-CHECK of the bracketed test, and both count as
    // cache.
    EXPECT_EQ(hit->detailed, 4);
    EXPECT_EQ(hit->summary, kCacheSummaryCache);
  }
  // The first and last lines differ from accepted ones only between the host and the date, which
  // shows that this stretch is checked and not skipped over.
  const char* refused[] = {
      "10.0.0.8 x [Sun, 08 Oct 2000 13:55:36 +0100] GET http://a/ WRITTEN 1",  // no "-" before the date
      "10.0.0.8 - - [Sun, 08 Oct 2000 13:55:36 -0700] GET http://a/ WRITTEN",  // no byte count
      "10.0.0.8 - - [Sun, 08 Oct 2000 13:55:36 -0700] GET",                    // ends at the method
      "10.0.0.8 - - x [Sun, 08 Oct 2000 13:55:36 -0700] GET http://a/ W 1",    // not a date behind "- -"
  };
  for (const char* line : refused) EXPECT_FALSE(ReadLine(line)) << line;
}

// A comma-separated line from its 23 fields.
std::string CommaLine(std::vector<std::string> fields) {
  // The separator is a comma and a blank, so the reader must drop the blank in front of a value;
  // the expected texts below have none.
  std::string line;
  // The separator goes before every field but the first, so 23 fields give 22 commas and the last
  // field is ended by the line end alone.
  for (size_t i = 0; i < fields.size(); ++i) line += (i ? ", " : "") + fields[i];
  return line;
}

// Tests change single fields by their index from zero: 0 is the host, 2 the agent, 4 the date, 18
// the URL, 19 the text used when 18 is "-", 21 the cache result and 22 the status. A new vector is
// returned each time, so one test's changes don't reach another.
std::vector<std::string> CommaFields() {
  return {"192.168.1.10", "DOMAIN\\jdoe", "Mozilla/4.0", "Y",  "12/14/98", "10:00:01", "W3Proxy", "PROXY1",
          "-",            "www.example.com", "10.1.1.1", "80", "125",      "300",      "4000",    "http",
          "TCP",          "GET",          "http://www.example.com/index.htm", "-", "0", "Inet", "200"};
}

// Starts from a sound line, then replaces fields to reach the fallbacks and the refusals.
TEST_F(ProxyLogTest, CommaSeparatedLines) {
  ScopedTZ tz(readertest::kPacific);
  auto hit = ReadLine(CommaLine(CommaFields()));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->form, relay::kProxyFormComma);
  EXPECT_EQ(hit->host, "192.168.1.10");
  EXPECT_EQ(hit->user, "DOMAIN\\jdoe");
  EXPECT_EQ(hit->agent, "Mozilla/4.0");
  EXPECT_EQ(hit->time, EngineTime(1998, 12, 14, 10, 0, 1));  // as logged, month first by default
  EXPECT_EQ(hit->methodCode, kMethodGet);                    // the form has no method
  EXPECT_EQ(hit->url, "http://www.example.com/index.htm");
  EXPECT_EQ(hit->site, "www.example.com");
  // The sum of fields 13 and 14: 300 + 4000.
  EXPECT_EQ(hit->bytes, 4300u);
  EXPECT_EQ(hit->status, 200);
  EXPECT_EQ(hit->cacheResult, "Inet");
  EXPECT_EQ(hit->detailed, 1);
  EXPECT_EQ(hit->summary, kCacheSummaryInternet);

  auto fields = CommaFields();
  fields[18] = "-";
  fields[19] = "HTTP://other.example.com/x";
  fields[0] = "-";
  fields[2] = "-";
  hit = ReadLine(CommaLine(fields));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->url, "HTTP://other.example.com/x");
  EXPECT_EQ(hit->host, LogHostTextsOf(reader_->parse).unknown);  // the engine's "Unknown"
  // "-" in the agent field becomes an empty text, unlike the host, which gets a substitute name.
  EXPECT_EQ(hit->agent, "");

  // Field 18 is still "-", so this ftp address is the only candidate left, and the line is
  // refused.
  fields[19] = "ftp://files.example.com/";
  EXPECT_FALSE(ReadLine(CommaLine(fields)));
  // Field 22 missing (21 commas): the line ends too soon.
  fields = CommaFields();
  fields.pop_back();
  EXPECT_FALSE(ReadLine(CommaLine(fields)));
}

TEST_F(ProxyLogTest, CommaDatesFollowTheForcedOrder) {
  ScopedTZ tz(readertest::kPacific);
  auto fields = CommaFields();
  // Day first, with dots. Under the default month-first order 14 could not be a month.
  fields[4] = "14.12.98";
  // The forced format lives in reader_->parse. ReadLine would replace the reader and lose it,
  // which is why this test calls ReadLogRecord itself.
  EXPECT_EQ(relay::SetForcedLogFormat(reader_->parse, relay::kProxyLogMicrosoftEuropean), 1);
  MemoryLogSource source(CommaLine(fields) + "\r\n");
  uint64_t next = 0;
  ASSERT_EQ(relay::ReadLogRecord(*reader_, &source, 0, &record_, &next, 100000), kReadRecord);
  EXPECT_EQ(record_.time, EngineTime(1998, 12, 14, 10, 0, 1));

  fields[4] = "1998/12/14";
  // Replaces the European setting on the same reader, so the date now reads as year, month, day
  // and gives the same time as before.
  EXPECT_EQ(relay::SetForcedLogFormat(reader_->parse, relay::kProxyLogMicrosoftJapanese), 1);
  MemoryLogSource japanese(CommaLine(fields) + "\r\n");
  ASSERT_EQ(relay::ReadLogRecord(*reader_, &japanese, 0, &record_, &next, 100000), kReadRecord);
  EXPECT_EQ(record_.time, EngineTime(1998, 12, 14, 10, 0, 1));

  // Netscape is not taken as a forced format: the call returns 0 and forcedFormat ends at 0, so
  // the Japanese choice does not linger.
  EXPECT_EQ(relay::SetForcedLogFormat(reader_->parse, relay::kProxyLogNetscape), 0);
  EXPECT_EQ(reader_->parse.settings.forcedFormat, 0);
}

// Twelve names, so every line read under this directive needs exactly twelve values, with "-" for
// an empty one.
const std::string kW3CFields =
    "#Fields: date time c-ip cs-username cs-method cs-uri s-ip sc-status sc-bytes cs-bytes cached "
    "cs(User-Agent)\r\n";

// The second #Fields directive arrives in the middle of the text and replaces the first map, so
// the last line is read by a different order of fields.
TEST_F(ProxyLogTest, W3CLines) {
  ScopedTZ tz(readertest::kPacific);
  auto hits = ReadAll("#Software: Proxy\r\n#Version: 1.0\r\n" + kW3CFields +
                      "2000-10-10 13:55:36 10.0.0.9 - GET http://www.example.com/w%20x.htm?q=1 10.1.1.1 200 1000 "
                      "200 VFInet Mozilla/4.0+(compatible)\r\n"
                      "2000:10:10 13:56 10.0.0.9 jdoe SENT ftp://files.example.com/f 10.1.1.1 0 10 0 - -\r\n"
                      "2000-10-10 13:57:00 10.0.0.9 - OPTIONS http://www.example.com/ 10.1.1.1 200 1 1 - -\r\n"
                      "#Fields: date time cs-method cs-uri-stem cs-uri-query c-ip\r\n"
                      "2000-10-10 14:00:00 GET /p%20q.htm a=b 10.0.0.10\r\n");
  // Four data lines but three records: the OPTIONS line yields none. The count is asserted because
  // the checks below index hits.
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].form, relay::kProxyFormW3C);
  EXPECT_EQ(hits[0].url, "http://www.example.com/w%20x.htm?q=1");  // cs-uri as it stands
  EXPECT_EQ(hits[0].site, "www.example.com");
  EXPECT_EQ(hits[0].agent, "Mozilla/4.0+(compatible)");
  // No field names a protocol; it follows from the URL, HTTP/1.0 here and FTP for the ftp address
  // below.
  EXPECT_EQ(hits[0].protocol, "HTTP/1.0");
  // sc-bytes and cs-bytes are added: 1000 + 200.
  EXPECT_EQ(hits[0].bytes, 1200u);
  EXPECT_EQ(hits[0].cacheResult, "VFInet");
  EXPECT_EQ(hits[0].detailed, 2);
  EXPECT_EQ(hits[0].summary, kCacheSummaryInternet);
  EXPECT_EQ(hits[0].time, EngineTime(2000, 10, 10, 5, 55, 36));  // GMT to local time
  // FTP words, a date with colons, a time without seconds; "-" as cache result is an empty one.
  EXPECT_EQ(hits[1].method, "GET");
  EXPECT_EQ(hits[1].protocol, "FTP");
  // Counts as a success although sc-status is 0.
  EXPECT_EQ(hits[1].success, 1);
  EXPECT_EQ(hits[1].user, "jdoe");
  // 13:56 is taken as 13:56:00 and moved back eight hours.
  EXPECT_EQ(hits[1].time, EngineTime(2000, 10, 10, 5, 56, 0));
  EXPECT_EQ(hits[1].cacheResult, "");
  EXPECT_EQ(hits[1].summary, kCacheSummaryUnknown);
  // A stem and a query are joined, cut and decoded.
  EXPECT_EQ(hits[2].url, "/p q.htm?a=b");
  EXPECT_EQ(hits[2].host, "10.0.0.10");
  // Passing over the OPTIONS line and changing the directive must not show the client an error.
  EXPECT_EQ(g_errorsShown, 0);
}

TEST_F(ProxyLogTest, W3CFormatErrors) {
  // No "time": the message once, no records until a sound directive.
  auto hits = ReadAll(
      "#Fields: date c-ip cs-method cs-uri\r\n2000-10-10 10.0.0.1 GET http://a/\r\n2000-10-10 10.0.0.1 GET http://b/\r\n");
  // The directive itself is at fault, so neither of the two lines gives a record, and the second
  // must not raise the message again.
  EXPECT_TRUE(hits.empty());
  EXPECT_EQ(g_errorsShown, 1);
  EXPECT_EQ(g_lastErrorCaption, 5739u);

  // One value more, or a blank before the line end: skipped without a message. A value short:
  // skipped with the message, once for the map.
  NewReader();
  g_errorsShown = 0;
  hits = ReadAll("#Fields: date time c-ip cs-method cs-uri\r\n"
                 "2000-10-10 10:00:00 10.0.0.1 GET http://a.example.com/ extra\r\n"
                 "2000-10-10 10:00:00 10.0.0.1 GET http://a.example.com/ \r\n"
                 "2000-10-10 10:00:00 10.0.0.1 GET http://a.example.com/\r\n"
                 "2000-10-10 10:00:00 10.0.0.1 GET\r\n"
                 "2000-10-10 10:00:00 10.0.0.1\r\n");
  // Of five lines only the third has exactly five values. The two short ones share a single
  // message.
  EXPECT_EQ(hits.size(), 1u);
  EXPECT_EQ(g_errorsShown, 1);

  // More names than the map holds.
  NewReader();
  g_errorsShown = 0;
  std::string many = "#Fields: date time";
  // With date and time this makes 49 names.
  for (int i = 0; i < 47; ++i) many += " x-" + std::to_string(i);
  hits = ReadAll(many + "\r\n2000-10-10 10:00:00\r\n");
  EXPECT_TRUE(hits.empty());
  EXPECT_EQ(g_errorsShown, 1);
}

// Reading starts behind the #Fields line, so the map has to be fetched from the head of the source
// beforehand; without it the reader could not tell what the values mean.
TEST_F(ProxyLogTest, AW3CLogReadFromItsMiddleTakesItsFieldsFromItsHead) {
  const std::string first = "2000-10-10 13:55:36 10.0.0.9 - GET http://a.example.com/ 10.1.1.1 200 1 0 Member -\r\n";
  const std::string second = "2000-10-10 13:55:37 10.0.0.9 - GET http://b.example.com/ 10.1.1.1 200 2 0 Upstream -\r\n";
  MemoryLogSource source(kW3CFields + first + second);
  bool found = false;
  // Fills the field map of this very reader. The return value and found are checked separately, so
  // a call that succeeds without finding a directive would still fail the test.
  ASSERT_EQ(SniffW3CFields(reader_->parse.w3c, &source, &found, relay::kProxyW3CForm), 1);
  EXPECT_TRUE(found);
  ForceW3CFormat(*reader_);
  uint64_t next = 0;
  // The position is the length of the directive and the first line together, which is exactly
  // where the second line begins.
  ASSERT_EQ(relay::ReadLogRecord(*reader_, &source, kW3CFields.size() + first.size(), &record_, &next, 16384),
            kReadRecord);
  EXPECT_STREQ(record_.site, "b.example.com");
  EXPECT_EQ(record_.cacheDetailed, relay::kCacheFromUpstream);
}

// Over-long and malformed lines may be refused or accepted, but an accepted one must keep its
// texts within the lengths checked below.
TEST_F(ProxyLogTest, HostileLinesAreRefusedOrBounded) {
  const std::string longHost(5000, 'h');
  const std::string longUrl = "http://" + std::string(3000, 'u') + ".example.com/" + std::string(3000, 'p');
  std::vector<std::string> lines = {
      longHost + " - - [10/Oct/2000:13:55:36 -0700] \"GET " + longUrl + " HTTP/1.0\" 200 1",
      "x - - [" + std::string(8000, '9') + "] \"GET / HTTP/1.0\" 200 99999999999999999999999",
      "x - - [10/Oct/2000:13:55:36 -0700] \"GET / HTTP/1.0\" 200 4294967295 1 2 3 4294967295",
      std::string(30, ',') + "\"[",
      "[Sun," + std::string(2000, '-') + "[",
      "\"\"\"\"\"[[[]]]",
      "#Fields: " + std::string(3000, ' ') + "date time",
  };
  for (const std::string& line : lines) {
    auto hit = ReadLine(line);
    // Either outcome is fine for most of these lines; the two that must be accepted are read again
    // after the loop.
    if (!hit) continue;
    EXPECT_LE(hit->host.size(), 59u);
    EXPECT_LE(hit->url.size(), 260u);
    EXPECT_LE(hit->site.size(), 103u);
  }
  auto hit = ReadLine(lines[0]);
  ASSERT_TRUE(hit);
  // The URL is over 6000 characters long and must be cut to the limit, not dropped along with its
  // line.
  EXPECT_EQ(hit->url.size(), 260u);
  EXPECT_EQ(hit->site.size(), 103u);
  hit = ReadLine(lines[2]);
  ASSERT_TRUE(hit);
  // Both counts are 4294967295. A plain 32-bit sum would wrap to 4294967294, so the addition has
  // to stop at the maximum.
  EXPECT_EQ(hit->bytes, UINT32_MAX);  // the sum stays in range
}

}  // namespace
}  // namespace relaytest
