#include <gtest/gtest.h>

#include "qvshell/password.h"

TEST(PasswordForm, EmptyCaseAndPlainTexts) {
  EXPECT_EQ(qvui::EncryptPassword("", 0x5A), "Encrypt://");
  EXPECT_EQ(qvui::DecryptPassword("Encrypt://", 0x5A), "");
  EXPECT_EQ(qvui::EncryptPassword("ab", 0x100 + 0x61), "Encrypt://0003");  // low key byte only
  EXPECT_EQ(qvui::DecryptPassword("ENCRYPT://0003", 0x61), "ab");
  EXPECT_EQ(qvui::DecryptPassword("ENCRYPT://00030", 0x61), "ab");  // odd digit ignored
  EXPECT_EQ(qvui::DecryptPassword("plain secret", 0x61), "plain secret");
}

TEST(PasswordForm, EveryByteRoundTrips) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::string stored = qvui::EncryptPassword(all, 0x5A);
  EXPECT_EQ(stored.size(), 10 + 2 * all.size());
  // The list starts at byte 1, so the byte equal to the key sits at index 0x59, and a byte
  // combined with itself gives zero.
  EXPECT_EQ(stored.substr(10 + 2 * (0x5A - 1), 2), "00");
  EXPECT_EQ(qvui::DecryptPassword(stored, 0x5A), all);
}

TEST(PasswordForm, BufferCallsNeverWritePastTheirSize) {
  char out[8] = "xxxxxxx";
  EXPECT_EQ(QVUI_EncryptPassword("a", out, 8, 0), 0);  // needs 13 bytes
  EXPECT_STREQ(out, "");
  char big[16];
  ASSERT_EQ(QVUI_EncryptPassword("a", big, sizeof big, 0), 1);
  EXPECT_STREQ(big, "Encrypt://61");
  ASSERT_EQ(QVUI_DecryptPassword(big, out, sizeof out, 0), 1);
  EXPECT_STREQ(out, "a");
}
