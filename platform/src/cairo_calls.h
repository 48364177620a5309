// cairo, opened on the first drawing, text measurement or picture rather than linked: with it
// come pixman, freetype, fontconfig, libpng, expat and the X client libraries, which a program
// that draws nothing (a command-line proxy report, the log intake) then never maps. Code within
// namespace qvp calls cairo by the usual names, which find the objects below (code at global
// scope names them qvp::cairo_...); each calls through the library's slot. A call of a library
// that cannot be opened answers as cairo does for a failed object: nothing, null, zero or an
// error status. A call missing from the list does not link: qvplatform does not link cairo.
#pragma once

#include <cairo-pdf.h>
#include <cairo-xcb.h>
#include <cairo.h>

#include "lazy_library.h"

#define QVP_CAIRO_CALLS(X) \
  X(cairo_append_path) \
  X(cairo_arc) \
  X(cairo_arc_negative) \
  X(cairo_clip) \
  X(cairo_close_path) \
  X(cairo_copy_path) \
  X(cairo_create) \
  X(cairo_destroy) \
  X(cairo_fill) \
  X(cairo_fill_extents) \
  X(cairo_fill_preserve) \
  X(cairo_font_face_destroy) \
  X(cairo_font_options_create) \
  X(cairo_font_options_destroy) \
  X(cairo_font_options_set_antialias) \
  X(cairo_font_options_set_hint_metrics) \
  X(cairo_get_fill_rule) \
  X(cairo_get_line_cap) \
  X(cairo_get_line_join) \
  X(cairo_get_line_width) \
  X(cairo_get_source) \
  X(cairo_glyph_free) \
  X(cairo_image_surface_create) \
  X(cairo_image_surface_create_for_data) \
  X(cairo_image_surface_create_from_png_stream) \
  X(cairo_image_surface_get_data) \
  X(cairo_image_surface_get_format) \
  X(cairo_image_surface_get_height) \
  X(cairo_image_surface_get_stride) \
  X(cairo_image_surface_get_width) \
  X(cairo_line_to) \
  X(cairo_matrix_init_identity) \
  X(cairo_matrix_init_scale) \
  X(cairo_matrix_init_translate) \
  X(cairo_move_to) \
  X(cairo_new_path) \
  X(cairo_new_sub_path) \
  X(cairo_paint) \
  X(cairo_path_destroy) \
  X(cairo_pattern_create_for_surface) \
  X(cairo_pattern_destroy) \
  X(cairo_pattern_set_extend) \
  X(cairo_pattern_set_filter) \
  X(cairo_pattern_set_matrix) \
  X(cairo_pdf_surface_create_for_stream) \
  X(cairo_pdf_surface_set_metadata) \
  X(cairo_rectangle) \
  X(cairo_restore) \
  X(cairo_rotate) \
  X(cairo_save) \
  X(cairo_scale) \
  X(cairo_scaled_font_create) \
  X(cairo_scaled_font_destroy) \
  X(cairo_scaled_font_extents) \
  X(cairo_scaled_font_text_extents) \
  X(cairo_scaled_font_text_to_glyphs) \
  X(cairo_set_antialias) \
  X(cairo_set_fill_rule) \
  X(cairo_set_line_cap) \
  X(cairo_set_line_join) \
  X(cairo_set_line_width) \
  X(cairo_set_operator) \
  X(cairo_set_scaled_font) \
  X(cairo_set_source) \
  X(cairo_set_source_rgb) \
  X(cairo_set_source_rgba) \
  X(cairo_set_source_surface) \
  X(cairo_show_glyphs) \
  X(cairo_stroke) \
  X(cairo_stroke_extents) \
  X(cairo_surface_copy_page) \
  X(cairo_surface_create_for_rectangle) \
  X(cairo_surface_destroy) \
  X(cairo_surface_finish) \
  X(cairo_surface_flush) \
  X(cairo_surface_get_type) \
  X(cairo_surface_mark_dirty) \
  X(cairo_surface_reference) \
  X(cairo_surface_show_page) \
  X(cairo_surface_status) \
  X(cairo_surface_write_to_png_stream) \
  X(cairo_toy_font_face_create) \
  X(cairo_translate) \
  X(cairo_user_to_device) \
  X(cairo_xcb_surface_create) \
  X(cairo_xcb_surface_set_size)

namespace qvp {
namespace lazy {

enum CairoCallIndex : size_t {
#define QVP_CAIRO_INDEX(name) k_##name,
  QVP_CAIRO_CALLS(QVP_CAIRO_INDEX)
#undef QVP_CAIRO_INDEX
      kCairoCalls
};

extern Library g_cairo;

template <>
struct Failed<cairo_status_t> {
  static cairo_status_t Value() { return CAIRO_STATUS_NO_MEMORY; }
};

}  // namespace lazy

// Whether cairo could be opened (opens it): a caller about to hand its objects elsewhere checks.
inline bool CairoUsable() { return lazy::g_cairo.Usable(); }

#define QVP_CAIRO_OBJECT(name) inline constexpr lazy::Call<lazy::g_cairo, decltype(::name), lazy::k_##name> name{};
QVP_CAIRO_CALLS(QVP_CAIRO_OBJECT)
#undef QVP_CAIRO_OBJECT

}  // namespace qvp
