/*
 * Checks loading libraries by their Windows names, finding exports, counting uses and looking up
 * modules by address. The fixture copies the test library into a temporary program folder and
 * points the platform at it, so loads resolve there. Other tests write a broken library or a
 * resource pack into the same folder first.
 */
#include "qvwin/module.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "qvwin/error.h"
#include "qvwin/qvpath.h"
#include "test_support.h"

namespace {

// A program folder holding the test library under its Linux name.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(std::string(QV_TEST_MODULES) + "/qvtestmod.so", dir_ / "qvtestmod.so");
    qvp::SetProgramDir(dir_.path());
  }
  void TearDown() override { qvp::SetProgramDir(""); }
  qvtest::TempDir dir_;
};

using IntFn = int (*)();

// Never called; its address stands for code inside the test program.
void LocalMarker() {}

TEST_F(ModuleTest, LoadsByWindowsNameAndFindsExports) {
  // The folder part and the case of the name do not matter: this finds qvtestmod.so in the program
  // folder.
  HMODULE h = LoadLibraryA("C:\\Program Files\\QVTESTMOD.DLL");
  ASSERT_NE(h, nullptr) << GetLastError();
  auto answer = reinterpret_cast<IntFn>(GetProcAddress(h, "TestModAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  // An ordinal travels as a small integer in place of the name pointer. 66 and 67 resolve, 68 does
  // not.
  EXPECT_EQ(reinterpret_cast<IntFn>(GetProcAddress(h, MAKEINTRESOURCEA(66)))(), 7);
  EXPECT_EQ(reinterpret_cast<IntFn>(GetProcAddress(h, MAKEINTRESOURCEA(67)))(), 42);
  EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCEA(68)), nullptr);
  EXPECT_EQ(GetProcAddress(h, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

  // A second load counts a use of the same library; GetModuleHandle counts none.
  EXPECT_EQ(LoadLibraryA("qvtestmod.dll"), h);
  EXPECT_EQ(GetModuleHandleA("QvTestMod.DLL"), h);
  char path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(h, path, sizeof path), 0u);
  EXPECT_EQ(std::string(path), dir_ / "qvtestmod.so");
  char tiny[4];
  // When the path does not fit, the result is the buffer size, 4, and the buffer holds three
  // characters and the terminator.
  EXPECT_EQ(GetModuleFileNameA(h, tiny, sizeof tiny), 4u);
  EXPECT_EQ(std::string(tiny), std::string(path).substr(0, 3));
  // Two loads need two frees. The first leaves the library in place, the second unloads it, and a
  // third is refused.
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(GetModuleHandleA("qvtestmod.dll"), h);
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(GetModuleHandleA("qvtestmod.dll"), nullptr);
  EXPECT_FALSE(FreeLibrary(h));
}

TEST_F(ModuleTest, MissingLibraryFailsLikeAMissingDll) {
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA("FTP4W32.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(LoadLibraryA(""), nullptr);
}

TEST_F(ModuleTest, BrokenSharedObjectFailsCleanly) {
  // The file is found but cannot be loaded, so the error differs from that of a missing library.
  dir_.Write("broken.so", "not an ELF file");
  EXPECT_EQ(LoadLibraryA("BROKEN.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
}

TEST_F(ModuleTest, ResourceOnlyLibraryHasNoCode) {
  // The resource folder alone is enough for the load to succeed.
  dir_.Write("res/base.rsl/ENGLISH.qvr", "qvr 1\n");
  HMODULE h = LoadLibraryA("BASE.RSL");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetProcAddress(h, "Anything"), nullptr);
  // Found without regard to case, like every existing file.
  EXPECT_EQ(LoadLibraryA("Base.Rsl"), h);
  FreeLibrary(h);
  FreeLibrary(h);
  // Mapping as data runs no code: the library's constructor has not run.
  HMODULE data = LoadLibraryExA("qvtestmod.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(GetProcAddress(data, "TestModAnswer"), nullptr);
  FreeLibrary(data);
}

TEST_F(ModuleTest, ProgramAndAddressLookups) {
  HMODULE self = GetModuleHandleA(nullptr);
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(QvGetModuleHandleFromAddress(reinterpret_cast<void*>(&LocalMarker)), self);
  // Freeing the program's own handle succeeds but unloads nothing.
  EXPECT_TRUE(FreeLibrary(self));
  EXPECT_EQ(GetModuleHandleA(nullptr), self);
  // The platform library itself is linked, not loaded, and still has a handle.
  HMODULE plat = QvGetModuleHandleFromAddress(reinterpret_cast<void*>(&LoadLibraryA));
  ASSERT_NE(plat, nullptr);
  EXPECT_NE(plat, self);
}

}  // namespace
