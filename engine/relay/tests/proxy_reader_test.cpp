// Line form detection, the reader over mixed proxy logs, and the cache-result and site rules.
#include <cstring>
#include <string>

#include "log_record.h"
#include "proxy_log_support.h"

namespace relaytest {
namespace {

// Leaves out the survey argument, so the detector has only the text to go by. The reader comes in
// by reference because a W3C directive changes its state for later calls.
uint16_t Detect(LogReaderState& reader, const std::string& line) {
  return relay::DetectLogLineFormat(reader, line.data(), 0, static_cast<uint32_t>(line.size()));
}

std::string Commas(int n) { return std::string(static_cast<size_t>(n), ','); }

// The cases sit on the borders between forms. Twenty commas still give 1 and the twenty-first
// gives 3, even with a day-name bracket behind it. Where "[Sun," comes first, the line stays 12
// with 25 commas after it. "[sun," misses the case-sensitive day name and, having a quoted
// request, gives 2, while a bracketed date without a quote gives 12.
TEST(ProxyLineForms, Detection) {
  struct Case {
    std::string line;
    uint16_t form;
  } cases[] = {
      {"format=%Ses->client.ip%", 1},
      {"plain words only", 1},
      {"#fields: date time", 1},  // directives are case-sensitive
      {"a" + Commas(20) + "b", 1},
      {"a" + Commas(21) + "b", 3},
      {"\"q\" [x] " + Commas(21), 3},  // quotes and brackets before the 21st comma do not matter
      {Commas(21) + " [Sun, 08 Oct 2000]", 3},
      {"h - - [Sun, 08 Oct 2000 13:55:36 -0700] GET /", 12},
      {"h - - \"x\" [Sun, 08 Oct 2000 13:55:36 -0700]", 12},
      {"h - - [Sun, 08 Oct 2000] \"GET / HTTP/1.0\" 200 1" + Commas(25), 12},
      {"h - - [sun, 08 Oct 2000] \"GET /\"", 2},
      {"h - - [10/Oct/2000:13:55:36 -0700] \"GET / HTTP/1.0\" 200 1", 2},
      {"h - - [10/Oct/2000:13:55:36 -0700] GET / 200 1", 12},
      {"h \"GET / HTTP/1.0\" 200 1", 2},
      {"h ] x", 12},
      {"h\r\n\"second line\"", 1},  // the scan ends at the line end
  };
  for (const Case& c : cases) {
    // Each case needs a new reader, since W3C mode switched on by one line would change the form
    // of the lines after it.
    LogReaderState reader;
    EXPECT_EQ(Detect(reader, c.line), c.form) << c.line;
    // Holds for "#fields:" too, which differs from a directive only in case. With the mode still
    // off, the same reader can serve the second detection below.
    EXPECT_FALSE(reader.w3cMode) << c.line;
    // Told the line's survey, as the reader tells it when it has one that reached the line end.
    const std::string framed = c.line + "\r\n";
    // The survey takes in the added line end. The case that already holds a line end now has two,
    // and the first must still decide the form.
    const LineSurvey survey = SurveyLine(framed.data(), static_cast<uint32_t>(framed.size()));
    EXPECT_EQ(relay::DetectLogLineFormat(reader, framed.data(), 0, static_cast<uint32_t>(framed.size()), &survey),
              c.form)
        << c.line;
  }
}

// The bracketed line shows the mode at work: it is 11 after each directive and 2 again once the
// reader is reset.
TEST(ProxyLineForms, W3CDirectivesSwitchEveryLaterLine) {
  for (const char* directive : {"#Version: 1.0", "#Date: 2000-10-10", "#Fields: date time"}) {
    LogReaderState reader;
    EXPECT_EQ(Detect(reader, directive), 11);
    EXPECT_TRUE(reader.w3cMode);
    EXPECT_EQ(Detect(reader, "h - - [10/Oct/2000:13:55:36 -0700] \"GET / HTTP/1.0\" 200 1"), 11);
    // A "format=" line keeps form 1 even in W3C mode, so it is not taken for data.
    EXPECT_EQ(Detect(reader, "format=x"), 1);
    ResetLogReader(reader);
    EXPECT_EQ(Detect(reader, "h - - [10/Oct/2000:13:55:36 -0700] \"GET / HTTP/1.0\" 200 1"), 2);
  }
}

// Nine lines go in and four hits come out. The "format=" line, the plain text, the line with only
// 20 commas, the directive and the second copy of the bracketed line give none.
TEST_F(ProxyLogTest, MixedLogReadsEveryFormAndSkipsTheRest) {
  // The zone must be fixed before reading: the W3C line's 21:55:39 is expected as 13:55:39, eight
  // hours earlier, while the other three hits keep the clock time as logged.
  ScopedTZ tz(readertest::kPacific);
  const std::string bracketed = "10.0.0.1 - - [10/Oct/2000:13:55:36 -0700] \"GET http://a.example.com/ HTTP/1.0\" 200 5\r\n";
  const std::string dayName = "10.0.0.2 - - [Tue, 10 Oct 2000 13:55:37 -0700] GET http://b.example.com/ CACHE_HIT 6\n";
  // Field positions matter here. Five commas and then nine put the byte count in field 15, four
  // more put the URL in field 19, and the cache word lands in field 22. That makes 22 commas in
  // all, enough for the comma form.
  std::string comma = "10.0.0.3, -, -, Y, 10/10/00, 13:55:38" + Commas(9) + "7" + Commas(4) +
                      "http://c.example.com/, -, -, CACHE_MISS, 200\r\n";
  const std::string log = "format=header\r\n" + bracketed + "just text\r\n" + dayName + "a" + Commas(20) + "\r\n" + comma +
                          "#Fields: date time c-ip cs-method cs-uri\r\n" + bracketed +
                          "2000-10-10 21:55:39 10.0.0.4 GET http://d.example.com/\r\n";
  auto hits = ReadAll(log);
  // Stops the test on a wrong count, because the checks below index up to hits[3].
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ(hits[0].form, relay::kProxyFormBracketed);
  EXPECT_EQ(hits[0].site, "a.example.com");
  EXPECT_EQ(hits[1].form, relay::kProxyFormDayName);
  EXPECT_EQ(hits[1].summary, relay::kCacheSummaryCache);
  EXPECT_EQ(hits[2].form, relay::kProxyFormComma);
  EXPECT_EQ(hits[2].site, "c.example.com");
  EXPECT_EQ(hits[2].bytes, 7u);
  EXPECT_EQ(hits[2].summary, relay::kCacheSummaryInternet);
  // Behind "#Fields:" the bracketed line is a W3C line that does not fit the map.
  EXPECT_EQ(hits[3].form, relay::kProxyFormW3C);
  EXPECT_EQ(hits[3].site, "d.example.com");
  // Seconds 36 to 39 follow the order of the accepted lines, so a swapped hit shows up here even
  // if its form matches.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(hits[i].time, EngineTime(2000, 10, 10, 13, 55, 36 + i)) << i;
}

TEST_F(ProxyLogTest, ARefusedLineLeavesNoProxyValuesBehind) {
  // The twelve filler numbers push "Member" to the thirteenth field after the byte count, where it
  // is read as the cache result. The first record then holds values that could leak into the next.
  const std::string good =
      "10.0.0.1 - - [10/Oct/2000:13:55:36 -0700] \"GET http://a.example.com/ HTTP/1.0\" 200 5" +
      std::string(" 1 2 3 4 5 6 7 8 9 10 11 12 Member\r\n");
  // The second line breaks off inside the quoted request, with no closing quote, status or byte
  // count.
  MemoryLogSource source(good + "10.0.0.1 - - [10/Oct/2000:13:55:36 -0700] \"GET http://a.example.com/\r\n");
  uint64_t next = 0;
  ASSERT_EQ(relay::ReadLogRecord(*reader_, &source, 0, &record_, &next, 100000), kReadRecord);
  EXPECT_EQ(record_.cacheDetailed, relay::kCacheFromMember);
  EXPECT_STREQ(record_.site, "a.example.com");
  // Reads on from where the first record ended, into the same record_, which the test does not
  // clear in between. The empty site and null cache text below must therefore come from the reader
  // itself.
  EXPECT_NE(relay::ReadLogRecord(*reader_, &source, next, &record_, &next, 100000), kReadRecord);
  EXPECT_STREQ(record_.site, "");
  EXPECT_EQ(relay::CacheResultText(record_), nullptr);
  EXPECT_EQ(record_.cacheDetailed, 0);
}

// Without a word the status decides: 200 gives summary 1, 304 gives 2, a failed 500 gives 0. A
// word overrides it, so "NotModified" with 304 gives 5 and 1. An empty word is not the same as
// none: with 304 it gives 0 and 0, like an unknown word.
TEST(ProxyCacheResults, Classification) {
  struct Case {
    const char* word;  // null: the line has no cache-result field
    int32_t status;
    uint8_t success;
    int32_t detailed, summary;
  } cases[] = {
      {nullptr, 200, 1, 0, 1},      {nullptr, 304, 1, 0, 2},       {nullptr, 205, 1, 0, 2},
      {nullptr, 500, 0, 0, 0},      {"WRITTEN", 200, 1, 1, 1},     {"created", 200, 1, 1, 1},
      {"INET", 200, 1, 1, 1},       {"REFRESHED", 200, 1, 2, 1},   {"VFInet", 200, 1, 2, 1},
      {"UP-TO-DATE", 200, 1, 3, 2}, {"Up-To-Date", 200, 1, 3, 2},  {"Vcache", 200, 1, 3, 2},
      {"NO-CHECK", 200, 1, 4, 2},   {"HOST-NOT-AVAILABLE", 0, 0, 4, 2}, {"NVCache", 200, 1, 4, 2},
      {"-", 200, 1, 5, 1},          {"NotModified", 304, 1, 5, 1}, {"CL-MISMATCH", 200, 1, 6, 3},
      {"error", 500, 0, 6, 3},      {"Cache", 200, 1, 0, 2},       {"Member", 200, 1, 7, 2},
      {"Upstream", 200, 1, 8, 2},   {"CACHE_MISS", 200, 1, 0, 1},  {"cache_hit", 200, 1, 0, 2},
      {"", 304, 1, 0, 0},           {"TCP_HIT", 200, 1, 0, 0},     {"WRITTENX", 200, 1, 0, 0},
  };
  for (const Case& c : cases) {
    relay::ProxyHitRecord r;
    relay::InitProxyHitRecord(&r);
    const std::string line = std::string("x ") + (c.word ? c.word : "");
    char* copy = CopyLogLine(&r, line.data(), static_cast<uint32_t>(line.size()));
    ASSERT_NE(copy, nullptr);
    // Skips the "x " prefix, so the word points into the record's own copy of the line. For a null
    // word the call is left out, which keeps "no field" apart from "empty field".
    if (c.word) relay::SetCacheResultText(&r, copy + 2);
    r.status = c.status;
    r.success = c.success;
    relay::ClassifyCacheResult(&r);
    EXPECT_EQ(r.cacheDetailed, c.detailed) << (c.word ? c.word : "(none)") << " " << c.status;
    EXPECT_EQ(r.cacheSummary, c.summary) << (c.word ? c.word : "(none)") << " " << c.status;
    FreeHitRecordLine(&r);
  }
}

TEST(ProxyCacheResults, SiteOfTheURL) {
  const std::string longHost(200, 'h');
  struct Case {
    std::string url, site;
  } cases[] = {
      {"http://Www.Example.com/a.htm", "Www.Example.com"},
      {"HTTP://host.example.com:8080/x", "host.example.com"},
      {"http://host\\share", "host"},
      {"http://bare.example.com", "bare.example.com"},
      {"https://secure.example.com/", ""},
      {"ftp://files.example.com/", ""},
      {"/local/page.htm", ""},
      {"http:/", ""},
      {"http://", ""},
      {"", ""},
      {"http://" + longHost + "/", longHost.substr(0, 103)},
      {"http://" + std::string(1100, 'z'), std::string(103, 'z')},
      // The host's end at the last byte of a 16-byte block from its start, and at the first of
      // the next one.
      {"http://abcdefghi/x", "abcdefghi"},
      {"http://abcdefghijklmnop:80/", "abcdefghijklmnop"},
      {"hTtP://mixed.example.com", "mixed.example.com"},
      {"http:", ""},
      {"http://ab" + std::string(1, '\0') + "cd/x", "ab"},
  };
  // Each URL as a text of its own, and in the record's line with the length the parse measured.
  for (const bool measured : {false, true}) {
    for (const Case& c : cases) {
      relay::ProxyHitRecord r;
      relay::InitProxyHitRecord(&r);
      // Old text in the field makes the empty cases prove that the site is cleared, not just left
      // alone.
      std::strcpy(r.site, "stale");
      r.urlText = c.url.c_str();
      if (measured) {
        r.urlText = CopyLogLine(&r, c.url.data(), static_cast<uint32_t>(c.url.size()));
        ASSERT_NE(r.urlText, nullptr);
        r.urlLength = static_cast<uint32_t>(c.url.size());
      }
      EXPECT_EQ(relay::SetSiteFromURL(&r), c.site.size()) << c.url << " " << measured;
      EXPECT_EQ(std::string(r.site), c.site) << c.url << " " << measured;
      // Runs in both passes, so it must also accept a record that copied no line.
      FreeHitRecordLine(&r);
    }
  }
}

}  // namespace
}  // namespace relaytest

namespace relaytest {
namespace {

// The date is copied as written and the hour loses its leading zero, while the separators stay:
// "09.05.03" becomes "9.05.03". With a marker, 12 AM turns into 0, 3 PM into 15, and 12 PM stays
// 12. A time that cannot be read empties the whole result, date included.
TEST(ProxyOdbcTimes, TextTimesOnTheTwentyFourHourClock) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"2000-10-10 12:05:03", "2000-10-10, 12:05:03"},  // no AM or PM: 12 stays
      {"2000-10-10 12:05:03 AM", "2000-10-10, 0:05:03"},
      {"10/10/2000 3:05:03 PM", "10/10/2000, 15:05:03"},
      {"10/10/2000 12:05:03 PM", "10/10/2000, 12:05:03"},
      {"10/10/2000 09.05.03", "10/10/2000, 9.05.03"},
      {"2000-10-10", "2000-10-10"},  // no time
      {"2000-10-10 noon", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(relay::ConvertODBCTimeText(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace relaytest
