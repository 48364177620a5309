#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qvwin/error.h"
#include "qvwin/strings.h"

namespace {

TEST(Charset, CaseMappingIsAsciiOnly) {
  char text[] = "abc-XYZ \xc3\xa9\xc3\x89";
  EXPECT_EQ(CharUpperA(text), text);
  EXPECT_STREQ(text, "ABC-XYZ \xc3\xa9\xc3\x89");
  CharLowerA(text);
  EXPECT_STREQ(text, "abc-xyz \xc3\xa9\xc3\x89");
  // A character passed in the pointer's low bits comes back the same way.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(CharUpperA(reinterpret_cast<LPSTR>(static_cast<uintptr_t>('q')))),
            static_cast<uintptr_t>('Q'));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(CharLowerA(reinterpret_cast<LPSTR>(static_cast<uintptr_t>(0xC9)))),
            static_cast<uintptr_t>(0xC9));
  char buf[] = "abcd";
  EXPECT_EQ(CharUpperBuffA(buf, 2), 2u);
  EXPECT_STREQ(buf, "ABcd");
  EXPECT_TRUE(IsCharAlphaA('g'));
  EXPECT_FALSE(IsCharAlphaA('5'));
  EXPECT_FALSE(IsCharAlphaA('\xc3'));
  EXPECT_TRUE(IsCharAlphaNumericA('5'));
  EXPECT_FALSE(IsCharAlphaNumericA('_'));
}

TEST(Charset, StepsOverWholeUtf8Sequences) {
  // a, e-acute (2), euro sign (3), a 4-byte emoji, a stray continuation byte, a lead cut by the NUL.
  const char* s = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\x80\xe2\x82";
  const size_t steps[] = {1, 2, 3, 4, 1, 1, 1};
  const char* p = s;
  for (size_t n : steps) {
    const char* next = CharNextA(p);
    EXPECT_EQ(static_cast<size_t>(next - p), n) << "at offset " << (p - s);
    p = next;
  }
  EXPECT_EQ(*p, '\0');
  EXPECT_EQ(CharNextA(p), p);  // the NUL is never passed

  // And back again, to the same boundaries.
  const char* end = s + std::strlen(s);
  const size_t back[] = {1, 1, 1, 4, 3, 2, 1};
  p = end;
  for (size_t n : back) {
    const char* prev = CharPrevA(s, p);
    EXPECT_EQ(static_cast<size_t>(p - prev), n) << "at offset " << (p - s);
    p = prev;
  }
  EXPECT_EQ(p, s);
  EXPECT_EQ(CharPrevA(s, s), s);
  // The start bounds the step even inside a sequence.
  EXPECT_EQ(CharPrevA(s + 2, s + 3), s + 2);
}

struct Utf16Case {
  const char* utf8;
  std::u16string utf16;
};

TEST(Charset, Utf8ToUtf16) {
  const Utf16Case cases[] = {
      {"abc", u"abc"},
      {"\xc3\xa9\xe2\x82\xac", u"\u00e9\u20ac"},
      {"\xf0\x9f\x98\x80", u"\U0001F600"},               // a surrogate pair
      {"a\xffz", u"a?z"},                               // invalid byte
      {"a\xe2\x82z", u"a?z"},                           // truncated sequence: one "?"
      {"\xc0\xaf", u"??"},                              // overlong form
      {"\xed\xa0\x80", u"???"},                         // encoded surrogate
      {"\xf4\x90\x80\x80", u"????"},                    // above U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(qvp::AnsiToWide(c.utf8), c.utf16);
    const int need = MultiByteToWideChar(CP_ACP, 0, c.utf8, -1, nullptr, 0);
    ASSERT_EQ(need, static_cast<int>(c.utf16.size()) + 1);  // counts the NUL
    std::u16string out(static_cast<size_t>(need), u'x');
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, c.utf8, -1, out.data(), need), need);
    EXPECT_EQ(out, c.utf16 + u'\0');
  }
}

TEST(Charset, Utf16ToUtf8) {
  EXPECT_EQ(qvp::WideToAnsi(u"\u00e9\u20ac\U0001F600"), "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
  EXPECT_EQ(qvp::WideToAnsi(std::u16string(u"a") + char16_t(0xD800) + u"b" + char16_t(0xDC00)), "a?b?");

  const char16_t wide[] = u"x\u20ac";
  char out[8];
  std::memset(out, 'Z', sizeof out);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr), 5);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, out, sizeof out, nullptr, nullptr), 5);
  EXPECT_STREQ(out, "x\xe2\x82\xac");

  const char16_t lone[] = {u'a', 0xDC00, 0};
  BOOL used = FALSE;
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, lone, -1, out, sizeof out, "#", &used), 3);
  EXPECT_STREQ(out, "a#");
  EXPECT_TRUE(used);
}

TEST(Charset, ConversionFailures) {
  char16_t small[2];
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, small, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "a\xff", -1, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "a", -1, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A 3-byte character that does not fit whole is not split.
  char out[3];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a\u20ac", 2, out, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(Charset, WsprintfIsBoundedTo1024Bytes) {
  char buf[QV_WSPRINTF_MAX + 1 + 16];
  std::memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(wsprintfA(buf, "%s=%d", "x", 42), 4);
  EXPECT_STREQ(buf, "x=42");

  const std::string longText(3000, 'a');
  std::memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(wsprintfA(buf, "%s", longText.c_str()), QV_WSPRINTF_MAX);
  EXPECT_EQ(std::strlen(buf), static_cast<size_t>(QV_WSPRINTF_MAX));
  EXPECT_EQ(buf[QV_WSPRINTF_MAX + 1], 'Z');  // nothing written past the NUL

  // A cut that would split a UTF-8 character drops the whole character.
  const std::string accented = std::string(QV_WSPRINTF_MAX - 1, 'b') + "\xc3\xa9";
  EXPECT_EQ(wsprintfA(buf, "%s", accented.c_str()), QV_WSPRINTF_MAX - 1);
  EXPECT_EQ(std::string(buf), std::string(QV_WSPRINTF_MAX - 1, 'b'));
}

}  // namespace
