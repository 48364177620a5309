/*
 * Pins down the behaviour of CString, from substrings, searches, replacing and comparing to number
 * and wide conversions, storage in files and string resources. Many tests run a table of inputs
 * and expected texts through one loop, with the case named in the trace. A thread through all of
 * them is the difference between a null string and a zero-length one: both are empty and compare
 * equal, but Find("") gives -1 for the first and 0 for the second, so that call serves as the
 * probe. Storage tests use real file handles, and resource tests load a small library written by
 * their fixture.
 */
#include "qvshell/cstring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "qvwin/file.h"
#include "qvwin/module.h"
#include "qvwin/msgbox.h"
#include "qvwin/qvpath.h"
#include "test_support.h"

namespace {

std::string Str(const CString& s) { return static_cast<const char*>(s); }

// The operation is stored as a function, so calls with different arguments fit into one table.
struct SubCase {
  const char* text;
  std::function<CString(const CString&)> op;
  const char* expected;
  const char* what;
};

TEST(CString, SubstringBounds) {
  // A negative first index counts as 0 and leaves the count alone, so Mid(-2, 2) gives "ab". The
  // huge case would overflow an int if first and count were simply added. SpanIncluding and
  // SpanExcluding filter the whole text instead of stopping at the first mismatch: "cabd" with the
  // set "ab" gives "ab", although it starts with a "c".
  const SubCase cases[] = {
      {"abc", [](const CString& s) { return s.Mid(5, 3); }, "", "Mid past the end"},
      {"abcdef", [](const CString& s) { return s.Mid(-2, 2); }, "ab", "Mid negative first"},
      {"abc", [](const CString& s) { return s.Mid(1, 99); }, "bc", "Mid count past the end"},
      {"abc", [](const CString& s) { return s.Mid(1, -4); }, "", "Mid negative count"},
      {"abc", [](const CString& s) { return s.Mid(3, 1); }, "", "Mid at the end"},
      {"abc", [](const CString& s) { return s.Mid(2147483647, 2147483647); }, "", "Mid huge"},
      {"abcdef", [](const CString& s) { return s.Mid(4); }, "ef", "Mid rest"},
      {"abcdef", [](const CString& s) { return s.Mid(-3); }, "abcdef", "Mid rest, negative first"},
      {"abc", [](const CString& s) { return s.Left(10); }, "abc", "Left too long"},
      {"abc", [](const CString& s) { return s.Left(-1); }, "", "Left negative"},
      {"abc", [](const CString& s) { return s.Left(2); }, "ab", "Left"},
      {"abc", [](const CString& s) { return s.Right(-1); }, "", "Right negative"},
      {"abc", [](const CString& s) { return s.Right(2); }, "bc", "Right"},
      {"abc", [](const CString& s) { return s.Right(7); }, "abc", "Right too long"},
      {"cabd", [](const CString& s) { return s.SpanIncluding("ab"); }, "ab", "SpanIncluding"},
      {"cabd", [](const CString& s) { return s.SpanExcluding("ab"); }, "cd", "SpanExcluding"},
      {"xaybx", [](const CString& s) { return s.SpanIncluding("ab"); }, "ab", "SpanIncluding filters all"},
      {"cabd", [](const CString& s) { return s.SpanIncluding(""); }, "", "SpanIncluding empty set"},
      {"cabd", [](const CString& s) { return s.SpanExcluding(nullptr); }, "cabd", "SpanExcluding null set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CString src(c.text);
    EXPECT_EQ(Str(c.op(src)), c.expected);
    EXPECT_EQ(Str(src), c.text);  // the source is never changed
  }
}

// A null pointer and a zero-length text are both empty, but searches and Mid results differ.
TEST(CString, NullAndZeroLengthStrings) {
  const CString null;
  const CString zero("");
  EXPECT_TRUE(null.IsEmpty());
  EXPECT_TRUE(zero.IsEmpty());
  EXPECT_EQ(null.GetLength(), 0);
  EXPECT_STREQ(static_cast<const char*>(null), "");  // never a null pointer
  EXPECT_EQ(null.Compare(""), 0);
  EXPECT_EQ(zero.Compare(nullptr), 0);
  EXPECT_TRUE(null == zero);

  // Nothing can be found in a null string, not even the empty text or the terminating NUL.
  EXPECT_EQ(null.Find(""), -1);
  EXPECT_EQ(null.Find('\0'), -1);
  EXPECT_EQ(null.FindNoCase(""), -1);
  EXPECT_EQ(null.ReverseFind(""), -1);
  EXPECT_EQ(null.ReverseFind('a'), -1);
  EXPECT_EQ(null.FindOneOf(""), -1);
  EXPECT_EQ(zero.Find(""), 0);
  EXPECT_EQ(zero.FindNoCase(""), 0);
  // The terminating NUL counts as a match, here at index 0 because the text has no characters.
  EXPECT_EQ(zero.Find('\0'), 0);

  // Substrings of nothing are null strings; copies keep the difference.
  EXPECT_EQ(CString("abc").Mid(1, 0).Find(""), -1);
  // Copying must not turn a zero-length string into a null one, or the reverse.
  EXPECT_EQ(CString(zero).Find(""), 0);
  EXPECT_EQ(CString(null).Find(""), -1);
}

TEST(CString, Searches) {
  const CString s("abcb");
  // The search includes the terminating NUL, which sits at the index equal to the length.
  EXPECT_EQ(CString("abc").Find('\0'), 3);
  EXPECT_EQ(CString("abc").Find(""), 0);
  EXPECT_EQ(s.Find('b'), 1);
  EXPECT_EQ(s.Find("cb"), 2);
  EXPECT_EQ(s.Find(nullptr), -1);
  EXPECT_EQ(s.ReverseFind('b'), 3);
  EXPECT_EQ(s.ReverseFindNoCase("B"), 3);
  EXPECT_EQ(s.ReverseFind("z"), -1);
  // Searching backwards, the empty text matches at the very end, index 4 of "abcb".
  EXPECT_EQ(s.ReverseFind(""), 4);
  EXPECT_EQ(CString("aaa").ReverseFind("aa"), 1);  // overlapping: the later start
  EXPECT_EQ(CString("xAbCd").FindNoCase("bc"), 2);
  EXPECT_EQ(CString("xAbCd").Find("bc"), -1);
  // The result is the first position in the string holding any character of the set: "c" at 2,
  // while "x" does not occur.
  EXPECT_EQ(s.FindOneOf("xc"), 2);
  EXPECT_EQ(s.FindOneOf(""), -1);
}

// A member pointer lets one loop run all six replace variants, which share a signature.
struct ReplaceCase {
  const char* text;
  CString& (CString::*op)(const char*, const char*);
  const char* oldText;
  const char* newText;
  const char* expected;
};

TEST(CString, ReplaceVariants) {
  // Replace works from the left and goes on behind each match: in "aaa" it takes "aa" at 0 and
  // leaves the last "a", giving "ba". ReplaceLast takes the latest start, 1, and gives "ab". An
  // empty old text matches nothing, so the string stays as it was.
  const ReplaceCase cases[] = {
      {"aa", &CString::Replace, "a", "aa", "aaaa"},  // inserted text is not searched again
      {"abc", &CString::Replace, "", "x", "abc"},
      {"abAbab", &CString::ReplaceNoCase, "AB", "x", "xxx"},
      {"abAbab", &CString::Replace, "ab", "-", "-Ab-"},
      {"abcb", &CString::ReplaceFirst, "b", "", "acb"},
      {"aXbx", &CString::ReplaceFirstNoCase, "x", "_", "a_bx"},
      {"abcb", &CString::ReplaceLast, "b", "X", "abcX"},
      {"aaa", &CString::ReplaceLast, "aa", "b", "ab"},
      {"aaa", &CString::Replace, "aa", "b", "ba"},  // occurrences never overlap
      {"xBy b", &CString::ReplaceLastNoCase, "B", "q", "xBy q"},
      {"abc", &CString::Replace, "z", "y", "abc"},
      {"Hello", &CString::ReplaceNoCase, "L", "ll", "Hellllo"},  // case kept outside matches
      {"b", &CString::Replace, "b", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.oldText + " -> " + c.newText);
    CString s(c.text);
    CString& r = (s.*c.op)(c.oldText, c.newText);
    // The call returns the string itself and not a copy, so calls can be chained.
    EXPECT_EQ(&r, &s);
    EXPECT_EQ(Str(s), c.expected);
  }
  // An argument that points into the string itself is read before the string changes.
  CString self("abab");
  // The old text is the "ab" at offset 2 of the same buffer; both occurrences have to go, so it
  // must stay readable until the search is done.
  self.Replace(static_cast<const char*>(self) + 2, "x");
  EXPECT_EQ(Str(self), "xx");
}

TEST(CString, CompareUsesTheWordSort) {
  // Against a longer text an empty string gives exactly -1; where only the sign matters, the tests
  // below compare with 0.
  EXPECT_EQ(CString().Compare("a"), -1);
  EXPECT_EQ(CString("").Compare("zzz"), -1);
  EXPECT_GT(CString("a").Compare(""), 0);
  EXPECT_LT(CString("a").Compare("B"), 0);  // although 'B' < 'a' in bytes
  // Case decides only between otherwise equal texts, and lower case comes first.
  EXPECT_LT(CString("a").Compare("A"), 0);
  // Word sort gives the hyphen little weight: the letters are equal, so the text without it comes
  // first. A byte comparison would put "co-op" first, since '-' is below 'o'.
  EXPECT_LT(CString("coop").Compare("co-op"), 0);
  EXPECT_EQ(CString("abc").CompareNoCase("ABC"), 0);
  EXPECT_LT(CString("a").CompareNoCase("B"), 0);

  const CString a("a"), b("B");
  // The operators must order texts as Compare does, not by byte value.
  EXPECT_EQ(a < b, 1);
  EXPECT_EQ(a > b, 0);
  EXPECT_EQ(a <= "a", 1);
  EXPECT_EQ(a >= "A", 0);
  EXPECT_EQ(a == "a", 1);
  EXPECT_EQ(a != "A", 1);
  EXPECT_EQ(a == CString("a"), 1);
}

TEST(CString, AssignmentAndAppend) {
  CString s;
  s = 'a';
  EXPECT_EQ(s.GetLength(), 1);
  s += 'b';
  EXPECT_EQ(Str(s), "ab");
  // Appending a null pointer adds nothing and leaves the text alone.
  s += static_cast<const char*>(nullptr);
  EXPECT_EQ(Str(s), "ab");
  s += CString("cd");
  EXPECT_EQ(Str(s), "abcd");

  // The source is the string's own buffer, so it must not be freed or overwritten before it has
  // been copied.
  s = static_cast<const char*>(s);  // its own text
  EXPECT_EQ(Str(s), "abcd");
  const CString& alias = s;
  s = alias;
  EXPECT_EQ(Str(s), "abcd");
  s += s;  // read before the old buffer goes
  EXPECT_EQ(Str(s), "abcdabcd");
  // Points at the second half of "abcdabcd", so four more characters are appended and the length
  // becomes 12.
  s += static_cast<const char*>(s) + 4;
  EXPECT_EQ(Str(s), "abcdabcdabcd");

  // Assigning a null pointer makes the string null, not zero-length.
  s = static_cast<const char*>(nullptr);
  EXPECT_EQ(s.Find(""), -1);  // null again
  CString moved(std::move(s));
  EXPECT_TRUE(moved.IsEmpty());
  // A string that was moved from must still accept calls such as Empty.
  s.Empty();
  EXPECT_TRUE(s.IsEmpty());
}

TEST(CString, InPlaceChanges) {
  // The two high bytes are one accented letter in UTF-8. Changing the case touches ASCII letters
  // only, so these bytes must come through unchanged in both directions.
  CString s("a\xc3\xa9z-M");
  s.MakeUpper();
  EXPECT_EQ(Str(s), "A\xc3\xa9Z-M");
  s.MakeLower();
  EXPECT_EQ(Str(s), "a\xc3\xa9z-m");
  CString r("abc");
  r.MakeReverse();
  EXPECT_EQ(Str(r), "cba");
  r.SetAt(1, 'X');
  EXPECT_EQ(Str(r), "cXa");
  EXPECT_EQ(r.GetAt(2), 'a');
  EXPECT_EQ(r[0], 'c');

  // The two expected columns are independent: each side is trimmed on its own copy of the text.
  struct TrimCase {
    const char* text;
    const char* left;
    const char* right;
  } trims[] = {
      {"   ", "", ""},
      {"a b  ", "a b  ", "a b"},
      {"\t x", "x", "\t x"},
      {" \r\n\v\fx\r\n", "x\r\n", " \r\n\v\fx"},
      {"\xc2\xa0x", "\xc2\xa0x", "\xc2\xa0x"},  // bytes >= 0x80 are never white space
      {"x \xc3\xa9 ", "x \xc3\xa9 ", "x \xc3\xa9"},
  };
  for (const auto& t : trims) {
    SCOPED_TRACE(t.text);
    CString l(t.text), rr(t.text);
    l.TrimLeft();
    rr.TrimRight();
    EXPECT_EQ(Str(l), t.left);
    EXPECT_EQ(Str(rr), t.right);
  }
  // Changing a null string in place must leave it null, not give it an empty buffer.
  CString none;
  none.TrimLeft();
  none.TrimRight();
  none.MakeUpper();
  none.MakeReverse();
  EXPECT_EQ(none.Find(""), -1);
}

TEST(CString, FormatAppendsTheWholeResult) {
  CString s("x");
  s.Format("%d", 5);
  EXPECT_EQ(Str(s), "x5");

  // Long enough to overrun a modest fixed buffer; the whole result has 1 + 5000 + 3 = 5004
  // characters.
  const std::string longArg(5000, 'q');
  CString big("<");
  big.Format("%s>%d", longArg.c_str(), 42);
  EXPECT_EQ(Str(big), "<" + longArg + ">42");

  CString none;
  // The formatted result is empty, yet the null string becomes a zero-length one.
  none.Format("%s", "");
  EXPECT_EQ(none.Find(""), 0);  // the append gave it a buffer
}

TEST(CString, Numbers) {
  // Parsing skips leading blanks, takes the longest number at the start and ignores the rest:
  // "12abc" gives 12 and "x1" gives 0. Integers outside the 32-bit range stop at its ends, while
  // the float keeps the size.
  struct NumCase {
    const char* text;
    LONG asInt;
    float asFloat;
  } cases[] = {
      {"12abc", 12, 12.0f},   {"-7", -7, -7.0f},     {"", 0, 0.0f},           {"  +42", 42, 42.0f},
      {"2.5", 2, 2.5f},       {"x1", 0, 0.0f},       {"99999999999", 2147483647, 99999999999.0f},
      {"-99999999999", -2147483647 - 1, -99999999999.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CString(c.text).AsInt(), c.asInt);
    EXPECT_FLOAT_EQ(CString(c.text).AsFloat(), c.asFloat);
  }
  EXPECT_EQ(CString().AsInt(), 0);
  // The value fits a double but not a float, so it becomes infinity.
  EXPECT_TRUE(std::isinf(CString("1e300").AsFloat()));
}

TEST(CString, WideConversions) {
  const std::string text600(600, 'w');
  // The CString is a temporary that is gone after this statement, so the wide text must not live
  // inside the object.
  const WCHAR* wide = CString(text600.c_str());
  // At most 519 units are converted, and the other 81 of the 600 are dropped.
  EXPECT_EQ(std::u16string(wide), std::u16string(519, u'w'));

  const WCHAR* accented = CString("\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(std::u16string(accented), u"\u00e9t\u00e9");
  EXPECT_EQ(Str(CString(u"\u00e9t\u00e9")), "\xc3\xa9t\xc3\xa9");
  const WCHAR* empty = CString();
  EXPECT_EQ(empty[0], 0);

  // A character outside the BMP at the cut is dropped whole, never half a pair.
  const std::string edge = std::string(518, 'a') + "\xf0\x9f\x98\x80";
  // After 518 letters one unit of the 519 is left, but the last character needs a surrogate pair,
  // so it is left out entirely.
  EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(CString(edge.c_str()))), std::u16string(518, u'a'));

  // 0xD800 is the first half of a pair without its second half; it has no UTF-8 form and becomes a
  // question mark.
  const WCHAR lone[] = {u'a', 0xD800, u'b', 0};
  EXPECT_EQ(Str(CString(lone)), "a?b");
  CString assigned("old");
  // A null wide pointer gives a null string, as a null narrow one does.
  assigned = static_cast<const WCHAR*>(nullptr);
  EXPECT_EQ(assigned.Find(""), -1);
}

// Broken preconditions are reported through the message-box hook, then handled safely.
TEST(CString, PreconditionReports) {
  // While it lives, the recorder takes the message boxes, so the tests can read their text and
  // count them.
  qvp::MessageBoxRecorder boxes;
  CString s("abc");
  EXPECT_EQ(s.GetAt(-1), '\0');
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_NE(boxes.last().text.find("nIndex >= 0"), std::string::npos);
  EXPECT_NE(boxes.last().text.find("cstring.cpp"), std::string::npos);
  // Unless told otherwise the recorder answers Ignore, which lets the call go on to its fallback
  // result.
  EXPECT_EQ(boxes.last().answer, IDIGNORE);

  // Index 3 is the place of the terminating NUL of "abc"; writing there is reported and leaves the
  // text alone.
  s.SetAt(3, 'x');
  EXPECT_NE(boxes.last().text.find("nIndex < GetLength()"), std::string::npos);
  EXPECT_EQ(Str(s), "abc");
  EXPECT_EQ(CString()[0], '\0');

  // Earlier reports are dropped so that the counts below start from zero.
  boxes.Clear();
  s.Replace(nullptr, "x");
  EXPECT_EQ(boxes.count(), 1u);
  EXPECT_EQ(Str(s), "abc");
  // A null new text is reported too, which makes the second box, but unlike a null old text it
  // does not stop the replacement.
  s.Replace("b", nullptr);  // a null new text deletes
  EXPECT_EQ(Str(s), "ac");
  EXPECT_EQ(boxes.count(), 2u);
}

}  // namespace

namespace {

// The stored form through real file handles.
class CStringStore : public ::testing::Test {
 protected:
  // CREATE_ALWAYS empties an existing file, so the bytes read later come from this handle alone.
  HANDLE Create() {
    return CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  }
  // The handle is for reading only, which FailedWriteReportsZero relies on.
  HANDLE OpenWith(const std::string& bytes) {
    dir_.Write("s.bin", bytes);
    return CreateFileA(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  std::string Bytes() const { return qvtest::ReadAll(path_); }

  qvtest::TempDir dir_;
  // Must stay declared after dir_: members are initialised in declaration order, and this one uses
  // the folder.
  std::string path_ = dir_ / "s.bin";
};

TEST_F(CStringStore, GoldenBytesAndRoundTrip) {
  HANDLE h = Create();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CString().Save(h), 1);
  EXPECT_EQ(CString("ab").Save(h), 1);
  EXPECT_EQ(CString("").Save(h), 1);
  CloseHandle(h);
  // Each string is a 16-bit count, low byte first, followed by its bytes. The count includes the
  // NUL, so "ab" has 3 and the zero-length string 1, while 0 stands for a null string: 2 + 5 + 3 =
  // 10 bytes. The literal is split because "\x00ab" would be read as one escape.
  EXPECT_EQ(Bytes(), std::string("\x00\x00" "\x03\x00" "ab\x00" "\x01\x00" "\x00", 10));

  h = CreateFileA(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // The old texts must be replaced, even by an empty or null string.
  CString a("junk"), b, c("junk");
  EXPECT_EQ(a.Restore(h), 1);
  EXPECT_EQ(b.Restore(h), 1);
  EXPECT_EQ(c.Restore(h), 1);
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(a.Find(""), -1);  // null, as saved
  EXPECT_EQ(Str(b), "ab");
  EXPECT_TRUE(c.IsEmpty());
  EXPECT_EQ(c.Restore(h), 0);  // end of the file
  CloseHandle(h);
}

TEST_F(CStringStore, CountLimit) {
  HANDLE h = Create();
  // With its NUL this makes 65535, the largest 16-bit count; one character more would need 65536.
  const std::string longest(65534, 'x');
  EXPECT_EQ(CString(longest.c_str()).Save(h), 1);
  const std::string tooLong(65535, 'y');
  EXPECT_EQ(CString(tooLong.c_str()).Save(h), 0);  // no count can describe it: nothing written
  CloseHandle(h);
  const std::string bytes = Bytes();
  // Only the first string is there: its two count bytes and 65535 bytes of text. The refused one
  // left no partial count behind.
  ASSERT_EQ(bytes.size(), 2u + 65535u);
  EXPECT_EQ(bytes.substr(0, 2), "\xff\xff");

  h = CreateFileA(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  CString back;
  EXPECT_EQ(back.Restore(h), 1);
  EXPECT_EQ(Str(back), longest);
  CloseHandle(h);
}

TEST_F(CStringStore, DamagedStreams) {
  // A missing or short count and a text that is cut short fail and leave the string empty. A
  // complete block without a final NUL is still accepted, and a NUL inside ends the text: of the
  // five bytes "a", NUL, "bc", NUL only "a" remains.
  struct Damaged {
    std::string bytes;
    int result;
    const char* text;
    const char* what;
  } cases[] = {
      {"", 0, "", "nothing"},
      {std::string("\x03", 1), 0, "", "half a count"},
      {std::string("\x03\x00" "ab", 4), 0, "", "text cut short"},
      {std::string("\x02\x00" "ab", 4), 1, "ab", "no NUL at the end"},
      {std::string("\x05\x00" "a\x00" "bc\x00", 7), 1, "a", "NUL inside"},
      {std::string("\x00\x00", 2), 1, "", "null string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE h = OpenWith(c.bytes);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // An old text shows that a failed Restore clears the string instead of leaving it unchanged.
    CString s("previous");
    EXPECT_EQ(s.Restore(h), c.result);
    EXPECT_EQ(Str(s), c.text);
    CloseHandle(h);
  }
}

TEST_F(CStringStore, FailedWriteReportsZero) {
  HANDLE h = OpenWith("");  // read-only handle
  EXPECT_EQ(CString("ab").Save(h), 0);
  CloseHandle(h);
  EXPECT_EQ(CString("ab").Save(INVALID_HANDLE_VALUE), 0);
}

}  // namespace

namespace {

// String resources of a library "STRTEST.DLL" in a temporary program folder.
class CStringResources : public ::testing::Test {
 protected:
  // The program folder has to be set and the pack written before LoadLibraryA looks for the
  // library. Number 3 is left out of the pack on purpose for the tests of a missing string.
  void SetUp() override {
    qvp::SetProgramDir(dir_.path());
    std::string pack = "qvr 1\nlibrary STRTEST\nlanguage 1033 ENGLISH\n\nstrings\n";
    pack += "  1 \"%d items in %s\"\n";
    pack += "  2 \"%s\"\n";
    // Longer than the 259 bytes a load keeps, so the LoadString test can see the cut.
    pack += "  4 \"" + std::string(300, 'R') + "\"\n";
    pack += "end\n";
    dir_.Write("res/strtest/ENGLISH.qvr", pack);
    module_ = LoadLibraryA("STRTEST.DLL");
    ASSERT_NE(module_, nullptr);
  }
  // Frees the library while its folder still exists, since dir_ goes only with the fixture, and
  // then resets the program folder, which is shared by the whole process.
  void TearDown() override {
    FreeLibrary(module_);
    qvp::SetProgramDir("");
  }

  qvtest::TempDir dir_;
  HMODULE module_ = nullptr;
};

TEST_F(CStringResources, FormatFromAResourceAppends) {
  CString s("> ");
  s.Format(module_, 1, 5, "box");
  EXPECT_EQ(Str(s), "> 5 items in box");
  s.Format(module_, 3, 7);  // missing: nothing happens
  EXPECT_EQ(Str(s), "> 5 items in box");
  CString null;
  // With no resource there is nothing to append, so the string stays null, unlike after a format
  // with an empty result.
  null.Format(module_, 3);
  EXPECT_EQ(null.Find(""), -1);

  // The format is capped at 259 bytes, the result is not.
  const std::string longArg(1000, 'a');
  CString big;
  // The resource "%s" is far below the cap, while the result has 1000 bytes and must arrive whole.
  big.Format(module_, 2, longArg.c_str());
  EXPECT_EQ(Str(big), longArg);
}

TEST_F(CStringResources, LoadString) {
  CString s("old");
  EXPECT_EQ(s.LoadStringA(module_, 4), 1);
  EXPECT_EQ(Str(s), std::string(259, 'R'));
  // A failed load also discards the text of the successful load before it.
  EXPECT_EQ(s.LoadStringA(module_, 3), 0);
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(s.Find(""), -1);  // left null
  EXPECT_EQ(s.LoadStringA(nullptr, 1), 0);
}

}  // namespace
