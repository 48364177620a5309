/*
 * Checks lookups of dialogs, menus, texts and strings in a resource library that is written as
 * text files into a temporary program folder. Repeated lookups must return the same address,
 * writable copies must be independent, and a language without the resource must fall back to
 * English. The cache and the chosen language are shared by the whole process, so the fixture
 * resets both around each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qvshell/helpers.h"
#include "qvshell/rescache.h"
#include "qvshell/schedlog.h"
#include "qvwin/env.h"
#include "qvwin/module.h"
#include "qvwin/msgbox.h"
#include "qvwin/qvpath.h"
#include "qvwin/resource.h"
#include "qvwin/time.h"
#include "test_support.h"

namespace resource_cache_test {
namespace {

// Dialog 200 and menu 100 exist in this language alone, which the fallback test needs. Dialog 300,
// text 8 and string 9999 must stay undefined, since the tests use them as misses.
constexpr char kEnglish[] = R"(qvr 1
library CACHETEST
language 1033 ENGLISH

strings
  8013 "Scheduler log file created: %s %s."
  20   "twenty"
end

text 7
  raw "0123456789"
end

dialog 100 "Hundred" 0 0 100 50
  control BUTTON 1 "OK" 10 10 40 14
end

dialog 200 "English only" 0 0 100 50
end

menu 100
  popup "&File"
    item 5780 "E&xit"
  end
end
)";

// Dialog 100 has no control here but one button in English, so the control count tells which of
// the two was loaded.
constexpr char kGerman[] = R"(qvr 1
library CACHETEST
language 1031 GERMAN

dialog 100 "Hundert" 0 0 100 50
end
)";

// A resource library "CACHETEST.DLL" in a temporary program folder; the cache starts empty.
class ResourceCacheTest : public ::testing::Test {
 protected:
  // The test's own clock and fault hook, the real ones again when the test ends.
  qvp::InstalledEnv env_;

  // The program folder and the resource files must be in place before LoadLibraryA, which finds
  // the library through them.
  void SetUp() override {
    qvp::SetProgramDir(dir.path());
    dir.Write("res/cachetest/ENGLISH.qvr", kEnglish);
    dir.Write("res/cachetest/GERMAN.qvr", kGerman);
    std::string many = "qvr 1\nlibrary MANY\nlanguage 1033 ENGLISH\n";
    for (int i = 1; i <= 1001; ++i) many += "text " + std::to_string(i) + "\n  raw \"x\"\nend\n";
    dir.Write("res/many/ENGLISH.qvr", many);
    module = LoadLibraryA("CACHETEST.DLL");
    ASSERT_NE(module, nullptr);
    FreeResourceCache();
  }
  // The cache is emptied while the module its entries came from is still loaded. Setting the
  // language back keeps the German choice of one test out of the next.
  void TearDown() override {
    FreeResourceCache();
    qvui::SetResourceLanguage(0);
    FreeLibrary(module);
    qvp::SetProgramDir("");
  }

  qvtest::TempDir dir;
  HMODULE module = nullptr;
};

TEST_F(ResourceCacheTest, TemplatesAreFoundOnce) {
  LPVOID first = QVUI_LANGDLGBOX_MAKEINTRESOURCE(100, module);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(QVUI_LANGDLGBOX_MAKEINTRESOURCE(100, module), first);
  HGLOBAL handle = nullptr;
  LPVOID data = nullptr;
  DWORD size = 0;
  ASSERT_TRUE(LoadCachedResource(module, 100, RT_DIALOG, &handle, &data, nullptr, &size, 0));
  EXPECT_EQ(data, first);
  EXPECT_NE(handle, nullptr);
  // The title and the button follow the fixed header, so the size must be larger than that header.
  EXPECT_GT(size, sizeof(DLGTEMPLATE));

  EXPECT_NE(QVUI_LANGMENU_MAKEINTRESOURCE(100, module), nullptr);
  EXPECT_EQ(QVUI_PRODMENU_MAKEINTRESOURCE(100, module), QVUI_LANGMENU_MAKEINTRESOURCE(100, module));
  EXPECT_EQ(QVUI_LANGDLGBOX_MAKEINTRESOURCE(300, module), nullptr);
}

// Each call returns a new buffer, which the caller must release with QVUI_MyFree.
TEST_F(ResourceCacheTest, WritableCopiesAreSeparate) {
  int size1 = 0;
  int size2 = 0;
  LPSTR a = QVUI_LANGDLGBOX_MAKEINTRESOURCE_WRITABLE(100, &size1, module);
  LPSTR b = QVUI_LANGDLGBOX_MAKEINTRESOURCE_WRITABLE(100, &size2, module);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  ASSERT_EQ(size1, size2);
  auto* shared = static_cast<const char*>(QVUI_LANGDLGBOX_MAKEINTRESOURCE(100, module));
  std::string original(shared, size1);
  EXPECT_EQ(std::string(a, size1), original);
  // The buffer has one zero byte behind the reported size.
  EXPECT_EQ(a[size1], '\0');
  // Inverting the bits changes the byte whatever its value was, so a shared buffer would be
  // noticed in the two checks that follow.
  a[0] = static_cast<char>(~a[0]);
  EXPECT_EQ(std::string(b, size2), original);
  EXPECT_EQ(std::string(shared, size1), original);
  QVUI_MyFree(a);
  QVUI_MyFree(b);
}

TEST_F(ResourceCacheTest, TextComesBackZeroTerminated) {
  // The second round runs after the first buffer was freed, so it shows that freeing a copy leaves
  // the cached text intact.
  for (int round = 0; round < 2; ++round) {
    int size = 0;
    LPSTR text = QVUI_LANGSTRING_MAKEINTRESOURCE(7, &size, module);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(size, 10);
    // The explicit length of 11 includes the terminator, which the reported size of 10 leaves out.
    EXPECT_EQ(std::string(text, 11), std::string("0123456789\0", 11));
    QVUI_MyFree(text);
  }
  int size = -1;
  // A miss returns null and leaves the size untouched.
  EXPECT_EQ(QVUI_LANGSTRING_MAKEINTRESOURCE(8, &size, module), nullptr);
  EXPECT_EQ(size, -1);
}

TEST_F(ResourceCacheTest, LanguageLookUpsFallBackToEnglishAndBoxOnlyWhatNoLanguageHas) {
  qvp::MessageBoxRecorder boxes;
  qvui::SetResourceLanguage(1031);
  auto* german = static_cast<const DLGTEMPLATE*>(QVUI_LANGDLGBOX_MAKEINTRESOURCE(100, module));
  ASSERT_NE(german, nullptr);
  EXPECT_EQ(german->cdit, 0);  // the German template, which has no controls
  EXPECT_TRUE(boxes.boxes().empty());

  // Not translated to German: the English dialog, without a box, so the window still opens.
  auto* english = static_cast<const DLGTEMPLATE*>(QVUI_LANGDLGBOX_MAKEINTRESOURCE(200, module));
  ASSERT_NE(english, nullptr);
  EXPECT_TRUE(boxes.boxes().empty());
  EXPECT_NE(QVUI_LANGMENU_MAKEINTRESOURCE(100, module), nullptr);

  EXPECT_EQ(QVUI_LANGDLGBOX_MAKEINTRESOURCE(300, module), nullptr);  // in no language
  // Exactly one box: the lookups that fell back to English before this one added none.
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_EQ(boxes.last().caption, "GetLastError");
  EXPECT_EQ(boxes.last().type & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION));
}

// After a thousand further entries, the first must still be at its old address, so the cache may
// neither drop nor move what it handed out.
TEST_F(ResourceCacheTest, NoFixedLimit) {
  HMODULE many = LoadLibraryA("MANY.DLL");
  ASSERT_NE(many, nullptr);
  LPVOID first = nullptr;
  for (UINT id = 1; id <= 1001; ++id) {
    LPVOID data = nullptr;
    ASSERT_TRUE(LoadCachedResource(many, id, "TEXT", nullptr, &data, nullptr, nullptr, 0)) << id;
    if (id == 1) first = data;
  }
  LPVOID again = nullptr;
  ASSERT_TRUE(LoadCachedResource(many, 1, "text", nullptr, &again, nullptr, nullptr, 0));  // type without case
  EXPECT_EQ(again, first);
  FreeResourceCache();
  FreeLibrary(many);
}

TEST_F(ResourceCacheTest, StringBuffersAndTheSchedulerLogHeader) {
  // A small number in place of the buffer pointer selects one of the static buffers, counted from
  // 0. A real pointer, as used further down, is filled and returned itself.
  LPSTR slot = QVUI_GetString(20, module, reinterpret_cast<LPSTR>(3));
  EXPECT_STREQ(slot, "twenty");
  LPSTR again = QVUI_GetString(8013, module, reinterpret_cast<LPSTR>(3));
  EXPECT_EQ(again, slot);  // the fourth static buffer, overwritten
  char own[256];
  EXPECT_EQ(QVUI_GetString(20, module, own), own);
  // An unknown string empties the buffer, which held "twenty" until now.
  EXPECT_STREQ(QVUI_GetString(9999, module, own), "");

  // The clock counts milliseconds, so the seconds are multiplied by 1000. Date and time fill the
  // two %s of string 8013 in the log's first line.
  env_.SetFakeClock(uint64_t{889088707} * 1000);  // 5 March 1998 09:05:07 (TZ=UTC)
  ASSERT_NE(QVUI_CreateSchedulerLogFile(module), 0);
  EXPECT_EQ(qvtest::ReadAll(dir / "SCHEDLOG.TXT"), "Scheduler log file created: 03/05/98 09:05:07.\r\n\r\n");
}

}  // namespace
}  // namespace resource_cache_test
