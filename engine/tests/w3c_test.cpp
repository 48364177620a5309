// W3C extended log format: the "#Fields:" map, data lines read through it, faulty
// directives and sniffing a log opened in the middle.
#include <algorithm>
#include <deque>
#include <random>

#include "log_handle_source.h"
#include "log_test_support.h"
#include "test_support.h"

namespace w3c_test {
namespace {

using readertest::EngineTime;
using readertest::Hit;
using readertest::LogTest;
using readertest::ScopedTZ;

const std::string kFields = "#Fields: date time c-ip cs-method cs-uri-stem cs-uri-query sc-status sc-bytes\n";

int g_errorsShown = 0;
UINT g_caption = 0, g_message = 0;

// The client's error display, as a module registers it.
void CountError(HWND window, LPCSTR caption, LPCSTR message, UINT captionId, UINT messageId, int flag) {
  EXPECT_EQ(window, nullptr);
  EXPECT_EQ(caption, nullptr);
  EXPECT_EQ(message, nullptr);
  EXPECT_EQ(flag, 0);
  ++g_errorsShown;
  g_caption = captionId;
  g_message = messageId;
}

class W3CTest : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    g_errorsShown = 0;
    glpfnDisplayReportError = CountError;
  }
  std::vector<Hit> ReadText(const std::string& text) {
    MemoryLogSource source(text);
    ResetLogReader(DefaultLogReader());
    return ReadAll(source);
  }
};

TEST_F(W3CTest, DataLinesFollowTheFieldsDirective) {
  ScopedTZ tz(readertest::kCentralEurope);
  auto hits = ReadText("#Software: Example Server 4.0\n#Version: 1.0\n#Date: 1998-07-01 00:00:00\n" + kFields +
                       "1998-07-01 10:00:00 1.2.3.4 GET /a.asp id=5&x=%41 200 512\n" +
                       "1998-07-01 10:00:01 1.2.3.4 GET /b.htm - 304 0\n" +
                       "# a comment inside the log\n" +
                       "1998-07-01 10:00:02 1.2.3.4 HEAD /c.htm - 200 0\n");
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].kind, kLogKindW3C);
  EXPECT_EQ(hits[0].url, "/a.asp?id=5&x=A");
  EXPECT_EQ(hits[0].host, "1.2.3.4");
  EXPECT_EQ(hits[0].protocol, "HTTP/1.0");
  EXPECT_EQ(hits[0].statusCode, 200);
  EXPECT_EQ(hits[0].bytes, 512u);
  EXPECT_EQ(hits[0].time, EngineTime(1998, 7, 1, 12));  // GMT 10:00 is 12:00 in Central European summer
  EXPECT_EQ(hits[1].url, "/b.htm");
  EXPECT_EQ(hits[2].method, "HEAD");
  EXPECT_EQ(g_errorsShown, 0);
}

// The URL is the stem (its first 299 characters) with "?" and the query when there is one, cut
// to 260 characters (256 and "..." when it holds a "?") and then decoded, wherever the stem
// stands on the line.
TEST_F(W3CTest, UrlFromStemAndQuery) {
  ScopedTZ tz("UTC0");
  const std::string a270(270, 'a');
  const std::string head = "/" + std::string(298, 'a');  // 299 characters
  struct Case {
    const char* name;
    std::string stem, query, expected;
  } cases[] = {
      {"plain", "/a%20b.htm", "-", "/a b.htm"},
      {"with a query", "/a.asp", "id=%41", "/a.asp?id=A"},
      {"no stem", "-", "x=1", ""},
      {"long", "/" + a270, "-", "/" + a270.substr(0, 259)},
      {"long, a question mark in it", "/?" + a270, "-", "/?" + a270.substr(0, 254) + "..."},
      {"a question mark past 299 characters", head + "?x", "-", head.substr(0, 260)},
      {"long with a query", "/" + a270, "q=1", "/" + a270.substr(0, 255) + "..."},
  };
  for (bool stemLast : {false, true}) {
    const std::string fields = stemLast ? "#Fields: date time c-ip cs-method cs-uri-query sc-status cs-uri-stem\n"
                                        : "#Fields: date time c-ip cs-method cs-uri-stem cs-uri-query sc-status\n";
    for (const Case& c : cases) {
      const std::string line = stemLast ? "1998-07-01 10:00:00 1.2.3.4 GET " + c.query + " 200 " + c.stem
                                        : "1998-07-01 10:00:00 1.2.3.4 GET " + c.stem + " " + c.query + " 200";
      auto hits = ReadText(fields + line + "\r\n1998-07-01 10:00:01 1.2.3.4 GET /next.htm - 200\n");
      const std::string where = std::string(c.name) + (stemLast ? ", stem last" : "");
      ASSERT_GE(hits.size(), 1u) << where;
      EXPECT_EQ(hits[0].url, c.expected) << where;
      EXPECT_EQ(hits[0].urlLength, c.expected.size()) << where;
      EXPECT_EQ(hits[0].statusCode, 200) << where;
    }
  }
}

// Lines of one hour take the hour of the line before; every other line counts as if it were
// the first: another hour, day or time form, a zone that changes inside the hour, another zone.
TEST_F(W3CTest, TimesAcrossHoursAndZones) {
  const char* const halfPast = "XST-1XDT,M3.5.0/2:30,M10.5.0/3:30";  // changes at 01:30 GMT
  struct Case {
    const char* zone;
    const char* date;
    const char* time;
    bool accepted;
    uint32_t expected;
  } cases[] = {
      {readertest::kCentralEurope, "2024-07-01", "10:00:00", true, EngineTime(2024, 7, 1, 12)},
      {readertest::kCentralEurope, "2024-07-01", "10:59:59", true, EngineTime(2024, 7, 1, 12, 59, 59)},
      {readertest::kCentralEurope, "2024-07-01", "10:60:00", false, 0},
      {readertest::kCentralEurope, "2024-07-01", "10:30:00.5", true, EngineTime(2024, 7, 1, 12, 30)},
      {readertest::kCentralEurope, "2024-07-01", "10:31", true, EngineTime(2024, 7, 1, 12, 31)},
      {readertest::kCentralEurope, "2024-07-02", "10:31:00", true, EngineTime(2024, 7, 2, 12, 31)},
      {readertest::kPacific, "2024-07-02", "10:33:00", true, EngineTime(2024, 7, 2, 2, 33)},
      {readertest::kCentralEurope, "2024-07-02", "10:34:00", true, EngineTime(2024, 7, 2, 12, 34)},
      {readertest::kCentralEurope, "2024-7-2", "10:35:00", true, EngineTime(2024, 7, 2, 12, 35)},
      // GMT over the change to summer time: on the hour, and at half past.
      {readertest::kCentralEurope, "2024-03-31", "00:59:59", true, EngineTime(2024, 3, 31, 1, 59, 59)},
      {readertest::kCentralEurope, "2024-03-31", "01:00:00", true, EngineTime(2024, 3, 31, 3)},
      {readertest::kCentralEurope, "2024-03-31", "01:59:59", true, EngineTime(2024, 3, 31, 3, 59, 59)},
      {halfPast, "2024-03-31", "01:00:00", true, EngineTime(2024, 3, 31, 2)},
      {halfPast, "2024-03-31", "01:29:59", true, EngineTime(2024, 3, 31, 2, 29, 59)},
      {halfPast, "2024-03-31", "01:30:00", true, EngineTime(2024, 3, 31, 3, 30)},
      {halfPast, "2024-03-31", "01:10:00", true, EngineTime(2024, 3, 31, 2, 10)},
  };
  ResetLogReader(DefaultLogReader());
  // One reading: the reader's date caches carry over from line to line.
  std::deque<std::string> texts;
  std::deque<MemoryLogSource> sources;
  for (const Case& c : cases) {
    ScopedTZ tz(c.zone);
    texts.push_back(kFields + c.date + " " + c.time + " 1.2.3.4 GET /a.htm - 200 512\n");
    sources.emplace_back(texts.back());
    std::vector<Hit> hits = ReadAll(sources.back());
    ASSERT_EQ(hits.size(), c.accepted ? 1u : 0u) << c.zone << " " << c.date << " " << c.time;
    if (c.accepted) {
      EXPECT_EQ(hits[0].time, c.expected) << c.zone << " " << c.date << " " << c.time;
    }
  }
}

TEST_F(W3CTest, ASecondDirectiveChangesTheColumnsMidFile) {
  ScopedTZ tz("UTC0");
  auto hits = ReadText(kFields + "1998-07-01 10:00:00 1.2.3.4 GET /a.htm - 200 512\n" +
                       "#Fields: time date cs(User-Agent) cs(Referer) cs(Cookie) x-extra cs-uri-stem cs-method c-ip "
                       "sc-status cs-bytes\n" +
                       "11:30 1998-07-02 Mozilla/4.0+(compatible) \"http://r/?q=\"\"a b\"\"\" 10.0.0.1-5.6-7.8 "
                       "whatever /b.htm POST 5.6.7.8 201 77\n");
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].url, "/a.htm");
  EXPECT_EQ(hits[1].time, EngineTime(1998, 7, 2, 11, 30));
  EXPECT_EQ(hits[1].agent, "Mozilla/4.0 (compatible)");
  EXPECT_EQ(hits[1].referrer, "http://r/?q=\"a b\"");
  EXPECT_EQ(hits[1].url, "/b.htm");
  EXPECT_EQ(hits[1].host, "5.6.7.8");
  EXPECT_EQ(hits[1].cookie, "10.0.0.1-5.6-7.8");
  EXPECT_EQ(hits[1].method, "POST");
  EXPECT_EQ(hits[1].bytesText, "");  // no sc-bytes column any more
  EXPECT_EQ(hits[1].statusCode, 201);
  // Measured after the decoding: the analysis takes these lengths for the texts.
  EXPECT_EQ(hits[1].agentLength, hits[1].agent.size());
  EXPECT_EQ(hits[1].referrerLength, hits[1].referrer.size());
  EXPECT_EQ(hits[1].urlLength, hits[1].url.size());
  EXPECT_EQ(hits[0].referrerLength, 0u);  // no referrer column
}

TEST_F(W3CTest, FaultyDirectiveIsReportedOnceAndItsLinesSkipped) {
  auto hits = ReadText("#Fields: c-ip cs-method cs-uri-stem\n1.2.3.4 GET /a.htm\n1.2.3.4 GET /b.htm\n" + kFields +
                       "1998-07-01 10:00:00 1.2.3.4 GET /c.htm - 200 512\n");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].url, "/c.htm");
  EXPECT_EQ(g_errorsShown, 1);
  EXPECT_EQ(g_caption, kTextExtendedFormatCaption);
  EXPECT_EQ(g_message, kTextExtendedFormatMessage);
  EXPECT_EQ(ParseW3CFieldsDirective(DefaultLogReader().parse.w3c, "date time", 0, 9), 1);
  EXPECT_EQ(DefaultLogReader().parse.w3c.count, 2);
}

// Columns are split at blanks and tabs outside quotes; a quote may open anywhere in a field,
// "" inside quotes is one quote, and long fields are split the same wherever these fall.
TEST_F(W3CTest, FieldsSplitAtBlanksOutsideQuotes) {
  ScopedTZ tz("UTC0");
  const std::string fields = "#Fields: date time cs(User-Agent) cs(Referer) cs-method cs-uri-stem\n";
  const std::string pad(20, 'x');
  const std::string longAgent = "A " + std::string(1100, 'z');
  struct Case {
    const char* name;
    std::string columns;  // behind the date and time
    const char* agent;
    const char* referrer;  // null: the line is not a record
  } cases[] = {
      {"plain", "Agent/1.0 http://r/ GET /a.htm", "Agent/1.0", "http://r/"},
      {"tabs", "Agent/1.0\thttp://r/\tGET\t/a.htm", "Agent/1.0", "http://r/"},
      {"quoted blanks", "\"Agent 1.0 (" + pad + "; x)\" \"http://r/ " + pad + "\" GET /a.htm",
       "Agent 1.0 (xxxxxxxxxxxxxxxxxxxx; x)", "http://r/ xxxxxxxxxxxxxxxxxxxx"},
      {"quote inside a field", pad + "\"a b\"" + pad + " - GET /a.htm", "xxxxxxxxxxxxxxxxxxxx\"a b\"xxxxxxxxxxxxxxxxxxxx", ""},
      {"doubled quotes far in", "A \"" + pad + "\"\"" + pad + "\"\" \"\"\" GET /a.htm", "A",
       "xxxxxxxxxxxxxxxxxxxx\"xxxxxxxxxxxxxxxxxxxx\" \""},
      {"quote never closed", "A \"http://r/ GET /a.htm", "", nullptr},
      {"plus signs", "Agent+1.0+(" + pad + "+x) - GET /a.htm", "Agent 1.0 (xxxxxxxxxxxxxxxxxxxx x)", ""},
      // Agents passed over sixteen bytes at a time: shorter, and one byte past a block.
      {"plus signs, short agent", "A+1+ - GET /a.htm", "A 1 ", ""},
      {"plus sign at the 17th byte", "Agent+1.0+(xxxxx+ - GET /a.htm", "Agent 1.0 (xxxxx ", ""},
      // The line's columns start at byte 20: the blanks fall on bytes 31 and 64, the ends of
      // 32-byte blocks.
      {"blanks at block edges", std::string(11, 'a') + " " + std::string(32, 'r') + " GET /a.htm",
       "aaaaaaaaaaa", "rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr"},
      {"a line past the first kilobyte", "\"A " + std::string(1100, 'z') + "\" http://r/ GET /a.htm",
       longAgent.c_str(), "http://r/"},
  };
  for (const Case& c : cases) {
    // A remark behind the line, so that the reader surveys all of it a block at a time.
    auto hits = ReadText(fields + "1998-07-01 10:00:00 " + c.columns + "\n#Remark: " + pad + pad + "\n");
    if (!c.referrer) {
      EXPECT_TRUE(hits.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(hits.size(), 1u) << c.name;
    EXPECT_EQ(hits[0].agent, c.agent) << c.name;
    EXPECT_EQ(hits[0].referrer, c.referrer) << c.name;
    EXPECT_EQ(hits[0].url, "/a.htm") << c.name;
  }
}

TEST_F(W3CTest, DataLinesThatDoNotFitAreSkipped) {
  auto hits = ReadText(kFields +
                       "1998-07-01 10:00:00 1.2.3.4 GET /fewer.htm - 200\n"
                       "1998-07-01 10:00:00 1.2.3.4 GET /more.htm - 200 512 extra\n"
                       "98-07-01 10:00:00 1.2.3.4 GET /year.htm - 200 512\n"
                       "1998-07-01 25:00:00 1.2.3.4 GET /hour.htm - 200 512\n"
                       "1998-07-01 10:00:00 1.2.3.4 OPTIONS /method.htm - 200 512\n"
                       "1998-07-01 10:00:00 1.2.3.4 GET /ok.htm - 200 512   \n");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].url, "/ok.htm");
}

TEST_F(W3CTest, SniffingFindsTheDirectiveOfALogOpenedInTheMiddle) {
  const std::string head = "#Version: 1.0\n" + kFields;
  const std::string line = "1998-07-01 10:00:00 1.2.3.4 GET /a.htm - 200 512\n";
  MemoryLogSource source(head + line + line);
  bool found = false;
  EXPECT_EQ(SniffW3CFields(DefaultLogReader().parse.w3c, &source, &found), 1);
  EXPECT_TRUE(found);
  ForceW3CFormat(DefaultLogReader());
  uint64_t next = 0;
  ASSERT_EQ(ReadLogRecord(DefaultLogReader(), &source, head.size() + line.size(), &record_, &next, 100000),
            kReadRecord);
  EXPECT_STREQ(record_.urlText, "/a.htm");

  MemoryLogSource plain(line);
  EXPECT_EQ(SniffW3CFields(DefaultLogReader().parse.w3c, &plain, &found), 1);
  EXPECT_FALSE(found);
  MemoryLogSource faulty("#Fields: c-ip cs-method\n");
  EXPECT_EQ(SniffW3CFields(DefaultLogReader().parse.w3c, &faulty, &found), 0);
  EXPECT_TRUE(found);
  EXPECT_EQ(g_errorsShown, 1);
}


// A log whose columns change twice (once behind a crash's zero bytes), with CR LF and LF lines, a
// comment line and "#Fields:" where it starts no line; `records` data lines under each directive.
std::string ChangingFieldsLog(int records) {
  std::string text = "#Software: test\r\n#Version: 1.0\r\n#Fields: date time c-ip cs-method cs-uri-stem sc-status\r\n";
  for (int i = 0; i < records; ++i)
    text += "1998-07-01 10:00:" + std::to_string(10 + i % 50) + " 1.2.3.4 GET /a" + std::to_string(i) + ".htm 200\r\n";
  text += "1998-07-01 10:01:00 1.2.3.4 GET /a.htm#Fields:x 200\r\n";
  text += std::string(3, '\0') + "#Fields: time date cs-method cs-uri-stem c-ip cs(User-Agent)\n";
  for (int i = 0; i < records; ++i)
    text += "10:02:" + std::to_string(10 + i % 50) + " 1998-07-01 GET /b" + std::to_string(i) + ".htm 1.2.3.4 \"x #Fields: y\"\n";
  text += "# #Fields: date time\n#Date: 1998-07-01 10:03:00\n#Fields: date time c-ip cs-uri-stem cs-method\r\n";
  for (int i = 0; i < records; ++i) text += "1998-07-01 10:04:" + std::to_string(10 + i % 50) + " 1.2.3.4 /c" + std::to_string(i) + ".htm GET\r\n";
  return text;
}

std::vector<int16_t> Layout(const W3CFieldMap& map) { return {map.columns, map.columns + map.count}; }

// Where each record ends, and the columns the reader read it with.
struct ForwardRead {
  std::vector<uint64_t> ends;
  std::vector<std::vector<int16_t>> layouts;
};

class W3CFieldsInForceTest : public W3CTest {
 protected:
  ForwardRead ReadForward(const std::string& text) {
    MemoryLogSource source(text);
    ResetLogReader(DefaultLogReader());
    ForwardRead read;
    for (uint64_t position = 0;;) {
      uint64_t next = position;
      int result = ReadLogRecord(DefaultLogReader(), &source, position, &record_, &next, 100000);
      if (result == kReadRecord) {
        read.ends.push_back(next);
        read.layouts.push_back(Layout(DefaultLogReader().parse.w3c));
      }
      if (result == kReadEnd || next <= position) break;
      position = next;
    }
    ResetLogReader(DefaultLogReader());
    return read;
  }
};

TEST_F(W3CFieldsInForceTest, LookingBackFindsTheDirectiveTheForwardReadUsed) {
  struct Case {
    int records;
    uint32_t block;  // blocks shorter than a directive cut it at every edge
  } cases[] = {{12, 3}, {12, 7}, {12, 100}, {1500, kW3CBackScanBlock}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.records << " records, block " << c.block);
    const std::string text = ChangingFieldsLog(c.records);
    const ForwardRead forward = ReadForward(text);
    ASSERT_EQ(forward.ends.size(), 3u * c.records + 1);
    MemoryLogSource source(text);
    for (size_t i = 0; i < forward.ends.size(); ++i) {
      uint64_t at = 0;
      ASSERT_TRUE(FindW3CFieldsLineBefore(source, forward.ends[i], 0, &at, c.block)) << forward.ends[i];
      W3CFieldMap map{};
      ASSERT_EQ(ParseW3CFieldsDirective(map, text.data(), at + 8, text.size()), 1);
      EXPECT_EQ(Layout(map), forward.layouts[i]) << "record ending at " << forward.ends[i];
    }
    uint64_t at = 0;
    EXPECT_FALSE(FindW3CFieldsLineBefore(source, text.find("#Fields:"), 0, &at, c.block));
    // Only directives from the floor on count.
    EXPECT_FALSE(FindW3CFieldsLineBefore(source, text.size(), text.rfind("#Fields:") + 1, &at, c.block));
  }
  MemoryLogSource plain("1998-07-01 10:00:00 1.2.3.4 GET /a.htm#Fields: 200\n");
  uint64_t at = 0;
  EXPECT_FALSE(FindW3CFieldsLineBefore(plain, plain.Size(), 0, &at));
}

TEST_F(W3CFieldsInForceTest, ALogReadFromAnyRecordGetsTheColumnsInForceThere) {
  const std::string text = ChangingFieldsLog(1500);
  const ForwardRead forward = ReadForward(text);
  qvtest::TempDir dir;
  LogHandle* log = LogOpenForReading(dir.Write("ex.log", text).c_str());
  ASSERT_NE(log, INVALID_LOG_HANDLE);
  // From the end first, as the last record is looked up; then in order, then as a search probes.
  std::vector<size_t> order(forward.ends.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = order.size() - 1 - i;
  std::vector<size_t> ascending(order.rbegin(), order.rend());
  order.insert(order.end(), ascending.begin(), ascending.end());
  std::mt19937 random(5);
  std::shuffle(ascending.begin(), ascending.end(), random);
  order.insert(order.end(), ascending.begin(), ascending.end());
  for (size_t i : order) {
    ASSERT_EQ(RecheckW3CFieldsAt(log, forward.ends[i]), 1);
    EXPECT_EQ(Layout(DefaultLogReader().parse.w3c), forward.layouts[i]) << "record ending at " << forward.ends[i];
  }
  EXPECT_TRUE(LogCloseHandle(log));
  EXPECT_EQ(g_errorsShown, 0);
}

}  // namespace
}  // namespace w3c_test
