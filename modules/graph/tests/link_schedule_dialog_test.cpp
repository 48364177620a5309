// Scheduling a link analysis: the regional date and time fields, and the Schedule Link
// Analysis dialog driven as a person does, writing the event the scheduler runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "link_module.h"
#include "link_module_support.h"
#include "link_report_dialog.h"
#include "link_schedule_dialog.h"
#include "link_settings.h"
#include "qvwin/controls.h"
#include "qvwin/dialog.h"
#include "qvwin/env.h"
#include "qvwin/ini.h"
#include "qvwin/msgbox.h"
#include "qvwin/testapi.h"

namespace link_schedule_dialog_test {
namespace {

using namespace ScheduleId;

// Thursday 5 March 1998 09:05:07 UTC.
constexpr int64_t k5Mar1998 = 889088707;

// A zone with its own offset and summer time, put back afterwards.
class ZoneGuard {
 public:
  // The old value is copied because setenv may invalidate the pointer getenv returned. had_ tells
  // a zone that was unset from one set to an empty string, since the two are put back differently.
  explicit ZoneGuard(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old, had_ = true;
    setenv("TZ", zone, 1);
    // The C library may go on using the zone it read earlier, so tzset makes the new value count
    // for local time conversions.
    tzset();
  }
  // A variable that did not exist before is removed again instead of being left behind as an empty
  // string, so later tests see the environment they would have had without the guard.
  ~ZoneGuard() {
    if (had_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

// Gives a test its own program folder, zone and environment. Members are built in the order
// declared and destroyed in reverse, so the folder outlasts the environment.
class IntlFields : public ::testing::Test {
 protected:
  // Writes win.ini as a whole, so settings of an earlier call do not carry over: after the iDate=1
  // case below, an empty string brings back month/day/year with a slash.
  void Intl(const std::string& lines) { folder_.WriteProgram("win.ini", "[intl]\r\n" + lines); }
  LinkProgramFolder folder_;
  // One hour ahead of UTC, with summer time from the last Sunday of March to the last Sunday of
  // October. The March and December dates used here both fall in winter time.
  ZoneGuard zone_{"CET-1CEST,M3.5.0,M10.5.0/3"};
  qvp::InstalledEnv env_;
};

TEST_F(IntlFields, DatesAreCheckedInTheRegionalOrder) {
  struct Case {
    const char* intl;
    const char* text;
    int valid, day, month, year;
  };
  // Expected months count from 0 and years from 1900, as in struct tm: 12/25/2005 gives 25, 11 and
  // 105. A year of 98 or 150 is taken as it stands, while 05 and 1969 are refused. The last case
  // shows that the first character of sDate is enough to separate the fields.
  const std::vector<Case> cases = {
      {"iDate=1\r\nsDate=.\r\n", "25.12.1998", 1, 25, 11, 98},
      {"", "02/30/98", 0, 0, 0, 0},
      {"", "02/29/98", 1, 29, 1, 98},  // no leap-year check
      {"", "04/31/98", 1, 31, 3, 98},  // nor of 30-day months
      {"", "12/25/05", 0, 0, 0, 0},
      {"", "12/25/2005", 1, 25, 11, 105},
      {"", "12/25/1969", 0, 0, 0, 0},
      {"", "12/25/150", 1, 25, 11, 150},
      {"", "12/25", 0, 0, 0, 0},
      {"", "13/01/99", 0, 0, 0, 0},
      {"", "", 0, 0, 0, 0},
      {"iDate=2\r\nsDate=-x\r\n", "2005-12-25", 1, 25, 11, 105},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Intl(c.intl);
    // Started at -1, so values the parser failed to set cannot pass for parsed ones. After a
    // refusal they are not compared, as the test fixes nothing about them then.
    int day = -1, month = -1, year = -1;
    ASSERT_EQ(ParseIntlDate(c.text, &day, &month, &year), c.valid);
    if (c.valid) {
      EXPECT_EQ((std::vector<int>{day, month, year}), (std::vector<int>{c.day, c.month, c.year}));
    }
  }
  // Seconds that are left out count as 0, and the separator comes from sTime.
  Intl("sTime=.\r\n");
  int h = -1, m = -1, s = -1;
  ParseIntlTime("8.30", &h, &m, &s);
  EXPECT_EQ((std::vector<int>{h, m, s}), (std::vector<int>{8, 30, 0}));
}

TEST_F(IntlFields, TimesAreWrittenInTheRegionalOrderWithFullYearsFrom2000) {
  // The fake clock counts in milliseconds, hence the factor 1000.
  env_.SetFakeClock(static_cast<uint64_t>(k5Mar1998) * 1000);
  char t[16], d[16];
  // With 1 as the first argument the time comes from the clock, not from the last argument:
  // 09:05:07 UTC plus five minutes is 09:10:07, which is 10:10:07 in this zone.
  FormatIntlDateTime(1, t, d, 0);  // now + 5 minutes, local (CET)
  EXPECT_STREQ(d, "03/05/98");
  EXPECT_STREQ(t, "10:10:07");
  Intl("iDate=1\r\nsDate=.\r\nsTime=h\r\n");
  FormatIntlDateTime(0, t, d, 1135512000);  // 25 Dec 2005 12:00 UTC
  // The year needs four digits here because ParseIntlDate refuses a two-digit 05, so a shortened
  // date could not be read back.
  EXPECT_STREQ(d, "25.12.2005");
  EXPECT_STREQ(t, "12h00h00");
  // This drops the dot set above, so the separator is the slash again.
  Intl("iDate=2\r\n");
  FormatIntlDateTime(0, t, d, k5Mar1998);
  EXPECT_STREQ(d, "98/03/05");
}

// The dialog over the module's operations, run in this process.
class ScheduleDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    // Message boxes are answered with OK at once and their texts collected in boxes, since nobody
    // is there to close them. boxes_ is something else: the hook that was installed before, kept
    // for TearDown.
    boxes_ = qvp::SetMessageBoxHook([this](HWND, std::string_view text, std::string_view, UINT) {
      boxes.emplace_back(text);
      return IDOK;
    });
    // Set before a dialog opens, so the start time it proposes is known exactly.
    env_.SetFakeClock(static_cast<uint64_t>(k5Mar1998) * 1000);
    folder_.WriteModule("LINK0.LAP", "[Main]\r\nDescription=Shop\r\nWebServerName=www.shop.test\r\nStartingPage=/\r\n");
    folder_.WriteModule("LINK1.LAP", "[Main]\r\nDescription=Docs\r\nWebServerName=docs.test\r\nStartingPage=/\r\n");
  }
  // The scripts and the hook must go before the fixture does: the hook captures this, and a script
  // whose dialog never opened refers to an Edit call that has already returned.
  void TearDown() override {
    qvtest::ClearDialogScripts();
    qvp::SetMessageBoxHook(boxes_);
    // The module keeps events and profile summaries between calls, so they are freed here to keep
    // them out of the next test.
    graph::FreeScheduledEvents();
    graph::FreeProfileSummaries();
  }
  // A whole profile pass, as the host runs it before events.
  void ProfilePass() {
    // Each summary found is handed back as the starting point for the next, null asking for the
    // first. The pass ends at the first result other than kDone; the summaries stay with the
    // module, where FindEventProfileSummary looks them up.
    ProfileSummary* previous = nullptr;
    for (;;) {
      ProfileSummary* next = nullptr;
      if (graph::PSL_FindProfile(nullptr, previous, nullptr, &next) != PslResult::kDone) break;
      previous = next;
    }
  }
  int Edit(ScheduledEvent* event, ScheduledEvent** out, const std::function<void(HWND)>& script) {
    // The script is registered first because the call below returns only when the dialog has
    // closed; the script runs while it is open and has to close it.
    qvtest::OnDialog(kScheduleDialog, [&](HWND dialog) {
      qvtest::PumpUntilIdle();
      script(dialog);
    });
    return graph::PSL_EditScheduledEvent(nullptr, event, out);
  }
  std::string Key(const std::string& file, const char* key) {
    char value[300] = "";
    // The default "(none)" tells a missing key from one stored with an empty value.
    GetPrivateProfileStringA("Main", key, "(none)", value, sizeof value, folder_.Module(file).c_str());
    return value;
  }

  LinkProgramFolder folder_;
  ZoneGuard zone_{"CET-1CEST,M3.5.0,M10.5.0/3"};
  qvp::InstalledEnv env_;
  std::vector<std::string> boxes;

 private:
  qvp::MessageBoxHook boxes_;
};

TEST_F(ScheduleDialog, NewEventStartsInFiveMinutesAndSaveChecksEachFieldInTurn) {
  // The dialog is given its profiles by this pass, so LINK0.LAP and LINK1.LAP must be in place by
  // now; SetUp writes them.
  ProfilePass();
  ScheduledEvent* made = nullptr;
  const int result = Edit(nullptr, &made, [&](HWND dialog) {
    EXPECT_EQ(qvtest::GetText(dialog, kTime), "10:10:07");
    EXPECT_EQ(qvtest::GetText(dialog, kDate), "03/05/98");
    EXPECT_EQ(qvtest::GetText(dialog, kProfile), "Shop");
    EXPECT_EQ(qvtest::GetText(dialog, kMemorized), "No memorized reports found");
    EXPECT_EQ(qvtest::GetText(dialog, kKind), "file:///");
    EXPECT_EQ(SendDlgItemMessageA(dialog, kRepeatUnit, CB_GETCOUNT, 0, 0), 5);
    struct Step {
      const char* time;
      const char* date;
      const char* message;
    };
    // A refused save leaves the dialog open, so one script can go through the faults one after
    // another. Both fields are set anew in every step, which keeps one step's fault out of the
    // next.
    for (const Step& step : {Step{"", "03/05/98", "Blank date or time entered."},
                             Step{"10:00:00", "02/30/98", "Invalid date."},
                             Step{"8:30", "03/05/98", "Invalid time."},
                             Step{"24:00:00", "03/05/98", "Invalid time."}}) {
      qvtest::SetText(dialog, kTime, step.time);
      qvtest::SetText(dialog, kDate, step.date);
      EXPECT_TRUE(qvtest::PressOk(dialog));
      ASSERT_FALSE(boxes.empty());
      EXPECT_EQ(boxes.back(), step.message);
    }
    // Four refusals must not have left an event file behind.
    EXPECT_FALSE(LinkProgramFolder::Exists(folder_.Module("LINK0.LAS")));
    qvtest::SetText(dialog, kTime, "23:59:59");
    qvtest::SetText(dialog, kDate, "12/25/1998");
    qvtest::SetText(dialog, kRepeatCount, "2");
    EXPECT_TRUE(qvtest::ChooseComboItem(dialog, kRepeatUnit, "Week(s)"));
    EXPECT_TRUE(qvtest::ChooseComboItem(dialog, kProfile, "Docs"));
    EXPECT_TRUE(qvtest::ChooseComboItem(dialog, kKind, 2));
    qvtest::SetText(dialog, kMail, "web@docs.test");
    qvtest::SetText(dialog, kTarget, "links.htm");
    EXPECT_TRUE(qvtest::PressOk(dialog));
  });
  ASSERT_EQ(result, PslResult::kDone);
  ASSERT_NE(made, nullptr);
  // The fields are read as local time: 23:59:59 in this zone is 22:59:59 UTC.
  EXPECT_EQ(made->Time, 914626799u);  // 25 Dec 1998 23:59:59 CET
  EXPECT_EQ(made->RepeatType, EventRepeat::kWeeks);
  EXPECT_EQ(made->RepeatIncrement, 2);
  EXPECT_EQ(made->Active, 1);
  ASSERT_NE(made->Profile, nullptr);
  EXPECT_STREQ(made->Profile->Description, "Docs");
  // The event takes LINK0.LAS although its profile is LINK1.LAP: event files are numbered apart
  // from profiles, and the link between them is the stored path.
  EXPECT_EQ(Key("LINK0.LAS", "SaveAsFilename"), "mailto:web@docs.test/links.htm");
  EXPECT_EQ(Key("LINK0.LAS", "AssociatedProfileFilename"), folder_.Module("LINK1.LAP"));
}

TEST_F(ScheduleDialog, EventKeepsItsOwnTargetUntilAMemorizedReportIsChosen) {
  // Zeroed first, so the text fields not set below are empty strings.
  MemorizedLinkReport weekly{};
  std::strcpy(weekly.description, "Weekly");
  std::strcpy(weekly.saveAsTarget, "ftp://ftp.shop.test/reports/r.htm");
  weekly.saveAsKind = 1;
  std::strcpy(weekly.user, "up");
  std::strcpy(weekly.title, "Weekly links");
  for (int& rows : weekly.tableSizes) rows = 20;
  ASSERT_TRUE(WriteMemorizedLinkReport(weekly, folder_.Module("LINK0.LAR").c_str()));
  // The copy keeps the user and title of Weekly; just the description and target differ.
  MemorizedLinkReport other = weekly;
  std::strcpy(other.description, "Other");
  std::strcpy(other.saveAsTarget, "mailto:boss@shop.test/o.htm");
  other.saveAsKind = 3;
  ASSERT_TRUE(WriteMemorizedLinkReport(other, folder_.Module("LINK1.LAR").c_str()));

  // The stored event names Weekly but has a target of its own, so the script can tell which of the
  // two the dialog shows.
  ScheduledEvent stored{};
  stored.Time = 914626799u;
  stored.RepeatType = EventRepeat::kNone;
  std::strcpy(LinkEventField(&stored, LinkEventText::ProfilePath), folder_.Module("LINK1.LAP").c_str());
  std::strcpy(LinkEventField(&stored, LinkEventText::SaveAs), "file:///srv/www/own.htm");
  std::strcpy(LinkEventField(&stored, LinkEventText::MemorizedReport), folder_.Module("LINK0.LAR").c_str());
  ASSERT_TRUE(WriteLinkEventFile(&stored, folder_.Module("LINK4.LAS").c_str()));
  ProfilePass();
  ScheduledEvent event;
  ReadLinkEventFile(&event, folder_.Module("LINK4.LAS").c_str());
  // Reading the file leaves Profile null, so the summary is looked up here. That needs the profile
  // pass above to have run.
  event.Profile = graph::FindEventProfileSummary(&event);

  const int result = Edit(&event, nullptr, [&](HWND dialog) {
    EXPECT_EQ(qvtest::GetText(dialog, kMemorized), "Weekly");
    EXPECT_EQ(qvtest::GetText(dialog, kProfile), "Docs");
    EXPECT_EQ(qvtest::GetText(dialog, kDate), "12/25/98");
    // An event that does not repeat has no unit selected.
    EXPECT_EQ(SendDlgItemMessageA(dialog, kRepeatUnit, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(qvtest::GetText(dialog, kKind), "file:///");
    // The path keeps its leading slash in the target field even though the prefix shown beside it
    // ends in one.
    EXPECT_EQ(qvtest::GetText(dialog, kTarget), "/srv/www/own.htm");

    // Choosing a report copies its target; "&New" memorizes one and chooses it.
    EXPECT_TRUE(qvtest::ChooseComboItem(dialog, kMemorized, "Other"));
    qvtest::PumpUntilIdle();
    EXPECT_EQ(qvtest::GetText(dialog, kKind), "mailto:");
    EXPECT_EQ(qvtest::GetText(dialog, kMail), "boss@shop.test");
    // Scripts are registered from the outside in, each before the click that opens its dialog: New
    // opens the report dialog, and Memorize in there opens the description dialog.
    qvtest::OnDialog(kCreateReportDialog, [&](HWND report) {
      qvtest::PumpUntilIdle();
      EXPECT_EQ(qvtest::GetText(report, ReportId::kStart), "OK");
      qvtest::SetText(qvtest::FindDialog(kStylePage), ReportId::kTitle, "Nightly links");
      qvtest::OnDialog(kDescriptionDialog, [](HWND d) {
        qvtest::SetText(d, ReportId::kDescription, "Nightly");
        EXPECT_TRUE(qvtest::PressOk(d));
      });
      EXPECT_TRUE(qvtest::Click(report, ReportId::kMemorize));
    });
    EXPECT_TRUE(qvtest::Click(dialog, kNew));
    qvtest::PumpUntilIdle();
    EXPECT_EQ(qvtest::GetText(dialog, kMemorized), "Nightly");
    // Without a save-to page the new report keeps the target of the one its dialog loaded
    // first (Weekly), and the event takes it.
    EXPECT_EQ(qvtest::GetText(dialog, kKind), "ftp://");
    EXPECT_EQ(qvtest::GetText(dialog, kTarget), "ftp.shop.test/reports/r.htm");
    EXPECT_EQ(qvtest::GetText(dialog, kBrowse), "&Login");
    EXPECT_TRUE(qvtest::PressOk(dialog));
  });
  ASSERT_EQ(result, PslResult::kDone);
  // LINK0.LAR and LINK1.LAR are taken, so the new report is LINK2.LAR.
  EXPECT_EQ(Key("LINK4.LAS", "MemorizedReportFilename"), folder_.Module("LINK2.LAR"));
  EXPECT_EQ(Key("LINK4.LAS", "SaveAsFilename"), "ftp://ftp.shop.test/reports/r.htm");
  // The user name comes along with the report's target; the stored event had none.
  EXPECT_EQ(Key("LINK4.LAS", "Username"), "up");
  EXPECT_EQ(Key("LINK2.LAR", "MemorizedReportTitle"), "Nightly links");
  // Editing an existing event changes the caller's structure as well as the file, which is why no
  // out pointer is passed.
  EXPECT_STREQ(LinkEventField(&event, LinkEventText::SaveAs), "ftp://ftp.shop.test/reports/r.htm");
  EXPECT_EQ(event.Time, 914626799u);
}

TEST_F(ScheduleDialog, WithoutProfilesTheDialogSaysSoAndNothingIsWritten) {
  // SetUp has written both profiles, so they are removed again.
  std::filesystem::remove(folder_.Module("LINK0.LAP"));
  std::filesystem::remove(folder_.Module("LINK1.LAP"));
  ScheduledEvent* made = nullptr;
  // Called directly and not through Edit, because no dialog opens here and a registered script
  // would be left unused.
  EXPECT_EQ(graph::PSL_EditScheduledEvent(nullptr, nullptr, &made), PslResult::kFailed);
  EXPECT_EQ(made, nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "No link analysis profile files found.");
  EXPECT_FALSE(LinkProgramFolder::Exists(folder_.Module("LINK0.LAS")));
}

}  // namespace
}  // namespace link_schedule_dialog_test
