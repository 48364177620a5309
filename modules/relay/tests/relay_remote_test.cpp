// The proxy option forms of the remote web interface: which page tokens the module takes, and
// the settings each form loads and saves.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/remote.h"
#include "hitcore/settings.h"
#include "qvwin/env.h"
#include "relay_remote.h"
#include "relay_test_support.h"

namespace relay_remote_test {
namespace {

// A request whose variables are a map (names compared without regard to case, as the host does).
using proxy::LogRemoteRequest;

// One map holds both the fields a form sends and the variables the module sets. Names are put in
// lower case on every access through the interface, so a test that reads or fills vars directly
// must write its keys in lower case.
class FakeRequest : public RemoteRequest {
 public:
  FakeRequest() {
    // Requests come from an administrator unless a test changes this. Session points into the
    // object itself, so a copied request would still refer to the session of the first one.
    session_.Admin = 1;
    Session = &session_;
  }
  void GetFormField(const char* name, char* out) override { Copy(Find(name), out); }
  // A missing field gives an empty text, which atoi turns into 0, so an absent number and a sent
  // "0" look the same.
  void GetVariableInt(const char* name, int32_t* out) override { *out = std::atoi(Find(name).c_str()); }
  void GetVariable(const char* name, char* out) override { Copy(Find(name), out); }
  void SetVariableInt(const char* name, uint32_t value) override { vars[Key(name)] = std::to_string(value); }
  void SetVariable(const char* name, const char* value) override { vars[Key(name)] = value; }

  std::map<std::string, std::string> vars;
  RemoteSession session_{};

 private:
  static std::string Key(const char* name) {
    std::string k = name;
    // The cast to unsigned char matters because tolower is undefined for negative values, which a
    // plain char above 127 can have.
    for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return k;
  }
  std::string Find(const char* name) {
    auto it = vars.find(Key(name));
    return it == vars.end() ? "" : it->second;
  }
  // Nothing passes the size of the out buffer, so each caller must provide at least
  // kRemoteValueSize bytes. Longer values are cut to fit.
  static void Copy(const std::string& v, char* out) { std::snprintf(out, kRemoteValueSize, "%s", v.c_str()); }
};

// The two readers look in different stores, the module's own settings and the base settings. The
// list refresh rate is kept in the base settings, so reading it through the wrong one would give
// "(none)".
class RelayRemoteTest : public relaytest::RelayModuleTest {
 protected:
  std::string Module(const char* section, const char* key) {
    char value[100] = "";
    GetModuleProfileString(section, key, "(none)", value, sizeof value);
    return value;
  }
  std::string Base(const char* section, const char* key) {
    char value[100] = "";
    GetBaseProfileString(section, key, "(none)", value, sizeof value);
    return value;
  }
  FakeRequest r_;
};

// The answer is the length of the token with both percent signs, whatever text follows it:
// "%LOADOPTGENERAL%" gives 16. An answer of 0 means that the token is not this module's.
TEST_F(RelayRemoteTest, TakesItsOwnTokensWhateverTheirCase) {
  struct Case {
    const char* text;
    int length;
  } cases[] = {
      {"%LOADOPTGENERAL% and the rest of the line", 16},
      {"%saveOptMicrosoft%", 18},
      {"%loadOptCookie%", 15},
      {"%SaveOptLogCache%</form>", 17},
      {"%loadOptRealTime%", 17},
      {"%saveOptRealTime%", 17},
      {"%loadOptGeneraX%", 0},
      {"%LoadLogOptGeneral%", 0},  // the web-log module's
      {"%LoadOptProxy%", 0},       // the main program's
      {"~admin/12", 0},            // remote reports are never this module's
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(LogRemoteRequest(c.text, &r_), c.length) << c.text;
}

TEST_F(RelayRemoteTest, GeneralFormSavesWithinItsRangesAndLoadsAsShown) {
  // The first two fields of a row take 1 to 60 and 0 to 60, the third 1 to 1440. Stored values are
  // multiplied by 1000, 60 and 60, so 7, 0 and 1440 become 7000, 0 and 86400. Out of range, a DNS
  // size of 0 or 61 becomes 7000, a refresh of 61 becomes 60, and a session of 1441 or 0 becomes
  // 1800.
  struct Case {
    const char* dns;
    const char* refresh;
    const char* session;
    const char* storedDns;
    const char* storedRefresh;
    const char* storedSession;
  } cases[] = {
      {"7", "0", "1440", "7000", "0", "86400"},
      {"60", "60", "1441", "60000", "3600", "1800"},
      {"0", "61", "1", "7000", "60", "60"},
      {"61", "1", "0", "7000", "60", "1800"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dns);
    // The two boxes are sent as "On" and "1" on purpose, since both spellings must count as
    // checked.
    r_.vars = {{"dnscachesize", c.dns}, {"logrefreshrate", c.refresh}, {"usersessiontimeout", c.session},
               {"htmltitlepage", "On"}, {"gifimage", "1"}};
    ASSERT_EQ(LogRemoteRequest("%saveOptGeneral%", &r_), 16);
    EXPECT_EQ(r_.Results, 0);
    EXPECT_EQ(Module("Defaults", "DNSCacheEntries"), c.storedDns);
    EXPECT_EQ(Base("Defaults", "ListRefreshRate"), c.storedRefresh);
    EXPECT_EQ(Module("Defaults", "CachedTime"), c.storedSession);
    // The field and the key have opposite senses, so a checked box is stored as "0" and is loaded
    // back further down as "1".
    EXPECT_EQ(Module("Defaults", "NoHTMLTitles"), "0");
    EXPECT_EQ(Module("Report", "Graph Type"), "1");
  }
  // The map still holds what was sent, so it is emptied to make sure that the values below come
  // from the load. They are those of the last row divided back: 7000 to 7, 60 to 1 and 1800 to 30.
  r_.vars.clear();
  ASSERT_EQ(LogRemoteRequest("%loadOptGeneral%", &r_), 16);
  EXPECT_EQ(r_.vars["dnscachesize"], "7");
  EXPECT_EQ(r_.vars["logrefreshrate"], "1");
  EXPECT_EQ(r_.vars["usersessiontimeout"], "30");
  EXPECT_EQ(r_.vars["htmltitlepage"], "1");
  EXPECT_EQ(r_.vars["gifimage"], "1");
}

// Nothing is saved first, so each value here is the default the load falls back on.
TEST_F(RelayRemoteTest, FreshSettingsShowTheProxyDefaults) {
  ASSERT_EQ(LogRemoteRequest("%loadOptGeneral%", &r_), 16);
  EXPECT_EQ(r_.vars["htmltitlepage"], "0") << "page titles are off until turned on";
  EXPECT_EQ(r_.vars["logrefreshrate"], "30");
  ASSERT_EQ(LogRemoteRequest("%loadOptCookie%", &r_), 15);
  EXPECT_EQ(r_.vars["cookieenable"], "1");
  EXPECT_EQ(r_.vars["cookievalidate"], "1");
  ASSERT_EQ(LogRemoteRequest("%loadOptLogCache%", &r_), 17);
  // This is the number for "Detect", as the table of the next test shows.
  EXPECT_EQ(r_.vars["logcache"], "2");
}

TEST_F(RelayRemoteTest, CheckBoxesLogCacheAndTexts) {
  // An unchecked box is not sent at all.
  r_.vars = {{"msauthor", "Ops Team"}, {"mscompany", "Example Ltd"}, {"msglossary", "ON"}, {"msgraph", "on"}};
  ASSERT_EQ(LogRemoteRequest("%saveOptMicrosoft%", &r_), 18);
  EXPECT_EQ(Module("Main", "Author"), "Ops Team");
  EXPECT_EQ(Module("Main", "Company"), "Example Ltd");
  EXPECT_EQ(Module("Defaults", "Glossary"), "1");
  EXPECT_EQ(Module("Defaults", "Descriptions"), "1");
  // None of the fields sent belongs to this key. It must still be written as "0", because leaving
  // it out would keep an earlier "1" when a box is unchecked.
  EXPECT_EQ(Module("Defaults", "ExcelGraphs"), "0");

  // Each row is a round trip: the number sent, the word stored for it and the number loaded again.
  // The first row names std::tuple so that the list gets an element type.
  for (auto [sent, stored, shown] : {std::tuple{"1", "Once", "1"}, {"2", "Detect", "2"}, {"0", "Always", "0"}}) {
    r_.vars = {{"logcache", sent}};
    ASSERT_EQ(LogRemoteRequest("%saveOptLogCache%", &r_), 17);
    EXPECT_EQ(Module("Defaults", "FTPDownload"), stored);
    // Without this the number sent would still be in the map, and the check would pass even if the
    // load set nothing.
    r_.vars.clear();
    LogRemoteRequest("%loadOptLogCache%", &r_);
    EXPECT_EQ(r_.vars["logcache"], shown);
  }
  // Written directly in lower case, the word must still load as 1, so the load may not depend on
  // the case of the stored word.
  ASSERT_TRUE(WriteModuleProfileString("Defaults", "FTPDownload", "once"));
  LogRemoteRequest("%loadOptLogCache%", &r_);
  EXPECT_EQ(r_.vars["logcache"], "1");
}

TEST_F(RelayRemoteTest, LineBreaksAndNonAdministratorsChangeNothing) {
  ASSERT_TRUE(WriteModuleProfileString("Main", "Author", "Before"));
  // Stored as it is, this author would add a section and a key of its own to the settings file.
  // The whole form is refused for it, which is why the harmless company is not stored either.
  r_.vars = {{"msauthor", "x\r\n[Defaults]\r\nTimeout=1"}, {"mscompany", "Example"}};
  // A refused form still answers the token's length, because the token was the module's to handle.
  // The refusal shows in Results, which is 1 instead of 0.
  ASSERT_EQ(LogRemoteRequest("%saveOptMicrosoft%", &r_), 18);
  EXPECT_EQ(r_.Results, 1);
  EXPECT_EQ(Module("Main", "Author"), "Before");
  EXPECT_EQ(Module("Main", "Company"), "(none)");

  r_.session_.Admin = 0;
  r_.vars = {{"msauthor", "Intruder"}};
  ASSERT_EQ(LogRemoteRequest("%saveOptMicrosoft%", &r_), 18);
  EXPECT_EQ(r_.Results, 1);
  EXPECT_EQ(Module("Main", "Author"), "Before");
  // The map is emptied so that finding it still empty proves that the load gave a
  // non-administrator no values.
  r_.vars.clear();
  ASSERT_EQ(LogRemoteRequest("%loadOptMicrosoft%", &r_), 18);
  EXPECT_TRUE(r_.vars.empty());
}

}  // namespace
}  // namespace relay_remote_test
