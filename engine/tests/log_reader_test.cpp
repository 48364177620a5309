// Line framing, format detection and the record reader over memory, files and row sources.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include "line_scanner.h"
#include "line_survey.h"
#include "log_handle_source.h"
#include "log_test_support.h"
#include "report_session.h"
#include "test_support.h"

namespace {

using readertest::Hit;
using readertest::LogTest;

// Gives a common-format line whose length depends on the URL and `end` alone, as the seconds are
// printed with two digits after `% 60`. Tests can therefore compute offsets from
// `Request(...).size()`: with "/a.htm" and the default end it is 71 bytes. `end` must bring the
// terminator itself; quoted referrer and agent texts put before it turn the line into a combined
// one.
std::string Request(const std::string& url, int second = 0, const std::string& end = "\n") {
  char time[16];
  std::snprintf(time, sizeof time, "10:00:%02d", second % 60);
  return "1.2.3.4 - - [01/Jan/1998:" + std::string(time) + " -0800] \"GET " + url + " HTTP/1.0\" 200 123" + end;
}

std::vector<std::string> Urls(const std::vector<Hit>& hits) {
  std::vector<std::string> urls;
  for (const Hit& hit : hits) urls.push_back(hit.url);
  return urls;
}

// A result of 2 means a terminated line was found, with `length` counting its terminator. A result
// of 1 means that no complete line is in view, and `start` then tells how far unusable bytes were
// passed over. In "a\x80z\nxyz\n" the first line takes bytes 0 to 3 and is dropped for its 0x80,
// so the line reported starts at 4 and has the 4 bytes "xyz\n".
TEST(FrameLogLineTest, TerminatorsAndUnusableLines) {
  struct Case {
    const char* name;
    std::string data;
    int result;
    uint32_t start, length;
  } cases[] = {
      {"LF", "abc\nxyz\n", 2, 0, 4},
      {"CR LF", "abc\r\nxyz", 2, 0, 5},
      {"LF LF is one terminator", "abc\n\nxyz\n", 2, 0, 5},
      {"LF CR", "abc\n\rx", 2, 0, 5},
      {"CR CR", "abc\r\rx", 2, 0, 5},
      {"no terminator", "abc", 1, 0, 0},
      {"byte 0x80 alone", "a\x80z\nxyz\n", 2, 4, 4},
      {"zero byte", std::string("a\0b\nxyz\n", 8), 2, 4, 4},
      {"zero bytes before a line", std::string("\0\0abc\nx\n", 9), 2, 2, 4},
      {"zero bytes at the end", std::string("abc\n\0\0", 6), 2, 0, 4},
      {"only zero bytes", std::string("\0\0\0", 3), 1, 3, 0},
      {"UTF-8 two bytes kept", "caf\xC3\xA9\n", 2, 0, 6},
      {"UTF-8 four bytes kept", "\xF0\x9F\x98\x80!\n", 2, 0, 6},
      {"overlong form", "\xC0\xAF\nx\n", 2, 3, 2},
      {"surrogate", "\xED\xA0\x80\nx\n", 2, 4, 2},
      {"lead byte before LF", "\xC3\nx\n", 2, 2, 2},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80\nx\n", 2, 5, 2},
      {"unusable line then unterminated", "\x80\nabc", 1, 2, 0},
  };
  for (const Case& c : cases) {
    // Neither 99 is an expected value, so an output that `FrameLogLine` leaves unwritten shows up
    // as a mismatch.
    uint32_t start = 99, length = 99;
    EXPECT_EQ(FrameLogLine(c.data.data(), static_cast<uint32_t>(c.data.size()), &start, &length), c.result) << c.name;
    EXPECT_EQ(start, c.start) << c.name;
    // With result 1 there is no line to measure, so the table's length of 0 is a filler and is not
    // compared.
    if (c.result == 2) {
      EXPECT_EQ(length, c.length) << c.name;
    }
  }
}

// The survey the reader frames and classifies a line with, against counts made here a byte at
// a time: lines of every length around the 32-byte steps, the figures' bytes at every place,
// each kind of stop, and lines long enough that the step counters are summed on the way.
TEST(LineSurveyTest, MatchesAByteCountAtEveryPlace) {
  std::vector<std::string> lines;
  // The second part needs its explicit length of 5, since it begins with a zero byte that would
  // otherwise end the literal. Those five bytes are the ones that stop a survey.
  const std::string alphabet = std::string("ab ,\t:[]|{-\"/\\%?5_") + std::string("\0\r\n\x80\xC3", 5);
  // A fixed seed makes each run produce the same lines, so a failure can be reproduced. Changing
  // the order or number of `random` calls changes all lines after that point.
  uint32_t seed = 12345;
  // A linear congruential generator that relies on unsigned wrap-around. The low 8 bits are
  // shifted out because in such generators the lowest bits repeat after very few steps. `bound`
  // must not be 0.
  auto random = [&seed](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  for (int n = 0; n < 3000; ++n) {
    std::string line;
    // The first 100 lines have the lengths 0 to 99, which covers the empty line and both sides of
    // 32, 64 and 96. The later ones have random lengths from 0 to 299.
    const uint32_t length = n < 100 ? static_cast<uint32_t>(n) : random(300);
    // Mostly plain text, so that stops come late enough to leave whole steps before them.
    for (uint32_t i = 0; i < length; ++i)
      line += random(4) == 0 ? alphabet[random(static_cast<uint32_t>(alphabet.size()))] : 'x';
    lines.push_back(line);
  }
  std::string longLine(20000, 'x');
  // The step of 37 leaves remainder 1 when divided by 4, so the four characters take turns: index
  // 7 gets a tab, 44 a comma, 81 a colon, 118 a blank.
  for (size_t i = 7; i < longLine.size(); i += 37) longLine[i] = ",: \t"[i % 4];
  longLine[15000] = '|';
  longLine[19000] = '{';
  longLine[19500] = '\\';
  lines.push_back(longLine);
  // Both long lines must stop at 20000, one because the data ends there and the other because of
  // the LF.
  lines.push_back(longLine + "\n");
  for (const std::string& line : lines) {
    // The reference result. A stop that is never met leaves `stop` at the line's size, and
    // UINT32_MAX stands for a bracket or bar that was not found.
    uint32_t stop = 0, commas = 0, tabs = 0, blanks = 0;
    uint32_t bracket = UINT32_MAX, bar = UINT32_MAX;
    bool brace = false, backslash = false, percent = false, question = false;
    for (; stop < line.size(); ++stop) {
      // Where `char` is signed, bytes from 0x80 up would be negative and the test `c >= 0x80`
      // would miss them without this cast.
      const auto c = static_cast<unsigned char>(line[stop]);
      // The break comes before the counting, so the stop byte and whatever follows it add nothing
      // to the figures. Bytes of valid UTF-8 text stop the survey too, although framing keeps such
      // lines.
      if (c == 0 || c == '\r' || c == '\n' || c >= 0x80) break;
      commas += c == ',';
      tabs += c == '\t';
      blanks += c == ' ';
      brace = brace || c == '{';
      backslash = backslash || c == '\\';
      percent = percent || c == '%';
      question = question || c == '?';
      // Opening and closing brackets share one figure: the place of whichever comes first.
      if ((c == '[' || c == ']') && bracket == UINT32_MAX) bracket = stop;
      if (c == '|' && bar == UINT32_MAX) bar = stop;
    }
    // Both implementations are held to the same reference, so a failure in one cannot be hidden by
    // the two merely agreeing with each other.
    for (const LineSurvey& s : {SurveyLine(line.data(), static_cast<uint32_t>(line.size())),
                                SurveyLineBytewise(line.data(), static_cast<uint32_t>(line.size()))}) {
      ASSERT_EQ(s.stop, stop) << line;
      ASSERT_EQ(s.commas, commas) << line;
      ASSERT_EQ(s.tabs, tabs) << line;
      ASSERT_EQ(s.blanks, blanks) << line;
      ASSERT_EQ(s.firstBracket, bracket) << line;
      ASSERT_EQ(s.firstBar, bar) << line;
      ASSERT_EQ(s.brace, brace) << line;
      ASSERT_EQ(s.backslash, backslash) << line;
      ASSERT_EQ(s.percent, percent) << line;
      ASSERT_EQ(s.question, question) << line;
    }
    // The masks made with the survey hold the line's blanks, quotes and commas up to its stop.
    LineMasks masks;
    const LineSurvey masked = SurveyLine(line.data(), static_cast<uint32_t>(line.size()), &masks);
    ASSERT_EQ(masked.stop, stop) << line;
    // A line too long for the masks reports `masked` as false, and its mask blocks must not be
    // looked at. The survey's other figures hold regardless, as the check of `stop` above shows.
    if (!masked.masked) continue;
    for (uint32_t at = 0; at < stop; ++at) {
      // Byte `at` of the line is bit `at % 32` of block `at / 32`; byte 70, for instance, is bit 6
      // of block 2.
      const uint32_t bit = 1u << (at % 32);
      ASSERT_EQ((masks.blanks[at / 32] & bit) != 0, line[at] == ' ') << line << " " << at;
      ASSERT_EQ((masks.quotes[at / 32] & bit) != 0, line[at] == '"') << line << " " << at;
      ASSERT_EQ((masks.commas[at / 32] & bit) != 0, line[at] == ',') << line << " " << at;
    }
  }
}

// Finds made in a line's masks give what finds over its bytes give, from every place: the masks
// are used over and over, so blocks behind a short line hold a longer line's bits.
TEST(LineScannerTest, MaskedFindsMatchFindsOverTheBytes) {
  uint32_t seed = 777;
  auto random = [&seed](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  LineMasks masks;
  for (int n = 0; n < 400; ++n) {
    // The lengths go round in threes: 900 to 1019 bytes, then 1 to 100, then 1 to 400. A short
    // line thus directly follows a long one, which leaves old bits in the blocks behind it.
    const uint32_t length = n % 3 == 0 ? 900 + random(120) : 1 + random(n % 3 == 1 ? 100 : 400);
    std::string line;
    // One byte in six is drawn from the four characters, and one of those is a plain x, so about
    // one byte in eight is a blank, quote or comma. That leaves runs of varying length between
    // them.
    for (uint32_t i = 0; i < length; ++i) line += random(6) == 0 ? " \",x"[random(4)] : 'a';
    line += "\n" + std::string(64, 'b');  // the next line, as the reader has it in view
    const LineSurvey survey = SurveyLine(line.data(), static_cast<uint32_t>(line.size()), &masks);
    // The limit is exclusive: a line whose stop lies exactly at `kMaskedLineBlocks * 32` is
    // already not masked.
    ASSERT_EQ(survey.masked, survey.stop < kMaskedLineBlocks * 32) << n;
    if (!survey.masked) continue;
    std::string copy = line;
    // Both scanners look at the same bytes. The first is also given the masks and the stop up to
    // which they are valid; the second has the bytes alone and serves as the reference.
    const LineScanner masked(copy.data(), copy.size(), &masks, survey.stop);
    const LineScanner plain(copy.data(), copy.size());
    for (size_t i = 0; i < survey.stop; ++i) {
      ASSERT_EQ(masked.Find(i, ' '), plain.Find(i, ' ')) << n << " " << i;
      ASSERT_EQ(masked.Find(i, '"'), plain.Find(i, '"')) << n << " " << i;
      ASSERT_EQ(masked.FindAny(i, ' ', ',', '"'), plain.FindAny(i, ' ', ',', '"')) << n << " " << i;
      // Giving the quote twice uses the three-character find to look for just two characters.
      ASSERT_EQ(masked.FindAny(i, ',', '"', '"'), plain.FindAny(i, ',', '"', '"')) << n << " " << i;
      // The n-th start of a run of other bytes behind i, counted over the bytes; the stop when
      // fewer start before it.
      for (unsigned runs : {1u, 4u, 9u}) {
        // Counting begins behind `i`, so a run that starts at `i` itself does not count. In "a b
        // c" with `i` at 0, the first run start is 2 and the second is 4; asking for the fourth
        // gives the stop, 5.
        size_t start = i + 1;
        for (unsigned left = runs; start < survey.stop; ++start) {
          // The order of the conditions matters: `left` may go down only where a run really
          // starts, that is, at a non-blank byte with a blank before it.
          if (line[start] != ' ' && line[start - 1] == ' ' && --left == 0) break;
        }
        ASSERT_EQ(masked.NthRunStart(i, runs), std::min<size_t>(start, survey.stop)) << n << " " << i << " " << runs;
      }
    }
  }
}

TEST_F(LogTest, DetectsTheKindOfEachLine) {
  // This line holds 15 commas, the last one at its very end. The case after it shows that 15
  // commas lead to kind 3 even when the line looks nothing like an IIS record.
  const std::string iis = "1.2.3.4, -, 3/20/98, 7:55:20, W3SVC1, SRV, 10.0.0.1, 45, 163, 3223, 200, 0, GET, /a.htm, -,\n";
  struct Case {
    const char* name;
    std::string line;
    // The number the detector returns, which is not in each case the kind a record gets: a dated
    // referrer line is detected as 9 here, while the mixed-log test below expects its record to
    // have kind 7.
    uint16_t kind;
  } cases[] = {
      {"common", Request("/a.htm"), 2},
      {"combined", Request("/a.htm", 0, " \"http://r/\" \"Mozilla/4.0 (compatible; MSIE 4.01; Windows 95)\"\n"), 2},
      {"virtual host",
       "www.example.com:443 198.51.100.7 - - [10/Oct/2026:13:55:36 +0000] \"GET / HTTP/1.1\" 200 3400 \"-\" "
       "\"Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0\"\n",
       2},
      {"IPv6 client", "2001:db8::1 - - [10/Oct/2026:13:55:36 +0000] \"GET / HTTP/1.1\" 200 3400 \"-\" \"curl/8.5.0\"\n", 2},
      {"escaped quotes",
       "1.2.3.4 - - [10/Oct/2026:13:55:36 +0000] \"GET /search?q=\\\"quoted\\\" HTTP/1.1\" 200 512 \"-\" \"Mozilla/5.0 "
       "\\\"x\\\"\"\n",
       2},
      {"agent alone", "Mozilla/4.0 (compatible; MSIE 4.01; Windows 95)\n", 8},
      {"IIS", iis, 3},
      {"15 commas after quotes", "x \"a\",b,c,d,e,f,g,h,i,j,k,l,m,n,o,p\n", 3},
      {"time stamp", "Mon Jan 05 10:00:00 1998 srv 1.2.3.4 GET /x HTTP/1.0\n", 4},
      {"tab", "a\tb\tc\td\te\tf\tg\th\ti\tj\tk\tl\tm\n", 5},
      {"key=value", "log {start 1} {host h}\n", 6},
      {"key=value, any case, tab", "xLoG\t{start 1}\n", 6},
      {"referrer", "http://a/b.htm -> /c.htm\n", 7},
      {"dated referrer", "[01/Jan/1998:10:00:00] \"http://a/\"\n", 9},
      {"dated agent", "[01/Jan/1998:10:00:00] \"Mozilla/4.0\"\n", 10},
      {"dated empty text", "[01/Jan/1998:10:00:00] \"\"\n", 1},
      {"format line", "format=%h %l %u\n", 1},
      {"text", "hello world\n", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DetectLogLineFormat(DefaultLogReader(), c.line.data(), 0, static_cast<uint32_t>(c.line.size())), c.kind)
        << c.name;
  }
  // Detecting a line's format must leave the shared reader's mode alone, whatever lines were
  // looked at.
  EXPECT_FALSE(DefaultLogReader().w3cMode);
}

TEST_F(LogTest, SkipsLinesThatAreNotRequestsAndKeepsUTF8Lines) {
  const std::string utf8 = "1.2.3.4 - - [01/Jan/1998:10:00:02 -0800] \"GET /b.htm HTTP/1.0\" 200 5 \"-\" \"Agent \xC3\xA9t\xC3\xA9\"\n";
  // The empty line and the format line give no record, and neither do the two requests with broken
  // UTF-8: 0x80 cannot begin a character, and 0x28 cannot follow the lead byte 0xC3.
  const std::string data = "\n" + std::string("format=%h\n") + Request("/a.htm") +
                           "1.2.3.4 - - [01/Jan/1998:10:00:01 -0800] \"GET /\x80.htm HTTP/1.0\" 200 1\n" +
                           "1.2.3.4 - - [01/Jan/1998:10:00:01 -0800] \"GET /\xC3\x28.htm HTTP/1.0\" 200 1\n\n" + utf8;
  MemoryLogSource source(data);
  uint64_t next = 0;
  ASSERT_EQ(ReadLogRecord(DefaultLogReader(), &source, 0, &record_, &next, 100000), kReadRecord);
  EXPECT_STREQ(record_.urlText, "/a.htm");
  // The next position lies behind the record's own line, with the skipped lines before it counted
  // in: 1 byte for the empty line and 10 for the format line.
  EXPECT_EQ(next, 1 + 10 + Request("/a.htm").size());
  ASSERT_EQ(ReadLogRecord(DefaultLogReader(), &source, next, &record_, &next, 100000), kReadRecord);
  EXPECT_STREQ(record_.urlText, "/b.htm");
  EXPECT_STREQ(record_.agentText, "Agent \xC3\xA9t\xC3\xA9");
  EXPECT_EQ(next, data.size());
  EXPECT_EQ(ReadLogRecord(DefaultLogReader(), &source, next, &record_, &next, 100000), kReadEnd);
  // At the end the position stays where it is, so a caller can ask again from there.
  EXPECT_EQ(next, data.size());
}

// A record's copy holds its own line; the line after it only when that line can carry the
// request's agent and referrer (thousands of records are in flight at once).
TEST_F(LogTest, RecordCopiesTheFollowingLineOnlyWhenItMayBelongToIt) {
  const std::string first = Request("/a.htm");
  struct Case {
    const char* name;
    std::string next;
    // Whether the second line is expected in the record's buffer. A bar or a leading slash makes
    // it a candidate, but a bracket ahead of the bar rules it out.
    bool copied;
  } cases[] = {
      {"request", Request("/b.htm"), false},
      {"bar line", "Mozilla/4.0| http://ref/\n", true},
      {"slash line", "/a.htm 1.2.3.4 200 Agent http://ref/\n", true},
      {"bar far into the line", "Mozilla/4.0 (compatible; MSIE 4.01; Windows 95; long agent text)| http://ref/\n", true},
      {"bar behind a bracket", "Mozilla/4.0 [en] (X11)| http://ref/\n", false},
  };
  for (const Case& c : cases) {
    MemoryLogSource source(first + c.next + Request("/c.htm"));
    // Each turn of the loop makes a new source, possibly at the address of the last one. The reset
    // drops what the reader still has buffered, so that no bytes of the previous case are used.
    ResetLogReader(DefaultLogReader());
    uint64_t next = 0;
    ASSERT_EQ(ReadLogRecord(DefaultLogReader(), &source, 0, &record_, &next, 100000), kReadRecord) << c.name;
    EXPECT_STREQ(record_.urlText, "/a.htm") << c.name;
    // Bytes in use, the copy's final zero included.
    EXPECT_EQ(record_.lineLength, first.size() + (c.copied ? c.next.size() : 0) + 1) << c.name;
  }
}

TEST_F(LogTest, ReadsCrLfLinesAcrossBlockBoundariesWithoutNewBuffers) {
  std::string data;
  std::vector<std::string> expected;
  for (int i = 0; i < 600; ++i) {
    // The query grows from 1 to 97 characters and starts over, so line lengths keep changing and
    // block boundaries fall at many different places within lines, CR LF pairs included.
    std::string url = "/page" + std::to_string(i) + ".htm?" + std::string(static_cast<size_t>(1 + i % 97), 'q');
    data += Request(url, i, "\r\n");
    expected.push_back(url);
  }
  // Guards the test itself: with less data the lines might not cross enough buffer boundaries for
  // the result to mean anything.
  ASSERT_GT(data.size(), 4u * kLogReadBufferSize);
  MemoryLogSource source(data);
  uint64_t next = 0;
  ASSERT_EQ(ReadLogRecord(DefaultLogReader(), &source, 0, &record_, &next, 100000), kReadRecord);
  const char* buffer = record_.lineBuffer;
  // Reads from the start again, so the record taken above is among the 600 expected.
  std::vector<Hit> hits = ReadAll(source);
  EXPECT_EQ(Urls(hits), expected);
  EXPECT_EQ(record_.lineBuffer, buffer);  // one line buffer, reused for every record
}

TEST_F(LogTest, SkipsALineLongerThanTheBufferWhole) {
  // The tail of the long line looks like a request; it must not be read as one.
  std::string data = Request("/a.htm") + std::string(20000, 'z') + Request("/tail.htm") + Request("/c.htm");
  // The z's have no terminator, so "/tail.htm" belongs to the same overlong line. Having dropped
  // the beginning, the reader must go on to that line's LF before it accepts a line again.
  MemoryLogSource source(data);
  EXPECT_EQ(Urls(ReadAll(source)), (std::vector<std::string>{"/a.htm", "/c.htm"}));
}

TEST_F(LogTest, LastLineWithoutTerminatorIsARecord) {
  std::string first = Request("/a.htm");
  std::string last = Request("/b.htm", 1);
  // Takes off the LF, which leaves a complete request that simply ends with the data.
  last.pop_back();
  struct Case {
    const char* name;
    std::string data;
    std::vector<std::string> urls;
  } cases[] = {
      {"request", first + last, {"/a.htm", "/b.htm"}},
      {"not a request", first + "junk", {"/a.htm"}},
      {"zero byte", first + std::string("x\0y", 3), {"/a.htm"}},
  };
  for (const Case& c : cases) {
    MemoryLogSource source(c.data);
    uint64_t end = 0;
    EXPECT_EQ(Urls(ReadAll(source, 0, 100000, &end)), c.urls) << c.name;
    // The end position covers the last line even when it gives no record; otherwise a caller would
    // be offered the same junk again on the next read.
    EXPECT_EQ(end, c.data.size()) << c.name;
    ResetLogReader(DefaultLogReader());
  }
}

TEST_F(LogTest, HeldBackLastLineIsReadOnceCompleted) {
  // While this object exists, an unterminated last line counts as still being written and is not
  // read, unlike in the test above.
  HoldBackUnterminatedLine holdBack;
  std::string first = Request("/a.htm");
  std::string second = Request("/b.htm", 1);
  // The first 30 bytes of the second line end after "10:00" inside its time stamp, so what is
  // there cannot be taken for a whole request.
  MemoryLogSource source(first + second.substr(0, 30));
  uint64_t next = 0;
  ASSERT_EQ(ReadLogRecord(DefaultLogReader(), &source, 0, &record_, &next, 100000), kReadRecord);
  ASSERT_EQ(next, first.size());
  uint64_t position = next;
  EXPECT_EQ(ReadLogRecord(DefaultLogReader(), &source, position, &record_, &next, 100000), kReadEnd);
  // The position stays at the start of the unfinished line. Moving beyond it would lose the first
  // half once the rest arrives.
  EXPECT_EQ(next, first.size());
  source.Append(second.substr(30));
  ASSERT_EQ(ReadLogRecord(DefaultLogReader(), &source, next, &record_, &next, 100000), kReadRecord);
  EXPECT_STREQ(record_.urlText, "/b.htm");
  EXPECT_EQ(next, first.size() + second.size());
}

TEST_F(LogTest, GapWithoutRequestIsNotTheEnd) {
  const std::string tail = Request("/b.htm");
  struct Case {
    const char* name;
    // Each gap is 120 * 1024 = 122880 bytes, more than the 100000 the calls below allow, so one
    // call cannot reach the request behind it.
    std::string gap;
  } cases[] = {
      {"long line", std::string(120 * 1024, 'x') + "\n"},
      {"zero bytes", std::string(120 * 1024, '\0')},
  };
  for (const Case& c : cases) {
    MemoryLogSource source(Request("/a.htm") + c.gap + tail);
    uint64_t position = Request("/a.htm").size(), next = 0;
    EXPECT_EQ(ReadLogRecord(DefaultLogReader(), &source, position, &record_, &next, 100000), kReadGap) << c.name;
    // A gap must always move the position forward, or a caller that reads on from `next` would
    // loop forever. It must also stop short of the tail, whose record has not been delivered yet.
    EXPECT_GT(next, position);
    EXPECT_LT(next, source.Size() - tail.size()) << c.name;
    EXPECT_EQ(Urls(ReadAll(source)), (std::vector<std::string>{"/a.htm", "/b.htm"})) << c.name;
    ResetLogReader(DefaultLogReader());
  }
}

TEST_F(LogTest, GrowingFileIsReadOn) {
  qvtest::TempDir dir;
  std::string path = dir.Write("access.log", Request("/a.htm"));
  FileLogSource source;
  ASSERT_TRUE(source.Open(path.c_str()));
  uint64_t next = 0;
  ASSERT_EQ(ReadLogRecord(DefaultLogReader(), &source, 0, &record_, &next, 100000), kReadRecord);
  // Reaching the end must not stick: the same source is asked again from the same position once
  // the file has grown.
  EXPECT_EQ(ReadLogRecord(DefaultLogReader(), &source, next, &record_, &next, 100000), kReadEnd);
  // The stream is a temporary, destroyed at the end of this statement. That flushes and closes the
  // file, so the new line is there for the read that follows.
  std::ofstream(path, std::ios::app) << Request("/b.htm", 1);
  ASSERT_EQ(ReadLogRecord(DefaultLogReader(), &source, next, &record_, &next, 100000), kReadRecord);
  EXPECT_STREQ(record_.urlText, "/b.htm");
}

TEST_F(LogTest, LogHandlesAreReadThroughTheInstalledHooks) {
  // Pins the time zone, so that the expected time does not depend on the machine the test runs on.
  readertest::ScopedTZ tz("UTC0");
  qvtest::TempDir dir;
  std::string path = dir.Write("ex.log", "#Fields: date time c-ip cs-method cs-uri-stem\n"
                                         "1998-07-01 10:00:00 1.2.3.4 GET /a.htm\n");
  const LogReaderHooks* hooks = GetLogReaderHooks();
  ASSERT_NE(hooks, nullptr);
  LogHandle* log = LogOpenForReading(path.c_str());
  ASSERT_NE(log, INVALID_LOG_HANDLE);
  uint64_t next = 0;
  uint32_t time = 0;
  ASSERT_EQ(hooks->readTime(log, 0, 100000, &time, &next), kReadRecord);
  EXPECT_EQ(time, readertest::EngineTime(1998, 7, 1, 10));
  // Starts from 0 again rather than from `next`, so both hooks have to get past the #Fields line
  // by themselves.
  ASSERT_EQ(hooks->readRecord(log, 0, &record_, &next, 100000), kReadRecord);
  EXPECT_STREQ(record_.urlText, "/a.htm");
  EXPECT_TRUE(DefaultLogReader().w3cMode);
  EXPECT_TRUE(LogCloseHandle(log));  // closing the log resets the reader
  EXPECT_FALSE(DefaultLogReader().w3cMode);
}

TEST_F(LogTest, JunkRunEndsAWindowButNotTheReading) {
  std::string junk;
  // At least 20480 bytes of junk: more than one window of 16384, less than two, so that the second
  // call reaches the request.
  for (int i = 0; junk.size() < 20 * 1024; ++i) junk += "junk line " + std::to_string(i) + "\n";
  const std::string data = junk + Request("/a.htm");
  MemoryLogSource source(data);
  uint64_t next = 0;
  ASSERT_EQ(ReadLogRecord(DefaultLogReader(), &source, 0, &record_, &next, 16384), kReadGap);
  // The window ends at the first line that begins at or beyond 16384 bytes.
  size_t expected = data.find('\n', 16383) + 1;
  // The search starts at 16383 because an LF at that very index ends a line whose successor begins
  // at exactly 16384, which already counts as beyond the window.
  EXPECT_EQ(next, expected);
  ASSERT_EQ(ReadLogRecord(DefaultLogReader(), &source, next, &record_, &next, 16384), kReadRecord);
  EXPECT_STREQ(record_.urlText, "/a.htm");
  // With a window larger than the junk, the same data gives the record in a single call, so the
  // gap came from the limit and not from the data.
  ResetLogReader(DefaultLogReader());
  ASSERT_EQ(ReadLogRecord(DefaultLogReader(), &source, 0, &record_, &next, 100000), kReadRecord);
  EXPECT_EQ(next, data.size());
}

// A log in memory whose reads `seen` is shown first: false fails the read.
class WatchedSource : public LogByteSource {
 public:
  WatchedSource(std::string data, std::function<bool(uint64_t position, uint32_t count)> seen)
      : data_(std::move(data)), seen_(std::move(seen)) {}
  uint64_t Size() override { return data_.size(); }
  bool ReadAt(uint64_t position, void* buffer, uint32_t count, uint32_t* got) override {
    // The watcher is asked first, and a refusal ends the call before any byte is copied or `got`
    // is written.
    return seen_(position, count) && MemoryLogSource(data_).ReadAt(position, buffer, count, got);
  }

 private:
  std::string data_;
  std::function<bool(uint64_t, uint32_t)> seen_;
};

TEST_F(LogTest, ReadFailureIsNotTheEnd) {
  // A log whose bytes from the second block read on cannot be read.
  std::string data;
  while (data.size() < 3 * kLogReadBlockSize) data += Request("/a.htm");
  // Reads that begin in the first block succeed and later ones are refused, so records come out
  // before the failure does.
  WatchedSource source(data, [](uint64_t position, uint32_t) { return position < kLogReadBlockSize; });
  uint64_t position = 0, next = 0;
  int result;
  // `position` moves on after a delivered record and so ends at the place where the failure
  // occurred, which the check below compares with the size.
  while ((result = ReadLogRecord(DefaultLogReader(), &source, position, &record_, &next, 100000)) == kReadRecord)
    position = next;
  EXPECT_EQ(result, kReadFailed);
  EXPECT_LT(position, data.size());
}

TEST_F(LogTest, ABlockReadStopsOneWindowBehindTheReadsLimit) {
  // A chunk parsed ahead reads [start, end) with the window shrinking to its end: its one block
  // read takes its bytes and one framing window, no more; the reading in order reads whole blocks.
  std::string data;
  while (data.size() < 3 * kLogReadBlockSize) data += Request("/a.htm");
  std::vector<uint32_t> counts;
  WatchedSource source(data, [&counts](uint64_t, uint32_t count) {
    counts.push_back(count);
    return true;
  });
  constexpr uint64_t kEnd = 20000;
  uint64_t position = 0, next = 0;
  size_t records = 0;
  // The window is the distance left to `kEnd`. Testing `position < kEnd` first keeps the
  // subtraction from wrapping around.
  while (position < kEnd &&
         ReadLogRecord(DefaultLogReader(), &source, position, &record_, &next, static_cast<uint32_t>(kEnd - position)) ==
             kReadRecord) {
    position = next;
    ++records;
  }
  // A line that begins before the limit is read whole. Each line has 71 bytes, so the 282nd begins
  // at 19951 and ends at 20022, a little beyond 20000.
  EXPECT_GE(position, kEnd);
  // All lines are equally long, so this equality shows that none was skipped or read twice.
  EXPECT_EQ(records * Request("/a.htm").size(), position);
  // A single entry means one read served all the records. The extra `kLogReadBufferSize` bytes are
  // what lets the last line be framed beyond the limit.
  EXPECT_EQ(counts, (std::vector<uint32_t>{kEnd + kLogReadBufferSize}));

  // Without the reset the first record would come from the bytes already buffered, and no read
  // would be counted.
  ResetLogReader(DefaultLogReader());
  counts.clear();
  ASSERT_EQ(ReadLogRecord(DefaultLogReader(), &source, 0, &record_, &next, 100000), kReadRecord);
  EXPECT_EQ(counts, (std::vector<uint32_t>{kLogReadBlockSize}));
}

TEST_F(LogTest, W3CModeLastsUntilTheLogIsClosed) {
  MemoryLogSource w3c("#Fields: date time c-ip cs-method cs-uri-stem\n" + Request("/a.htm"));
  EXPECT_TRUE(ReadAll(w3c).empty());  // the common line is read as an extended line
  // The mode outlives the reading that set it, because it belongs to the reader and not to the
  // source. That is why a reset is needed before another log is read.
  EXPECT_TRUE(DefaultLogReader().w3cMode);
  ResetLogReader(DefaultLogReader());
  EXPECT_FALSE(DefaultLogReader().w3cMode);
  MemoryLogSource common(Request("/a.htm"));
  EXPECT_EQ(ReadAll(common).size(), 1u);
}

TEST_F(LogTest, AlternatingSourcesReadTheirOwnBytes) {
  MemoryLogSource one(Request("/one1.htm") + Request("/one2.htm"));
  MemoryLogSource two(Request("/two1.htm") + Request("/two2.htm"));
  uint64_t nextOne = 0, nextTwo = 0;
  ASSERT_EQ(ReadLogRecord(DefaultLogReader(), &one, nextOne, &record_, &nextOne, 100000), kReadRecord);
  // The URLs are equally long, so both sources have a line at the same positions. Bytes left over
  // from the first source would give "/one1.htm" here, and the third read would give "/two2.htm"
  // if it used the second's.
  ASSERT_EQ(ReadLogRecord(DefaultLogReader(), &two, nextTwo, &record_, &nextTwo, 100000), kReadRecord);
  EXPECT_STREQ(record_.urlText, "/two1.htm");
  ASSERT_EQ(ReadLogRecord(DefaultLogReader(), &one, nextOne, &record_, &nextOne, 100000), kReadRecord);
  EXPECT_STREQ(record_.urlText, "/one2.htm");
}

// An ODBC-like source: row n at position n x 100.
class RowSource : public LogByteSource {
 public:
  // `endResult` is what `ReadRow` returns behind the last row, so a test can pretend that fetching
  // failed instead of ending.
  explicit RowSource(std::vector<std::string> rows, int endResult = kReadEnd)
      : rows_(std::move(rows)), endResult_(endResult) {}
  uint64_t Size() override { return rows_.size() * 100; }
  // Fails on purpose: a reader that ignores `IsRowSource` and asks for bytes gets nothing.
  bool ReadAt(uint64_t, void*, uint32_t, uint32_t* got) override {
    *got = 0;
    return false;
  }
  bool IsRowSource() const override { return true; }
  int ReadRow(uint64_t position, char* buffer, uint32_t capacity, uint32_t* length, uint64_t* next) override {
    // Rounds down, so any position within a row's hundred means that row: 100 to 199 is the second
    // one.
    size_t row = position / 100;
    if (row >= rows_.size()) return endResult_;
    *length = static_cast<uint32_t>(std::min<size_t>(rows_[row].size(), capacity));
    // Copies at most `capacity` bytes and adds no final zero; `length` alone tells where the row
    // ends.
    std::memcpy(buffer, rows_[row].data(), *length);
    *next = (row + 1) * 100;
    return kReadRecord;
  }

 private:
  std::vector<std::string> rows_;
  int endResult_;
};

TEST_F(LogTest, RowSourcesGiveOneLinePerRow) {
  const std::string row = "1.2.3.4, -, 3/20/98, 7:55:20, W3SVC1, SRV, 10.0.0.1, 45, 163, 3223, 200, 0, GET, /a.htm, -, \r\n";
  RowSource rows({row, "not a request\r\n", row});
  uint64_t next = 0;
  ASSERT_EQ(ReadLogRecord(DefaultLogReader(), &rows, 0, &record_, &next, 100000), kReadRecord);
  EXPECT_EQ(next, 100u);
  ASSERT_EQ(ReadLogRecord(DefaultLogReader(), &rows, next, &record_, &next, 100000), kReadRecord);
  // The row at 100 is no request and is passed over within the same call. The record comes from
  // the row at 200, so the next position is 300.
  EXPECT_EQ(next, 300u);
  EXPECT_EQ(record_.logKind, kLogKindIIS);
  EXPECT_EQ(ReadLogRecord(DefaultLogReader(), &rows, next, &record_, &next, 100000), kReadEnd);
  // With no rows at all, the first fetch already returns the error code, which the reader has to
  // hand on unchanged instead of reporting a normal end.
  RowSource failing({}, -0xFFFF);
  EXPECT_EQ(ReadLogRecord(DefaultLogReader(), &failing, 0, &record_, &next, 100000), -0xFFFF);
}

TEST_F(LogTest, DuplicatesOwnTheirLine) {
  ASSERT_TRUE(ReadLine(Request("/a.htm", 0, " \"http://r/\" \"Agent\"\n")));
  HitRecord* copy = DuplicateHitRecord(&record_, false, false);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->lineBuffer, record_.lineBuffer);
  // The copied text pointers must be moved over to the new buffer. Pointers left on the original's
  // line would go stale as soon as that record is reused.
  EXPECT_TRUE(PointsIntoLine(copy, copy->urlText));
  EXPECT_STREQ(copy->urlText, "/a.htm");
  EXPECT_STREQ(copy->agentText, "Agent");
  // Compares addresses: an absent text points at the shared empty text, which lies outside the
  // line and therefore must not be shifted with it.
  EXPECT_EQ(copy->cookieText, SharedEmptyText());
  // A slot record reuses its buffer; texts still follow a buffer that has to move.
  HitRecord slot;
  InitHitRecord(&slot);
  ASSERT_TRUE(CopyHitRecord(&slot, copy));
  // The 5000 added bytes are far more than the short line needed, which forces the buffer to move.
  // The texts checked next must follow it.
  ASSERT_NE(AppendRecordText(&slot, {std::string(5000, 'x')}), nullptr);
  EXPECT_STREQ(slot.urlText, "/a.htm");
  EXPECT_STREQ(slot.referrerText, "http://r/");
  // `slot` lives on the stack, so just its line is released. `copy` was allocated by
  // `DuplicateHitRecord` and is freed together with its line.
  FreeHitRecordLine(&slot);
  FreeHitRecord(copy);
}

TEST_F(LogTest, ServerHostLivesInTheLineCutTo99Bytes) {
  const std::string longServer(120, 's');
  // The length of 5 takes in the literal's zero byte, so the line holds two texts, "web1" at
  // offset 0 and the long name at offset 5.
  const std::string line = std::string("web1", 5) + longServer;
  ASSERT_NE(CopyLogLine(&record_, line.data(), static_cast<uint32_t>(line.size())), nullptr);
  const char* shortText = record_.lineBuffer;
  const char* longText = record_.lineBuffer + 5;
  ASSERT_TRUE(SetServerHost(record_, "-"));
  EXPECT_EQ(record_.serverHost, SharedEmptyText());
  ASSERT_TRUE(SetServerHost(record_, shortText));
  EXPECT_EQ(record_.serverHost, shortText);  // the server text itself, no copy
  ASSERT_TRUE(SetServerHost(record_, longText));
  longText = record_.lineBuffer + 5;  // the line may have moved for the cut copy
  // The host is a separate cut copy of 99 of the 120 characters. The server text itself must stay
  // whole, as the next check shows, so it cannot simply be cut in place.
  EXPECT_EQ(record_.serverHost, longServer.substr(0, kServerHostSize - 1));
  EXPECT_EQ(longText, longServer);
  // A name from elsewhere (a look-up's) goes into the line, and moves and copies with it.
  ASSERT_TRUE(SetRecordServerHost(&record_, "www.example.com"));
  EXPECT_TRUE(PointsIntoLine(&record_, record_.serverHost));
  HitRecord* copy = DuplicateHitRecord(&record_, false, false);
  ASSERT_NE(copy, nullptr);
  // Forces the duplicate's line to move, to show that `serverHost` is carried along like the other
  // texts.
  ASSERT_NE(AppendRecordText(copy, {std::string(5000, 'x')}), nullptr);
  EXPECT_TRUE(PointsIntoLine(copy, copy->serverHost));
  EXPECT_STREQ(copy->serverHost, "www.example.com");
  FreeHitRecord(copy);
}

}  // namespace

namespace {

// Writes one text line per record, so that a single comparison covers whole lists in order and a
// failure prints the differing fields.
std::string Describe(const std::vector<Hit>& hits) {
  std::string out;
  for (const Hit& h : hits) {
    out += std::to_string(h.kind) + "|" + h.host + "|" + h.server + "|" + h.user + "|" + h.method + "|" + h.url + "|" +
           h.protocol + "|" + h.status + "|" + h.bytesText + "|" + h.referrer + "|" + h.agent + "|" + h.cookie + "|" +
           std::to_string(h.time) + "|" + std::to_string(h.statusCode) + "|" + std::to_string(h.bytes) + "|" +
           std::to_string(h.success) + "\n";
  }
  return out;
}

}  // namespace

// Inside a common log each line is still read as the kind its own text has: a line read
// between two common lines gives the record it gives alone, whichever form it has.
TEST_F(LogTest, EveryLineOfAMixedLogIsReadAsItsOwnKind) {
  // Lets a case choose its own request text while the start of the line stays that of a common
  // log. With 14 commas such a line is still common; with 15 it is taken for another kind and
  // gives no record.
  const std::string head = "1.2.3.4 - - [01/Jan/1998:10:00:00 -0800] ";
  struct Case {
    const char* name;
    std::string line;
    uint16_t kind;  // of its record; 0 when the line gives none
  } cases[] = {
      {"combined", Request("/a.htm", 1, " \"http://r/a->b\" \"Mozilla/4.0 (compatible; MSIE 4.01; Windows 95)\"\n"), 2},
      {"14 commas", head + "\"GET /a,b,c,d,e,f,g,h,i,j,k,l,m,n,o HTTP/1.0\" 200 1\n", 2},
      {"15 commas", head + "\"GET /a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p HTTP/1.0\" 200 1\n", 0},
      {"12 tabs", head + "\"GET /a\tb\tc\td\te\tf\tg\th\ti\tj\tk\tl\tm HTTP/1.0\" 200 1\n", 0},
      {"log brace", head + "\"GET /log {x} HTTP/1.0\" 200 1\n", 0},
      {"arrow behind the last quote", head + "\"GET /a.htm HTTP/1.0\" 200 1 http://r/ -> /a.htm\n", 7},
      {"arrow inside quotes", head + "\"GET /a->b.htm HTTP/1.0\" 200 1\n", 2},
      {"nine blanks, two colons", "Mon Jan 05 10:00:00 1998 [srv] 1.2.3.4 GET /x.htm HTTP/1.0\n", 4},
      {"quotes without brackets, agent", "1.2.3.4 - - 01/Jan/1998 \"GET /a HTTP/1.0\" 200 1 \"Mozilla/4.0 (X; Y)\"\n", 8},
      {"agent log", "Mozilla/4.0 (compatible; MSIE 4.01; Windows 95)\n", 8},
      {"referrer log", "http://a/b.htm -> /c.htm\n", 7},
      {"dated referrer", "[01/Jan/1998:10:00:00] \"http://a/\"\n", 7},
      {"IIS", "1.2.3.4, -, 3/20/98, 7:55:20, W3SVC1, SRV, 10.0.0.1, 45, 163, 3223, 200, 0, GET, /a.htm, -,\n", 3},
      {"time stamp", "Mon Jan 05 10:00:00 1998 srv 1.2.3.4 GET /x.htm HTTP/1.0\n", 4},
      {"format line", "format=%h [x] \"y\"\n", 0},
      {"CR LF common", Request("/c.htm", 2, "\r\n"), 2},
      // The same checks where the line is read in long steps: figures far into the line.
      {"15 commas in a long agent", Request("/a.htm", 1, " \"-\" \"" + std::string(120, 'x') + ",,,,,,,,,,,,,,,\"\n"), 0},
      {"14 commas in a long agent", Request("/a.htm", 1, " \"-\" \"" + std::string(120, 'x') + ",,,,,,,,,,,,,,\"\n"), 2},
      {"log brace in a long agent", Request("/a.htm", 1, " \"-\" \"" + std::string(120, 'x') + " log {x}\"\n"), 0},
      {"arrow behind a long line's last quote",
       Request("/a.htm", 1, " \"-\" \"" + std::string(120, 'x') + "\" http://r/ -> /a.htm\n"), 7},
  };
  const std::string before = Request("/before.htm", 3);
  const std::string after = Request("/after.htm", 4);
  for (const Case& c : cases) {
    // The expected records: each of the three lines is read as a log of its own with a freshly
    // reset reader, so nothing learned from a neighbour can influence it.
    std::vector<Hit> alone;
    for (const std::string& text : {before, c.line, after}) {
      ResetLogReader(DefaultLogReader());
      MemoryLogSource source(text);
      for (const Hit& h : ReadAll(source)) alone.push_back(h);
    }
    // The two surrounding requests give a record each, so a case of kind 0 leaves two. This has to
    // hold before `alone[1]` can be taken for the record of the line under test.
    ASSERT_EQ(alone.size(), c.kind ? 3u : 2u) << c.name;
    if (c.kind) {
      EXPECT_EQ(alone[1].kind, c.kind) << c.name;
    }
    ResetLogReader(DefaultLogReader());
    // The sequence is repeated so that the line is also met by a reader that has already seen it
    // once. Its second record must equal the first.
    MemoryLogSource mixed(before + c.line + after + before + c.line + after);
    std::vector<Hit> twice = alone;
    twice.insert(twice.end(), alone.begin(), alone.end());
    EXPECT_EQ(Describe(ReadAll(mixed)), Describe(twice)) << c.name;
  }
}
