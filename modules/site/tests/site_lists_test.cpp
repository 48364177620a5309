// The intranet and advertising lists: their file formats, and their editors driven headless.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "list_dialogs.h"
#include "qvwin/msgbox.h"
#include "qvwin/testapi.h"
#include "site_lists.h"
#include "site_test_support.h"

namespace site_lists_test {
namespace {

using namespace site;

class SiteListsTest : public ::testing::Test {
 protected:
  // Runs the list dialog `templateId` through `function` with `act` on it, then closes it.
  void Run(int templateId, int closeId, int (*function)(HWND), const std::function<void(HWND)>& act) {
    int token = qvtest::OnDialog(templateId, [&](HWND dialog) {
      qvtest::PumpUntilIdle();
      act(dialog);
      qvtest::Click(dialog, closeId);
    });
    EXPECT_EQ(function(nullptr), 0);
    qvtest::RemoveDialogScript(token);
  }
  using Fields = std::vector<std::pair<int, std::string>>;
  // The entry dialogs `templateId` opened next, each filled with its (control, text) pairs and
  // confirmed; one that stays open is cancelled.
  int FillEntries(int templateId, std::vector<Fields> dialogs, int okId) {
    auto next = std::make_shared<size_t>(0);
    return qvtest::OnDialog(
        templateId,
        [dialogs, okId, next](HWND dialog) {
          const Fields& fields = dialogs[std::min(*next, dialogs.size() - 1)];
          ++*next;
          for (const auto& [id, text] : fields) qvtest::SetText(dialog, id, text.c_str());
          qvtest::Click(dialog, okId);
          if (IsWindow(dialog)) qvtest::Click(dialog, IntranetId::kCancel);
        },
        static_cast<int>(dialogs.size()));
  }

  sitetest::ProgramFolder folder_;
  sitetest::LinkedModule module_;
};

TEST(IntranetFormat, BlankFieldsAreWrittenAsTheirPlaceholders) {
  IntranetList list;
  list.entries.push_back({"", "Lab", "", "", "US", "10.*"});
  list.entries.push_back({"hq.acme", "Head office", "Paris", " ", "FR", "192.168.*"});
  EXPECT_EQ(FormatIntranetList(list), "Unknown,Lab, , ,US,10.*\r\nhq.acme,Head office,Paris, ,FR,192.168.*\r\n");
  // Read back: empty tokens are skipped, fields cut to their widths, lines without a comma left out.
  IntranetList read = ParseIntranetText("a,,b,c\r\nno comma here\r\n" + std::string(60, 'd') + ",x,y,z,w,v\n");
  ASSERT_EQ(read.entries.size(), 2u);
  EXPECT_EQ(read.entries[0].domain, "a");
  EXPECT_EQ(read.entries[0].description, "b");
  EXPECT_EQ(read.entries[0].city, "c");
  EXPECT_EQ(read.entries[1].domain, std::string(50, 'd'));
  EXPECT_EQ(read.entries[1].pattern, "v");
}

TEST_F(SiteListsTest, IntranetEntryIsCheckedConvertedAndSortedIntoTheFile) {
  folder_.Write("QVINTRA.TXT", "Alpha,First,City,ST,US,10.0.*\r\nzoo.acme,Zoo,Town,TX,US,10.9.*\r\n");
  qvp::MessageBoxRecorder boxes;
  // A blank in the domain is refused first; the corrected entry is saved.
  int token = FillEntries(kIntranetEntryDialog,
                          {{{IntranetId::kDomain, "my lan"}, {IntranetId::kDescription, "LAN"},
                            {IntranetId::kStateList, "None"}, {IntranetId::kCountryList, "Afghanistan (AF)"},
                            {IntranetId::kPatternEdit, "10.1.*"}},
                           {{IntranetId::kDomain, "lan.acme"}, {IntranetId::kDescription, "Acme LAN"},
                            {IntranetId::kStateList, "None"}, {IntranetId::kCountryList, "Afghanistan (AF)"},
                            {IntranetId::kPatternEdit, "10.1.*"}}},
                          IntranetId::kOk);
  std::string shownState, shownCountry;
  Run(kIntranetDialog, IntranetId::kClose, LogConfigureIntranet, [&](HWND dialog) {
    qvtest::Click(dialog, IntranetId::kAdd);
    qvtest::Click(dialog, IntranetId::kAdd);
    shownState = qvtest::GetText(dialog, IntranetId::kState);
    shownCountry = qvtest::GetText(dialog, IntranetId::kCountry);
  });
  qvtest::RemoveDialogScript(token);
  ASSERT_GE(boxes.count(), 1u);
  EXPECT_EQ(boxes.boxes()[0].text, "The string 'my lan' contains spaces.  Please eliminate them.");
  // Ascending by lstrcmp (case first ignored), the state "None" as a blank, the country's code.
  EXPECT_EQ(folder_.Read("QVINTRA.TXT"),
            "Alpha,First,City,ST,US,10.0.*\r\nlan.acme,Acme LAN, , ,AF,10.1.*\r\nzoo.acme,Zoo,Town,TX,US,10.9.*\r\n");
  EXPECT_EQ(shownState, "None");  // the new entry is selected and shown
  EXPECT_EQ(shownCountry, "Afghanistan (AF)");
}

// Opening and closing the editor changes nothing, even for a file beyond the 1000 entries it
// loads: the rest is neither shown nor lost.
TEST_F(SiteListsTest, ListsBeyondTheLimitSurviveTheEditorsUntouched) {
  std::string intranet, ads;
  for (int i = 0; i < 1001; ++i) {
    char line[100];
    std::snprintf(line, sizeof line, "d%04d.acme,Area %d, , ,US,10.%d.*\r\n", i, i, i % 250);
    intranet += line;
    std::snprintf(line, sizeof line, "\"/ads/%d.gif\",\"click%d\",\"Ad %04d\"\r\n", i, i, i);
    ads += line;
  }
  folder_.Write("QVINTRA.TXT", intranet);
  folder_.Write("ADVIEWS.TXT", ads);
  qvp::MessageBoxRecorder boxes;
  int entryDialogs = 0;
  int t1 = qvtest::OnDialog(kIntranetEntryDialog, [&](HWND) { ++entryDialogs; }, -1);
  int t2 = qvtest::OnDialog(kAdEntryDialog, [&](HWND) { ++entryDialogs; }, -1);
  Run(kIntranetDialog, IntranetId::kClose, LogConfigureIntranet, [](HWND dialog) { qvtest::Click(dialog, IntranetId::kAdd); });
  Run(kAdViewsDialog, AdId::kClose, LogConfigureAdViews, [](HWND dialog) { qvtest::Click(dialog, AdId::kAdd); });
  qvtest::RemoveDialogScript(t1);
  qvtest::RemoveDialogScript(t2);
  EXPECT_EQ(folder_.Read("QVINTRA.TXT"), intranet);
  EXPECT_EQ(folder_.Read("ADVIEWS.TXT"), ads);
  EXPECT_EQ(entryDialogs, 0);  // a full list takes no new entry
  int limitBoxes = 0;
  for (const auto& box : boxes.boxes()) limitBoxes += box.text.find("(1000) has been reached") != std::string::npos;
  EXPECT_EQ(limitBoxes, 4);  // each list: once when loaded, once for Add
}

TEST_F(SiteListsTest, AdEntryNeedsADescriptionAndAViewOrClickAndRefusesQuotes) {
  folder_.Write("ADVIEWS.TXT", "\"/b.gif\",\"\",\"Banner\"\r\n");
  qvp::MessageBoxRecorder boxes;
  std::vector<bool> okEnabled;
  int token = qvtest::OnDialog(
      kAdEntryDialog,
      [&](HWND dialog) {
        HWND ok = GetDlgItem(dialog, AdId::kOk);
        okEnabled.push_back(IsWindowEnabled(ok));
        qvtest::SetText(dialog, AdId::kDescription, "Banner");
        okEnabled.push_back(IsWindowEnabled(ok));
        qvtest::SetText(dialog, AdId::kClick, "say \"hi\"");
        okEnabled.push_back(IsWindowEnabled(ok));
        qvtest::Click(dialog, AdId::kOk);  // refused: a quote would end the field early
        qvtest::SetText(dialog, AdId::kClick, "/cgi-bin/click?ad=2");
        qvtest::Click(dialog, AdId::kOk);
      },
      1);
  Run(kAdViewsDialog, AdId::kClose, LogConfigureAdViews, [](HWND dialog) { qvtest::Click(dialog, AdId::kAdd); });
  qvtest::RemoveDialogScript(token);
  EXPECT_EQ(okEnabled, (std::vector<bool>{false, false, true}));
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_EQ(boxes.last().text, "A double quote cannot be part of an ad's texts.  Please remove it.");
  // Same description: after the one already there; an empty file name is two quotes.
  EXPECT_EQ(folder_.Read("ADVIEWS.TXT"), "\"/b.gif\",\"\",\"Banner\"\r\n\"\",\"/cgi-bin/click?ad=2\",\"Banner\"\r\n");
}

}  // namespace
}  // namespace site_lists_test
