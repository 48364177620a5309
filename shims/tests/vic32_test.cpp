// The imaging library as the engines and the main program use it.
#include <filesystem>
#include <vector>

#include "qvwin/gdi.h"
#include "shims_support.h"
#include "vic32/vic_info.h"

namespace {

using namespace shimtest;

// Runs the imaging library through its bound functions, and the header parsers further down
// directly. The fixture's tests draw pictures with libgd, save them in a temporary folder, pass
// them through the library, and compare the result with libgd's own pixels or with a fixed return
// code. SetUp notes the number of GDI objects before the test body and TearDown expects the same
// number after it, so a test has to release what it allocates. The ImagingHeaders tests need no
// fixture, as they give bytes built in memory to the vic::Parse functions.
class ImagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(vic_.module, nullptr);
    ASSERT_TRUE(vic_.Complete());
    objects_ = qvp::GdiObjectCount();
  }
  void TearDown() override { EXPECT_EQ(qvp::GdiObjectCount(), objects_) << "every image's bitmap is released"; }

  // Encodes in memory with libgd and writes the bytes under `name` in the test's folder. The BMP
  // is uncompressed (the 0), and a format other than Bmp or Gif comes out as a JPEG of quality 90.
  std::string SaveGd(gdImagePtr im, const std::string& name, Format format) {
    int size = 0;
    void* data = format == Format::Bmp   ? gdImageBmpPtr(im, &size, 0)
                 : format == Format::Gif ? gdImageGifPtr(im, &size)
                                         : gdImageJpegPtr(im, &size, 90);
    return WriteBytes(dir_, name, data, size);
  }

  Vic vic_;
  qvtest::TempDir dir_;
  size_t objects_ = 0;
};

constexpr uint32_t kRed = 0xE02020, kGreen = 0x20B040, kBlue = 0x2040E0, kWhite = 0xFFFFFF;

TEST_F(ImagingTest, BitmapBecomesGifAndJpegOfTheSameSize) {
  // The odd width makes row padding count: 37 pixels of 24 bits are 111 bytes, which a BMP row
  // pads to 112.
  GdImage source = Stripes(37, 21, {kRed, kGreen, kBlue, kWhite});
  std::string bmp = SaveGd(source.get(), "in.bmp", Format::Bmp);
  BITMAPINFOHEADER info{};
  ASSERT_EQ(vic_.bmpinfo(bmp.c_str(), &info), 0);
  EXPECT_EQ(info.biWidth, 37);
  EXPECT_EQ(info.biHeight, 21);
  EXPECT_EQ(info.biBitCount, 24);
  ASSERT_EQ(vic_.ConvertBmp(bmp, dir_ / "out.gif", false), 0);
  ASSERT_EQ(vic_.ConvertBmp(bmp, dir_ / "out.jpg", true), 0);

  GdImage gif = Decode(dir_ / "out.gif", Format::Gif), jpg = Decode(dir_ / "out.jpg", Format::Jpeg);
  ASSERT_NE(gif, nullptr);
  ASSERT_NE(jpg, nullptr);
  EXPECT_EQ(gdImageSX(gif.get()), 37);
  EXPECT_EQ(gdImageSY(gif.get()), 21);
  EXPECT_EQ(gdImageSX(jpg.get()), 37);
  EXPECT_EQ(gdImageSY(jpg.get()), 21);
  // Only the GIF is compared by pixel, since four colours fit its palette exactly while JPEG
  // changes them. Column 36 is the last one, where a wrong row length would show.
  for (int x : {0, 12, 20, 36}) EXPECT_EQ(Rgb(gif.get(), x, 10), Rgb(source.get(), x, 10)) << x;
}

// The pixels of a picture as a 32-bit DIB, rows top first or bottom first, the unused byte set.
std::vector<uint32_t> DibRows(gdImagePtr im, bool topDown) {
  const int w = gdImageSX(im), h = gdImageSY(im);
  std::vector<uint32_t> rows;
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) rows.push_back(0xFF000000u | Rgb(im, x, topDown ? r : h - 1 - r));
  return rows;
}

// A negative height marks rows stored top first: DibHeader(37, -21) and DibHeader(37, 21) describe
// pictures of the same size. The fields not set here stay 0, which BI_RGB allows for the image
// size.
BITMAPINFOHEADER DibHeader(int width, int height, int bits = 32) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = WORD(bits);
  h.biCompression = BI_RGB;
  return h;
}

TEST_F(ImagingTest, BitsInMemoryGiveTheFilesOfAnImageOfThem) {
  // A few colours (an exact palette) and a gradient of more than 256 (libgd's quantisation).
  GdImage few = Stripes(37, 21, {kRed, kGreen, kBlue, kWhite});
  GdImage many(gdImageCreateTrueColor(40, 30));
  // Red and green together differ for each pixel, which gives 40 * 30 = 1200 colours. They stay in
  // a byte by themselves (39 * 6 = 234, 29 * 8 = 232), but x * y reaches 1131 and needs the
  // modulo.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) gdImageSetPixel(many.get(), x, y, gdTrueColor(x * 6, y * 8, (x * y) % 256));
  for (gdImagePtr im : {few.get(), many.get()}) {
    const int w = gdImageSX(im), h = gdImageSY(im);
    const std::string bmp = SaveGd(im, "in.bmp", Format::Bmp);
    ASSERT_EQ(vic_.ConvertBmp(bmp, dir_ / "image.gif", false), 0);
    ASSERT_EQ(vic_.ConvertBmp(bmp, dir_ / "image.jpg", true), 0);
    for (bool topDown : {true, false}) {
      SCOPED_TRACE(std::to_string(w) + (topDown ? " top down" : " bottom up"));
      const std::vector<uint32_t> rows = DibRows(im, topDown);
      const BITMAPINFOHEADER header = DibHeader(w, topDown ? -h : h);
      ASSERT_EQ(vic_.savegifbits((dir_ / "bits.gif").c_str(), &header, rows.data()), 0);
      // ConvertBmp is given no quality, so the JPEG files can match only while it saves as the 50
      // passed here does.
      ASSERT_EQ(vic_.savejpgbits((dir_ / "bits.jpg").c_str(), &header, rows.data(), 50), 0);
      // Whole files are compared, so a different palette order or encoder setting fails the test
      // even where the pixels agree.
      EXPECT_EQ(ReadFile(dir_ / "bits.gif"), ReadFile(dir_ / "image.gif"));
      EXPECT_EQ(ReadFile(dir_ / "bits.jpg"), ReadFile(dir_ / "image.jpg"));
    }
  }
}

TEST_F(ImagingTest, BitsOtherThanTrueColourAreRefused) {
  // These 32 pixels are enough for an 8x4 picture only. The header that claims 20000 columns would
  // need 80000 bytes, so it has to be refused before any row is read.
  const std::vector<uint32_t> rows(8 * 4, 0x123456);
  struct Case {
    const char* what;
    BITMAPINFOHEADER header;
  };
  BITMAPINFOHEADER packed = DibHeader(8, 4);
  packed.biCompression = 3;  // BI_BITFIELDS
  const Case cases[] = {{"24 bits", DibHeader(8, 4, 24)}, {"8 bits", DibHeader(8, 4, 8)}, {"bit fields", packed},
                        {"no width", DibHeader(0, 4)},     {"too wide", DibHeader(20000, 1)}};
  const std::string out = dir_ / "x.gif";
  for (const Case& c : cases) {
    EXPECT_EQ(vic_.savegifbits(out.c_str(), &c.header, rows.data()), kVicBadImage) << c.what;
    EXPECT_EQ(vic_.savejpgbits(out.c_str(), &c.header, rows.data(), 50), kVicBadImage) << c.what;
  }
  const BITMAPINFOHEADER good = DibHeader(8, 4);
  // From here each call spoils one argument and keeps the others good, so the code returned can
  // only come from that argument.
  EXPECT_EQ(vic_.savegifbits(out.c_str(), nullptr, rows.data()), kVicBadImage);
  EXPECT_EQ(vic_.savegifbits(out.c_str(), &good, nullptr), kVicBadImage);
  EXPECT_EQ(vic_.savegifbits("", &good, rows.data()), kVicBadImage);
  EXPECT_EQ(vic_.savejpgbits(out.c_str(), &good, rows.data(), 101), kVicBadImage);
  // A refusal must come before the output file is created, or an empty file would be left behind.
  EXPECT_FALSE(std::filesystem::exists(out));
  // With good arguments and a folder that does not exist, the failure moves from the checks to the
  // writing and has its own code.
  EXPECT_EQ(vic_.savegifbits((dir_ / "missing/x.gif").c_str(), &good, rows.data()), kVicWriteFailed);
}

TEST_F(ImagingTest, GifLoadsIntoAPaletteImageTheDisplayCanDraw) {
  GdImage source = Stripes(40, 10, {kRed, kGreen, kBlue, kWhite});
  // No dithering and at most 16 colours. Later checks compare with this palette image, not with
  // `source`, so any change made by the reduction does not matter.
  GdImage palette(gdImageCreatePaletteFromTrueColor(source.get(), 0, 16));
  std::string gif = SaveGd(palette.get(), "p.gif", Format::Gif);

  VicGifInfo info{};
  ASSERT_EQ(vic_.gifinfo(gif.c_str(), &info), 0);
  EXPECT_EQ(info.width, 40);
  EXPECT_EQ(info.height, 10);
  EXPECT_GE(info.bits, 2);
  EXPECT_LE(info.bits, 8);
  VicImage image{};
  ASSERT_EQ(vic_.allocimage(&image, info.width, info.height, info.bits), 0);
  ASSERT_EQ(vic_.loadgif(gif.c_str(), &image), 0);
  ASSERT_NE(image.bitmap, nullptr);
  // endX is the last column itself, not one past it: columns 0 to 39 make a width of 40.
  EXPECT_EQ(image.endX - image.startX + 1, 40);
  // The bitmap has 4 or 8 bits per pixel whatever the GIF's depth: 2 or 3 bits are widened to 4,
  // and 5 to 8.
  EXPECT_EQ(image.header->biBitCount, info.bits <= 4 ? 4 : 8);

  // The main program draws the image's bitmap through a memory DC.
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, image.bitmap);
  for (int x : {5, 15, 25, 35}) {
    COLORREF c = GetPixel(dc, x, 4);
    // A COLORREF keeps red in its lowest byte, so the channels are put back in 0xRRGGBB order
    // before the comparison.
    EXPECT_EQ((uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c), Rgb(palette.get(), x, 4))
        << x;
  }
  // The bitmap must leave the DC before freeimage, because GDI does not delete a bitmap that is
  // still selected.
  SelectObject(dc, old);
  DeleteDC(dc);

  HPALETTE pal = nullptr;
  ASSERT_EQ(vic_.victowinpal(&image, &pal), 0);
  std::vector<PALETTEENTRY> entries(256);
  UINT n = GetPaletteEntries(pal, 0, 256, entries.data());
  uint32_t blue = Rgb(palette.get(), 25, 4);
  // Only the presence of the colour is checked, not its index, so the library may order the
  // palette as it likes. The loop stops at n, the number of entries really copied.
  bool hasBlue = false;
  for (UINT i = 0; i < n; ++i)
    hasBlue |= entries[i].peRed == blue >> 16 && entries[i].peGreen == ((blue >> 8) & 0xFF) &&
               entries[i].peBlue == (blue & 0xFF);
  EXPECT_TRUE(hasBlue);
  DeleteObject(pal);

  // A kept copy at another depth holds the same colours.
  VicImage kept{};
  ASSERT_EQ(vic_.allocimage(&kept, 40, 10, 24), 0);
  ASSERT_EQ(vic_.copyimage(&image, &kept), 0);
  const uint8_t* row = kept.pixels + size_t(kept.header->biHeight - 1 - 4) * size_t(kept.stride);
  // Pixels of 24 bits are stored blue, green, red: column 25 starts at byte 75 and its red is byte
  // 77.
  EXPECT_EQ((uint32_t(row[25 * 3 + 2]) << 16) | (uint32_t(row[25 * 3 + 1]) << 8) | row[25 * 3], blue);
  vic_.freeimage(&kept);
  vic_.freeimage(&image);
  EXPECT_EQ(image.bitmap, nullptr);
  vic_.freeimage(&image);  // freeing twice does nothing
}

TEST_F(ImagingTest, JpegInfoAndLoad) {
  GdImage source = Stripes(24, 16, {kRed, kBlue});
  std::string jpg = SaveGd(source.get(), "p.jpg", Format::Jpeg);
  VicJpegInfo info{};
  ASSERT_EQ(vic_.jpeginfo(jpg.c_str(), &info), 0);
  EXPECT_EQ(info.width, 24);
  EXPECT_EQ(info.height, 16);
  EXPECT_EQ(info.bits, 24);
  EXPECT_EQ(info.components, 3);
  VicImage image{};
  ASSERT_EQ(vic_.allocimage(&image, info.width, info.height, info.bits), 0);
  ASSERT_EQ(vic_.loadjpg(jpg.c_str(), &image), 0);
  const uint8_t* px = image.pixels + size_t(image.header->biHeight - 1 - 8) * size_t(image.stride) + 18 * 3;
  EXPECT_GT(px[0], 0xA0);  // blue half, within JPEG's loss
  EXPECT_LT(px[2], 0x60);
  vic_.freeimage(&image);
}

TEST_F(ImagingTest, FailuresReturnTheirCodes) {
  std::string junk = dir_.Write("junk.gif", "GIF89a but not really");
  std::string text = dir_.Write("text.bmp", "plain text");
  VicImage image{};
  // The image is still all zero here. The same file gives kVicBadFormat once the image is
  // allocated, so the image is checked before the file's contents.
  EXPECT_EQ(vic_.loadgif(junk.c_str(), &image), kVicBadImage) << "not allocated";
  ASSERT_EQ(vic_.allocimage(&image, 8, 8, 8), 0);
  EXPECT_EQ(vic_.loadgif(junk.c_str(), &image), kVicBadFormat);
  EXPECT_EQ(vic_.loadbmp(text.c_str(), &image), kVicBadFormat);
  EXPECT_EQ(vic_.loadjpg((dir_ / "none.jpg").c_str(), &image), kVicBadFile);
  EXPECT_EQ(vic_.savegif((dir_ / "no/folder.gif").c_str(), &image), kVicWriteFailed);
  EXPECT_EQ(vic_.savejpg((dir_ / "q.jpg").c_str(), &image, 101), kVicBadImage);
  vic_.freeimage(&image);

  BITMAPINFOHEADER bi{};
  VicGifInfo gi{};
  VicJpegInfo ji{};
  EXPECT_EQ(vic_.bmpinfo(text.c_str(), &bi), kVicBadFormat);
  EXPECT_EQ(vic_.gifinfo(junk.c_str(), &gi), kVicBadFormat);
  EXPECT_EQ(vic_.jpeginfo(junk.c_str(), &ji), kVicBadFormat);
  // Only the first entry names std::tuple, and the others take their type from it. A size out of
  // range gives kVicBadImage, a depth outside the accepted range kVicBadBits.
  for (auto [w, h, bits, want] : {std::tuple{0, 5, 8, kVicBadImage},
                                  {5, -1, 8, kVicBadImage},
                                  {5, 5, 0, kVicBadBits},
                                  {5, 5, 33, kVicBadBits},
                                  {100000, 5, 24, kVicBadImage}}) {
    VicImage im{};
    EXPECT_EQ(vic_.allocimage(&im, w, h, bits), want) << w << "x" << h << "x" << bits;
    // A failed allocation leaves no bitmap, so there is nothing to free on this path.
    EXPECT_EQ(im.bitmap, nullptr);
  }
}

TEST(ImagingHeaders, ReadTheFirstPictureOfAGif) {
  // Logical screen 3x2 with a 4-colour global table; a transparent colour; two pictures.
  std::string gif = std::string("GIF89a\x03\x00\x02\x00\x81\x01\x00", 13) + std::string(12, '\0') +
                    std::string("\x21\xF9\x04\x01\x00\x00\x02\x00", 8) +
                    std::string("\x2C\x00\x00\x00\x00\x03\x00\x02\x00\x40\x02\x02\x44\x01\x00", 15) +
                    std::string("\x2C\x00\x00\x00\x00\x03\x00\x02\x00\x00\x02\x02\x44\x01\x00", 15) + ";";
  auto info = vic::ParseGifInfo(gif);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->width, 3);
  EXPECT_EQ(info->height, 2);
  EXPECT_EQ(info->bits, 2);
  EXPECT_EQ(info->colors, 4);
  EXPECT_EQ(info->background, 1);
  EXPECT_EQ(info->transparent, 2);
  EXPECT_EQ(info->interlaced, 1);
  // The count covers the whole file, so the parser has to go on past the first picture's data to
  // find the second.
  EXPECT_EQ(info->pictures, 2);
  // 13 bytes of header and 12 of colour table (4 colours of 3 bytes) are kept.
  EXPECT_FALSE(vic::ParseGifInfo(gif.substr(0, 13 + 12)));  // no picture at all
  EXPECT_FALSE(vic::ParseGifInfo("GIF90a" + gif.substr(6)));
}

TEST(ImagingHeaders, ReadTheFrameHeaderOfAJpeg) {
  // SOI, an APP0 segment, then a progressive frame header of 5x7, one grey component.
  std::string jpg =
      std::string("\xFF\xD8\xFF\xE0\x00\x04\xAB\xCD\xFF\xC2\x00\x0B\x08\x00\x07\x00\x05\x01\x01\x11\x00", 21);
  // The parser must step over the APP0 segment by its length to reach the frame header.
  auto info = vic::ParseJpegInfo(jpg);
  ASSERT_TRUE(info);
  // A JPEG frame header stores the height before the width, and the unequal sizes 5 and 7 would
  // reveal a swap.
  EXPECT_EQ(info->width, 5);
  EXPECT_EQ(info->height, 7);
  EXPECT_EQ(info->progressive, 1);
  EXPECT_EQ(info->components, 1);
  EXPECT_EQ(info->bits, 8);
  EXPECT_EQ(info->horizontalSampling, 1);
  EXPECT_FALSE(vic::ParseJpegInfo(jpg.substr(0, 14)));  // cut inside the frame header
  EXPECT_FALSE(vic::ParseJpegInfo(std::string("\xFF\xD8\xFF\xDA\x00\x02", 6)));
}

TEST(ImagingHeaders, ReadBothBmpHeaderForms) {
  std::string core = std::string("BM", 2) + std::string(12, '\0') +
                     std::string("\x0C\x00\x00\x00\x05\x00\x03\x00\x01\x00\x08\x00", 12);
  // The short header has 16-bit sizes, yet the result has the same fields as for the long one, so
  // callers handle a single form.
  auto a = vic::ParseBmpInfo(core);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->biWidth, 5);
  EXPECT_EQ(a->biHeight, 3);
  EXPECT_EQ(a->biBitCount, 8);
  std::string info = std::string("BM", 2) + std::string(12, '\0') +
                     std::string("\x28\x00\x00\x00\x06\x00\x00\x00\xFC\xFF\xFF\xFF\x01\x00\x18\x00", 16) +
                     std::string(24, '\0');
  auto b = vic::ParseBmpInfo(info);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->biHeight, 4) << "a top-down bitmap reads as positive height";
  EXPECT_EQ(b->biBitCount, 24);
  // 30 bytes are the 14-byte file header and 16 of the 40 bytes of the information header.
  EXPECT_FALSE(vic::ParseBmpInfo(info.substr(0, 30)));
}

TEST(ImagingLoading, MissingLibraryFailsCleanly) { EXPECT_EQ(LoadLibraryA("VICNONE.DLL"), nullptr); }

}  // namespace
