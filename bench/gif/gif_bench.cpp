// qvgifbench: the GIF writer on a report's charts. Each GIF given is decoded (libgd) into the
// 32-bit rows the charts hand over, then encoded `rounds` times as the charts are; the first
// result and the one through a picture of indexes must equal the file (a chart of at most 256
// colours comes back byte for byte), and the time per round is printed.
#include <gd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vic_gif.h"

namespace {

struct Picture {
  std::string name;
  std::string file;
  int width = 0, height = 0;
  std::vector<uint32_t> rows;  // top-down 0xRRGGBB
};

bool Load(const char* path, Picture& out) {
  std::ifstream in(path, std::ios::binary);
  out.name = path;
  out.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  gdImagePtr im = gdImageCreateFromGifPtr(int(out.file.size()), out.file.data());
  if (!im) return false;
  out.width = gdImageSX(im);
  out.height = gdImageSY(im);
  out.rows.resize(size_t(out.width) * size_t(out.height));
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      const int c = gdImageGetPixel(im, x, y);
      out.rows[size_t(y) * size_t(out.width) + size_t(x)] =
          0xFF000000u | uint32_t(gdImageRed(im, c)) << 16 | uint32_t(gdImageGreen(im, c)) << 8 | uint32_t(gdImageBlue(im, c));
    }
  gdImageDestroy(im);
  return true;
}

vic::Bits BitsOf(const Picture& p) {
  return vic::Bits{p.width, p.height, true, reinterpret_cast<const uint8_t*>(p.rows.data())};
}

// As the charts are written: straight from the pixels.
std::string Encode(const Picture& p) { return vic::GifOf(BitsOf(p)); }

// Through a picture of indexes, as a picture the library holds is written.
std::string EncodeIndexed(const Picture& p) {
  const auto indexed = vic::Reduce(BitsOf(p), 256);
  return indexed ? vic::EncodeGif(*indexed) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: qvgifbench <rounds> <file.gif>...\n");
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  std::vector<Picture> pictures;
  for (int i = 2; i < argc; ++i) {
    Picture p;
    if (!Load(argv[i], p)) {
      std::fprintf(stderr, "%s: not a GIF\n", argv[i]);
      return 1;
    }
    pictures.push_back(std::move(p));
  }
  int different = 0;
  for (const Picture& p : pictures)
    if (Encode(p) != p.file || EncodeIndexed(p) != p.file)
      std::printf("%s: written differently\n", p.name.c_str()), ++different;
  const auto start = std::chrono::steady_clock::now();
  size_t bytes = 0;
  for (int r = 0; r < rounds; ++r)
    for (const Picture& p : pictures) bytes += Encode(p).size();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%zu pictures, %d rounds: %.3f ms a round (%zu bytes), %d written differently\n", pictures.size(), rounds,
              rounds ? ms / rounds : 0.0, bytes, different);
  return different ? 1 : 0;
}
