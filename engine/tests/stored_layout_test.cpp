// Field tables of stored records: a record with every kind of field against bytes laid out by
// hand, both ways; short or foreign bytes refused with the record untouched; and tables that
// leave a gap, overlap, run past their record, fill a member twice or name a missing value
// refused when they are built.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "stored_layout.h"

namespace stored_layout_test {
namespace {

struct Sample {
  uint32_t size;
  uint16_t shorts[2];
  int32_t link;
  double amount;
  char label[6];
};

enum SampleRefs : uint32_t { kSampleOffset, kSampleCount, kSampleRefs };

constexpr layout::Field kSampleFields[] = {
    QV_STORED_CONST(Sample, size, 0, 40),
    QV_STORED(Sample, shorts, 4),
    QV_STORED(Sample, link, 8),
    QV_STORED(Sample, amount, 12),
    QV_STORED(Sample, label, 20),
    layout::Reserved(26, 2),
    layout::Ref(28, kSampleCount, layout::Kind::U16),
    layout::Ref(30, kSampleOffset),
    layout::Reserved(34, 6),
};
constexpr layout::Layout<Sample, kSampleRefs> kSample{40, kSampleFields};
static_assert(layout::Consistent(kSample));

// Each table below holds one mistake.
constexpr layout::Field kGap[] = {QV_STORED(Sample, size, 0), QV_STORED(Sample, link, 8)};
static_assert(!layout::Consistent(layout::Layout<Sample>{12, kGap}));
constexpr layout::Field kOverlap[] = {QV_STORED(Sample, size, 0), QV_STORED(Sample, link, 2)};
static_assert(!layout::Consistent(layout::Layout<Sample>{6, kOverlap}));
constexpr layout::Field kShort[] = {QV_STORED(Sample, size, 0), QV_STORED(Sample, link, 4)};
static_assert(!layout::Consistent(layout::Layout<Sample>{6, kShort}));
static_assert(!layout::Consistent(layout::Layout<Sample>{12, kShort}));
constexpr layout::Field kTwice[] = {QV_STORED(Sample, link, 0), QV_STORED(Sample, link, 4)};
static_assert(!layout::Consistent(layout::Layout<Sample>{8, kTwice}));
constexpr layout::Field kMissingValue[] = {layout::Ref(0, 1)};
static_assert(!layout::Consistent(layout::Layout<Sample, 1>{4, kMissingValue}));
static_assert(layout::Consistent(layout::Layout<Sample, 2>{4, kMissingValue}));

void Put(std::string& b, size_t at, uint64_t v, size_t width) {
  for (size_t i = 0; i < width; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

std::string SampleBytes() {
  std::string b(40, '\0');
  Put(b, 0, 40, 4);
  Put(b, 4, 0x1234, 2);
  Put(b, 6, 0xFFFE, 2);
  Put(b, 8, 0xFFFFFFFF, 4);             // link -1
  Put(b, 12, 0x3FF8000000000000, 8);  // 1.5
  std::memcpy(&b[20], "abcde", 5);     // "abcdefgh" cut to five bytes and a NUL
  Put(b, 28, 7, 2);
  Put(b, 30, 0x01020304, 4);
  return b;
}

TEST(StoredLayout, EveryKindOfFieldIsStoredAtItsOffsetAndReadBack) {
  Sample s{};
  s.size = 99;  // the stored constant wins
  s.shorts[0] = 0x1234;
  s.shorts[1] = 0xFFFE;
  s.link = -1;
  s.amount = 1.5;
  std::memcpy(s.label, "abcdefgh", 6);  // not terminated: the text is cut, not overrun
  uint8_t out[40];
  std::memset(out, 0xAA, sizeof out);
  const uint32_t refs[kSampleRefs] = {0x01020304, 7};
  layout::Encode(kSample, s, out, refs);
  const std::string expected = SampleBytes();
  ASSERT_EQ(std::string(reinterpret_cast<char*>(out), sizeof out), expected);

  Sample back{};
  uint32_t got[kSampleRefs] = {};
  ASSERT_TRUE(layout::Decode(kSample, out, sizeof out, &back, got));
  EXPECT_EQ(back.size, 40u);
  EXPECT_EQ(back.shorts[0], 0x1234);
  EXPECT_EQ(back.shorts[1], 0xFFFE);
  EXPECT_EQ(back.link, -1);
  EXPECT_EQ(back.amount, 1.5);
  EXPECT_STREQ(back.label, "abcde");
  EXPECT_EQ(got[kSampleOffset], 0x01020304u);
  EXPECT_EQ(got[kSampleCount], 7u);
}

TEST(StoredLayout, ShortOrForeignBytesLeaveTheRecordAlone) {
  std::string bytes = SampleBytes();
  const auto* in = reinterpret_cast<const uint8_t*>(bytes.data());
  Sample back{};
  back.link = 5;
  uint32_t got[kSampleRefs] = {9, 9};
  EXPECT_FALSE(layout::Decode(kSample, in, bytes.size() - 1, &back, got));
  bytes[0] = 41;  // not the stored constant
  EXPECT_FALSE(layout::Decode(kSample, in, bytes.size(), &back, got));
  EXPECT_EQ(back.link, 5);
  EXPECT_EQ(back.size, 0u);
  EXPECT_EQ(got[0], 9u);
  EXPECT_EQ(got[1], 9u);
}

// Flags kept as bytes in memory and as 32-bit words in the record.
struct Flags {
  uint32_t count;
  uint8_t on;
  uint8_t last;  // the struct's last byte: a field of four stored bytes still fits it
};
constexpr layout::Field kFlagFields[] = {
    QV_STORED(Flags, count, 0),
    QV_STORED_BYTE(Flags, on, 4),
    QV_STORED_BYTE(Flags, last, 8),
};
constexpr layout::Layout<Flags> kFlags{12, kFlagFields};
static_assert(layout::Consistent(kFlags));
constexpr layout::Field kFlagTwice[] = {QV_STORED_BYTE(Flags, on, 0), QV_STORED_BYTE(Flags, on, 4)};
static_assert(!layout::Consistent(layout::Layout<Flags>{8, kFlagTwice}));

TEST(StoredLayout, ByteMembersAreWholeWordsAndLargeWordsStayLarge) {
  const Flags f{7, 1, 0xFF};
  uint8_t out[12];
  std::memset(out, 0xAA, sizeof out);
  layout::Encode(kFlags, f, out);
  std::string expected(12, '\0');
  Put(expected, 0, 7, 4);
  Put(expected, 4, 1, 4);
  Put(expected, 8, 0xFF, 4);
  ASSERT_EQ(std::string(reinterpret_cast<char*>(out), sizeof out), expected);

  // Words a byte cannot hold read back as 255: still set, and still not 1.
  for (const uint32_t word : {0u, 1u, 2u, 255u, 256u, 0x101u, 0xFFFFFFFFu}) {
    std::string bytes = expected;
    Put(bytes, 4, word, 4);
    Flags back{};
    ASSERT_TRUE(layout::Decode(kFlags, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &back));
    EXPECT_EQ(back.on, word > 255 ? 255 : word) << word;
    EXPECT_EQ(back.count, 7u);
    EXPECT_EQ(back.last, 0xFF);
  }
}

}  // namespace
}  // namespace stored_layout_test
