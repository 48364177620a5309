// The Win32 resource calls over a resource-only library loaded by name.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "qvwin/dlgtemplate.h"
#include "qvwin/error.h"
#include "qvwin/qvpath.h"
#include "qvwin/module.h"
#include "qvwin/resource.h"
#include "test_support.h"


namespace {

// Each test gets its own copy of the fixture library under res in a temporary program folder, and
// loads it by bare name.
class ResourceApi : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "res");
    std::filesystem::copy(std::string(QV_TEST_FIXTURES) + "/res/base.rsl", dir_ / "res/base.rsl",
                          std::filesystem::copy_options::recursive);
    qvp::SetProgramDir(dir_.path());
    // The copy and the program folder must be in place first, since the name carries no path. It
    // is in capitals while the folder is not, so the search ignores case.
    lib_ = LoadLibraryA("BASE.RSL");
    ASSERT_NE(lib_, nullptr) << GetLastError();
  }
  void TearDown() override {
    // TearDown also runs when the assertion in SetUp has failed, and lib_ is null then.
    if (lib_) FreeLibrary(lib_);
    qvp::SetProgramDir("");
    // The UI language belongs to the thread, which goes on to run the next test, so it is put back
    // here.
    SetThreadUILanguage(0);
  }

  // Follows the usual order of load, lock and size. A resource that cannot be locked gives an
  // empty string.
  std::string Bytes(HRSRC r) {
    HGLOBAL g = LoadResource(lib_, r);
    const char* p = static_cast<const char*>(LockResource(g));
    return p ? std::string(p, SizeofResource(lib_, r)) : std::string();
  }

  qvtest::TempDir dir_;
  HMODULE lib_ = nullptr;
};

TEST_F(ResourceApi, FindsByLanguageAndSetsErrors) {
  struct Case {
    const char* what;
    LPCSTR type;
    LPCSTR name;
    int lang;  // -1: FindResourceA with the thread's UI language
    DWORD error;
    const char* title;  // of the dialog found
  } cases[] = {
      {"exact German", RT_DIALOG, MAKEINTRESOURCEA(600), 1031, 0, "Bericht merken..."},
      {"language 0: the default", RT_DIALOG, MAKEINTRESOURCEA(600), 0, 0, "Remember report..."},
      {"\"#600\" is id 600", RT_DIALOG, "#600", 1031, 0, "Bericht merken..."},
      {"French missing", RT_DIALOG, MAKEINTRESOURCEA(600), 1036, ERROR_RESOURCE_LANG_NOT_FOUND, nullptr},
      {"unknown id", RT_DIALOG, MAKEINTRESOURCEA(601), 1033, ERROR_RESOURCE_NAME_NOT_FOUND, nullptr},
      {"unknown type", RT_RCDATA, MAKEINTRESOURCEA(600), 1033, ERROR_RESOURCE_TYPE_NOT_FOUND, nullptr},
      {"UI language, English", RT_DIALOG, MAKEINTRESOURCEA(600), -1, 0, "Remember report..."},
  };
  for (const auto& c : cases) {
    // Cleared so that an error left by an earlier row cannot pass for this one.
    SetLastError(0);
    // The two calls take their arguments in different order: name before type here, type before
    // name in the Ex form.
    HRSRC r = c.lang < 0 ? FindResourceA(lib_, c.name, c.type)
                         : FindResourceExA(lib_, c.type, c.name, static_cast<WORD>(c.lang));
    EXPECT_EQ(r == nullptr, c.error != 0) << c.what;
    if (c.error) {
      EXPECT_EQ(GetLastError(), c.error) << c.what;
      continue;
    }
    std::string bytes = Bytes(r);
    auto d = qvp::DecodeDialogTemplate(bytes.data(), bytes.size());
    ASSERT_TRUE(d) << c.what;
    EXPECT_EQ(d->title, c.title) << c.what;
  }

  // The thread's UI language picks German; the text type is named without case.
  EXPECT_EQ(SetThreadUILanguage(1031), 1031);
  HRSRC text = FindResourceA(lib_, MAKEINTRESOURCEA(5613), "text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(Bytes(text), "Deutschland,DE\r\nVereinigte Staaten,US\r\n");

  SetLastError(0);
  // A pointer to a local variable is no resource handle. It must be refused with size 0, not read
  // as one.
  EXPECT_EQ(SizeofResource(lib_, reinterpret_cast<HRSRC>(&text)), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(LoadResource(lib_, nullptr), nullptr);
}

TEST_F(ResourceApi, LoadStringCopiesUtf8AndCutsWhole) {
  char buf[64];
  // The returned length leaves out the NUL. In the German text below, "ß" counts as two bytes,
  // which makes 11 for 10 characters.
  EXPECT_EQ(LoadStringA(lib_, 9202, buf, sizeof buf), 6);
  EXPECT_STREQ(buf, "&Close");
  SetThreadUILanguage(1031);
  EXPECT_EQ(LoadStringA(lib_, 9202, buf, sizeof buf), 11);
  EXPECT_STREQ(buf, "&Schließen");
  // Room for 8 bytes: "&Schlie" and not half of the two-byte "ß".
  EXPECT_EQ(LoadStringA(lib_, 9202, buf, 9), 7);
  EXPECT_STREQ(buf, "&Schlie");
  SetThreadUILanguage(1036);  // no French file: English
  EXPECT_EQ(LoadStringA(lib_, 9156, buf, sizeof buf), 35);
  // The text holds control characters as separators. The first 14 bytes are the 8 of "Programs",
  // one separator and the 5 of "*.EXE"; the length of 35 accounts for the rest.
  EXPECT_EQ(std::memcmp(buf, "Programs\x01*.EXE\x01", 14), 0);
  // Marks the buffer, so the check below proves that a missing string still writes an empty text.
  buf[0] = 'x';
  EXPECT_EQ(LoadStringA(lib_, 4242, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

TEST_F(ResourceApi, EnumeratesLanguagesAndNames) {
  std::vector<WORD> langs;
  // The vector travels through the callback's integer parameter. Returning TRUE asks for the next
  // language.
  auto collect = [](HMODULE, LPCSTR, LPCSTR, WORD lang, LONG_PTR p) -> BOOL {
    reinterpret_cast<std::vector<WORD>*>(p)->push_back(lang);
    return TRUE;
  };
  EXPECT_TRUE(EnumResourceLanguagesA(lib_, RT_MENU, MAKEINTRESOURCEA(100), collect, reinterpret_cast<LONG_PTR>(&langs)));
  EXPECT_EQ(langs, (std::vector<WORD>{1031, 1033}));

  auto stop = [](HMODULE, LPCSTR, LPCSTR, WORD, LONG_PTR) -> BOOL { return FALSE; };
  // A callback that stops early makes the call itself return FALSE, with an error code that tells
  // this from a real failure.
  EXPECT_FALSE(EnumResourceLanguagesA(lib_, RT_MENU, MAKEINTRESOURCEA(100), stop, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_ENUM_USER_STOP));
  // The parameter is 0 here, and collect would write through it. An unknown name must therefore
  // fail before the callback is called.
  EXPECT_FALSE(EnumResourceLanguagesA(lib_, RT_MENU, MAKEINTRESOURCEA(101), collect, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));

  std::vector<ULONG_PTR> names;
  auto name = [](HMODULE, LPCSTR, LPSTR n, LONG_PTR p) -> BOOL {
    // A numbered resource passes its number in place of a string pointer, so the value is stored
    // and not read as text.
    reinterpret_cast<std::vector<ULONG_PTR>*>(p)->push_back(reinterpret_cast<ULONG_PTR>(n));
    return TRUE;
  };
  EXPECT_TRUE(EnumResourceNamesA(lib_, RT_DIALOG, name, reinterpret_cast<LONG_PTR>(&names)));
  EXPECT_EQ(names, (std::vector<ULONG_PTR>{600}));

  // Unlike the menu's list above, this covers the whole library, so 0 for the language-neutral
  // file is in it.
  EXPECT_EQ(qvp::ModuleLanguages(lib_), (std::vector<LANGID>{0, 1031, 1033}));
}

}  // namespace
