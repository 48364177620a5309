// libxcb, opened with the display connection rather than linked: with it come libXau, libXdmcp,
// libbsd and libmd, which a program that neither draws (cairo brings them too) nor opens a window
// then never maps. As with cairo
// (cairo_calls.h), the display code calls it by the usual names from within namespace qvp.
#pragma once

#include <xcb/xcb.h>

#include "lazy_library.h"

#define QVP_XCB_CALLS(X) \
  X(xcb_change_property) \
  X(xcb_change_window_attributes) \
  X(xcb_close_font) \
  X(xcb_configure_window) \
  X(xcb_connect) \
  X(xcb_connection_has_error) \
  X(xcb_convert_selection) \
  X(xcb_create_glyph_cursor) \
  X(xcb_create_window) \
  X(xcb_delete_property) \
  X(xcb_depth_next) \
  X(xcb_depth_visuals_iterator) \
  X(xcb_destroy_window) \
  X(xcb_disconnect) \
  X(xcb_flush) \
  X(xcb_generate_id) \
  X(xcb_get_maximum_request_length) \
  X(xcb_get_property) \
  X(xcb_get_property_reply) \
  X(xcb_get_property_value) \
  X(xcb_get_property_value_length) \
  X(xcb_get_selection_owner) \
  X(xcb_get_selection_owner_reply) \
  X(xcb_get_setup) \
  X(xcb_grab_keyboard) \
  X(xcb_grab_pointer) \
  X(xcb_intern_atom) \
  X(xcb_intern_atom_reply) \
  X(xcb_map_window) \
  X(xcb_open_font) \
  X(xcb_screen_allowed_depths_iterator) \
  X(xcb_screen_next) \
  X(xcb_send_event) \
  X(xcb_set_input_focus) \
  X(xcb_set_selection_owner) \
  X(xcb_setup_roots_iterator) \
  X(xcb_ungrab_keyboard) \
  X(xcb_ungrab_pointer) \
  X(xcb_unmap_window) \
  X(xcb_visualtype_next) \
  X(xcb_wait_for_event)

namespace qvp {
namespace lazy {

enum XcbCallIndex : size_t {
#define QVP_XCB_INDEX(name) k_##name,
  QVP_XCB_CALLS(QVP_XCB_INDEX)
#undef QVP_XCB_INDEX
      kXcbCalls
};

extern Library g_xcb;

}  // namespace lazy

// Whether libxcb could be opened (opens it): the display connection checks before its first call.
inline bool XcbUsable() { return lazy::g_xcb.Usable(); }

#define QVP_XCB_OBJECT(name) inline constexpr lazy::Call<lazy::g_xcb, decltype(::name), lazy::k_##name> name{};
QVP_XCB_CALLS(QVP_XCB_OBJECT)
#undef QVP_XCB_OBJECT

}  // namespace qvp
