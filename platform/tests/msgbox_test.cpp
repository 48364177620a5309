/*
 * Checks what a message box does when nobody is there to click it: the call returns the id of the
 * default button, and the caption and text go to a log sink as one line. A hook can supply the
 * answer instead, and a recorder plays back queued answers and keeps the boxes it saw. Sink and
 * hook outlive a single call, so each test puts back what it replaced before it ends.
 */
#include "qvwin/msgbox.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "qvwin/error.h"

namespace {

// Collects the log lines of unanswered boxes for the duration of a test.
class LogCapture {
 public:
  LogCapture() {
    // The sink holds `this`, so the capture must stay at its address until the destructor swaps
    // the sink out.
    previous_ = qvp::SetMessageBoxLogSink([this](std::string_view line) { lines.emplace_back(line); });
  }
  ~LogCapture() { qvp::SetMessageBoxLogSink(std::move(previous_)); }
  std::vector<std::string> lines;

 private:
  qvp::MessageBoxLogSink previous_;
};

// MB_DEFBUTTON picks by position in the set: the second button of Abort, Retry, Ignore gives
// IDRETRY.
TEST(MessageBox, DefaultButtons) {
  struct Case {
    UINT type;
    int expected;
  };
  const Case cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
      {MB_YESNOCANCEL, IDYES},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_YESNO, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_RETRYCANCEL, IDRETRY},
      {MB_RETRYCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_OK | MB_DEFBUTTON3, IDOK},  // out of range: the first button
      {MB_YESNO | MB_DEFBUTTON4, IDYES},
      {MB_OK | MB_HELP | MB_DEFBUTTON2, IDOK},  // Help does not close a box
      {MB_YESNOCANCEL | MB_HELP | MB_DEFBUTTON3, IDCANCEL},
      {MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION | MB_SYSTEMMODAL | MB_SETFOREGROUND | MB_TOPMOST |
           MB_SERVICE_NOTIFICATION,
       IDNO},
  };
  LogCapture log;
  for (const Case& c : cases) {
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", c.type), c.expected) << std::hex << c.type;
  }
  EXPECT_EQ(log.lines.size(), std::size(cases));

  // Help is listed last, so with MB_OK | MB_HELP the second button is Help and the answer falls
  // back to IDOK.
  EXPECT_EQ(qvp::MessageBoxButtons(MB_YESNOCANCEL | MB_HELP), (std::vector<int>{IDYES, IDNO, IDCANCEL, IDHELP}));
  SetLastError(0);
  // Button set 7 lies past MB_CANCELTRYCONTINUE (6), the last one Windows defines.
  EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", 7), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MSGBOX_STYLE));
  EXPECT_EQ(log.lines.size(), std::size(cases));  // a refused box is not logged
}

TEST(MessageBox, UnansweredBoxesGoToTheSink) {
  {
    LogCapture log;
    // A "\r\n" pair turns into one space, not two, so a box always fills a single log line.
    EXPECT_EQ(MessageBoxExA(nullptr, "first line\r\nsecond\nthird", "Zovevevuv", MB_OK, 0), IDOK);
    // A null caption reads "Error" and a null text is empty, which leaves "Error: ".
    EXPECT_EQ(MessageBoxA(nullptr, nullptr, nullptr, MB_OK), IDOK);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Zovevevuv: first line second third", "Error: "}));
  }
  // The capture is gone by now; the default sink adds the newline that captured lines lack.
  testing::internal::CaptureStderr();  // the default sink
  MessageBoxA(nullptr, "disk full", "Scheduler", MB_ICONSTOP);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Scheduler: disk full\n");
}

TEST(MessageBox, HookAnswersAndRestores) {
  std::string seen;
  auto previous = qvp::SetMessageBoxHook([&](HWND owner, std::string_view text, std::string_view caption, UINT type) {
    seen = std::string(caption) + "|" + std::string(text) + "|" + std::to_string(type) + "|" +
           std::to_string(reinterpret_cast<uintptr_t>(owner));
    return IDCANCEL;
  });
  // The setter hands back the hook it replaces; an empty one shows that no earlier test left its
  // own behind.
  EXPECT_FALSE(previous);
  HWND owner = reinterpret_cast<HWND>(uintptr_t{0x1234});
  LogCapture log;
  EXPECT_EQ(MessageBoxA(owner, "Save?", "Editor", MB_YESNOCANCEL), IDCANCEL);
  // MB_YESNOCANCEL is 3 and 0x1234 is 4660 in decimal.
  EXPECT_EQ(seen, "Editor|Save?|3|4660");
  EXPECT_TRUE(log.lines.empty());  // answered boxes are not logged
  // The hook refers to the local `seen`, so it has to be removed before the test returns.
  EXPECT_TRUE(qvp::SetMessageBoxHook(nullptr));
  EXPECT_EQ(MessageBoxA(owner, "Save?", "Editor", MB_YESNOCANCEL), IDYES);
  EXPECT_EQ(log.lines.size(), 1u);
}

TEST(MessageBoxRecorder, ScriptsAnswersAndRecords) {
  LogCapture log;
  {
    qvp::MessageBoxRecorder rec;
    // Answers are used in the order they are queued, one per box.
    rec.Answer(IDNO);
    rec.Answer(IDRETRY);
    EXPECT_EQ(MessageBoxA(nullptr, "Delete profile?", "Profiles", MB_YESNO | MB_ICONQUESTION), IDNO);
    // Boxes from other threads are answered from the same script.
    std::thread([] { EXPECT_EQ(MessageBoxA(nullptr, "Upload failed", "FTP", MB_RETRYCANCEL), IDRETRY); }).join();
    EXPECT_EQ(rec.pending_answers(), 0u);
    EXPECT_EQ(MessageBoxA(nullptr, "Done", "Report", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);  // script empty

    {
      qvp::MessageBoxRecorder inner;  // nests, then hands back to the outer one
      MessageBoxA(nullptr, "inner", "Inner", MB_OK);
      EXPECT_EQ(inner.count(), 1u);
    }
    MessageBoxA(nullptr, "outer again", "Outer", MB_OK);

    const auto boxes = rec.boxes();
    // Profiles, FTP, Report and Outer; the box called "Inner" went to the nested recorder alone.
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].text, "Delete profile?");
    EXPECT_EQ(boxes[0].caption, "Profiles");
    EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(boxes[0].answer, IDNO);
    EXPECT_EQ(boxes[1].caption, "FTP");
    EXPECT_EQ(boxes[2].answer, IDCANCEL);
    EXPECT_EQ(rec.last().caption, "Outer");

    // Queued only so that Clear has a pending answer to drop along with the records.
    rec.Answer(IDOK);
    rec.Clear();
    EXPECT_EQ(rec.count(), 0u);
    EXPECT_EQ(rec.pending_answers(), 0u);
    EXPECT_EQ(rec.last().caption, "");
  }
  // Even the boxes that got their default button while a recorder was active stay out of the log.
  EXPECT_TRUE(log.lines.empty());
  MessageBoxA(nullptr, "after", "Gone", MB_OK);  // the default is back
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Gone: after"}));
}

}  // namespace
