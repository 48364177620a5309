// GIF files the imaging library writes from bitmaps in memory, read back with libgd's decoder.
#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "shims_support.h"

namespace {

using namespace shimtest;

class GifWritingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(vic_.module, nullptr);
    ASSERT_TRUE(vic_.Complete());
  }

  // Writes the top-down 0xRRGGBB pixels through savegifbits and decodes the file.
  // The header of a top-down 32-bit picture.
  static BITMAPINFOHEADER TopDown32(int width, int height) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = -height;
    h.biPlanes = 1;
    h.biBitCount = 32;
    h.biCompression = BI_RGB;
    return h;
  }

  GdImage RoundTrip(const std::vector<uint32_t>& pixels, int width, int height) {
    BITMAPINFOHEADER h = TopDown32(width, height);
    std::vector<uint32_t> dib(pixels);
    for (uint32_t& p : dib) p |= 0xFF000000u;  // the unused byte is ignored
    const std::string path = dir_ / "out.gif";
    EXPECT_EQ(vic_.savegifbits(path.c_str(), &h, dib.data()), kVicOk);
    return Decode(path, Format::Gif);
  }

  Vic vic_;
  qvtest::TempDir dir_;
};

uint32_t ColorOf(gdImagePtr im, int index) {
  return uint32_t(gdImageRed(im, index)) << 16 | uint32_t(gdImageGreen(im, index)) << 8 | uint32_t(gdImageBlue(im, index));
}

int Distance(uint32_t a, uint32_t b) {
  const int dr = int(a >> 16) - int(b >> 16), dg = int((a >> 8) & 0xFF) - int((b >> 8) & 0xFF),
            db = int(a & 0xFF) - int(b & 0xFF);
  return dr * dr + dg * dg + db * db;
}

// Chart-like pictures: a background, bars with edges over row ranges (rows repeat, so the LZW
// strings grow long and mixed), gridlines, and short runs of many colours (as text makes).
std::vector<uint32_t> ChartLike(int width, int height, int colors, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint32_t> palette;
  for (int i = 0; i < colors; ++i) palette.push_back(uint32_t(i) << 16 | uint32_t(255 - i) << 8 | (uint32_t(i) * 7 & 0xFF));
  auto any = [&] { return palette[colors > 1 ? 1 + random() % unsigned(colors - 1) : 0]; };
  std::vector<uint32_t> pixels(size_t(width) * size_t(height), palette[0]);
  auto at = [&](int x, int y) -> uint32_t& { return pixels[size_t(y) * size_t(width) + size_t(x)]; };
  for (int y = 0; y < height; y += 1 + int(random() % 40))
    for (int x = 0; x < width; ++x) at(x, y) = palette[colors > 2 ? 2 : 0];
  for (int bar = 0; bar < 4 + colors / 3; ++bar) {
    const int x0 = int(random() % unsigned(width)), x1 = std::min(width, x0 + 1 + int(random() % unsigned(width / 6 + 1)));
    const int y0 = int(random() % unsigned(height));
    const uint32_t fill = any(), edge = any();
    for (int y = y0; y < height; ++y)
      for (int x = x0; x < x1; ++x) at(x, y) = x == x0 || x == x1 - 1 || y == y0 ? edge : fill;
  }
  for (int text = 0; text < colors * 20; ++text) {
    const int x = int(random() % unsigned(width)), y = int(random() % unsigned(height));
    const uint32_t c = any();
    for (int i = 0; i < 1 + int(random() % 6) && x + i < width; ++i) at(x + i, y) = c;
  }
  for (int i = 0; i < colors && i < width * height; ++i) pixels[size_t(i)] = palette[size_t(i)];  // every colour used
  return pixels;
}

uint64_t Fnv1a(const std::string& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (const char c : bytes) h = (h ^ uint8_t(c)) * 1099511628211ull;
  return h;
}

TEST_F(GifWritingTest, AtMost256ColoursDecodeToTheSamePixels) {
  // Random pixels give the LZW table the most codes; the large ones fill it (4096 codes) many
  // times over, so the writer's clear codes and code widths are read back too, for each width of
  // its table's rows (palettes of up to 4, 8, 16 and 32 colours) and its hashed table.
  struct Case {
    int width, height, colors;
  };
  const Case cases[] = {{1, 1, 1},   {1, 1, 2},   {3, 1, 2},    {7, 3, 3},     {37, 5, 5},
                        {61, 7, 17}, {4096, 2, 4}, {300, 100, 256}, {4096, 64, 2}, {1, 300, 129},
                        {509, 37, 12}, {311, 29, 31}};
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ", " + std::to_string(c.colors) +
                 " colours");
    std::vector<uint32_t> palette;
    for (int i = 0; i < c.colors; ++i) palette.push_back(uint32_t(i) << 16 | uint32_t(255 - i) << 8 | (uint32_t(i) * 7 & 0xFF));
    std::vector<uint32_t> pixels(size_t(c.width) * size_t(c.height));
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = palette[i < palette.size() ? i : random() % palette.size()];  // every colour used
    GdImage gif = RoundTrip(pixels, c.width, c.height);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(gdImageSX(gif.get()), c.width);
    ASSERT_EQ(gdImageSY(gif.get()), c.height);
    int wrong = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) wrong += Rgb(gif.get(), x, y) != pixels[size_t(y) * size_t(c.width) + size_t(x)];
    EXPECT_EQ(wrong, 0);
    VicGifInfo info{};
    ASSERT_EQ(vic_.gifinfo((dir_ / "out.gif").c_str(), &info), kVicOk);
    EXPECT_EQ(info.pictures, 1);
    EXPECT_EQ(info.version, 87) << "no block needs 89a";
    EXPECT_GE(info.colors, c.colors);
    EXPECT_LT(info.colors, 2 * std::max(c.colors, 2)) << "the table is padded to the next power of two only";
  }
}

TEST_F(GifWritingTest, ChartLikePicturesKeepTheirBytes) {
  // The writer follows a string's known children run by run rather than pixel by pixel, and packs
  // its codes four bytes at a time: the files must stay the bytes the pixel-by-pixel writer made
  // (their FNV-1a sums), for each kind of table, over table resets and sub-block ends.
  struct Case {
    int width, height, colors;
    uint32_t seed;
    uint64_t sum;
  };
  const Case cases[] = {
      {808, 403, 3, 1, 0x4aac4a1abac60d58ull},     {808, 403, 12, 2, 0x5227a20162776773ull},
      {647, 323, 16, 3, 0xb24426fbbca9961cull},    {808, 403, 31, 4, 0x4c84c553018468d2ull},
      {808, 403, 61, 5, 0x7a167c202d00611full},    {1500, 700, 140, 6, 0x7ee01d5a84ff788aull},
      {97, 13, 5, 7, 0x84292f1ff2f30a11ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ", " + std::to_string(c.colors) +
                 " colours");
    const std::vector<uint32_t> pixels = ChartLike(c.width, c.height, c.colors, c.seed);
    GdImage gif = RoundTrip(pixels, c.width, c.height);
    ASSERT_NE(gif, nullptr);
    int wrong = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) wrong += Rgb(gif.get(), x, y) != pixels[size_t(y) * size_t(c.width) + size_t(x)];
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(Fnv1a(ReadFile(dir_ / "out.gif")), c.sum);
  }
}

TEST_F(GifWritingTest, RunsOfOneColourCompress) {
  // A chart is mostly long runs; the file must be far smaller than the pixels.
  const int w = 640, h = 480;
  std::vector<uint32_t> pixels(size_t(w) * h, 0xFFFFFF);
  for (int y = 100; y < 300; ++y)
    for (int x = 50; x < 600; ++x) pixels[size_t(y) * w + size_t(x)] = x < 300 ? 0x3060C0 : 0xC03030;
  GdImage gif = RoundTrip(pixels, w, h);
  ASSERT_NE(gif, nullptr);
  int wrong = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) wrong += Rgb(gif.get(), x, y) != pixels[size_t(y) * w + size_t(x)];
  EXPECT_EQ(wrong, 0);
  EXPECT_LT(ReadFile(dir_ / "out.gif").size(), size_t(w) * h / 50);
}

TEST_F(GifWritingTest, RunsOfEveryLengthEndWhereTheirColourChanges) {
  // Runs are found several pixels (and indexes) a step: runs of 1 to 70 pixels, rows of odd
  // widths, so a run ends at every place within a step and across row ends; the unused top byte
  // changes inside runs and must not end them.
  std::mt19937 random(11);
  for (int w : {1, 5, 17, 203}) {
    SCOPED_TRACE(w);
    const int h = 40;
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> tops;
    for (int length = 1; pixels.size() < size_t(w) * h; length = length % 70 + 1)
      for (int i = 0; i < length; ++i) pixels.push_back(length % 3 == 0 ? 0x102030 : length % 3 == 1 ? 0xF0E0D0 : 0x00FF00);
    pixels.resize(size_t(w) * h);
    for (size_t i = 0; i < pixels.size(); ++i) tops.push_back(uint8_t(random()));
    BITMAPINFOHEADER header = TopDown32(w, h);
    std::vector<uint32_t> dib(pixels);
    for (size_t i = 0; i < dib.size(); ++i) dib[i] |= uint32_t(tops[i]) << 24;
    const std::string path = dir_ / "runs.gif";
    ASSERT_EQ(vic_.savegifbits(path.c_str(), &header, dib.data()), kVicOk);
    GdImage gif = Decode(path, Format::Gif);
    ASSERT_NE(gif, nullptr);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) wrong += Rgb(gif.get(), x, y) != pixels[size_t(y) * size_t(w) + size_t(x)];
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(GifWritingTest, MoreThan256ColoursKeepTheCommonOnesAndTakeTheNearestForTheRest) {
  // 250 colours in blocks of 40 pixels, and 150 near ones (as antialiasing makes) once each.
  const int w = 100, h = 101;
  std::vector<uint32_t> pixels;
  std::map<uint32_t, int> counts;
  for (int i = 0; i < 250; ++i) {
    const uint32_t base = uint32_t(i % 10) * 25 << 16 | uint32_t(i / 10 % 5) * 60 << 8 | uint32_t(i / 50) * 60;
    for (int k = 0; k < 40; ++k) pixels.push_back(base);
  }
  for (int i = 0; i < 150; ++i) pixels.push_back(pixels[size_t(i) * 40] + 0x020103);
  pixels.resize(size_t(w) * h, 0);
  for (uint32_t p : pixels) ++counts[p];
  ASSERT_GT(counts.size(), 256u);

  GdImage gif = RoundTrip(pixels, w, h);
  ASSERT_NE(gif, nullptr);
  ASSERT_FALSE(gdImageTrueColor(gif.get()));
  const int total = gdImageColorsTotal(gif.get());
  ASSERT_LE(total, 256);
  std::vector<uint32_t> palette;
  for (int i = 0; i < total; ++i) palette.push_back(ColorOf(gif.get(), i));
  int notNearest = 0, commonLost = 0, worst = 0;
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint32_t want = pixels[i], got = Rgb(gif.get(), int(i % w), int(i / w));
    int nearest = INT32_MAX;
    for (uint32_t p : palette) nearest = std::min(nearest, Distance(p, want));
    notNearest += Distance(got, want) != nearest;
    commonLost += counts[want] > 1 && got != want;
    for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)));
  }
  EXPECT_EQ(notNearest, 0) << "each colour takes its nearest in the palette";
  EXPECT_EQ(commonLost, 0) << "every colour of more than one pixel is kept exactly";
  EXPECT_LE(worst, 3) << "a rare colour is at most its own offset from its base";
}

TEST_F(GifWritingTest, AnImageWritesItsOwnTableAndItsTrueColoursReduced) {
  // A palette image keeps its table as it is; a 24-bit one of few colours keeps them exactly.
  for (int bits : {1, 4, 8, 24}) {
    SCOPED_TRACE(bits);
    VicImage image{};
    ASSERT_EQ(vic_.allocimage(&image, 13, 3, bits), kVicOk);
    for (int y = 0; y < 3; ++y) {
      uint8_t* row = image.pixels + size_t(y) * size_t(image.stride);
      if (bits == 24) {
        for (int x = 0; x < 13; ++x) row[x * 3] = uint8_t(x * 19), row[x * 3 + 1] = uint8_t(y * 80), row[x * 3 + 2] = 7;
      } else {
        row[0] = 0x80;  // the leftmost pixel of each row takes colour 1 (the top bit serves every depth)
      }
    }
    const std::string path = dir_ / "image.gif";
    ASSERT_EQ(vic_.savegif(path.c_str(), &image), kVicOk);
    GdImage gif = Decode(path, Format::Gif);
    ASSERT_NE(gif, nullptr);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 13; ++x) {
        const uint8_t* row = image.pixels + size_t(2 - y) * size_t(image.stride);  // rows stored bottom first
        uint32_t want;
        if (bits == 24) {
          want = uint32_t(row[x * 3 + 2]) << 16 | uint32_t(row[x * 3 + 1]) << 8 | row[x * 3];
        } else {
          const int index = x == 0 ? (bits == 8 ? 0x80 : bits == 4 ? 8 : 1) : 0;
          const RGBQUAD q = image.palette[index];
          want = uint32_t(q.rgbRed) << 16 | uint32_t(q.rgbGreen) << 8 | q.rgbBlue;
        }
        EXPECT_EQ(Rgb(gif.get(), x, y), want) << x << "," << y;
      }
    VicGifInfo info{};
    ASSERT_EQ(vic_.gifinfo(path.c_str(), &info), kVicOk);
    if (bits <= 8) {
      EXPECT_EQ(info.colors, 1 << bits) << "the whole table";
    }
    vic_.freeimage(&image);
  }
}

TEST_F(GifWritingTest, ABitmapIsWrittenAsTheSameImageHeldInTheLibraryIs) {
  // A bitmap's runs go straight to the encoder; a 24-bit image of the same pixels goes through a
  // picture of indexes. Both must give the same bytes: few colours and many, long runs and noise,
  // more colours than fit, rows stored either way.
  struct Case {
    const char* name;
    int width, height, colors;
    int run;  // pixels a colour repeats, at most
    bool bottomUp;
  };
  const Case cases[] = {
      {"chart-like runs, 6 colours", 203, 90, 6, 400, false},
      {"noise of 30 colours", 64, 64, 30, 1, false},
      {"noise of 200 colours filling the table", 300, 200, 200, 3, true},
      {"more than 256 colours", 120, 80, 400, 5, false},
      {"a single pixel", 1, 1, 1, 1, true},
  };
  std::mt19937 random(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> palette;
    for (int i = 0; i < c.colors; ++i) palette.push_back(uint32_t(random()) & 0xFFFFFF);
    std::vector<uint32_t> pixels;  // top-down
    while (pixels.size() < size_t(c.width) * size_t(c.height)) {
      const uint32_t color = palette[random() % palette.size()];
      for (int i = int(random() % unsigned(c.run)); i >= 0; --i) pixels.push_back(color);
    }
    pixels.resize(size_t(c.width) * size_t(c.height));

    BITMAPINFOHEADER header = TopDown32(c.width, c.height);
    std::vector<uint32_t> dib(pixels);
    if (c.bottomUp) {
      header.biHeight = c.height;
      for (int y = 0; y < c.height; ++y)
        std::copy_n(pixels.begin() + ptrdiff_t(y) * c.width, c.width, dib.begin() + ptrdiff_t(c.height - 1 - y) * c.width);
    }
    const std::string fromBits = dir_ / "bits.gif";
    ASSERT_EQ(vic_.savegifbits(fromBits.c_str(), &header, dib.data()), kVicOk);

    VicImage image{};
    ASSERT_EQ(vic_.allocimage(&image, c.width, c.height, 24), kVicOk);
    for (int y = 0; y < c.height; ++y) {
      uint8_t* row = image.pixels + size_t(c.height - 1 - y) * size_t(image.stride);  // rows stored bottom first
      for (int x = 0; x < c.width; ++x) {
        const uint32_t p = pixels[size_t(y) * size_t(c.width) + size_t(x)];
        row[x * 3] = uint8_t(p), row[x * 3 + 1] = uint8_t(p >> 8), row[x * 3 + 2] = uint8_t(p >> 16);
      }
    }
    const std::string fromImage = dir_ / "image.gif";
    ASSERT_EQ(vic_.savegif(fromImage.c_str(), &image), kVicOk);
    vic_.freeimage(&image);
    EXPECT_EQ(ReadFile(fromBits), ReadFile(fromImage));
    GdImage gif = Decode(fromBits, Format::Gif);
    ASSERT_NE(gif, nullptr);
    if (c.colors <= 256) {
      EXPECT_EQ(Rgb(gif.get(), c.width - 1, c.height - 1), pixels.back());
    }
  }
}

}  // namespace
