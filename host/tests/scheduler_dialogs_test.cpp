// The count-down before a scheduled run and the scheduler dialog.
#include "scheduler_dialogs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/resource_ids.h"
#include "event_list.h"
#include "host_test_support.h"
#include "qvwin/commctrl.h"
#include "qvwin/controls.h"
#include "qvwin/env.h"
#include "qvwin/ini.h"
#include "qvwin/thread.h"
#include "qvwin/msgbox.h"
#include "qvwin/testapi.h"
#include "qvwin/time.h"
#include "scheduler.h"
#include "settings.h"

using hosttest::ProgramFolder;

namespace scheduler_dialogs_test {
namespace {

constexpr uint32_t kNow = 1800000000u;  // 2027-01-15 08:00 UTC

// Puts the host's process-wide state into a known condition for each test: a frozen clock, a
// program folder, the loaded dialog resources, the scheduler mutex and a default scheduler state.
// Both groups of tests below build on it.
class DialogFixture : public ::testing::Test {
 protected:
  // The test's own clock and fault hook, the real ones again when the test ends.
  qvp::InstalledEnv env_;

  void SetUp() override {
    // The fake clock counts milliseconds. The widening comes before the multiplication because
    // 1800000000 * 1000 does not fit in 32 bits.
    env_.SetFakeClock(uint64_t{kNow} * 1000);
    folder_.AddFromDist("res");
    host::State().resourceInstance = LoadLibraryA("BASE.RSL");
    ASSERT_NE(host::State().resourceInstance, nullptr);
    host::State().schedulerMutex = CreateMutexA(nullptr, FALSE, host::kSchedulerMutexName);
    // The scheduler state is global, so a status text or a disabled flag from the previous test
    // would otherwise still be there.
    host::Scheduler() = host::SchedulerState{};
  }
  void TearDown() override {
    // Scripts capture locals of their test by reference, so none may stay registered after the
    // test has returned.
    qvtest::ClearDialogScripts();
    // The list holds bare pointers to records that can be members of the fixture. It has to be
    // emptied while those still exist.
    host::ClearEventList();
    host::ShutdownSupportLibraries();
    CloseHandle(host::State().schedulerMutex);
    // The global handles are nulled after release so that the next test cannot pick up a closed
    // one.
    host::State().schedulerMutex = nullptr;
    FreeLibrary(host::State().resourceInstance);
    host::State().resourceInstance = nullptr;
  }
  ProgramFolder folder_;
};

// ---- Count-down ----

using CountDown = DialogFixture;

// Scripts run inside the count-down's own message wait: a thread message wakes it once the
// script has ended the dialog.
void OnCountDown(std::function<void(HWND)> script) {
  // The inner lambda copies the script because it is called later, when the dialog opens. A null
  // window makes PostMessageA post to the calling thread's own queue, which is why the scripts
  // must run on the thread that waits.
  qvtest::OnDialog(host::kCountDownDialog, [script](HWND dlg) {
    script(dlg);
    PostMessageA(nullptr, WM_NULL, 0, 0);
  });
}

// The first second shows 10 rather than 9, the tenth shows 1 with the dialog still open, and the
// eleventh ends the wait with true. The run therefore begins eleven seconds after the dialog opens
// if nobody touches it.
TEST_F(CountDown, ShowsTenFirstAndStartsOneTickAfterOne) {
  std::vector<std::string> texts;
  bool openAfterOne = false;
  OnCountDown([&](HWND dlg) {
    for (int i = 0; i < 10; ++i) {
      // Advances one tick at a time so that the text after each tick can be recorded.
      qvtest::AdvanceClock(1000);
      texts.push_back(qvtest::GetText(dlg, host::kCountText));
    }
    openAfterOne = IsWindow(dlg) != 0;
    qvtest::AdvanceClock(1000);
  });
  EXPECT_TRUE(host::CountDownBeforeRun(nullptr, nullptr));
  ASSERT_EQ(texts.size(), 10u);
  EXPECT_EQ(texts.front(), "Report in 10 seconds...");
  EXPECT_EQ(texts.back(), "Report in 1 seconds...");
  EXPECT_TRUE(openAfterOne);
}

// Checks that a pause freezes the count, that Start works while paused, and that the paused state
// does not leak into the next dialog.
TEST_F(CountDown, PauseThenStartRunsAndTheNextCountDownIsNotPaused) {
  std::string pausedButton, pausedText;
  OnCountDown([&](HWND dlg) {
    qvtest::AdvanceClock(1000);
    qvtest::Click(dlg, host::kCountPause);
    pausedButton = qvtest::GetText(dlg, host::kCountPause);
    // Thirty seconds is far longer than the whole count, so a timer that was still counting would
    // have ended the dialog here.
    qvtest::AdvanceClock(30000);  // paused: the count stays and nothing starts
    pausedText = qvtest::GetText(dlg, host::kCountText);
    qvtest::Click(dlg, host::kCountStart);
  });
  EXPECT_TRUE(host::CountDownBeforeRun(nullptr, nullptr));
  EXPECT_EQ(pausedButton, "&Resume");
  EXPECT_EQ(pausedText, "Report in 10 seconds...");

  std::string button, text;
  OnCountDown([&](HWND dlg) {
    button = qvtest::GetText(dlg, host::kCountPause);
    // The first step shows 10 and the second 9, which proves that this count began afresh and is
    // running.
    qvtest::AdvanceClock(1000);
    qvtest::AdvanceClock(1000);
    text = qvtest::GetText(dlg, host::kCountText);
    qvtest::Click(dlg, host::kCountCancel);
  });
  // Cancel gives false, which tells the caller not to run the report.
  EXPECT_FALSE(host::CountDownBeforeRun(nullptr, nullptr));
  EXPECT_EQ(button, "&Pause");
  EXPECT_EQ(text, "Report in 9 seconds...");
}

// The same button pauses and resumes. No tick came before the two clicks, so the first one after
// them still shows 10. WM_CLOSE has the same result as the Cancel button.
TEST_F(CountDown, ResumeContinuesAndClosingCancels) {
  std::string resumedButton, text;
  OnCountDown([&](HWND dlg) {
    qvtest::Click(dlg, host::kCountPause);
    qvtest::Click(dlg, host::kCountPause);
    resumedButton = qvtest::GetText(dlg, host::kCountPause);
    qvtest::AdvanceClock(1000);
    text = qvtest::GetText(dlg, host::kCountText);
    SendMessageA(dlg, WM_CLOSE, 0, 0);
  });
  EXPECT_FALSE(host::CountDownBeforeRun(nullptr, nullptr));
  EXPECT_EQ(resumedButton, "&Pause");
  EXPECT_EQ(text, "Report in 10 seconds...");
}

// ---- Scheduler dialog ----

// The fixture module's edit and delete calls, recorded by the test.
std::vector<std::string> g_calls;
using EditHandler = int (*)(HWND, ScheduledEvent*, ScheduledEvent**);

// Joins the first column of all rows with commas, in display order, so a test can compare the
// whole list as one string such as "Alpha,Beta". An empty list gives an empty string.
std::string RowTexts(HWND dlg) {
  HWND list = GetDlgItem(dlg, host::kSchedulerEventList);
  std::string rows;
  for (int i = 0; i < ListView_GetItemCount(list); ++i) {
    char text[100] = "";
    ListView_GetItemText(list, i, 0, text, sizeof text);
    rows.append(i ? "," : "").append(text);
  }
  return rows;
}

// Makes the selection exactly the given rows. Every row is cleared first because setting a state
// on one row of a multiple-selection list leaves the others selected, including the row the dialog
// selects when it opens.
void SelectRows(HWND dlg, std::initializer_list<int> rows) {
  HWND list = GetDlgItem(dlg, host::kSchedulerEventList);
  for (int i = 0; i < ListView_GetItemCount(list); ++i) ListView_SetItemState(list, i, 0, LVIS_SELECTED | LVIS_FOCUSED);
  for (int row : rows) ListView_SetItemState(list, row, LVIS_SELECTED, LVIS_SELECTED);
}

// Adds a loaded support module whose edit and delete entry points call functions chosen by the
// test. That way the dialog goes through the host's real module calls while the test decides the
// outcome.
class SchedulerDialog : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    folder_.AddModule("qvm_sched");
    ASSERT_EQ(host::LoadSupportLibraries(folder_.Folder().c_str()), 1);
    g_calls.clear();
    // The setter is an export of the module just loaded, so it can be looked up only after
    // LoadSupportLibraries, and the pointer is good only while the module stays loaded.
    handlers_ = hosttest::ModuleExport<decltype(handlers_)>(host::FirstSupportLibrary(), "FixtureSetHandlers");
    ASSERT_NE(handlers_, nullptr);
  }
  void TearDown() override {
    // Must come before the base TearDown, which shuts the support libraries down: handlers_ points
    // into the module.
    handlers_(nullptr, nullptr);
    DialogFixture::TearDown();
  }
  // An event of its own profile "name" in the list, `hoursAhead` from now.
  ScheduledEvent* Add(const char* name, int hoursAhead, int runOnce = 0, int realtime = 0) {
    auto& p = profiles_[count_];
    p = ProfileSummary{};
    p.ModuleId = ModuleIds::kWebLogs;
    std::snprintf(p.Description, sizeof p.Description, "%s", name);
    std::snprintf(p.ProfileFile, sizeof p.ProfileFile, "%s.wlp", name);
    // The counter moves on only here, so a profile and its event share one index, and a test can
    // reach the third event it added as events_[2]. The arrays hold eight records, which is the
    // limit for one test.
    auto& e = events_[count_++];
    e = ScheduledEvent{};
    e.Profile = &p;
    std::snprintf(e.EventFile, sizeof e.EventFile, "%s", name);
    // Event times are in seconds while the fake clock is set in milliseconds.
    e.Time = kNow + static_cast<uint32_t>(hoursAhead) * 3600;
    e.RepeatType = EventRepeat::kDays;
    e.RepeatIncrement = 1;
    e.Active = 1;
    e.RunOnce = runOnce;
    e.Realtime = realtime;
    // The list keeps this address, so a test may go on changing the record after it was added.
    host::AppendEventPointer(&e);
    return &e;
  }
  // Reads the host's own list and not the dialog, so it also includes events that the dialog
  // hides.
  std::vector<std::string> ListedNames() const {
    std::vector<std::string> names;
    for (ScheduledEvent* e : host::EventList().events) names.push_back(e->EventFile);
    return names;
  }
  // Returns only when the dialog has closed, so the script that closes it has to be registered
  // first.
  INT_PTR Run() { return host::RunSchedulerDialog(nullptr, nullptr); }

  void (*handlers_)(PSL_EditScheduledEventProc, PSL_DeleteScheduledEventProc) = nullptr;
  ProfileSummary profiles_[8]{};
  ScheduledEvent events_[8]{};
  int count_ = 0;
};

// Run-once and real-time events stay in the host's list but get no row. Beta is 30 hours after
// 08:00 on 15 January, hence 14:00 on 16 January in its row.
TEST_F(SchedulerDialog, ListsOnlyNormalEventsWithDateTimeAndModule) {
  Add("Alpha", 1);
  Add("Remote job", 2, 1);
  Add("Live site", 3, 0, 1);
  Add("Beta", 30);
  std::string rows, second;
  qvtest::OnDialog(host::kSchedulerDialog, [&](HWND dlg) {
    rows = RowTexts(dlg);
    HWND list = GetDlgItem(dlg, host::kSchedulerEventList);
    char cell[100];
    for (int col = 0; col < 4; ++col) {
      ListView_GetItemText(list, 1, col, cell, sizeof cell);
      second += (col ? "|" : "") + std::string(cell);
    }
    // The first row is selected and focused on opening, so Run Now is usable without a click.
    EXPECT_EQ(ListView_GetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, host::kSchedulerRunNow)));
    qvtest::PressCancel(dlg);
  });
  EXPECT_EQ(Run(), IDCANCEL);
  EXPECT_EQ(rows, "Alpha,Beta");
  EXPECT_EQ(second, "Beta|01/16/27|14:00:00|Web Log Analysis");
}

// The "Memorized Report" column names the event's memorized report, which the log modules keep
// in the event file the event names; the last column reaches the list's right edge.
TEST_F(SchedulerDialog, ShowsTheMemorizedReportAndNoBlankColumn) {
  ScheduledEvent* weekly = Add("Alpha", 1);
  const std::string file = folder_.dir().Write("datfiles/log0000.las", "[Main]\r\nVersion=256\r\nMemorized=Weekly Summary\r\n");
  // Replaces the plain name with the full path of the file just written, since the report's name
  // is read from the file that EventFile names.
  std::snprintf(weekly->EventFile, sizeof weekly->EventFile, "%s", file.c_str());
  Add("Beta", 2);  // its file is gone: the module's name stands in
  std::string cells;
  int used = 0, width = 0;
  qvtest::OnDialog(host::kSchedulerDialog, [&](HWND dlg) {
    HWND list = GetDlgItem(dlg, host::kSchedulerEventList);
    char cell[100];
    for (int row = 0; row < 2; ++row) {
      ListView_GetItemText(list, row, 3, cell, sizeof cell);
      cells += (row ? "|" : "") + std::string(cell);
    }
    HWND header = ListView_GetHeader(list);
    ASSERT_EQ(Header_GetItemCount(header), 4);
    // The four widths together must cover the client area, otherwise an empty strip would remain
    // to the right of the last column.
    for (int c = 0; c < 4; ++c) used += ListView_GetColumnWidth(list, c);
    RECT client;
    GetClientRect(list, &client);
    width = client.right;
    qvtest::PressCancel(dlg);
  });
  EXPECT_EQ(Run(), IDCANCEL);
  EXPECT_EQ(cells, "Weekly Summary|Web Log Analysis");
  EXPECT_GE(used, width);
}

TEST_F(SchedulerDialog, NothingSelectedShowsTheBoxesAndChangesNothing) {
  // Only hidden events: the list is empty, yet edit and delete stay enabled and explain.
  Add("Remote job", 1, 1);
  // Records each message box instead of showing it, so the three clicks below can be counted and
  // their texts compared.
  qvp::MessageBoxRecorder boxes;
  qvtest::OnDialog(host::kSchedulerDialog, [&](HWND dlg) {
    EXPECT_EQ(RowTexts(dlg), "");
    EXPECT_TRUE(qvtest::Click(dlg, host::kSchedulerEdit));
    EXPECT_TRUE(qvtest::Click(dlg, host::kSchedulerDelete));
    EXPECT_TRUE(qvtest::Click(dlg, host::kSchedulerRunNow));
    qvtest::PressCancel(dlg);
  });
  EXPECT_EQ(Run(), IDCANCEL);
  ASSERT_EQ(boxes.count(), 3u);
  for (const auto& box : boxes.boxes()) {
    EXPECT_EQ(box.caption, "No selected activity!");
    EXPECT_EQ(box.text, "You must select at least one activity.");
  }
  EXPECT_EQ(ListedNames(), std::vector<std::string>{"Remote job"});
  // Run Now without a selection must not flag the hidden event either.
  EXPECT_EQ(host::EventList().events[0]->Immediate, 0);
}

// Edits rename the profile; the second one hands back a new record whose time has passed.
ScheduledEvent g_replacement;
// Stands in for the module's edit dialog. It logs which event it got and what the list showed at
// that moment, which is how the test can tell whether the rows were refreshed between two edits.
int EditRenaming(HWND window, ScheduledEvent* event, ScheduledEvent** out) {
  g_calls.push_back(std::string(event->EventFile) + " sees " + RowTexts(window));
  size_t length = std::strlen(event->Profile->Description);
  // Writes the star over the terminator and adds a new one, so the field needs room for one more
  // character. The short test names leave plenty.
  event->Profile->Description[length] = '*';
  event->Profile->Description[length + 1] = '\0';
  *out = event;
  // The log entry was added above, so a size of 2 means the second call. The copy keeps the
  // Profile pointer of the old record and therefore shows the renamed profile as well.
  if (g_calls.size() == 2) {
    g_replacement = *event;
    std::snprintf(g_replacement.EventFile, sizeof g_replacement.EventFile, "%.100s (new)", event->EventFile);
    g_replacement.Time = kNow - 3600;
    *out = &g_replacement;
  }
  return PslResult::kDone;
}

// Rows 0 and 2 are edited in turn. The second call must already see "Alpha*", so the refresh
// happens after each edit and not once at the end.
TEST_F(SchedulerDialog, EditRunsTheModuleForEachSelectedRowAndRefreshesAfterEach) {
  Add("Alpha", 1);
  Add("Beta", 2);
  Add("Gamma", 3);
  handlers_(&EditRenaming, nullptr);
  std::string after;
  qvtest::OnDialog(host::kSchedulerDialog, [&](HWND dlg) {
    SelectRows(dlg, {0, 2});
    qvtest::Click(dlg, host::kSchedulerEdit);
    after = RowTexts(dlg);
    qvtest::PressCancel(dlg);
  });
  Run();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"Alpha sees Alpha,Beta,Gamma", "Gamma sees Alpha*,Beta,Gamma"}));
  EXPECT_EQ(after, "Alpha*,Beta,Gamma*");
  // The returned record took the old one's place, moved to its next daily time.
  EXPECT_EQ(host::FindEventIndex(&events_[2]), -1);
  EXPECT_GE(host::FindEventIndex(&g_replacement), 0);
  // The returned time was one hour ago; one daily step puts it 23 hours ahead.
  EXPECT_EQ(g_replacement.Time, kNow - 3600 + 86400);
}

// A double click reaches the same module call as the Edit button, once, for the row that was hit.
TEST_F(SchedulerDialog, DoubleClickOnARowEdits) {
  Add("Alpha", 1);
  handlers_(&EditRenaming, nullptr);
  qvtest::OnDialog(host::kSchedulerDialog, [&](HWND dlg) {
    qvtest::ChooseListViewItem(dlg, host::kSchedulerEventList, 0, true);
    qvtest::PressCancel(dlg);
  });
  Run();
  EXPECT_EQ(g_calls, std::vector<std::string>{"Alpha sees Alpha"});
}

// Adds " (listed)" if the event is still in the host's list, so the expected strings in the test
// also prove the order of unlisting and deleting. Returning 1 reports success.
int DeleteRecording(HWND, ScheduledEvent* event) {
  g_calls.push_back(std::string("delete ") + event->EventFile + (host::FindEventIndex(event) < 0 ? "" : " (listed)"));
  return 1;
}

// The question comes once for each click on Delete, not once for each event: two rows are selected
// both times, yet only two boxes are recorded.
TEST_F(SchedulerDialog, DeleteAsksThenDeletesTheSelectedEventsThroughTheModule) {
  Add("Alpha", 1);
  Add("Beta", 2);
  Add("Gamma", 3);
  handlers_(nullptr, &DeleteRecording);
  // A stale text is planted so that the later check for an empty status proves that the deletion
  // cleared it.
  host::Scheduler().statusText = "Report in 60 minutes...";
  qvp::MessageBoxRecorder boxes;
  // Answers are used in the order given: the first click is refused and must change nothing, the
  // second is confirmed.
  boxes.Answer(IDNO);
  boxes.Answer(IDYES);
  std::string afterNo, afterYes;
  qvtest::OnDialog(host::kSchedulerDialog, [&](HWND dlg) {
    SelectRows(dlg, {0, 2});
    qvtest::Click(dlg, host::kSchedulerDelete);
    afterNo = RowTexts(dlg);
    SelectRows(dlg, {0, 2});
    qvtest::Click(dlg, host::kSchedulerDelete);
    afterYes = RowTexts(dlg);
    EXPECT_EQ(host::Scheduler().statusText, "");
    qvtest::PressCancel(dlg);
  });
  Run();
  ASSERT_EQ(boxes.count(), 2u);
  EXPECT_EQ(boxes.last().caption, "Delete Activity...");
  EXPECT_EQ(boxes.last().text, "Are you sure you want to delete this scheduled event?");
  EXPECT_EQ(afterNo, "Alpha,Beta,Gamma");
  EXPECT_EQ(afterYes, "Beta");
  // The records leave the list before their module frees them.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"delete Alpha", "delete Gamma"}));
  EXPECT_EQ(ListedNames(), std::vector<std::string>{"Beta"});
}

// Global because the host's list stores the address that the edit handler hands out.
ScheduledEvent g_added;
// A null event is how the host asks for a new one, and the log entry records which kind of call
// came.
int EditAdding(HWND, ScheduledEvent* event, ScheduledEvent** out) {
  g_calls.push_back(event ? "edit" : "new");
  *out = &g_added;
  return PslResult::kDone;
}

TEST_F(SchedulerDialog, AddAppendsTheModulesNewEvent) {
  Add("Beta", 5);
  static ProfileSummary profile{};
  profile.ModuleId = ModuleIds::kWebLogs;
  std::snprintf(profile.Description, sizeof profile.Description, "Alpha");
  g_added = ScheduledEvent{};
  g_added.Profile = &profile;
  std::snprintf(g_added.EventFile, sizeof g_added.EventFile, "Alpha");
  // Four hours before Beta, so the new event has to move ahead of it although it was added last.
  g_added.Time = kNow + 3600;
  g_added.RepeatType = EventRepeat::kWeeks;
  g_added.RepeatIncrement = 1;
  g_added.Active = 1;
  handlers_(&EditAdding, nullptr);
  std::string rows;
  qvtest::OnDialog(host::kSchedulerDialog, [&](HWND dlg) {
    qvtest::Click(dlg, host::kSchedulerAdd);
    rows = RowTexts(dlg);
    qvtest::PressOk(dlg);
  });
  Run();
  EXPECT_EQ(g_calls, std::vector<std::string>{"new"});
  EXPECT_EQ(rows, "Alpha,Beta");  // reordered by time
  // The choice of the next event is renewed too, not just the order of the rows.
  EXPECT_EQ(host::EventList().nextEvent, &g_added);
}

// The script presses no closing button because Run Now ends the dialog itself, with IDOK. Beta
// becomes the next event although Alpha is due eight hours earlier, since a flagged event goes
// before the times.
TEST_F(SchedulerDialog, RunNowFlagsTheSelectionAndCloses) {
  Add("Alpha", 1);
  ScheduledEvent* later = Add("Beta", 9);
  qvtest::OnDialog(host::kSchedulerDialog, [&](HWND dlg) {
    SelectRows(dlg, {1});
    qvtest::Click(dlg, host::kSchedulerRunNow);
  });
  EXPECT_EQ(Run(), IDOK);
  EXPECT_EQ(later->Immediate, 1);
  EXPECT_EQ(events_[0].Immediate, 0);
  EXPECT_EQ(host::EventList().nextEvent, later);
}

// Opens the dialog three times: check and cancel, check and OK, uncheck and OK. The file and the
// live state change only in the last two.
TEST_F(SchedulerDialog, DisableBoxIsSavedByOkOnly) {
  Add("Alpha", 1);
  const char* ini = host::GetSettingsFilePath();
  bool runNowEnabled = true;
  qvtest::OnDialog(host::kSchedulerDialog, [&](HWND dlg) {
    qvtest::Check(dlg, host::kSchedulerDisableAll, BST_CHECKED);
    // Gives the dialog time to react to the box before the state of the Run Now button is read.
    qvtest::PumpUntilIdle();
    runNowEnabled = IsWindowEnabled(GetDlgItem(dlg, host::kSchedulerRunNow)) != 0;
    qvtest::PressCancel(dlg);
  });
  Run();
  EXPECT_FALSE(runNowEnabled);
  // The default of -1 comes back when the key is absent, so this shows that Cancel wrote nothing,
  // not even a 0.
  EXPECT_EQ(GetPrivateProfileIntA("Defaults", "DisableScheduledItems", -1, ini), -1u);
  EXPECT_TRUE(host::Scheduler().scheduledItemsEnabled);

  qvtest::OnDialog(host::kSchedulerDialog, [&](HWND dlg) {
    qvtest::Check(dlg, host::kSchedulerDisableAll, BST_CHECKED);
    qvtest::PressOk(dlg);
  });
  Run();
  EXPECT_EQ(GetPrivateProfileIntA("Defaults", "DisableScheduledItems", -1, ini), 1u);
  EXPECT_FALSE(host::Scheduler().scheduledItemsEnabled);
  EXPECT_EQ(host::Scheduler().statusText, "Scheduled reports disabled");

  // The stored setting checks the box next time; unchecking and OK switches the items back on.
  UINT shown = 0;
  qvtest::OnDialog(host::kSchedulerDialog, [&](HWND dlg) {
    shown = IsDlgButtonChecked(dlg, host::kSchedulerDisableAll);
    qvtest::Check(dlg, host::kSchedulerDisableAll, BST_UNCHECKED);
    qvtest::PressOk(dlg);
  });
  Run();
  EXPECT_EQ(shown, static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(GetPrivateProfileIntA("Defaults", "DisableScheduledItems", -1, ini), 0u);
  // Alpha is 3600 seconds ahead, which is shown as 60 minutes, so switching the items on also
  // renews the status text.
  EXPECT_EQ(host::Scheduler().statusText, "Report in 60 minutes...");
}

TEST_F(SchedulerDialog, ViewAndClearTheSchedulerLog) {
  // The second line ends in a bare line feed on purpose: the viewer is expected to show both lines
  // with a full line ending.
  folder_.dir().Write("SCHEDLOG.TXT", "01/15/2027 8:00 AM\t\tAlpha\r\nsecond line\n");
  Add("Alpha", 1);
  qvp::MessageBoxRecorder boxes;
  boxes.Answer(IDYES);
  std::string caption, text, lines;
  // The viewer opens from inside the click on View Log, so its script has to be in place before
  // the scheduler dialog runs.
  qvtest::OnDialog(host::kViewerDialog, [&](HWND viewer) {
    char title[100] = "";
    GetWindowTextA(viewer, title, sizeof title);
    caption = title;
    text = hosttest::ViewerLines(viewer);
    lines = qvtest::GetText(viewer, host::kViewerLineCount);
    qvtest::PressOk(viewer);
  });
  qvtest::OnDialog(host::kSchedulerDialog, [&](HWND dlg) {
    qvtest::Click(dlg, host::kSchedulerViewLog);
    qvtest::Click(dlg, host::kSchedulerClearLog);
    qvtest::PressCancel(dlg);
  });
  Run();
  EXPECT_EQ(caption, "View Schedule Log");
  EXPECT_EQ(text, "01/15/2027 8:00 AM\t\tAlpha\r\nsecond line\r\n");
  EXPECT_EQ(lines, "2");
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_EQ(boxes.last().text, "Are you sure you want to clear the schedule log?");
  EXPECT_EQ(boxes.last().caption, "Zovevevuv");
  // Clearing does not leave an empty file. A new header is written with the time of the fake
  // clock, 08:00:00.
  EXPECT_EQ(qvtest::ReadAll(folder_.dir() / "SCHEDLOG.TXT"),
            "Scheduler log file created: 01/15/27 08:00:00.\r\n\r\n");
}

}  // namespace
}  // namespace scheduler_dialogs_test
