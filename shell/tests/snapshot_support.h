// Comparing a window's picture with a reviewed golden PNG under fixtures/snapshots. Font
// rendering differs a little between machines, so a few pixels may differ: the pictures match
// when their sizes are equal and at most 1.5% of the pixels differ by more than 64 in some
// channel. QV_UPDATE_SNAPSHOTS=1 writes the golden picture instead (look at it before
// committing it).
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "qvwin/testapi.h"

namespace qvtest {

inline std::string GoldenPath(const std::string& name) {
  return std::string(QV_SHELL_FIXTURES) + "/snapshots/" + name + ".png";
}

// Why the window's picture does not match the golden picture `name`, or "" when it does.
inline std::string CompareWithGolden(HWND top, const std::string& name) {
  const std::string golden = GoldenPath(name);
  const std::string shot = (std::filesystem::temp_directory_path() / ("qv-snapshot-" + name + ".png")).string();
  if (!SavePng(top, shot.c_str())) return "the window could not be saved";
  if (const char* update = std::getenv("QV_UPDATE_SNAPSHOTS"); update && *update == '1') {
    std::filesystem::copy_file(shot, golden, std::filesystem::copy_options::overwrite_existing);
    return "";
  }
  cairo_surface_t* a = cairo_image_surface_create_from_png(shot.c_str());
  cairo_surface_t* b = cairo_image_surface_create_from_png(golden.c_str());
  std::string why;
  if (cairo_surface_status(a) != CAIRO_STATUS_SUCCESS || cairo_surface_status(b) != CAIRO_STATUS_SUCCESS) {
    why = "cannot read " + golden;
  } else {
    cairo_surface_t* wide[] = {cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(a),
                                                          cairo_image_surface_get_height(a)),
                               cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(b),
                                                          cairo_image_surface_get_height(b))};
    // Both in one format, whatever the files hold.
    cairo_surface_t* from[] = {a, b};
    for (int i = 0; i < 2; ++i) {
      cairo_t* cr = cairo_create(wide[i]);
      cairo_set_source_surface(cr, from[i], 0, 0);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_paint(cr);
      cairo_destroy(cr);
      cairo_surface_flush(wide[i]);
    }
    const int w = cairo_image_surface_get_width(wide[0]), h = cairo_image_surface_get_height(wide[0]);
    if (w != cairo_image_surface_get_width(wide[1]) || h != cairo_image_surface_get_height(wide[1])) {
      why = "size " + std::to_string(w) + "x" + std::to_string(h) + " differs from the golden picture's";
    } else {
      long differing = 0;
      for (int y = 0; y < h; ++y) {
        auto* ra = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(wide[0]) + y * cairo_image_surface_get_stride(wide[0]));
        auto* rb = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(wide[1]) + y * cairo_image_surface_get_stride(wide[1]));
        for (int x = 0; x < w; ++x) {
          for (int shift : {0, 8, 16}) {
            const int d = static_cast<int>((ra[x] >> shift) & 0xFF) - static_cast<int>((rb[x] >> shift) & 0xFF);
            if (d > 64 || d < -64) {
              ++differing;
              break;
            }
          }
        }
      }
      if (differing * 1000 > static_cast<long>(w) * h * 15)
        why = std::to_string(differing) + " of " + std::to_string(w * h) + " pixels differ (picture: " + shot + ")";
    }
    cairo_surface_destroy(wide[0]);
    cairo_surface_destroy(wide[1]);
  }
  cairo_surface_destroy(a);
  cairo_surface_destroy(b);
  if (why.empty()) std::filesystem::remove(shot);
  return why;
}

}  // namespace qvtest
