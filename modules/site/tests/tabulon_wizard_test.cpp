// The database look-up wizard driven as a user drives it against a real SQLite data source:
// a new setting chosen page by page, a stored one edited in the tabbed form or cancelled, a
// data source that cannot connect, and table and column names that are no plain identifiers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "odbc_test_support.h"
#include "qvwin/msgbox.h"
#include "qvwin/propsheet.h"
#include "qvwin/testapi.h"
#include "site_test_support.h"
#include "tabulon_wizard.h"

namespace tabulon_wizard_test {
namespace {

using namespace site;
using namespace site::TabulonId;
using Names = std::vector<std::string>;

// Runs the look-up wizard against a small SQLite database, with a script for each dialog that
// presses its buttons and checks its lists. The fixture creates the tables and a blank record. A
// test may fill that record first, registers its scripts, and then calls RunTabulonWizard, which
// returns 1 after Finish or OK and 0 after Cancel. The second argument selects the page-by-page
// form when true and the tabbed form when false, where scripts jump to a page by number.
// Afterwards the record is compared with what was chosen.
const std::string kHostileTable = "odd\"name; DROP TABLE visitors; --";
// In the order of the CREATE TABLE statement, which the column numbers depend on: ip 1, owner 2,
// city 3, since 4.
const Names kVisitorColumns = {"ip", "owner", "city", "since"};
// The order matters to the test that uses them: the first is picked as a displayed field, the
// second as the key column.
const Names kHostileColumns = {"we\"ird", "k'); DELETE FROM visitors; --"};

// Reads a list box from top to bottom, so comparisons also check the display order. LB_GETTEXT is
// given no buffer size, so an item must fit in 400 bytes. An error count of -1 gives an empty
// list.
Names Items(HWND dialog, int id) {
  Names names;
  const LRESULT count = SendDlgItemMessageA(dialog, id, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    char text[400] = "";
    SendDlgItemMessageA(dialog, id, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    names.emplace_back(text);
  }
  return names;
}

// Turns the selected index back into its text, so a test need not know where the item stands.
// Without a selection it gives a marker that none of the test's names equals.
std::string Selected(HWND dialog, int id) {
  const LRESULT at = SendDlgItemMessageA(dialog, id, LB_GETCURSEL, 0, 0);
  return at == LB_ERR ? "<none>" : Items(dialog, id)[static_cast<size_t>(at)];
}

// Takes a copy, so the constants above keep the table order that NumberOf needs.
Names Sorted(Names names) {
  std::sort(names.begin(), names.end());
  return names;
}

// SQL text of a quoted identifier as the test writes it.
std::string Quoted(const std::string& name) {
  // A double quote inside the name is doubled, so we"ird becomes "we""ird"; other characters,
  // apostrophes included, stay as they are.
  std::string q = "\"";
  for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

// The record's columns by name: (column number, report sequence).
std::map<std::string, std::pair<int, int>> Columns(const TabulonStruct& record) {
  // The map loses the order of the linked list, so tests check the display order through the
  // report sequence. If a name occurred twice, the later entry would win.
  std::map<std::string, std::pair<int, int>> out;
  for (const TabulonDataStruct* c = record.Columns; c; c = c->Next) out[c->ColumnName] = {c->ColumnNumber, c->ReportSequence};
  return out;
}

// Counts from 1: "since" is at index 3 of the visitor columns and gives 4. A name that is absent
// gives one more than the number of columns.
int NumberOf(const Names& columns, const std::string& name) {
  return static_cast<int>(std::find(columns.begin(), columns.end(), name) - columns.begin()) + 1;
}

void AddColumn(TabulonStruct* record, const char* name, int number, int sequence) {
  TabulonDataStruct* c = AllocTabulonData();
  std::snprintf(c->ColumnName, sizeof c->ColumnName, "%s", name);
  c->ColumnNumber = number;
  c->ReportSequence = sequence;
  // Walks the links themselves and not the nodes, so the first column of an empty record is
  // appended like any other.
  TabulonDataStruct** tail = &record->Columns;
  while (*tail) tail = &(*tail)->Next;
  *tail = c;
}

class TabulonWizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip leaves before record_ is allocated, yet TearDown still runs, so FreeTabulon has to
    // accept a null record.
    if (odbctest::SqliteDriver().empty()) GTEST_SKIP() << "no SQLite ODBC driver";
    odbctest::FreshDatabase("QvOwners");
    odbctest::WriteIni();
    // The hostile names are quoted here as well, because the bare quote in them would otherwise
    // end the identifier. host_map and hostXmap share no column name, so a mixed-up column list
    // shows at once.
    ASSERT_TRUE(odbctest::RunSqlDirect(
        "QvOwners", {"CREATE TABLE visitors (ip varchar(50), owner varchar(100), city varchar(100), since integer)",
                     "INSERT INTO visitors VALUES ('10.0.0.1', 'Acme', 'Oslo', 2001)",
                     // Catalog names are patterns: "_" also matches the "X" of the second table.
                     "CREATE TABLE host_map (a varchar(10), b varchar(10))",
                     "CREATE TABLE hostXmap (z varchar(10), y varchar(10), x varchar(10))",
                     "CREATE TABLE " + Quoted(kHostileTable) + " (" + Quoted(kHostileColumns[0]) + " varchar(10), " +
                         Quoted(kHostileColumns[1]) + " varchar(10))"}));
    record_ = AllocTabulon();
  }
  void TearDown() override {
    // The scripts capture locals of the test by reference, so none may stay registered once the
    // test body has ended.
    qvtest::ClearDialogScripts();
    FreeTabulon(record_);
  }

  // Fills the record as an earlier run would have left it. The source is given as a connection
  // string such as "DSN=QvOwners;", from which the wizard shows the bare name QvOwners.
  void Store(const char* dsn, const char* table, const char* key) {
    std::snprintf(record_->DSN, sizeof record_->DSN, "%s", dsn);
    std::snprintf(record_->Table, sizeof record_->Table, "%s", table);
    std::snprintf(record_->KeyColumn, sizeof record_->KeyColumn, "%s", key);
  }

  // Members are built in this order and destroyed in reverse: the program folder is set before the
  // module's pack is loaded and outlives it.
  sitetest::ProgramFolder folder_;
  sitetest::LinkedModule module_;
  qvp::MessageBoxRecorder boxes_;
  TabulonStruct* record_ = nullptr;
};

TEST_F(TabulonWizardTest, NewSettingIsChosenPageByPageAndStoredExactly) {
  qvtest::OnDialog(kTabulonDataSourcePage, [&](HWND page) {
    // PressSheetButton returns false for a button that cannot be pressed: the first page offers
    // neither Back nor Finish.
    EXPECT_FALSE(qvtest::PressSheetButton(page, PSBTN_BACK));
    EXPECT_FALSE(qvtest::PressSheetButton(page, PSBTN_FINISH));
    // Without a data source the wizard does not go on.
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
    // The press itself succeeded, so its result does not tell whether the wizard moved; the page
    // still being current does.
    EXPECT_EQ(qvtest::SheetPage(page), page);
    EXPECT_EQ(boxes_.last().text, "You must choose a valid ODBC data source before continuing.");
    // Registered before the click on Browse, since the chooser opens while that click is being
    // handled.
    qvtest::OnDialog(kOdbcChooserDialog, [](HWND chooser) {
      EXPECT_TRUE(qvtest::ChooseListItem(chooser, kSources, "QvOwners"));
      qvtest::PressOk(chooser);
    });
    EXPECT_TRUE(qvtest::Click(page, kBrowse));
    EXPECT_EQ(qvtest::GetText(page, kSourceName), "QvOwners");
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
  });
  qvtest::OnDialog(kTabulonTablePage, [&](HWND page) {
    // Both sides are sorted, so the test does not depend on the order in which the tables are
    // listed.
    EXPECT_EQ(Sorted(Items(page, kTables)), Sorted({"visitors", "host_map", "hostXmap", kHostileTable}));
    EXPECT_TRUE(qvtest::ChooseListItem(page, kTables, "visitors"));
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
  });
  qvtest::OnDialog(kTabulonKeyPage, [&](HWND page) {
    // The key list keeps the table's column order, while the Available list on the next page is
    // alphabetical.
    EXPECT_EQ(Items(page, kKeys), kVisitorColumns);
    EXPECT_EQ(qvtest::GetText(page, kKeyHint), "Select the field in the table that contains the visitor's IP or Cookie.");
    EXPECT_TRUE(qvtest::ChooseListItem(page, kKeys, "ip"));
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
  });
  qvtest::OnDialog(kTabulonFieldsPage, [&](HWND page) {
    EXPECT_EQ(Items(page, kAvailable), Sorted(kVisitorColumns));
    EXPECT_TRUE(Items(page, kDisplayed).empty());
    // The list takes several selections; these three are picked in reverse alphabetical order so
    // that the order after Add tells something.
    for (const char* name : {"since", "city", "owner"}) EXPECT_TRUE(qvtest::ChooseListItem(page, kAvailable, name));
    EXPECT_TRUE(qvtest::Click(page, kAdd));
    // Appended in the Available list's order, not in the order they were picked.
    EXPECT_EQ(Items(page, kDisplayed), Names({"city", "owner", "since"}));
    EXPECT_EQ(Items(page, kAvailable), Names({"ip"}));
    EXPECT_TRUE(qvtest::ChooseListItem(page, kDisplayed, "since"));
    // A step of 1 moves the item up: "since" goes from third place to second, before "owner".
    EXPECT_TRUE(qvtest::ClickUpDown(page, kMove, 1));
    EXPECT_EQ(Items(page, kDisplayed), Names({"city", "since", "owner"}));
    // The selection follows the moved item, so a further click would move the same one.
    EXPECT_EQ(Selected(page, kDisplayed), "since");
    EXPECT_TRUE(qvtest::ChooseListItem(page, kDisplayed, "city"));
    EXPECT_TRUE(qvtest::ClickUpDown(page, kMove, 1));  // the first stays first
    EXPECT_TRUE(qvtest::ChooseListItem(page, kDisplayed, "owner"));
    EXPECT_TRUE(qvtest::ClickUpDown(page, kMove, -1));  // the last stays last
    EXPECT_EQ(Items(page, kDisplayed), Names({"city", "since", "owner"}));
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
  });
  qvtest::OnDialog(kTabulonReportingPage, [&](HWND page) {
    // This is the last page, so Finish takes the place of Next.
    EXPECT_FALSE(qvtest::PressSheetButton(page, PSBTN_NEXT));
    // The record's title was blank, so the page offers this default.
    EXPECT_EQ(qvtest::GetText(page, kTitle), "Tabulon Data");
    EXPECT_TRUE(qvtest::SetText(page, kTitle, "Owner"));
    EXPECT_TRUE(qvtest::Check(page, kShowOnly, BST_CHECKED));
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_FINISH));
  });
  ASSERT_EQ(RunTabulonWizard(nullptr, true, record_, kTabulonAddress), 1);

  // Compared by its name alone, because the record holds a connection string and not just the
  // name.
  EXPECT_EQ(DataSourceName(record_->DSN), "QvOwners");
  EXPECT_STREQ(record_->Table, "visitors");
  EXPECT_STREQ(record_->KeyColumn, "ip");
  EXPECT_STREQ(record_->ReportTitle, "Owner");
  EXPECT_EQ(record_->ShowOnly, 1);
  // The column number comes from the table and the sequence from the Displayed list, counted from
  // 0: city is {3, 0}, since {4, 1} and owner {2, 2}.
  const std::map<std::string, std::pair<int, int>> expected = {{"city", {NumberOf(kVisitorColumns, "city"), 0}},
                                                               {"since", {NumberOf(kVisitorColumns, "since"), 1}},
                                                               {"owner", {NumberOf(kVisitorColumns, "owner"), 2}}};
  EXPECT_EQ(Columns(*record_), expected);
}

TEST_F(TabulonWizardTest, StoredSettingOpensTabbedAndCancelLeavesItAsItWas) {
  Store("DSN=QvOwners;", "retired", "ip");
  AddColumn(record_, "owner", 2, 0);
  qvtest::OnDialog(kTabulonDataSourcePage, [&](HWND page) {
    // The tabbed form has no Next; pages are reached by index from 0, where 1 is the table page, 3
    // the fields page and 4 the reporting page.
    EXPECT_FALSE(qvtest::PressSheetButton(page, PSBTN_NEXT));
    EXPECT_EQ(qvtest::GetText(page, kSourceName), "QvOwners");
    EXPECT_TRUE(qvtest::ChooseSheetPage(page, 1));
  });
  qvtest::OnDialog(kTabulonTablePage, [&](HWND page) {
    // The stored table is gone: the first one is taken.
    EXPECT_EQ(SendDlgItemMessageA(page, kTables, LB_GETCURSEL, 0, 0), 0);
    // By now the page has another table selected in place of the stored one, so Cancel is tested
    // with a difference that could have reached the record.
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_CANCEL));
  });
  EXPECT_EQ(RunTabulonWizard(nullptr, false, record_, kTabulonAuthUser), 0);
  EXPECT_STREQ(record_->Table, "retired");
  EXPECT_EQ(Columns(*record_), (std::map<std::string, std::pair<int, int>>{{"owner", {2, 0}}}));
}

TEST_F(TabulonWizardTest, StoredColumnMissingFromTheTableIsDroppedWithoutHidingTheRest) {
  Store("DSN=QvOwners;", "visitors", "ip");
  AddColumn(record_, "owner", 2, 0);
  AddColumn(record_, "zip", 9, 1);  // no longer in the table
  AddColumn(record_, "city", 3, 2);
  qvtest::OnDialog(kTabulonDataSourcePage, [](HWND page) { EXPECT_TRUE(qvtest::ChooseSheetPage(page, 3)); });
  qvtest::OnDialog(kTabulonFieldsPage, [](HWND page) {
    // "zip" stood between the two others, so this shows that the columns after a missing one are
    // still taken.
    EXPECT_EQ(Items(page, kDisplayed), Names({"owner", "city"}));
    EXPECT_EQ(Items(page, kAvailable), Names({"ip", "since"}));
    EXPECT_TRUE(qvtest::ChooseSheetPage(page, 4));
  });
  qvtest::OnDialog(kTabulonReportingPage, [](HWND page) {
    EXPECT_EQ(qvtest::GetText(page, kReportingHint),
              "The information from your database will appear as a column in the Top Visitors table of your Zovevevuv "
              "reports.");
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_OK));
  });
  ASSERT_EQ(RunTabulonWizard(nullptr, false, record_, kTabulonAddress), 1);
  // The sequence is counted anew without the gap: owner stays {2, 0}, while city goes from
  // sequence 2 to 1 and becomes {3, 1}.
  const std::map<std::string, std::pair<int, int>> expected = {{"owner", {NumberOf(kVisitorColumns, "owner"), 0}},
                                                               {"city", {NumberOf(kVisitorColumns, "city"), 1}}};
  EXPECT_EQ(Columns(*record_), expected);
  // Store leaves the title blank, so accepting the form unchanged stores the default.
  EXPECT_STREQ(record_->ReportTitle, "Tabulon Data");
}

TEST_F(TabulonWizardTest, DataSourceThatCannotConnectShowsItsMessageAndStops) {
  Store("DSN=QvNoSuchSource;", "visitors", "ip");
  qvtest::OnDialog(kTabulonDataSourcePage, [&](HWND page) {
    // The connection is tried before the page's script runs, so the one message is already
    // recorded here.
    ASSERT_EQ(boxes_.count(), 1u);
    EXPECT_EQ(boxes_.last().caption, "ODBC Error");
    // Only a fragment is compared, as the full wording comes from the ODBC layer.
    EXPECT_NE(boxes_.last().text.find("not found"), std::string::npos) << boxes_.last().text;
    // The failed name is not kept in the field, which is why OK is then refused as if no source
    // had been chosen.
    EXPECT_EQ(qvtest::GetText(page, kSourceName), "");
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_OK));
    EXPECT_EQ(boxes_.last().text, "You must choose a valid ODBC data source before continuing.");
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_CANCEL));
  });
  EXPECT_EQ(RunTabulonWizard(nullptr, false, record_, kTabulonAddress), 0);
  // The page showed an empty name, but after Cancel the record still holds the stored one.
  EXPECT_STREQ(record_->DSN, "DSN=QvNoSuchSource;");
}

TEST_F(TabulonWizardTest, NamesThatAreNoIdentifiersAreListedStoredAndQuoted) {
  Store("DSN=QvOwners;", "", "");
  qvtest::OnDialog(kTabulonDataSourcePage, [](HWND page) { EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT)); });
  qvtest::OnDialog(kTabulonTablePage, [](HWND page) {
    EXPECT_TRUE(qvtest::ChooseListItem(page, kTables, kHostileTable.c_str()));
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
  });
  qvtest::OnDialog(kTabulonKeyPage, [](HWND page) {
    EXPECT_EQ(Items(page, kKeys), kHostileColumns);
    EXPECT_TRUE(qvtest::ChooseListItem(page, kKeys, kHostileColumns[1].c_str()));
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
  });
  qvtest::OnDialog(kTabulonFieldsPage, [](HWND page) {
    EXPECT_TRUE(qvtest::ChooseListItem(page, kAvailable, kHostileColumns[0].c_str()));
    EXPECT_TRUE(qvtest::Click(page, kAdd));
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
  });
  // Both identifiers are quoted with their inner quotes doubled, and the visitor's value is a
  // parameter, not part of the text.
  const std::string standard = "SELECT * FROM " + Quoted(kHostileTable) + " WHERE " + Quoted(kHostileColumns[1]) + " = ?";
  // Filled by the inner script and compared after the run; if the statement dialog never opened,
  // it would still be blank and the comparison would fail.
  std::string shown;
  qvtest::OnDialog(kTabulonReportingPage, [&](HWND page) {
    // The statement dialog: accepted unchanged it leaves no statement of the user's own.
    qvtest::OnDialog(kTabulonSqlDialog, [&](HWND sql) {
      shown = qvtest::GetText(sql, kStatement);
      qvtest::PressOk(sql);
    });
    SendMessageA(page, WM_COMMAND, MAKEWPARAM(kAdvanced, BN_CLICKED), 0);
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_FINISH));
  });
  ASSERT_EQ(RunTabulonWizard(nullptr, true, record_, kTabulonAddress), 1);
  EXPECT_EQ(shown, standard);
  EXPECT_STREQ(record_->QueryText, "");
  EXPECT_EQ(record_->Table, kHostileTable);
  EXPECT_EQ(record_->KeyColumn, kHostileColumns[1]);
  EXPECT_EQ(Columns(*record_),
            (std::map<std::string, std::pair<int, int>>{{kHostileColumns[0], {NumberOf(kHostileColumns, kHostileColumns[0]), 0}}}));
  // This query would fail if the DROP TABLE inside the table's name had been carried out as SQL.
  EXPECT_TRUE(odbctest::RunSqlDirect("QvOwners", {"SELECT ip FROM visitors"}));
}

TEST_F(TabulonWizardTest, ColumnsComeFromTheNamedTableOnlyWhenItsNameIsAPattern) {
  Store("DSN=QvOwners;", "host_map", "");
  qvtest::OnDialog(kTabulonDataSourcePage, [](HWND page) { EXPECT_TRUE(qvtest::ChooseSheetPage(page, 3)); });
  qvtest::OnDialog(kTabulonFieldsPage, [](HWND page) {
    // Read as a pattern, host_map also matches hostXmap, whose columns z, y and x would then
    // appear here too.
    EXPECT_EQ(Items(page, kAvailable), Names({"a", "b"}));
    EXPECT_TRUE(qvtest::ChooseListItem(page, kAvailable, "b"));
    EXPECT_TRUE(qvtest::Click(page, kAdd));
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_OK));
  });
  ASSERT_EQ(RunTabulonWizard(nullptr, false, record_, kTabulonAddress), 1);
  EXPECT_EQ(Columns(*record_), (std::map<std::string, std::pair<int, int>>{{"b", {2, 0}}}));
}

TEST_F(TabulonWizardTest, DataSourceWithoutTablesDoesNotGoOn) {
  // A second, empty database beside the fixture's own: the connection succeeds, so the first page
  // lets the user on and the table page is the one that stops.
  odbctest::FreshDatabase("QvWebLog");
  Store("DSN=QvWebLog;", "visitors", "ip");
  qvtest::OnDialog(kTabulonDataSourcePage, [](HWND page) { EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT)); });
  qvtest::OnDialog(kTabulonTablePage, [&](HWND page) {
    EXPECT_TRUE(Items(page, kTables).empty());
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
    // Next could be pressed but the page stayed, as there is no table to select.
    EXPECT_EQ(qvtest::SheetPage(page), page);
    EXPECT_EQ(boxes_.last().text, "The data source holds no table to choose. Choose another data source.");
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_CANCEL));
  });
  EXPECT_EQ(RunTabulonWizard(nullptr, true, record_, kTabulonAddress), 0);
  // The stored table name survives although the source has no such table, because the run ended
  // with Cancel.
  EXPECT_STREQ(record_->Table, "visitors");
}

}  // namespace
}  // namespace tabulon_wizard_test
