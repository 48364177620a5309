// What every control keeps and answers alike: its font, whether it has the focus, and the
// font, focus, background and paint messages. A control's state derives from ControlBase and
// its procedure offers each message to ControlBasics before its own switch.
#pragma once

#include <optional>
#include <type_traits>

#include "ctl_internal.h"

namespace qvp::ctl {

struct ControlBase {
  HFONT font = nullptr;
  bool focused = false;
};

// `hooks` holds what differs between controls; every member is optional:
//   void FontSet(WPARAM, LPARAM)    after WM_SETFONT stored the font, before the redraw
//   void FocusChanged()             the control keeps the focus flag; runs after the flag is
//                                   set and the control redrawn (its own notification)
//   void Redraw()                   replaces the plain InvalidateRect of the whole control
//   void PaintClient(HDC)           WM_PAINT between BeginPaint and EndPaint
//   static constexpr bool kPaintsBackground = true
//                                   WM_ERASEBKGND answered 1: PaintClient covers the background
// Returns the answer to the message, or nothing when the procedure handles it itself.
template <class Hooks>
std::optional<LRESULT> ControlBasics(HWND h, UINT msg, WPARAM w, LPARAM l, ControlBase& s,
                                     [[maybe_unused]] Hooks&& hooks) {
  const auto redraw = [&] {
    if constexpr (requires { hooks.Redraw(); }) {
      hooks.Redraw();
    } else {
      InvalidateRect(h, nullptr, TRUE);
    }
  };
  switch (msg) {
    case WM_SETFONT:
      s.font = reinterpret_cast<HFONT>(w);
      if constexpr (requires { hooks.FontSet(w, l); }) hooks.FontSet(w, l);
      if (l) redraw();
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s.font);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      if constexpr (requires { hooks.FocusChanged(); }) {
        s.focused = msg == WM_SETFOCUS;
        redraw();
        hooks.FocusChanged();
        return 0;
      }
      break;
    case WM_ERASEBKGND:
      if constexpr (requires { requires std::remove_reference_t<Hooks>::kPaintsBackground; }) return 1;
      break;
    case WM_PAINT:
      if constexpr (requires(HDC dc) { hooks.PaintClient(dc); }) {
        return PaintWith(h, [&](HDC dc) { hooks.PaintClient(dc); });
      }
      break;
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace qvp::ctl
