/*
 * Checks mail from building the text to delivery. The first tests call the builders and parsers
 * directly and compare exact bytes. The MailSendTest cases then write an [eMail] section into a
 * temporary program folder, call the exported send functions, and read back what a local SMTP
 * sink, or a script in sendmail's place, received. Settings must be written before a send and the
 * error text read before the next one, since it tells of the latest send. Tests that need the sink
 * are skipped where it is not installed.
 */
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "qvshell/mail.h"
#include "qvshell/password.h"
#include "qvshell/progress.h"
#include "qvwin/window.h"
#include "qvwin/qvpath.h"
#include "smtp_sink.h"
#include "test_support.h"

namespace mail_test {
namespace {

namespace fs = std::filesystem;

// The text of the part whose header names `file`, up to the next boundary line.
std::string PartOf(const std::string& message, const std::string& file) {
  size_t at = message.find("filename=\"" + file + "\"");
  if (at == std::string::npos) return {};
  // The content starts after the blank line that ends the part's header, four bytes past the
  // match. It stops at the line break before the next boundary, so an empty file gives an empty
  // string, while "Z" gives "Wg==" with its own line end.
  size_t start = message.find("\r\n\r\n", at) + 4;
  return message.substr(start, message.find("\r\n--=", start) - start);
}

TEST(MailMessage, PartsCarryTheirTypeAndEveryFileIsBase64InLinesOf76) {
  qvui::MailMessage m{"me@x.test", "a@x.test;b@x.test", "Report", "", {}};
  m.attachments = {{"ONE.GIF", "Z"}, {"PAGE.HTM", std::string(115, 'h')}, {"data.bin", ""}, {"x.XLS", "q"}};
  std::string text = qvui::BuildMimeMessage(m, "Date: Mon, 5 Feb 2024 13:04:05 +0000");
  // Searching backwards from position 0 can match only at the start, so a result of 0 means
  // "begins with". The recipients stand here just as they were given, semicolon included.
  EXPECT_EQ(text.rfind("Date: Mon, 5 Feb 2024 13:04:05 +0000\r\nTo: a@x.test;b@x.test\r\nFrom: me@x.test\r\n"
                       "Subject: Report\r\nSender: me@x.test\r\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("Content-Type: image/gif; name=\"ONE.GIF\""), std::string::npos);
  EXPECT_NE(text.find("Content-Type: text/html; charset=UTF-8; name=\"PAGE.HTM\""), std::string::npos);
  EXPECT_NE(text.find("Content-Type: application/unknown; name=\"data.bin\""), std::string::npos);
  EXPECT_NE(text.find("Content-Type: application/msexcel; name=\"x.XLS\""), std::string::npos);
  // One byte: one line of four characters ending in "==".
  EXPECT_EQ(PartOf(text, "ONE.GIF"), "Wg==\r\n");
  // 115 bytes: two full lines of 57 bytes (76 characters) and one of a single byte.
  std::string page = PartOf(text, "PAGE.HTM");
  // Three bytes make four characters, so 19 groups are 57 bytes in 76 characters. Of the 115
  // bytes, 57 + 57 fill two lines and the one left over becomes "aA==".
  std::string full;
  for (int i = 0; i < 19; ++i) full += "aGho";  // "hhh"
  EXPECT_EQ(page, full + "\r\n" + full + "\r\naA==\r\n");
  EXPECT_EQ(PartOf(text, "data.bin"), "");
  EXPECT_EQ(text.substr(text.size() - 37), "--===============================--\r\n");
  EXPECT_EQ(text.find("text/plain"), std::string::npos) << "no body part without a body";
}

// The lines of `text` split at CR LF (the last one without its line end).
std::vector<std::string> CrLfSplit(std::string_view text) {
  std::vector<std::string> lines;
  // The test is "at most the size", so a text that ends in CR LF yields one more, empty line, and
  // an empty text yields a single empty line. A lone LF does not split.
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

TEST(MailMessage, BodyIsQuotedPrintableUtf8InShortLinesWhateverItHolds) {
  // The literal is broken before the "e" because a hex escape takes in every hex digit that
  // follows, which would swallow the letter.
  std::string body = std::string(3000, 'b') + "\nsecond\r\nGr\xC3\xBC\xC3\x9F" "e = 1 \nthird\t";
  qvui::MailMessage m{"me@x.test", "a@x.test", "S", body, {}};
  std::string text = qvui::BuildMimeMessage(m, "Date: x");
  const std::string head =
      "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
  size_t start = text.find(head);
  ASSERT_NE(start, std::string::npos) << text;
  start += head.size();
  std::string part = text.substr(start, text.find("\r\n--=", start) - start);
  // Long lines go in pieces of at most 76 characters joined by soft breaks; 8-bit bytes, "="
  // and blanks before a line end are written as "=XX".
  std::string joined;
  // A line ending in "=" is a soft break: the sign is dropped and the next line joined on. Other
  // lines get an LF back, so the 3000 letters must come out as one line again.
  for (const std::string& line : CrLfSplit(part)) {
    EXPECT_LE(line.size(), 76u) << line;
    joined += line.size() && line.back() == '=' ? line.substr(0, line.size() - 1) : line + "\n";
  }
  // The LF and CR LF ends of the body both come out as line ends. The blank after "1" becomes
  // "=20" and the closing tab "=09", because blanks at the end of a line may be lost on the way.
  EXPECT_EQ(joined, std::string(3000, 'b') + "\nsecond\nGr=C3=BC=C3=9Fe =3D 1=20\nthird=09\n");
  EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
      << "no 8-bit byte in the message";
}

// The bytes of a base64 text.
std::string FromBase64(std::string_view text) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0, count = 0;
  for (char c : text) {
    size_t value = kAlphabet.find(c);
    // Characters outside the alphabet, such as "=" and line breaks, are skipped.
    if (value == std::string::npos) continue;
    // Six bits go in per character and eight come out once that many are held. "Wg" gives 22 * 64
    // + 32 = 1440; shifted right by the 4 bits left over, that is 90, the letter "Z".
    bits = (bits << 6) | static_cast<unsigned>(value);
    if ((count += 6) >= 8) out += static_cast<char>((bits >> (count -= 8)) & 0xFF);
  }
  return out;
}

// True when `bytes` is whole UTF-8: no sequence cut at either end.
bool WholeUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    // The first byte tells the length of the sequence. A continuation byte in that place gives 0
    // and fails, as does a sequence that runs past the end: E2 82 needs three bytes and has two.
    // Only the structure is checked, not whether the code is assigned.
    size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (n == 0 || i + n > bytes.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

TEST(MailMessage, SubjectBeyondPrintableAsciiGoesAsEncodedWordsOfWholeCharacters) {
  std::string euro = "\xE2\x82\xAC", umlaut = "\xC3\xBC";
  const std::string cases[] = {"W" + umlaut + "chentlicher Bericht", "Bericht " + euro,
                               [&] {
                                 std::string s;
                                 // This makes 14 groups of 5 bytes and 26 of 4, so 174 bytes, or
                                 // 232 base64 characters: too many for one encoded word of at most
                                 // 75. The mix of two and three byte characters shifts where a cut
                                 // would fall.
                                 for (int i = 0; i < 40; ++i) s += (i % 3 ? umlaut : euro) + "ab";
                                 return s;
                               }(),
                               "tab\there"};
  for (const std::string& subject : cases) {
    std::string header = qvui::MailHeaderLine("Subject", subject);
    ASSERT_EQ(header.rfind("Subject: ", 0), 0u) << header;
    std::string decoded;
    for (const std::string& line : CrLfSplit(header)) {
      EXPECT_LE(line.size(), 78u) << header;
      // The word follows the last blank, which is the one after "Subject:" on the first line and
      // the leading blank on a continuation line.
      std::string word = line.substr(line.rfind(' ') + 1);
      EXPECT_LE(word.size(), 75u);
      ASSERT_EQ(word.rfind("=?UTF-8?B?", 0), 0u) << header;
      ASSERT_EQ(word.substr(word.size() - 2), "?=") << header;
      // The opening "=?UTF-8?B?" takes 10 characters and the closing "?=" takes 2, hence the 12.
      // Each word is decoded by itself, because a reader may do the same and a character split
      // between two words would be lost.
      std::string bytes = FromBase64(word.substr(10, word.size() - 12));
      EXPECT_TRUE(WholeUtf8(bytes)) << header;
      decoded += bytes;
    }
    EXPECT_EQ(decoded, subject) << header;
  }
  // Plain ASCII stays as it is, however long.
  const std::string plain = "Weekly report for =?all?= " + std::string(80, 'x');
  EXPECT_EQ(qvui::MailHeaderLine("Subject", plain), "Subject: " + plain);
}

TEST(MailMessage, EveryMessageHasItsOwnIdAtTheSendersDomain) {
  qvui::MailMessage m{"Reports@Site.Example", "a@x.test", "S", "", {}};
  auto idOf = [](const std::string& text) {
    size_t at = text.find("\r\nMessage-ID: ");
    // The line break and the field name are 14 characters long, so the id starts there and runs to
    // the next CR LF.
    return at == std::string::npos ? std::string() : text.substr(at + 14, text.find("\r\n", at + 2) - at - 14);
  };
  std::string first = qvui::BuildMimeMessage(m, "Date: x"), second = qvui::BuildMimeMessage(m, "Date: x");
  std::string id = idOf(first);
  ASSERT_FALSE(id.empty()) << first;
  EXPECT_EQ(id.front(), '<');
  EXPECT_EQ(id.substr(id.size() - 14), "@Site.Example>");
  // The search starts after the opening bracket, so the first special character it meets has to be
  // the closing one at the very end.
  EXPECT_EQ(id.find_first_of(" \t\"()<>[]\\,;:", 1), id.size() - 1) << id;
  // The same message built twice must not share an id, so the id cannot be derived from the
  // content alone.
  EXPECT_NE(id, idOf(second));
  EXPECT_EQ(first.rfind("Date: x\r\n", 0), 0u);
  // A sender without a domain: the local host's name stands on the right.
  m.from = "reports";
  std::string local = idOf(qvui::BuildMimeMessage(m, "Date: x"));
  ASSERT_GT(local.size(), 3u);
  EXPECT_EQ(local.substr(local.find('@') + 1), qvui::MailHostName() + ">");
}

TEST(MailMessage, ContentTypeByTheFirstKnownTextInTheName) {
  const struct {
    const char* name;
    const char* type;
  } cases[] = {{"REPORT.HTM", "text/html; charset=UTF-8"},
               {"a.html", "text/html; charset=UTF-8"},
               {"chart.GIF", "image/gif"},
               {"c.jpg", "image/jpeg"},
               {"r.doc", "application/msword"},
               {"r.cma", "text/plain; charset=UTF-8"},
               {"r.TXT", "text/plain; charset=UTF-8"},
               {"r.htm.gif", "text/html; charset=UTF-8"},  // ".htm" is looked for first
               {"r.png", "application/unknown"}};
  // The known texts are found without regard to case and anywhere in the name, not just at its
  // end; a name with none of them gets the general type.
  for (const auto& c : cases) EXPECT_STREQ(qvui::MailContentType(c.name), c.type) << c.name;
}

TEST(MailAddresses, RecipientsSplitAtEachSeparatorWithoutEmptyTokens) {
  EXPECT_EQ(qvui::SplitRecipients("a@x;b@x,c@x|d@x"), (std::vector<std::string>{"a@x", "b@x", "c@x", "d@x"}));
  EXPECT_EQ(qvui::SplitRecipients("a@x;;b@x;"), (std::vector<std::string>{"a@x", "b@x"}));
  EXPECT_EQ(qvui::SplitRecipients(" a@x"), (std::vector<std::string>{" a@x"})) << "tokens are not trimmed";
  EXPECT_TRUE(qvui::SplitRecipients(";|,").empty());
}

TEST(MailAddresses, LineBreaksAndBracketsCannotReachACommandOrHeader) {
  const struct {
    std::string text;
    bool address, safe;
  } cases[] = {{"a@x.test", true, true},
               {"a@x.test\r\nRCPT TO: <b@y>", true, false},
               {"a@x\n", true, false},
               {std::string("a@x\0b", 5), true, false},
               {"a@x>", true, false},
               {"<a@x", true, false},
               {"", true, false},
               {"Weekly <report>", false, true},
               {"Report\r\nBcc: all@y", false, false}};
  // Line breaks are refused in both kinds of text, as they would start a new command or header
  // line. Angle brackets are refused only in addresses, where they delimit the address, and an
  // empty address is refused as well. The text with a zero byte is built with its length of 5, or
  // it would end after three characters.
  for (const auto& c : cases) EXPECT_EQ(qvui::MailTextIsSafe(c.text, c.address), c.safe) << c.text;
}

TEST(MailServer, PortFollowsTheColonElse25) {
  std::string host;
  int port = 0;
  ASSERT_TRUE(qvui::SplitMailServer("smtp.example.test:2525", &host, &port));
  EXPECT_EQ(host, "smtp.example.test");
  EXPECT_EQ(port, 2525);
  ASSERT_TRUE(qvui::SplitMailServer("127.0.0.1", &host, &port));
  EXPECT_EQ(port, 25);
  // Port 0 and 65536 lie just outside the valid range, and a port must be digits to the end. The
  // other entries have an empty host or port, or a character that has no place in a host name.
  for (const char* bad : {"", ":25", "host:", "host:0", "host:65536", "host:2x", "ho st", "a/b", "h@x"})
    EXPECT_FALSE(qvui::SplitMailServer(bad, &host, &port)) << bad;
  // The port is left out of the sender's domain, and without any server the domain is just "mail".
  EXPECT_EQ(qvui::DefaultSender("mail.test:2525"), "quorvane@mail.test");
  EXPECT_EQ(qvui::DefaultSender(""), "quorvane@mail");
}

// Runs `body` with TZ set to `zone`, then puts the old zone back.
template <typename F>
void InZone(const char* zone, F body) {
  const char* old = std::getenv("TZ");
  // The value is copied because setenv may invalidate the pointer from getenv. Afterwards old
  // serves only to tell whether TZ was set at all, so that an unset variable is unset again.
  std::string saved = old ? old : "";
  setenv("TZ", zone, 1);
  // The C library keeps the zone it has read, so it must be told after each change of TZ.
  tzset();
  body();
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(MailDate, OffsetIsTheZonesCurrentOneWithSign) {
  const time_t winter = 1707138245;  // 2024-02-05 13:04:05 UTC, a Monday
  const time_t summer = 1720184645;  // 2024-07-05 13:04:05 UTC, a Friday
  // TZ counts hours west of Greenwich, the reverse of the mail header: "UTC-1" is one hour east
  // and gives +0100, and "EST5" gives -0500.
  InZone("UTC-1", [&] { EXPECT_EQ(qvui::MailDateLine(winter), "Date: Mon, 5 Feb 2024 14:04:05 +0100"); });
  InZone("EST5", [&] { EXPECT_EQ(qvui::MailDateLine(winter), "Date: Mon, 5 Feb 2024 08:04:05 -0500"); });
  InZone("IST-5:30", [&] { EXPECT_EQ(qvui::MailDateLine(winter), "Date: Mon, 5 Feb 2024 18:34:05 +0530"); });
  // In summer the clock and the offset both include daylight saving.
  InZone("CET-1CEST,M3.5.0,M10.5.0/3",
         [&] { EXPECT_EQ(qvui::MailDateLine(summer), "Date: Fri, 5 Jul 2024 15:04:05 +0200"); });
}

TEST(StoredPassword, ChainedFormRoundTripsAndClearValuesPass) {
  std::string stored = qvui::ScrambleStoredPassword("s3cret-word");
  // The stored form is always 40 bytes in hex. One of them ends the text, so 39 characters are the
  // most that fit, and 40 give an empty result.
  EXPECT_EQ(stored.size(), 80u);
  EXPECT_EQ(stored.find("s3cret"), std::string::npos);
  EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(qvui::UnscrambleStoredPassword(stored), "s3cret-word");
  // The chain: equal letters at different places are stored differently.
  std::string same = qvui::ScrambleStoredPassword("aaaa");
  // Two hex digits stand for one byte, so this compares the stored forms of the first two letters.
  EXPECT_NE(same.substr(0, 2), same.substr(2, 2));
  EXPECT_EQ(qvui::UnscrambleStoredPassword(same), "aaaa");
  EXPECT_EQ(qvui::ScrambleStoredPassword(""), "");
  EXPECT_EQ(qvui::ScrambleStoredPassword(std::string(40, 'x')), "") << "40 characters leave no end byte";
  EXPECT_EQ(qvui::UnscrambleStoredPassword(qvui::ScrambleStoredPassword(std::string(39, 'x'))), std::string(39, 'x'));
  // A value that is not in the stored form comes back unchanged, so a password written in clear
  // still works.
  EXPECT_EQ(qvui::UnscrambleStoredPassword("plain"), "plain");
}

// The progress a send reports: "percent text" per message ("percent" alone without a text).
std::vector<std::string> g_progress;
LRESULT CALLBACK ProgressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == PDM_SETSTATUSPERCENT) {
    std::string step = std::to_string(wParam);
    // The text is copied while the message is handled, since its pointer belongs to the sender of
    // the message.
    if (lParam) step += std::string(" ") + reinterpret_cast<const char*>(lParam);
    g_progress.push_back(step);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
HWND ProgressWindow() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &ProgressProc;
  wc.lpszClassName = "QvMailProgress";
  RegisterClassA(&wc);
  // The steps are kept in a global list, so it is emptied for each new window. The caller destroys
  // the window.
  g_progress.clear();
  return CreateWindowExA(0, "QvMailProgress", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// A program folder whose quorvane.ini holds `email` as its [eMail] section.
class MailSendTest : public ::testing::Test {
 protected:
  void SetUp() override { qvp::SetProgramDir(dir.path()); }
  void TearDown() override { qvp::SetProgramDir(""); }
  // The section name is always written first, so callers pass only the keys, each with its line
  // end.
  void Settings(const std::string& keys) { dir.Write("quorvane.ini", "[eMail]\r\n" + keys); }
  std::string Error() {
    char text[600];
    QVUI_GetMailErrorText(text, sizeof text);
    return text;
  }
  qvtest::TempDir dir;
};

TEST_F(MailSendTest, SmtpDeliversEveryRecipientAndFileExactly) {
  if (!qvtest::SmtpSink::Available()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  qvtest::SmtpSink sink(dir / "sink");
  ASSERT_GT(sink.port(), 0);
  Settings("SMTPServer=127.0.0.1:" + std::to_string(sink.port()) + "\r\nFrom=reports@x.test\r\nSubject=Weekly\r\n");
  std::string bytes;
  // 7 is odd, so i * 7 runs through all 256 byte values in any 256 steps in a row; 700 steps cover
  // them more than twice.
  for (int i = 0; i < 700; ++i) bytes += static_cast<char>(i * 7);  // every byte value, CR and LF alone
  bytes += "\n.\n.. dot lines\r\n";
  std::string page = dir.Write("out/page.htm", "<html>\n.hidden\r\n" + std::string(2000, 'w') + "\n</html>");
  std::string blob = dir.Write("out/chart.gif", bytes);
  // This file is never written. A missing attachment must be left out without failing the send or
  // the files after it.
  std::string missing = dir / "out/missing.gif";
  LPCSTR paths[] = {page.c_str(), missing.c_str(), blob.c_str()};
  HWND progress = ProgressWindow();
  ASSERT_EQ(QVUI_SendMailBody(progress, "ann@x.test;bob@x.test,cy@x.test|dee@x.test;", 3, paths, ".\nbody"), 0)
      << Error();
  DestroyWindow(progress);
  // The steps in order, the last one complete.
  std::string steps;
  // Steps with a text contain a blank and are kept; bare percentages are dropped, since their
  // number depends on how the transfer proceeds.
  for (const std::string& p : g_progress)
    if (p.find(' ') != std::string::npos) steps += p + "|";
  EXPECT_EQ(steps,
            "0 Building mail message|0 Building mail attachments|0 Looking for mail server at 127.0.0.1|"
            "0 Connecting to mail server|0 Sending mail|");
  ASSERT_FALSE(g_progress.empty());
  EXPECT_EQ(g_progress.back(), "100");
  // The sink stores the message in its own time, so the test waits for its end mark before it
  // reads the files.
  ASSERT_TRUE(qvtest::WaitForFile((sink.Message(1) / "done").string()));
  EXPECT_EQ(qvtest::ReadAll(sink.Message(1) / "envelope"),
            "reports@x.test\nann@x.test\nbob@x.test\ncy@x.test\ndee@x.test\n");
  EXPECT_EQ(qvtest::ReadAll(sink.Message(1) / "parts/page.htm"), qvtest::ReadAll(page));
  EXPECT_EQ(qvtest::ReadAll(sink.Message(1) / "parts/chart.gif"), bytes);
  EXPECT_FALSE(fs::exists(sink.Message(1) / "parts/missing.gif"));
  std::string message = qvtest::ReadAll(sink.Message(1) / "message");
  // Whatever separators the caller used, the header lists the recipients with a comma and a blank,
  // and the trailing semicolon adds no empty one.
  EXPECT_NE(message.find("\r\nTo: ann@x.test, bob@x.test, cy@x.test, dee@x.test\r\nFrom: reports@x.test\r\n"
                         "Subject: Weekly\r\n"),
            std::string::npos)
      << message;
  // A line with a single dot ends the message in SMTP, so the sender has to double the dot and the
  // server takes the extra one away.
  EXPECT_NE(message.find("\r\n.\r\nbody\r\n"), std::string::npos) << "a body line of one dot arrives as it was";
  EXPECT_EQ(Error(), "");
}

TEST_F(MailSendTest, SmtpMessageIsSevenBitWithUtf8SubjectBodyAndAnId) {
  if (!qvtest::SmtpSink::Available()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  qvtest::SmtpSink sink(dir / "sink");
  ASSERT_GT(sink.port(), 0);
  const std::string subject =
      "Wochenbericht f\xC3\xBCr Z\xC3\xBCrich \xE2\x80\x94 Zugriffe, Seiten und Besucher im Dezember";
  Settings("SMTPServer=127.0.0.1:" + std::to_string(sink.port()) + "\r\nFrom=reports@x.test\r\nSubject=" + subject +
           "\r\n");
  std::string page = dir.Write("out/page.htm", "<html><title>Gr\xC3\xBC\xC3\x9F" "e</title></html>");
  LPCSTR paths[] = {page.c_str()};
  const std::string body = "Der Bericht f\xC3\xBCr heute.\nZweite Zeile = gut";
  ASSERT_EQ(QVUI_SendMailBody(nullptr, "ann@x.test", 1, paths, body.c_str()), 0) << Error();
  ASSERT_TRUE(qvtest::WaitForFile((sink.Message(1) / "done").string()));
  EXPECT_EQ(qvtest::ReadAll(sink.Message(1) / "subject"), subject);
  std::string received = qvtest::ReadAll(sink.Message(1) / "body");
  // Line ends arrive as CR LF and the body was given with LF, so the CRs are dropped before
  // comparing. The message adds one line end after the last line.
  received.erase(std::remove(received.begin(), received.end(), '\r'), received.end());
  EXPECT_EQ(received, body + "\n");
  EXPECT_EQ(qvtest::ReadAll(sink.Message(1) / "parts/page.htm"), qvtest::ReadAll(page));
  std::string message = qvtest::ReadAll(sink.Message(1) / "message");
  EXPECT_TRUE(std::all_of(message.begin(), message.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
      << message;
  EXPECT_NE(message.find("Content-Type: text/html; charset=UTF-8; name=\"page.htm\""), std::string::npos) << message;
  EXPECT_EQ(message.rfind("Date: ", 0), 0u) << message;
  size_t id = message.find("\r\nMessage-ID: <");
  ASSERT_NE(id, std::string::npos) << message;
  // "@x.test>" is 8 characters long, so the end of the id line must carry the sender's domain.
  EXPECT_EQ(message.substr(message.find("\r\n", id + 2) - 8, 8), "@x.test>");
}

TEST_F(MailSendTest, RefusalsQuoteTheServerAndNameEveryRefusedRecipient) {
  if (!qvtest::SmtpSink::Available()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  // The reject text "nobody" also matches nobody2, so the first case has two refusals to report.
  // In the noisy case a reply of two lines, the first marked by "550-", must come out joined on
  // one line.
  const struct {
    std::string reject, mode, recipients;
    std::vector<std::string> named;
  } cases[] = {
      {"nobody", "", "ann@x.test;nobody@x.test;bob@x.test;nobody2@x.test",
       {"nobody@x.test: 550 5.1.1 No such mailbox here", "nobody2@x.test: 550 5.1.1 No such mailbox here"}},
      {"nobody", "", "nobody@x.test", {"nobody@x.test: 550 5.1.1 No such mailbox here"}},
      {"nobody", "noisy", "nobody@x.test;ann@x.test",
       {"nobody@x.test: 550-5.1.1 No such[2J mailbox 550 5.1.1 here at all."}},
      {"", "login", "ann@x.test", {"530 5.7.0 Authentication required"}},
      {"", "content", "ann@x.test", {"554 5.7.1 Message content refused"}},
      // A refused EHLO that HELO made good is no reason.
      {"", "helo+content", "ann@x.test", {"554 5.7.1 Message content refused"}},
  };
  std::string page = dir.Write("page.htm", "<html></html>");
  LPCSTR paths[] = {page.c_str()};
  for (const auto& c : cases) {
    // Each case gets a sink with its own folder, so the check that no message arrived cannot see
    // an earlier case.
    qvtest::SmtpSink sink(dir / ("sink-" + c.mode + c.recipients), c.reject, "", c.mode);
    ASSERT_GT(sink.port(), 0);
    Settings("SMTPServer=127.0.0.1:" + std::to_string(sink.port()) + "\r\nFrom=reports@x.test\r\n");
    EXPECT_EQ(QVUI_SendMail(nullptr, c.recipients.c_str(), 1, paths), -1) << c.recipients;
    const std::string error = Error();
    for (const std::string& text : c.named) EXPECT_NE(error.find(text), std::string::npos) << error;
    // 221 is the server's goodbye. It comes after the refusal and must not take its place as the
    // reason.
    EXPECT_EQ(error.find("221 "), std::string::npos) << "the closing reply is no reason: " << error;
    EXPECT_EQ(error.find("bob@x.test:"), std::string::npos) << error;
    // One refused recipient stops the message for the others too, such as bob and ann, who were
    // accepted.
    EXPECT_FALSE(sink.Has(1)) << "no message goes to part of the recipients: " << c.recipients;
  }
}

TEST_F(MailSendTest, FailuresEndTheSendWithTheirReason) {
  if (!qvtest::SmtpSink::Available()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  qvtest::SmtpSink sink(dir / "sink", "nobody");
  ASSERT_GT(sink.port(), 0);
  std::string server = "SMTPServer=127.0.0.1:" + std::to_string(sink.port()) + "\r\n";
  std::string page = dir.Write("page.htm", "<html></html>");
  LPCSTR paths[] = {page.c_str()};

  // There is no From key, so the sender is derived from the server's name.
  Settings(server);
  EXPECT_EQ(QVUI_SendMail(nullptr, "ann@x.test;nobody@x.test", 1, paths), -1);
  EXPECT_NE(Error().find("550"), std::string::npos) << Error();
  EXPECT_FALSE(fs::exists(sink.Message(1))) << "nothing is sent after a refused recipient";

  // The line break must be caught in the address itself, or the text after it would reach the
  // server as a command.
  EXPECT_EQ(QVUI_SendMail(nullptr, "ann@x.test\r\nDATA", 1, paths), -1);
  EXPECT_NE(Error().find("not valid"), std::string::npos) << Error();
  Settings(server + "From=a@x.test>\r\n");
  EXPECT_EQ(QVUI_SendMail(nullptr, "ann@x.test", 1, paths), -1);
  EXPECT_NE(Error().find("sender"), std::string::npos) << Error();

  // A port nobody listens on: the sink's, once it is gone.
  int port = sink.port();
  { qvtest::SmtpSink gone(dir / "other"); port = gone.port(); }
  Settings("SMTPServer=127.0.0.1:" + std::to_string(port) + "\r\n");
  EXPECT_EQ(QVUI_SendMail(nullptr, "ann@x.test", 1, paths), -1);
  EXPECT_NE(Error().find("127.0.0.1:" + std::to_string(port)), std::string::npos) << Error();
  EXPECT_NE(Error().find("refused"), std::string::npos) << Error();

  // The blank makes the server name invalid, so the send fails while it reads its settings.
  Settings("SMTPServer=bad host\r\n");
  EXPECT_EQ(QVUI_SendMail(nullptr, "ann@x.test", 1, paths), -1);
  EXPECT_FALSE(sink.Has(1));
}

TEST_F(MailSendTest, ServerThatNeverAnswersEndsTheSendAfterTheTimeOut) {
  // A listening socket nobody accepts on: the connection is made, no greeting ever comes.
  int silent = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port is 0, so the system picks a free one, which getsockname then reads back into the same
  // structure. The system completes connections to a listening socket by itself, up to the backlog
  // of 4, without any accept.
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(listen(silent, 4), 0);
  ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &size), 0);
  Settings("SMTPServer=127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "\r\nMailTimeout=1\r\n");
  std::string page = dir.Write("page.htm", "<html></html>");
  LPCSTR paths[] = {page.c_str()};
  EXPECT_EQ(QVUI_SendMail(nullptr, "ann@x.test", 1, paths), -1);
  // The transfer library words it by where the time ran out: "Timeout was reached", "server
  // response timeout" or "Operation timed out after ...".
  const std::string error = Error();
  // "imeout" without its first letter matches both "Timeout" and "timeout".
  EXPECT_TRUE(error.find("imeout") != std::string::npos || error.find("timed out") != std::string::npos) << error;
  close(silent);
}

// A stand-in sendmail that keeps its arguments and input beside it.
std::string FakeSendmail(const qvtest::TempDir& dir, int status) {
  std::string bin = dir / "bin";
  // The script writes one argument per line, saves its input, and leaves a reason on the error
  // output. It calls cat by its full path because the test sets PATH to this folder alone.
  std::string script = dir.Write("bin/sendmail", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + bin + "/args'\n/bin/cat > '" +
                                                     bin + "/input'\necho 'no route' >&2\nexit " +
                                                     std::to_string(status) + "\n");
  // The file must be executable, or the search for sendmail could not use it.
  chmod(script.c_str(), 0700);
  return script;
}

TEST_F(MailSendTest, MapiWayHandsTheMessageToSendmailWithAnArgumentList) {
  FakeSendmail(dir, 0);
  const char* oldPath = std::getenv("PATH");
  std::string saved = oldPath ? oldPath : "";
  setenv("PATH", (dir / "bin").c_str(), 1);
  Settings("eMailType=mapi\r\nMAPIPassword=" + qvui::ScrambleStoredPassword("s3cret-word") + "\r\n");
  std::string page = dir.Write("r.htm", "<p>x</p>");
  LPCSTR paths[] = {page.c_str()};
  // The address starts like an option and contains shell syntax. Passed as a plain argument it has
  // no effect; if a shell read it, the file "owned" would appear. The "/" binds tighter than "+",
  // so the path is formed first.
  const std::string hostile = "-oQ/tmp$(touch " + dir / "owned" + ")@x.test";
  int rc = QVUI_SendMail(nullptr, ("a@x.test|" + hostile).c_str(), 1, paths);
  std::string args = qvtest::ReadAll(dir / "bin/args");
  std::string input = qvtest::ReadAll(dir / "bin/input");

  // This replaces the script, so the next send meets a sendmail that ends with status 75. The
  // files of the first run were read just before, as this run overwrites them.
  FakeSendmail(dir, 75);
  int refused = QVUI_SendMail(nullptr, "a@x.test", 1, paths);
  std::string reason = Error();
  // Without any sendmail the MAPI way is not there.
  setenv("PATH", "/nonexistent", 1);
  // A sendmail may also be found outside PATH, so the case without one is checked only if the
  // search comes back empty here.
  const bool systemHasOne = !qvui::FindSendmail().empty();
  int none = QVUI_SendMail(nullptr, "a@x.test", 1, paths);
  std::string noneReason = Error();
  // PATH is put back before the checks, so it is restored even if one of them fails.
  setenv("PATH", saved.c_str(), 1);

  EXPECT_EQ(rc, 0) << reason;
  // The "--" ends the options, so an address that begins with "-" is still taken as a recipient.
  EXPECT_EQ(args, "-oi\n--\na@x.test\n" + hostile + "\n");
  EXPECT_FALSE(fs::exists(dir / "owned"));
  EXPECT_NE(input.find("\nTo: a@x.test, " + hostile + "\n"), std::string::npos) << input;
  EXPECT_EQ(input.find('\r'), std::string::npos) << "the local mail system gets LF lines";
  EXPECT_NE(input.find("filename=\"r.htm\""), std::string::npos);
  EXPECT_EQ(refused, -1);
  EXPECT_NE(reason.find("status 75"), std::string::npos) << reason;
  EXPECT_NE(reason.find("no route"), std::string::npos) << reason;
  // The password is in the settings of this send, so it must not turn up in the error text.
  EXPECT_EQ(reason.find("s3cret"), std::string::npos);
  if (!systemHasOne) {
    EXPECT_EQ(none, -1);
    EXPECT_NE(noneReason.find("no sendmail program"), std::string::npos) << noneReason;
  }
}

}  // namespace
}  // namespace mail_test
