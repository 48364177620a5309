#include "byte_hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace byte_hash_test {
namespace {

struct Slot {
  bool used = false;
  std::string text;
};

// Remembered texts in four slots (two pairs), as the small caches keep them.
class PairCache {
 public:
  // Whether `text` was held; it is held from now on.
  bool Ask(const std::string& text) {
    bool held = false;
    Slot& slot = RecentSlotOfPair(slots_, 4, last_, text, [&](const Slot& s) { return s.used && s.text == text; }, &held);
    if (!held) {
      slot.used = true;
      slot.text = text;
    }
    return held;
  }

 private:
  Slot slots_[4];
  Slot* last_ = nullptr;
};

// Texts of one pair of a four-slot cache.
std::vector<std::string> TextsOfOnePair(size_t count) {
  std::vector<std::string> texts;
  const std::string_view first = "agent-0";
  for (int n = 0; texts.size() < count; ++n) {
    const std::string text = "agent-" + std::to_string(n);
    if (ByteHashSlot(text, 2) == ByteHashSlot(first, 2)) texts.push_back(text);
  }
  return texts;
}

// Two texts of one pair no longer push each other out; a third takes the second slot and leaves
// the first comer where it is.
TEST(RecentSlotOfPair, KeepsTwoTextsOfAPairAndTheFirstComer) {
  const std::vector<std::string> t = TextsOfOnePair(3);
  PairCache cache;
  EXPECT_FALSE(cache.Ask(t[0]));
  EXPECT_FALSE(cache.Ask(t[1]));
  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(cache.Ask(t[0]));
    EXPECT_TRUE(cache.Ask(t[1]));
  }
  EXPECT_FALSE(cache.Ask(t[2]));
  EXPECT_TRUE(cache.Ask(t[0]));
  EXPECT_FALSE(cache.Ask(t[1]));
  EXPECT_TRUE(cache.Ask(t[1]));
  EXPECT_FALSE(cache.Ask(t[2]));
}

}  // namespace
}  // namespace byte_hash_test
