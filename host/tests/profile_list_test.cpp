// The profile list's pure parts: icons, row texts, column-width keys and texts, the sort, and
// where the panel opens.
#include "profile_list.h"

#include <gtest/gtest.h>

#include <climits>

#include "main_panel.h"
#include "module_host.h"

namespace profile_list_test {
namespace {

ProfileSummary Profile(int moduleId, const char* description, int realtimeShown = 0, int realtime = 0) {
  ProfileSummary p{};
  p.ModuleId = moduleId;
  std::snprintf(p.Description, sizeof p.Description, "%s", description);
  p.RealtimeShown = realtimeShown;
  p.RealtimeAnalysis = realtime;
  return p;
}

TEST(ProfileIcons, StillImagesAndAnimationFrames) {
  struct Case {
    int module, shown, realtime, still;
  } cases[] = {
      {1, 0, 0, 0}, {1, 1, 1, 1}, {1, 1, 0, 0}, {3, 0, 0, 6}, {3, 1, 1, 7}, {2, 0, 0, 12}, {2, 1, 1, 0}, {9, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "module " << c.module << " shown " << c.shown << " realtime " << c.realtime);
    ProfileSummary p = Profile(c.module, "x", c.shown, c.realtime);
    EXPECT_EQ(host::GetProfileIcon(&p, false), c.still);
  }
  // Real-time web and proxy profiles cycle through five frames from their base; the still
  // image starts the cycle again. Link profiles and other profiles do not animate.
  ProfileSummary web = Profile(1, "w", 1, 1), proxy = Profile(3, "p", 1, 1), link = Profile(2, "l", 1, 1);
  host::GetProfileIcon(&web, false);
  int frames[7];
  for (int& f : frames) f = host::GetProfileIcon(&web, true);
  EXPECT_EQ(std::vector<int>(frames, frames + 7), (std::vector<int>{1, 2, 3, 4, 5, 1, 2}));
  host::GetProfileIcon(&proxy, false);
  EXPECT_EQ(host::GetProfileIcon(&proxy, true), 7);
  EXPECT_EQ(host::GetProfileIcon(&proxy, true), 8);
  EXPECT_EQ(host::GetProfileIcon(&link, true), 0);
  ProfileSummary still = Profile(1, "s");
  EXPECT_EQ(host::GetProfileIcon(&still, true), 0);
}

TEST(ProfileRows, TextsPerTab) {
  ProfileSummary p = Profile(1, "Site");
  std::snprintf(p.LogLocation, sizeof p.LogLocation, "/logs/a.log");
  p.LogSize = 42;
  p.FirstLogTime = 1767225600;  // 2026-01-01 00:00:00 UTC
  p.LastLogTime = 1767312000 + 3723;
  EXPECT_EQ(host::FormatProfileRow(p, host::kAllProfiles, "Web Log Analysis", "K"),
            "Site\t/logs/a.log\tWeb Log Analysis");
  EXPECT_EQ(host::FormatProfileRow(p, 1, "", "K"), "Site\t/logs/a.log\t42 K\t01/01/26 00:00:00\t01/02/26 01:02:03");
  EXPECT_EQ(host::FormatProfileRow(p, 3, "", "K"), "Site\t/logs/a.log");
  // A log without dates shows N/A and no time in both date columns.
  p.FirstLogTime = p.LastLogTime = 0;
  EXPECT_EQ(host::FormatProfileRow(p, 1, "", "K"), "Site\t/logs/a.log\t42 K\tN/A \tN/A ");
}

TEST(ColumnWidths, KeysPerModuleAndSmallestWidth) {
  EXPECT_EQ(host::ColumnWidthKey(-1), "ColumnPos_ffffffff");
  EXPECT_EQ(host::ColumnWidthKey(1), "ColumnPos_0001");
  EXPECT_EQ(host::ColumnWidthKey(0x1abcd), "ColumnPos_1abcd");
  EXPECT_EQ(host::ParseColumnWidths("4,200,,15,-3"), (std::vector<int>{10, 200, 15, 10}));
  EXPECT_TRUE(host::ParseColumnWidths("").empty());
  // Widths beyond any window are kept to the coordinate range.
  EXPECT_EQ(host::ParseColumnWidths("99999999999,4294967295"), (std::vector<int>{32767, 32767}));
  EXPECT_EQ(host::JoinColumnWidths({200, 250, 70}), "200,250,70");
  // The text keeps whole numbers within 100 characters.
  std::string joined = host::JoinColumnWidths(std::vector<int>(40, 1000));
  EXPECT_LE(joined.size(), 100u);
  EXPECT_EQ(joined.back(), '0');
}

class ProfileSort : public ::testing::Test {
 protected:
  void SetUp() override {
    a_ = Profile(3, "beta");
    b_ = Profile(1, "Alpha");
    std::snprintf(a_.LogLocation, sizeof a_.LogLocation, "/z");
    std::snprintf(b_.LogLocation, sizeof b_.LogLocation, "/a");
    a_.LogSize = 5;
    b_.LogSize = 9;
    a_.FirstLogTime = 100;
    b_.FirstLogTime = 100;
    a_.LastLogTime = 300;
    b_.LastLogTime = 200;
    qvp::MutexLock g(&host::Profiles().lock);
    host::Profiles().entries = {&a_, &b_};
  }
  void TearDown() override {
    {
      qvp::MutexLock g(&host::Profiles().lock);
      host::Profiles().entries.clear();
    }
    host::ResetProfileList();
  }
  int Compare(int tab, int column) {
    host::ProfileListData().currentModule = tab;
    return host::CompareProfileRows(0, 1, column);
  }
  ProfileSummary a_, b_;
};

TEST_F(ProfileSort, ColumnsCompareAscendingOnly) {
  EXPECT_GT(Compare(1, 0), 0);  // "beta" after "Alpha": case-sensitive text
  EXPECT_GT(Compare(1, 1), 0);  // "/z" after "/a"
  EXPECT_EQ(Compare(-1, 2), 1);  // module 3 after module 1
  // Numbers answer 1 (a greater) or 0, never "less": there is no descending order.
  EXPECT_EQ(Compare(1, 2), 0);   // size 5 < 9
  EXPECT_EQ(Compare(1, 3), 0);   // equal first dates
  EXPECT_EQ(Compare(1, 4), 1);   // last date 300 > 200
  EXPECT_GT(Compare(3, 2), 0);   // other modules' further columns sort by description
  EXPECT_EQ(host::CompareProfileRows(0, 7, 0), 0);  // an index outside the array
}

TEST(PanelPlacement, SavedSizesFallBackAndStayOnScreen) {
  struct Case {
    const char* what;
    int x, y, w, h;
    RECT expected;
  } cases[] = {
      {"as saved", 10, 20, 700, 500, {10, 20, 710, 520}},
      {"wider than the screen", 10, 20, 2000, 500, {10, 20, 640, 520}},
      {"narrower than the template", 10, 20, 300, 400, {10, 20, 640, 500}},
      {"negative corner", -50, -5, 700, 500, {0, 0, 700, 500}},
      {"past the right and bottom edges", 900, 700, 700, 500, {324, 268, 1024, 768}},
      {"upper integer limits", INT_MAX, INT_MAX, INT_MAX, INT_MAX, {394, 288, 1024, 768}},
      {"lower integer limits", INT_MIN, INT_MIN, INT_MIN, INT_MIN, {0, 0, 630, 480}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RECT r = host::PlacePanel(c.x, c.y, c.w, c.h, 630, 480, 1024, 768);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
  }
}

}  // namespace
}  // namespace profile_list_test
