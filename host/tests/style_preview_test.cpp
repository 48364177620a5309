// The style preview compared with its golden picture, and a picture of every wizard page for
// a person to look at (written into QV_STYLE_SNAPSHOTS when that names a folder).
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "host_state.h"
#include "qvwin/controls.h"
#include "qvwin/dialog.h"
#include "qvwin/gdi.h"
#include "qvwin/module.h"
#include "qvwin/propsheet.h"
#include "qvwin/qvpath.h"
#include "qvwin/testapi.h"
#include "style_ids.h"
#include "style_model.h"
#include "style_preview.h"
#include "style_wizard.h"
#include "test_support.h"

namespace style_preview_test {
namespace {

using namespace host::StyleId;
namespace fs = std::filesystem;

// The golden picture lies among the source fixtures, not in the temporary folder, so a run with
// QV_UPDATE_GOLDEN set changes the file that later runs compare against.
const std::string kGolden = std::string(QV_HOST_FIXTURES) + "/style_preview.png";

// Returns FALSE for each message, so a dialog made with it keeps its default handling and none of
// the wizard's own page code runs.
INT_PTR CALLBACK Quiet(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

class StylePreviewTest : public ::testing::Test {
 protected:
  // The program folder must be set before the library is loaded, because "BASE.RSL" is given
  // without a path and has to come from the copy.
  void SetUp() override {
    for (const char* part : {"res", "Base", "vic32.so"})
      fs::copy(std::string(QV_TEST_PROGRAM_DIR) + "/" + part, dir_ / part, fs::copy_options::recursive);
    qvp::SetProgramDir(dir_.path());
    host::State().resourceInstance = LoadLibraryA("BASE.RSL");
    ASSERT_NE(host::State().resourceInstance, nullptr);
  }
  // The model and the colour strip are released while the library is still loaded. The program
  // folder goes back to the shared one because dir_ ends with the fixture.
  void TearDown() override {
    qvtest::ClearDialogScripts();
    host::FreeStyleModel();
    host::FreeColorStrip();
    FreeLibrary(host::State().resourceInstance);
    host::State().resourceInstance = nullptr;
    qvp::SetProgramDir(QV_TEST_PROGRAM_DIR);
  }
  // An unset or empty QV_STYLE_SNAPSHOTS falls back to the temporary folder, so the pictures are
  // still written and checked.
  std::string SnapshotDir() const {
    const char* dir = std::getenv("QV_STYLE_SNAPSHOTS");
    return dir && *dir ? dir : dir_.path();
  }
  qvtest::TempDir dir_;
};

// The preview of page 1 drawn into a 32-bit picture (blue, green, red, unused per pixel).
struct Picture {
  int width = 0, height = 0;
  // Rows run from the top down without padding: pixel (x, y) is pixels[y * width + x].
  std::vector<uint32_t> pixels;
};

// Builds page 1 without the wizard and calls the preview's drawing code on a memory bitmap. The
// pixels stay empty when the bitmap could not be made, which the caller has to check.
Picture DrawPreview() {
  HWND owner = CreateDialogParamA(host::State().resourceInstance, MAKEINTRESOURCEA(kRenameDialog), nullptr, &Quiet, 0);
  HWND page = CreateDialogParamA(host::State().resourceInstance, MAKEINTRESOURCEA(kChoosePage), owner, &Quiet, 0);
  HWND preview = GetDlgItem(page, kPreview);
  RECT client{};
  GetClientRect(preview, &client);
  Picture out;
  out.width = client.right;
  out.height = client.bottom;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = out.width;
  // A negative height makes the bitmap top-down, so its first row in memory is the top row and the
  // copy below needs no flipping.
  info.bmiHeader.biHeight = -out.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  // Filled as WM_DRAWITEM would deliver it, except that the device context is the memory one.
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_STATIC;
  item.CtlID = kPreview;
  item.hwndItem = preview;
  item.hDC = dc;
  item.rcItem = client;
  host::DrawStylePreview(page, &item);
  // GDI may batch its drawing, so it is flushed before the bitmap's memory is read directly.
  GdiFlush();
  if (bits) {
    const auto* p = static_cast<const uint32_t*>(bits);
    out.pixels.assign(p, p + size_t(out.width) * size_t(out.height));
  }
  // The bitmap has to leave the device context before it can be deleted.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  // Destroying the owner also destroys the page and the preview control in it.
  DestroyWindow(owner);
  return out;
}

// RGB24 keeps a pixel in 32 bits with the top byte unused, so rows are copied unconverted. They go
// one at a time because cairo's stride may exceed width * 4, and cairo must be told of the direct
// writes.
bool WritePng(const Picture& p, const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.width, p.height);
  cairo_surface_flush(s);
  auto* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < p.height; ++y)
    std::memcpy(data + size_t(y) * size_t(stride), &p.pixels[size_t(y) * size_t(p.width)], size_t(p.width) * 4);
  cairo_surface_mark_dirty(s);
  const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

// On failure p is left as it was. Cairo returns a surface object even for an unreadable file, so
// that one is destroyed too.
bool ReadPng(const std::string& path, Picture& p) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return false;
  }
  p.width = cairo_image_surface_get_width(s);
  p.height = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const auto* data = cairo_image_surface_get_data(s);
  p.pixels.resize(size_t(p.width) * size_t(p.height));
  for (int y = 0; y < p.height; ++y)
    std::memcpy(&p.pixels[size_t(y) * size_t(p.width)], data + size_t(y) * size_t(stride), size_t(p.width) * 4);
  cairo_surface_destroy(s);
  return true;
}

// Shift 0 gives blue, 8 green and 16 red: for 0x80FFFF, shift 16 gives 0x80, or 128.
int Channel(uint32_t pixel, int shift) { return int((pixel >> shift) & 0xFF); }

// A style with a frame of 3, the table sorted by the last column and numbers on the right.
void UseSampleStyle() {
  // Initialising comes first, since the lines below replace some of the opening values. They write
  // to the model directly, so the strip is marked stale by hand.
  host::InitStyleModel(host::State().resourceInstance);
  host::StyleModel& m = host::Styles();
  m.style.frameWidth = 3;
  m.style.sortBy = 3;
  m.style.alignment = qvui::StyleAlignment::Right;
  m.style.shown[3] = true;
  m.stripStale = true;
}

// Fonts may be drawn a little differently elsewhere: a few pixels may differ, by a little.
TEST_F(StylePreviewTest, PreviewMatchesItsGoldenPicture) {
  UseSampleStyle();
  const Picture drawn = DrawPreview();
  ASSERT_FALSE(drawn.pixels.empty());
  // Any value of the variable counts, even an empty one. The new golden picture is then read back
  // and compared with its own source, so only the fixed colour checks further down still test the
  // drawing.
  if (std::getenv("QV_UPDATE_GOLDEN")) {
    ASSERT_TRUE(WritePng(drawn, kGolden));
  }
  ASSERT_TRUE(WritePng(drawn, SnapshotDir() + "/style-preview.png"));
  Picture golden;
  ASSERT_TRUE(ReadPng(kGolden, golden)) << kGolden;
  // Equal sizes are required before the loop, which uses one index for both pixel arrays.
  ASSERT_EQ(golden.width, drawn.width);
  ASSERT_EQ(golden.height, drawn.height);
  // A pixel counts once, however many of its channels differ by more than 48. With 20000 pixels
  // the limit is 400, so 399 differing pixels pass and 400 fail.
  size_t differing = 0;
  for (size_t i = 0; i < drawn.pixels.size(); ++i) {
    for (int shift : {0, 8, 16})
      if (std::abs(Channel(drawn.pixels[i], shift) - Channel(golden.pixels[i], shift)) > 48) {
        ++differing;
        break;
      }
  }
  EXPECT_LT(differing, drawn.pixels.size() / 50) << differing << " of " << drawn.pixels.size();

  // The page background is colour 0 of the model (80FFFF) where nothing else is drawn.
  EXPECT_EQ(drawn.pixels[size_t(drawn.width) * size_t(drawn.height - 1) + 1] & 0xFFFFFF, 0x80FFFFu);
  // Another page background colour changes the picture there.
  host::Styles().style.colors[0] = RGB(0x10, 0x20, 0x30);
  host::Styles().stripStale = true;
  const Picture recoloured = DrawPreview();
  // This is the second pixel of the bottom row. RGB() keeps red in the low byte (0x302010) while
  // the picture keeps it in bits 16 to 23, hence 0x102030.
  EXPECT_EQ(recoloured.pixels[size_t(drawn.width) * size_t(drawn.height - 1) + 1] & 0xFFFFFF, 0x102030u);
}

// Each page as the wizard shows it, saved for review.
TEST_F(StylePreviewTest, EveryPageIsSavedAsAPicture) {
  const int pages[] = {kChoosePage, kColoursPage, kFontsPage, kTablePage, kNumbersPage, kNamePage};
  for (size_t i = 0; i < std::size(pages); ++i) {
    // The callbacks run later, inside RunStyleWizard, when the loop variable is gone; i is
    // therefore captured by value.
    qvtest::OnDialog(pages[i], [&, i](HWND page) {
      const std::string png = SnapshotDir() + "/style-page-" + std::to_string(i + 1) + ".png";
      EXPECT_TRUE(qvtest::SavePng(qvtest::SheetOf(page), png.c_str()));
      EXPECT_TRUE(fs::file_size(png) > 0);
      if (i + 1 < std::size(pages)) EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
      else EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_CANCEL));
    });
  }
  // This script serves the separate RunRenameDialog call at the end, where Cancel must give false.
  qvtest::OnDialog(kRenameDialog, [&](HWND dialog) {
    EXPECT_TRUE(qvtest::SavePng(dialog, (SnapshotDir() + "/style-rename.png").c_str()));
    qvtest::PressCancel(dialog);
  });
  host::RunStyleWizard(nullptr);
  std::string name = "Standard";
  EXPECT_FALSE(host::RunRenameDialog(nullptr, name));
}

}  // namespace
}  // namespace style_preview_test
