// A memory DC on a colour bitmap for GDI tests, checking that a test frees what it makes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvwin/gdi.h"

namespace qvtest {

class GdiCanvas : public ::testing::Test {
 protected:
  static constexpr int kW = 16, kH = 12;

  void SetUp() override {
    baseline_ = qvp::GdiObjectCount();
    dc_ = CreateCompatibleDC(nullptr);
    bm_ = CreateCompatibleBitmap(nullptr, kW, kH);
    old_ = SelectObject(dc_, bm_);
    RECT all{0, 0, kW, kH};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }

  void TearDown() override {
    SelectObject(dc_, old_);
    EXPECT_TRUE(DeleteObject(bm_));
    EXPECT_TRUE(DeleteDC(dc_));
    EXPECT_EQ(qvp::GdiObjectCount(), baseline_) << "GDI objects leaked";
  }

  COLORREF Px(int x, int y) const { return GetPixel(dc_, x, y); }

  // The rows of the canvas as text: '#' where the pixel is `ink`, '.' elsewhere.
  std::string Picture(COLORREF ink, int w = kW, int h = kH) const {
    std::string s;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) s += Px(x, y) == ink ? '#' : '.';
      s += '\n';
    }
    return s;
  }

  std::vector<COLORREF> Snapshot() const {
    std::vector<COLORREF> v;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) v.push_back(Px(x, y));
    return v;
  }

  HDC dc_ = nullptr;
  HBITMAP bm_ = nullptr;
  HGDIOBJ old_ = nullptr;
  size_t baseline_ = 0;
};

}  // namespace qvtest
