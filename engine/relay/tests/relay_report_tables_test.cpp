// The proxy report tables: the user-on-site detail columns and their drop rules, the Time column
// of user rows, the page titles of TopDocuments, the shared columns over proxy rows, and a
// section graph drawn by the shared chart writer.
#include <mutex>
#include <set>

#include "chart_conversions.h"
#include "relay_context_support.h"
#include "relay_report.h"
#include "relay_report_tables.h"
#include "report_charts.h"
#include "table_access.h"
#include "table_columns.h"

namespace relay_report_tables_test {
namespace {

using namespace relay;
using relaytest::ProxyContextTest;

// What a variable gave: its text, with "|drop" when the line is left out.
std::string Shown(const hitcore::MarkerText& out) { return out.bookmark ? out.text + "|drop" : out.text; }

// The fixture behind the table tests. A test adds user and site pairs with Pair, finds a row by
// name with RowOf, then has WriteReportTable fill one template marker through Var or Detail and
// compares the text. Rows are looked up by name, so a test need not know where a name lands among
// the shown rows.
class RelayTablesTest : public ProxyContextTest {
 protected:
  // The record of `user` (an authenticated user when `auth`) on `site`; rows made as needed.
  UserOnSiteRecord* Pair(const char* user, const char* site, DWORD hits, DWORD visits, double bytes, DWORD seconds,
                         bool auth = false) {
    // Client users and authenticated users are rows of two different tables, so one site can carry
    // a separate list for each kind.
    NameTableItem* userRow = FindOrAddRow(context_.get(), auth ? TopAuthUsers : TopUsers, user);
    NameTableItem* siteRow = FindOrAddRow(context_.get(), TopVisitedSites, site);
    // An authenticated user goes in the last argument and the client address is then a fixed one;
    // for a client user the address itself is the user's name.
    ProxyHitRecord& r = Record(relaytest::kWeekStart, auth ? "10.9.9.9" : user, site, "/", 200, 100, kMethodGet,
                               auth ? user : "");
    // The find call must run before the new call: it fills in the two positions at which the new
    // record is then put into the site's and the user's lists.
    DWORD sitePosition = 0, userPosition = 0;
    UserOnSiteRecord* record = auth ? FindAuthUserOnSiteRecord(userRow, siteRow, r, &sitePosition, &userPosition)
                                    : FindUserOnSiteRecord(userRow, siteRow, r, &sitePosition, &userPosition);
    // Each pair may be added once per test. A second Pair with the same user and site would find
    // the first record and fail here.
    EXPECT_EQ(record, nullptr);
    record = auth ? NewAuthUserOnSiteRecord(userRow, siteRow, sitePosition, userPosition)
                  : NewUserOnSiteRecord(userRow, siteRow, sitePosition, userPosition);
    SetApartNames(record, siteRow->qvString, userRow->qvString);
    record->hits = hits;
    record->visits = visits;
    record->bytes = bytes;
    record->timeOnSite = seconds;
    // The row totals are raised by hand along with the record, and the percent and total columns
    // are expected to agree with them. Three pairs with 4, 2 and 2 hits on one site make 8, so the
    // first is 50%.
    userRow->qvTotalByHits += hits;
    siteRow->qvTotalByHits += hits;
    return record;
  }

  // The named rows of table `id` from row 0, as the report shows them.
  SummaryTable* Shown(int id) { return hitcore::ShownRows(run_, Table(id), false, views_[id]); }
  // Row number of `name` among the shown rows.
  int RowOf(int id, const char* name) {
    SummaryTable* table = Shown(id);
    for (DWORD n = 0; n < table->qvCount; ++n) {
      // Names are compared without case, and the first match wins.
      if (qvp::EqualNoCase(hitcore::GetTableRow(table, 0, n)->qvString, name)) return static_cast<int>(n);
    }
    // A name that is not shown fails the test but does not stop it. Row 0 is used from there on,
    // so later mismatches in the same test may only follow from this one.
    ADD_FAILURE() << name;
    return 0;
  }

  std::string Var(const std::string& marker, const char* section, int id) {
    // A new MarkerText for each marker keeps the text and drop flag of one call out of the next.
    hitcore::MarkerText out;
    WriteReportTable(run_, context_.get(), out, marker.c_str(), section, Shown(id), id, id == TopCompanies ? 1 : 0,
                     nullptr);
    // The qualified name is needed because the member Shown(int) hides the free function of the
    // same name.
    return relay_report_tables_test::Shown(out);
  }
  // "<family><column>[n,k]".
  std::string Detail(const char* family, const char* column, int n, int k, const char* section, int id) {
    // n is the row in the table and k the place in that row's list: family TopUsersSiteDetail,
    // column Hits, n 2 and k 1 give "TopUsersSiteDetailHits[2,1]".
    return Var(std::string(family) + column + "[" + std::to_string(n) + "," + std::to_string(k) + "]", section, id);
  }
  // Reads the client users of a site. Its authenticated users need another family name with the
  // same section and table, so those go through Detail directly.
  std::string SiteDetail(const char* column, int n, int k) {
    return Detail("TopVisitedSitesUserDetail", column, n, k, "TopVisitedSites", TopVisitedSites);
  }
  std::string UserDetail(const char* column, int n, int k) {
    return Detail("TopUsersSiteDetail", column, n, k, "TopUsers", TopUsers);
  }

  // Starts without a chart writer, which is why a graph marker drops its line until a test sets
  // one.
  hitcore::ReportWrite run_;
  // Indexed by table id, so each table keeps its own view and an id passed to Shown must be below
  // kProxyTableCount.
  SummaryTable views_[kProxyTableCount] = {};
};

TEST_F(RelayTablesTest, SiteWithThreeUsersAskedForFivePlaces) {
  Pair("10.0.0.1", "a.example", 4, 1, 2048, 30);
  Pair("10.0.0.2", "a.example", 2, 2, 0, 90);
  // A single byte tests the rounding: it must show as 1 kilobyte, where cutting off would give 0.
  Pair("10.0.0.3", "a.example", 2, 1, 1, 60);
  const int n = RowOf(TopVisitedSites, "a.example");
  struct Case {
    const char* column;
    int k;
    const char* expected;
  };
  // The Users column shows the visits of the pair, not a number of users. Past the end of the
  // list, Bandwidth gives an empty text and keeps the line, while UserName, Hits, Users, Time and
  // AsPercent drop it.
  const Case cases[] = {
      // Place 0 names the site; later places leave the site name empty but keep the line.
      {"SiteName", 0, "a.example"}, {"SiteName", 1, ""}, {"SiteName", 2, ""}, {"SiteName", 3, ""},
      // Longest time first.
      {"UserName", 0, "10.0.0.2"}, {"UserName", 1, "10.0.0.3"}, {"UserName", 2, "10.0.0.1"},
      {"UserName", 3, "|drop"}, {"UserName", 4, "|drop"},
      {"Hits", 0, "2"}, {"Hits", 2, "4"}, {"Hits", 3, "|drop"},
      {"Users", 0, "2"}, {"Users", 4, "|drop"},
      {"Time", 0, "00:01:30"}, {"Time", 1, "00:01:00"}, {"Time", 3, "|drop"},
      // Kilobytes rounded up; no bytes leaves the text empty and the line in.
      {"Bandwidth", 2, "2"}, {"Bandwidth", 1, "1"}, {"Bandwidth", 0, ""}, {"Bandwidth", 4, ""},
      // Of the hits of every site.
      {"AsPercent", 2, "50%"}, {"AsPercent", 1, "25%"}, {"AsPercent", 3, "|drop"},
  };
  for (const Case& c : cases) EXPECT_EQ(SiteDetail(c.column, n, c.k), c.expected) << c.column << " " << c.k;
  // A row that does not exist drops its site name at place 0.
  EXPECT_EQ(SiteDetail("SiteName", n + 1, 0), "|drop");

  // The site's list in time order is built once and kept.
  NameTableItem* site = hitcore::GetTableRow(Shown(TopVisitedSites), 0, static_cast<DWORD>(n));
  // Read after the detail columns above, which need the list in time order. The tests add all
  // their pairs before reading a column, so they do not cover a pair added once the list exists.
  UserOnSiteRecord** index = ListsOf(site)->userIndex;
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(SiteDetail("Hits", n, 1), "2");
  EXPECT_EQ(ListsOf(site)->userIndex, index);
  // The accessor gives plain seconds for the place in time order, and 0 for a place past the end,
  // where the column would drop the line.
  EXPECT_EQ(GetSiteUserTime(Shown(TopVisitedSites), static_cast<DWORD>(n), 0), 90u);
  EXPECT_EQ(GetSiteUserTime(Shown(TopVisitedSites), static_cast<DWORD>(n), 3), 0u);
}

// a.example gets a client user and an authenticated user, so a mix-up of its two lists would show
// as a wrong name or count.
TEST_F(RelayTablesTest, UserFamiliesAndAuthenticatedUsers) {
  Pair("10.0.0.1", "a.example", 3, 1, 0, 60);
  Pair("10.0.0.1", "b.example", 1, 1, 4096, 90);
  Pair("ann", "a.example", 5, 2, 10, 15, true);
  FindOrAddRow(context_.get(), TopUsers, "10.0.0.7");  // a user with an empty list
  const int user = RowOf(TopUsers, "10.0.0.1");
  // In the user families the roles are swapped: UserName names the row at place 0 and is empty
  // after that, while SiteName runs through the list.
  EXPECT_EQ(UserDetail("UserName", user, 0), "10.0.0.1");
  EXPECT_EQ(UserDetail("UserName", user, 1), "");
  // b.example was added second but has 90 seconds against 60, so it comes first.
  EXPECT_EQ(UserDetail("SiteName", user, 0), "b.example");
  EXPECT_EQ(UserDetail("SiteName", user, 1), "a.example");
  EXPECT_EQ(UserDetail("SiteName", user, 2), "|drop");
  EXPECT_EQ(UserDetail("Bandwidth", user, 0), "4");
  // 3 of the user's 4 hits were on a.example.
  EXPECT_EQ(UserDetail("AsPercent", user, 1), "75%");

  const int empty = RowOf(TopUsers, "10.0.0.7");
  // The row exists, so its name still shows at place 0; the columns that need a list entry drop
  // the line.
  EXPECT_EQ(UserDetail("UserName", empty, 0), "10.0.0.7");
  EXPECT_EQ(UserDetail("SiteName", empty, 0), "|drop");
  EXPECT_EQ(UserDetail("Hits", empty, 0), "|drop");

  const int ann = RowOf(TopAuthUsers, "ann");
  EXPECT_EQ(Detail("TopAuthUsersSiteDetail", "UserName", ann, 0, "TopAuthUsers", TopAuthUsers), "ann");
  EXPECT_EQ(Detail("TopAuthUsersSiteDetail", "SiteName", ann, 0, "TopAuthUsers", TopAuthUsers), "a.example");
  EXPECT_EQ(Detail("TopAuthUsersSiteDetail", "Users", ann, 0, "TopAuthUsers", TopAuthUsers), "2");
  const int site = RowOf(TopVisitedSites, "a.example");
  const char* kAuth = "TopVisitedSitesAuthUsersDetail";
  EXPECT_EQ(Detail(kAuth, "UserName", site, 0, "TopVisitedSites", TopVisitedSites), "ann");
  EXPECT_EQ(Detail(kAuth, "UserName", site, 1, "TopVisitedSites", TopVisitedSites), "|drop");
  EXPECT_EQ(Detail(kAuth, "Hits", site, 0, "TopVisitedSites", TopVisitedSites), "5");
  EXPECT_EQ(Detail(kAuth, "Time", site, 0, "TopVisitedSites", TopVisitedSites), "00:00:15");
  // The client users of the site are another list.
  EXPECT_EQ(SiteDetail("UserName", site, 0), "10.0.0.1");
  // ann has 5 hits on this site but must not appear among its client users.
  EXPECT_EQ(SiteDetail("UserName", site, 1), "|drop");

  // The accessors read the same lists; missing rows and places give 0.
  SummaryTable* users = Shown(TopUsers);
  // Place 0 is b.example with its one hit; place 1 is a.example.
  EXPECT_EQ(GetUserSiteHits(users, static_cast<DWORD>(user), 0), 1u);
  EXPECT_EQ(GetUserSiteVisits(users, static_cast<DWORD>(user), 1), 1u);
  EXPECT_EQ(GetUserSiteBytes(users, static_cast<DWORD>(user), 0), 4096.0);
  EXPECT_EQ(GetUserSiteTime(users, static_cast<DWORD>(user), 5), 0u);
  SummaryTable* sites = Shown(TopVisitedSites);
  EXPECT_EQ(GetSiteAuthUserHits(sites, static_cast<DWORD>(site), 0), 5u);
  EXPECT_EQ(GetSiteAuthUserVisits(sites, static_cast<DWORD>(site), 0), 2u);
  EXPECT_EQ(GetSiteAuthUserBytes(sites, static_cast<DWORD>(site), 0), 10.0);
  EXPECT_EQ(GetSiteAuthUserTime(sites, 99, 0), 0u);
  EXPECT_EQ(GetSiteUserHits(sites, static_cast<DWORD>(site), 0), 3u);
  EXPECT_EQ(GetSiteUserVisits(sites, static_cast<DWORD>(site), 0), 1u);
  EXPECT_EQ(GetSiteUserBytes(sites, static_cast<DWORD>(site), 0), 0.0);
}

TEST_F(RelayTablesTest, EqualTimesListBothSites) {
  Pair("10.0.0.1", "a.example", 1, 1, 0, 40);
  Pair("10.0.0.1", "b.example", 1, 1, 0, 40);
  const int user = RowOf(TopUsers, "10.0.0.1");
  // The order of equal times is left open, so the names are compared as a set. A list that kept
  // one entry per time, or showed one site twice, would fail.
  const std::set<std::string> listed{UserDetail("SiteName", user, 0), UserDetail("SiteName", user, 1)};
  EXPECT_EQ(listed, (std::set<std::string>{"a.example", "b.example"}));
}

TEST_F(RelayTablesTest, TimeColumnSumsAUsersSites) {
  Pair("10.0.0.1", "a.example", 1, 1, 0, 60);
  Pair("10.0.0.1", "b.example", 1, 1, 0, 90);
  const int user = RowOf(TopUsers, "10.0.0.1");
  // 60 and 90 seconds make 150, shown as 2 minutes 30.
  EXPECT_EQ(Var("TopUsersTime[" + std::to_string(user) + "]", "TopUsers", TopUsers), "00:02:30");
  EXPECT_EQ(GetTableItemTime(Shown(TopUsers), static_cast<DWORD>(user)), 150u);
  // A site row has no sites: its time on pages over its timed pages.
  NameTableItem* site = FindOrAddRow(context_.get(), TopVisitedSites, "a.example");
  const int n = RowOf(TopVisitedSites, "a.example");
  // The 60 seconds of the pair do not count for a site row. Without timed pages the text is empty
  // and the line stays.
  EXPECT_EQ(Var("TopVisitedSitesTime[" + std::to_string(n) + "]", "TopVisitedSites", TopVisitedSites), "");
  site->qvTimeOnPages = 3725;
  site->qvTimeOnPagesCount = 1;
  // 3725 seconds over one timed page are 1 hour, 2 minutes and 5 seconds.
  EXPECT_EQ(Var("TopVisitedSitesTime[" + std::to_string(n) + "]", "TopVisitedSites", TopVisitedSites), "01:02:05");
  EXPECT_EQ(Var("TopVisitedSitesTime[9]", "TopVisitedSites", TopVisitedSites), "|drop");
}

TEST_F(RelayTablesTest, DocumentTitlesOnlyUnderTheProxyRules) {
  // The row's name is the path of a real file, from which the title is read; the entity in it must
  // come out as a plain "&".
  const std::string page = dir_.Write("pages/page.htm", "<HTML><TITLE>Fish &amp; Chips</TITLE></HTML>");
  const std::string text = dir_.Write("pages/page.txt", "<TITLE>Plain</TITLE>");
  FindOrAddRow(context_.get(), TopDocuments, page.c_str());
  FindOrAddRow(context_.get(), TopDocuments, text.c_str());
  // The same path in another table shows that titles are fetched for TopDocuments only.
  FindOrAddRow(context_.get(), TopDirectory, page.c_str());
  const std::string pageTitle = "TopDocumentsTitle[" + std::to_string(RowOf(TopDocuments, page.c_str())) + "]";
  const std::string textTitle = "TopDocumentsTitle[" + std::to_string(RowOf(TopDocuments, text.c_str())) + "]";

  // With NoHTMLTitles at 1 no title is fetched: the title is empty and the line stays.
  run_.settings.noHtmlTitles = 1;
  EXPECT_EQ(Var(pageTitle, "TopDocuments", TopDocuments), "");
  EXPECT_EQ(Var("TopDocumentsTitle[7]", "TopDocuments", TopDocuments), "|drop");

  run_.settings.noHtmlTitles = 0;
  EXPECT_EQ(Var(pageTitle, "TopDocuments", TopDocuments), "Fish & Chips");
  EXPECT_EQ(Var(textTitle, "TopDocuments", TopDocuments), "Plain");
  // With UseHTMLTitleExtensions only the FetchTitleTypes are fetched.
  hitcore::Engine().Settings.UseHTMLTitleExtensions = 1;
  // "HTM" must match the file's .htm, so case does not count. The text file's type is not listed,
  // and it loses the title it gave just before.
  context_->FetchTitleTypes = relaytest::MakeList({"HTM", "html"});
  EXPECT_EQ(Var(pageTitle, "TopDocuments", TopDocuments), "Fish & Chips");
  EXPECT_EQ(Var(textTitle, "TopDocuments", TopDocuments), "");
  // Other tables show the row's name.
  EXPECT_EQ(Var("TopDirectoryTitle[0]", "TopDirectory", TopDirectory), page);
  EXPECT_EQ(Var("TopDirectoryTitle[3]", "TopDirectory", TopDirectory), "|drop");

  // After a failed fetch no further title is fetched for the report.
  context_->titleFailure = 1;
  // The same page gave its title above, so an earlier success does not help once the flag is set.
  // This check has to come last.
  EXPECT_EQ(Var(pageTitle, "TopDocuments", TopDocuments), "");
}

TEST_F(RelayTablesTest, SharedColumnsOverProxyRows) {
  Pair("10.0.0.1", "a.example", 3, 1, 2048, 60);
  Pair("10.0.0.2", "b.example", 1, 1, 0, 60);
  const int a = RowOf(TopVisitedSites, "a.example");
  const std::string row = "[" + std::to_string(a) + "]";
  struct Case {
    std::string marker;
    const char* expected;
  };
  context_->reportTables[TopClientErrors].empty = 1;
  context_->reportTables[TopVisitedSites].rows = 1;  // the template asks for rows 0 and 1
  // The begin and end markers give a text together with the drop flag, while a missing row gives
  // the flag alone.
  const Case cases[] = {
      {"TopVisitedSitesBeginSection", "%%BookMark%%|drop"},
      {"TopVisitedSitesEndSection", "%%Keep%%|drop"},
      {"TopVisitedSitesEndChapter", "%%Keep%%|drop"},
      {"TopVisitedSitesHits" + row, "3"},
      {"TopVisitedSitesAsPercent" + row, "75%"},
      {"TopVisitedSitesDesc" + row, "a.example"},
      {"TopVisitedSitesTitle" + row, "a.example"},
      {"TopVisitedSitesHits[5]", "|drop"},
      {"TopVisitedSitesTotalHits", "4"},
      {"TopVisitedSitesDebugElemCount", "2"},   // the rows shown
      {"TopVisitedSitesDebugElemSize", "776"},  // 388 bytes a row
      {"TopVisitedSitesPath" + row, ""},         // no path column in the proxy
      {"TopVisitedSitesGraph[BARS, {}, 3D, Items {}, Hits {}, 0-1]", "|drop"},  // no chart writer
  };
  for (const Case& c : cases) EXPECT_EQ(Var(c.marker, "TopVisitedSites", TopVisitedSites), c.expected) << c.marker;
  // With the empty flag set above, the end markers ask for removal where those of TopVisitedSites
  // ask to keep.
  EXPECT_EQ(Var("TopClientErrorsEndSection", "TopClientErrors", TopClientErrors), "%%Remove%%|drop");
  EXPECT_EQ(Var("TopClientErrorsEndChapter", "TopClientErrors", TopClientErrors), "%%RemoveChapter%%|drop");
  // Country rows describe themselves by the vocabulary's country names.
  context_->vocabulary->countries = {{"Germany", "de"}};
  // The row holds the country code; the vocabulary entry has the name first and the code second.
  FindOrAddRow(context_.get(), TopCountries, "de");
  EXPECT_EQ(Var("TopCountriesDesc[0]", "TopCountries", TopCountries), "Germany");
}

// ---- A section graph through the shared chart writer ----

std::mutex g_chartLock;
// What the last chart handed to the kit; each new chart replaces the values of the one before.
std::vector<double> g_data;
std::vector<std::string> g_legends;

// A chart kit that draws nothing. Only the data and the legends are recorded, which is what the
// test compares.
const hitcore::ChartKitCalls kKit = [] {
  hitcore::ChartKitCalls k;
  k.baseWidth = [] { return 1024.0; };
  k.baseHeight = [] { return 768.0; };
  k.open = [](int32_t, int32_t, int32_t, int32_t, double, double, double, int32_t, int32_t, uint32_t*) -> int32_t {
    return 7;
  };
  k.redraw = [] { return 0; };
  k.setColorCount = [](int32_t) { return 0; };
  k.setFrame = [](int32_t) { return 0; };
  k.setFont = [](int32_t, int32_t, int32_t, int32_t) { return 0; };
  k.setTitle = [](const char*) { return 0; };
  k.setItemLabels = [](int32_t, const char* const*) { return 0; };
  k.setData = [](int32_t points, int32_t series, const double* v) {
    std::lock_guard held(g_chartLock);
    g_data.assign(v, v + points * series);
    return 0;
  };
  k.setLegendLayout = [](int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; };
  k.setLegends = [](int32_t n, const char* const* t) {
    std::lock_guard held(g_chartLock);
    // The strings are copied, so they can still be read after the caller's pointers are gone.
    g_legends.assign(t, t + n);
    return 0;
  };
  k.setLeftTitle = [](const char*) { return 0; };
  k.setBottomTitle = [](const char*) { return 0; };
  k.setStyle = [](int32_t, int32_t, int32_t) { return 0; };
  k.write = [](int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
               const char*) { return 0; };
  k.picture = [](qvgsw::GswPicture* picture) {
    // Static because the picture keeps a pointer to the pixels after this call has returned.
    static const uint32_t pixels[2 * 3] = {};
    *picture = {2, 3, 8, pixels};
    return 0;
  };
  k.close = [](int32_t) { return 0; };
  return k;
}();

const hitcore::ImagingCalls kImaging = [] {
  hitcore::ImagingCalls v;
  // Writes no file, so the test can check a chart by its name and recorded values but not by a
  // picture on disk.
  v.saveGif = [](const char*, const BITMAPINFOHEADER*, const void*) { return 0; };
  return v;
}();

TEST_F(RelayTablesTest, SectionGraphsAreDrawnByTheSharedChartWriter) {
  // These calls are not tied to the fixture, so the last line of the test must take them out again
  // for the tests that follow.
  hitcore::SetChartCallsForTest(&kKit, &kImaging);
  run_.chartWriter = hitcore::WriteReportChart;
  // Chart files are named after the report: "proxy" with a two-digit number counting from 00.
  snprintf(context_->sessionTemplatePath, sizeof context_->sessionTemplatePath, "%s/proxy.htm",
           dir_.path().c_str());
  Pair("10.0.0.1", "a.example", 3, 1, 0, 60);
  Pair("10.0.0.2", "b.example", 1, 1, 0, 60);

  EXPECT_EQ(Var("TopVisitedSitesGraph[BARS, {Sites}, 3D, Items {}, Hits {}, 0-1]", "TopVisitedSites", TopVisitedSites),
            "proxy00.gif");
  EXPECT_EQ(g_data, (std::vector<double>{3, 1}));
  // Legend numbers start at 1 although the marker counts rows from 0.
  EXPECT_EQ(g_legends, (std::vector<std::string>{"1. a.example", "2. b.example"}));

  // The bandwidth chart draws the proxy's bytes of each interval.
  context_->templateTable.bytes[0] = 2048;
  context_->templateTable.bytes[1] = 512;
  // The chart does not draw this row's count of 1; its values come from the interval bytes set
  // above.
  FindOrAddRow(context_.get(), TopBandwidth, " ")->qvTotalByHits = 1;
  EXPECT_EQ(Var("TopBandwidthNoeditGraph[BARS, {}, 3D, Timeline {}, Bytes {}, 0-0]", "TopBandwidth", TopBandwidth),
            "proxy01.gif");
  // 2048 and 512 bytes are 2 and 0.5 kilobytes. Unlike the Bandwidth column, the chart keeps
  // fractions. Both intervals are drawn though the marker's range is 0-0.
  EXPECT_EQ(g_data, (std::vector<double>{2, 0.5}));
  // The counter belongs to the context and runs on across tables, which gave the second chart the
  // number 01.
  EXPECT_EQ(context_->chartCounter, 2);
  EXPECT_EQ(run_.staged.size(), 2u);
  hitcore::SetChartCallsForTest(nullptr, nullptr);
}

}  // namespace

}  // namespace relay_report_tables_test
