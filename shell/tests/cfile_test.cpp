/*
 * Exercises CFile against real files in a temporary folder: opening, reading and writing, seeking,
 * cutting, line input, operations by name and handing over the handle. The fixture writes the
 * starting bytes and opens them, the test works through the CFile, and the outcome is read from
 * its results, the platform's last error or the bytes left on disk. Files are opened without
 * sharing, so tests close a CFile before reading its file back by path. Misuse of a closed file is
 * observed through a message-box recorder instead of a real dialog.
 */
#include "qvshell/cfile.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "qvwin/error.h"
#include "qvwin/file.h"
#include "qvwin/msgbox.h"
#include "test_support.h"

namespace cfile_test {
namespace {

std::string Str(const CString& s) { return static_cast<const char*>(s); }

// GoogleTest builds a new fixture for each test, so the folder and path do not carry over from one
// to the next.
class CFileTest : public ::testing::Test {
 protected:
  // Opens `name` (created with `bytes` first when given) for reading and writing.
  void OpenWith(CFile& f, const std::string& bytes) {
    path_ = dir_.Write("f.txt", bytes);
    // A failed ASSERT leaves only this helper; the calling test would go on with a closed file.
    ASSERT_EQ(f.Open(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL), 1);
  }

  qvtest::TempDir dir_;
  std::string path_;
};

TEST_F(CFileTest, OpenAndClose) {
  CFile f;
  EXPECT_STREQ(f.GetFileName(), "");  // never null
  // A marker value: any platform call that failed on these names would have replaced it.
  SetLastError(1234);
  EXPECT_EQ(f.Open("", GENERIC_READ, 0, OPEN_EXISTING, 0), 0);
  EXPECT_EQ(f.Open(nullptr, GENERIC_READ, 0, OPEN_EXISTING, 0), 0);
  EXPECT_EQ(GetLastError(), 1234u);  // the platform was not called

  const std::string name = dir_ / "new.dat";
  ASSERT_EQ(f.Open(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, 0), 1);
  EXPECT_EQ(Str(f.GetFileName()), name);
  EXPECT_NE(f.m_hFile, INVALID_HANDLE_VALUE);

  // A failed Open on an open file leaves it closed.
  const HANDLE before = f.m_hFile;
  EXPECT_EQ(f.Open((dir_ / "missing").c_str(), GENERIC_READ, 0, OPEN_EXISTING, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(f.m_hFile, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(f.GetFileName(), "");
  // Closing the saved handle value again must fail if Open already closed it.
  EXPECT_FALSE(CloseHandle(before));  // the old handle was closed

  f.Close();  // closing a closed file is harmless
  EXPECT_STREQ(f.GetFileName(), "");
}

TEST_F(CFileTest, ReadWriteSeek) {
  CFile f;
  OpenWith(f, "");
  // Five bytes and four bytes; the null pointer adds none, and the "!" below makes ten.
  f << "head:" << CString("body") << static_cast<const char*>(nullptr);
  EXPECT_EQ(f.Write("!", 1), 1u);
  EXPECT_EQ(f.Write(nullptr, 4), 0u);
  EXPECT_EQ(f.GetLength(), 10u);
  EXPECT_EQ(f.GetPosition(), 10u);
  EXPECT_EQ(f.Seek(5, FILE_BEGIN), 5);
  char buf[16] = {};
  // Sixteen bytes are asked for, but only five remain behind position 5.
  EXPECT_EQ(f.Read(buf, sizeof buf), 5u);
  EXPECT_STREQ(buf, "body!");
  EXPECT_EQ(f.Read(buf, sizeof buf), 0u);  // end of the file
  EXPECT_EQ(f.Read(nullptr, 4), 0u);
  EXPECT_EQ(f.Seek(-3, FILE_END), 7);
  // From position 7 this would land before the start of the file, which is refused with -1.
  EXPECT_EQ(f.Seek(-100, FILE_CURRENT), -1);
  EXPECT_NE(f.Flush(), 0);
  FILETIME created, accessed, written;
  EXPECT_NE(f.GetTime(&created, &accessed, &written), 0);
  f.Close();
  EXPECT_EQ(qvtest::ReadAll(path_), "head:body!");
}

TEST_F(CFileTest, SetLengthCutsAndKeepsThePosition) {
  CFile f;
  OpenWith(f, "0123456789");
  EXPECT_NE(f.SetLength(4), 0);
  EXPECT_EQ(f.GetLength(), 4u);
  // The file was opened at position 0, so 4 shows that SetLength leaves the position at the new
  // end.
  EXPECT_EQ(f.GetPosition(), 4u);
  EXPECT_NE(f.SetLength(0), 0);
  EXPECT_EQ(f.GetLength(), 0u);
  EXPECT_EQ(f.GetPosition(), 0u);
  // The cut to 0 discarded the digits, so none of them may reappear in the six bytes.
  EXPECT_NE(f.SetLength(6), 0);  // extends with zeros
  f.Close();
  EXPECT_EQ(qvtest::ReadAll(path_), std::string(6, '\0'));
}

// operator>> appends one line, through its line feed, and leaves the position behind it.
TEST_F(CFileTest, LineReading) {
  const std::string longLine(20000, 'L');
  // Each list of lines that reads to the end closes with "", since a read at the end of the file
  // must append nothing.
  struct LinesCase {
    std::string bytes;
    std::vector<std::string> lines;
    const char* what;
  } cases[] = {
      {"ab\r\nc", {"ab\r\n", "c", ""}, "CR LF kept, last line without line feed"},
      {"x\n\ny\n", {"x\n", "\n", "y\n", ""}, "empty line"},
      {std::string("a\0b\n", 4), {"ab\n", ""}, "NUL bytes dropped"},
      {"r\rs\n", {"r\rs\n", ""}, "a lone CR is not a line end"},
      {longLine + "\nz", {longLine + "\n", "z", ""}, "a line longer than any buffer"},
      {"", {""}, "empty file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CFile f;
    OpenWith(f, c.bytes);
    for (const auto& expected : c.lines) {
      // A fresh string for each read, because operator>> appends to what is there.
      CString line;
      f >> line;
      EXPECT_EQ(Str(line), expected);
    }
  }

  CFile f;
  OpenWith(f, "ab\r\nc");
  CString line("x");
  f >> line;
  EXPECT_EQ(Str(line), "xab\r\n");  // appended, not replaced
  // Counts bytes taken from the file, "ab\r\n", and not the "x" already in the string.
  EXPECT_EQ(f.GetPosition(), 4u);
  char rest[4] = {};
  EXPECT_EQ(f.Read(rest, 3), 1u);
  EXPECT_STREQ(rest, "c");
}

TEST_F(CFileTest, StaticFileOperations) {
  EXPECT_EQ(CFile::Rename(nullptr, "x"), 0);
  EXPECT_EQ(CFile::Rename("x", ""), 0);
  EXPECT_EQ(CFile::Remove(""), 0);
  EXPECT_EQ(CFile::GetAttributes(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(CFile::SetAttributes("", FILE_ATTRIBUTE_NORMAL), 0);

  const std::string a = dir_.Write("a.txt", "A"), b = dir_ / "b.txt";
  EXPECT_EQ(CFile::Rename(a.c_str(), b.c_str()), 1);
  // The old name must be gone after the rename; 0xFFFFFFFF is the failure value of GetAttributes.
  EXPECT_EQ(CFile::GetAttributes(a.c_str()), 0xFFFFFFFFu);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(CFile::SetAttributes(b.c_str(), FILE_ATTRIBUTE_READONLY), 1);
  EXPECT_NE(CFile::GetAttributes(b.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(CFile::Remove(b.c_str()), 0);  // read-only files stay
  // The read-only attribute has to go before the removal below can succeed.
  EXPECT_EQ(CFile::SetAttributes(b.c_str(), FILE_ATTRIBUTE_NORMAL), 1);
  EXPECT_EQ(CFile::Remove(b.c_str()), 1);
}

TEST_F(CFileTest, MovingHandsTheHandleOver) {
  CFile a;
  OpenWith(a, "data");
  const HANDLE h = a.m_hFile;
  CFile b(std::move(a));
  // The source must give up the handle, or both destructors would close it.
  EXPECT_EQ(a.m_hFile, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(a.GetFileName(), "");
  EXPECT_EQ(b.m_hFile, h);
  EXPECT_EQ(Str(b.GetFileName()), path_);

  CFile c;
  c = std::move(b);
  EXPECT_EQ(c.GetLength(), 4u);
  {
    // Takes the handle from c and closes it at the end of this block.
    CFile scoped(std::move(c));
  }
  EXPECT_FALSE(CloseHandle(h));  // the destructor closed it, exactly once
  static_assert(!std::is_copy_constructible_v<CFile>);
}

TEST_F(CFileTest, ClosedFileIsReportedAndRefused) {
  qvp::MessageBoxRecorder boxes;
  CFile f;
  char buf[4];
  EXPECT_EQ(f.Read(buf, 4), 0u);
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_NE(boxes.last().text.find("m_hFile != INVALID_HANDLE_VALUE"), std::string::npos);
  EXPECT_NE(boxes.last().text.find("cfile.cpp"), std::string::npos);
  EXPECT_EQ(f.Write("x", 1), 0u);
  EXPECT_EQ(f.Seek(0, FILE_BEGIN), -1);
  EXPECT_EQ(f.SetLength(0), 0);
  CString line;
  f >> line;
  EXPECT_TRUE(line.IsEmpty());
  // One report for each refused call: Read, Write, Seek, SetLength and operator>>.
  EXPECT_EQ(boxes.count(), 5u);
}

}  // namespace
}  // namespace cfile_test
