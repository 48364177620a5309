#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qvwin/error.h"
#include "qvwin/strings.h"

namespace {

struct Ordered {
  const char* lower;
  const char* higher;
};

// Each pair sorts strictly lower-first under the case-sensitive word sort.
const Ordered kOrdered[] = {
    {"", "a"},
    {"a", "B"},              // letters before case: a < B although 'B' < 'a' in bytes
    {"a", "A"},              // same letter: lower case first
    {"A", "b"},
    {"aB", "Ab"},            // the first case difference decides
    {"ab", "abc"},           // a prefix first
    {"Abc", "abd"},          // letters outrank case at any position
    {"coop", "co-op"},       // hyphen ignored first, then the text without it first
    {"co-op", "cop"},
    {"its", "it's"},         // apostrophe likewise
    {"a-b", "ac"},
    {"a b", "ab"},           // space is punctuation: before letters
    {"!", "0"},              // punctuation before digits
    {"9", "a"},              // digits before letters
    {"file10", "file9"},     // no numeric sort
    {"z", "Z"},
    {"Z", "\xc3\xa9"},       // UTF-8 after ASCII letters
    {"\xc3\xa9", "\xc3\xb6"},  // and among themselves by byte value
    {"\t", " "},             // control bytes with the punctuation, in byte order
};

TEST(WordSort, OrderedPairs) {
  for (const auto& p : kOrdered) {
    SCOPED_TRACE(std::string("'") + p.lower + "' < '" + p.higher + "'");
    EXPECT_EQ(lstrcmpA(p.lower, p.higher), -1);
    EXPECT_EQ(lstrcmpA(p.higher, p.lower), 1);
    EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0, p.lower, -1, p.higher, -1), CSTR_LESS_THAN);
    EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0, p.higher, -1, p.lower, -1), CSTR_GREATER_THAN);
  }
}

TEST(WordSort, OnlyIdenticalTextsAreEqual) {
  EXPECT_EQ(lstrcmpA("abc", "abc"), 0);
  EXPECT_EQ(lstrcmpA("", ""), 0);
  EXPECT_EQ(lstrcmpA(nullptr, nullptr), 0);
  EXPECT_EQ(lstrcmpA(nullptr, ""), -1);
  EXPECT_EQ(lstrcmpA("", nullptr), 1);
  EXPECT_NE(lstrcmpA("a-b", "ab-"), 0);
  EXPECT_NE(lstrcmpA("a'b", "a-b"), 0);
}

// lstrcmpiA: equal exactly when equal ignoring case; otherwise the word-sort order.
TEST(WordSort, IgnoringCase) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"abc", "ABC", 0}, {"Co-Op", "cO-oP", 0}, {"a", "B", -1}, {"b", "A", 1}, {"coop", "CO-OP", -1},
      {"ab", "AB-", -1}, {"x1", "X", 1},        {"", "", 0},    {"\xc3\xa9", "\xc3\xa9", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(lstrcmpiA(c.a, c.b), c.expected);
    EXPECT_EQ(CompareStringA(0, NORM_IGNORECASE, c.a, -1, c.b, -1), c.expected + CSTR_EQUAL);
  }
}

TEST(WordSort, CountsAndStringSort) {
  // Explicit counts compare just those bytes.
  EXPECT_EQ(CompareStringA(0, 0, "abcX", 3, "abcY", 3), CSTR_EQUAL);
  EXPECT_EQ(CompareStringA(0, 0, "ab", 2, "abc", -1), CSTR_LESS_THAN);
  // With SORT_STRINGSORT a hyphen is ordinary punctuation and sorts before letters.
  EXPECT_EQ(CompareStringA(0, 0, "co-op", -1, "coop", -1), CSTR_GREATER_THAN);
  EXPECT_EQ(CompareStringA(0, SORT_STRINGSORT, "co-op", -1, "coop", -1), CSTR_LESS_THAN);
}

TEST(WordSort, RefusesBadArguments) {
  SetLastError(0);
  EXPECT_EQ(CompareStringA(0, 0, nullptr, -1, "a", -1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(CompareStringA(0, NORM_IGNORESYMBOLS, "a", -1, "a", -1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
}

// Sorting with the comparator is a strict weak order: a shuffled list sorts to one result.
TEST(WordSort, SortsConsistently) {
  std::vector<std::string> words = {"b", "B", "a-b", "ab", "A", "a", "'a", "-", "1", "Ab", "aB", "co-op", "coop", ""};
  auto less = [](const std::string& x, const std::string& y) { return qvp::WordSortCompare(x, y) < 0; };
  std::sort(words.begin(), words.end(), less);
  const std::vector<std::string> expected = {"", "-", "1", "a", "'a", "A", "ab", "a-b", "aB", "Ab", "b", "B", "coop", "co-op"};
  EXPECT_EQ(words, expected);
}

}  // namespace
