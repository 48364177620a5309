// The please-wait dialog: bold labels, centred, not closable by the user, its font freed.
#include "please_wait.h"

#include <gtest/gtest.h>

#include <string>

#include "qvwin/dialog.h"
#include "qvwin/dlgtemplate.h"
#include "qvwin/gdi.h"
#include "qvwin/message.h"
#include "qvwin/testapi.h"

namespace please_wait_test {
namespace {

// Builds the dialog from a template in memory with one label, so the font, position and closing
// behaviour of PleaseWaitDlg are tested without a resource file.
TEST(PleaseWait, BoldCentredAndOnlyItsOwnerEndsIt) {
  qvp::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT;
  t.cx = 160;
  t.cy = 60;
  t.title = "Please wait";
  t.font_size = 8;
  t.font_face = "MS Sans Serif";
  qvp::DialogItem label;
  label.style = WS_CHILD | WS_VISIBLE;
  label.x = label.y = 10;
  label.cx = 140;
  label.cy = 10;
  label.id = 30001;
  label.cls = qvp::NameOrOrdinal::Ordinal(QV_ATOM_STATIC);
  label.text = qvp::NameOrOrdinal::Name("Reading the log...");
  t.items.push_back(label);
  const std::string bytes = qvp::EncodeDialogTemplate(t).value();
  // Counted before the dialog exists, so the bold font it makes is part of the difference checked
  // at the end.
  const size_t baseline = qvp::GdiObjectCount();

  HWND dlg = CreateDialogIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(bytes.data()), nullptr,
                                        host::PleaseWaitDlg, 0);
  ASSERT_NE(dlg, nullptr);
  LOGFONTA lf{};
  GetObjectA(reinterpret_cast<HFONT>(SendDlgItemMessageA(dlg, 30001, WM_GETFONT, 0, 0)), sizeof lf, &lf);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  RECT r;
  GetWindowRect(dlg, &r);
  EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2);

  // The same message the system menu's Close sends. The queue is emptied before the check, so a
  // close that was merely posted would show as well.
  SendMessageA(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
  qvtest::PumpUntilIdle();
  EXPECT_TRUE(IsWindow(dlg));
  // The owner's way to end the dialog; the object count must then be back at the baseline.
  DestroyWindow(dlg);
  EXPECT_EQ(qvp::GdiObjectCount(), baseline);
}

}  // namespace
}  // namespace please_wait_test
