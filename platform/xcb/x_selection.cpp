// The X selections CLIPBOARD and PRIMARY: the program owns one with a text of its own and the
// event thread answers other programs' requests for it; reading one asks its owner, whoever that
// is, and waits a bounded time for the answer. Text is UTF-8 with LF line ends here.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "x_display.h"
#include "x_internal.h"

namespace qvp::xd {
namespace {

enum SelAtom { kClipboard, kTargets, kText, kIncr, kProperty, kSelAtomCount };
constexpr const char* kSelAtomNames[kSelAtomCount] = {"CLIPBOARD", "TARGETS", "TEXT", "INCR", "_QV_SELECTION"};

// A reply of another program that does not come in this time is given up on.
constexpr auto kAnswerTime = std::chrono::seconds(3);

struct Selections {
  std::mutex mu;  // after Conn::mu if both are held; nothing else is taken under it
  std::condition_variable answered;
  bool ready = false;  // the owner window and atoms exist
  xcb_window_t window = 0;
  xcb_atom_t atoms[kSelAtomCount]{};
  bool owns[2]{};
  std::string text[2];  // what the program offers as PRIMARY (0) and CLIPBOARD (1)
  // The one conversion under way (reads are taken in turn through `reading`).
  xcb_atom_t awaited = XCB_ATOM_NONE;
  bool arrived = false;
  xcb_atom_t arrivedProperty = XCB_ATOM_NONE;
  std::mutex reading;
};
Selections g_sel;

xcb_atom_t SelectionAtom(bool primary) { return primary ? xcb_atom_t{XCB_ATOM_PRIMARY} : g_sel.atoms[kClipboard]; }

// The hidden window that owns the selections and receives converted text; false without one.
bool Prepare(Conn& x) {
  {
    std::lock_guard g(g_sel.mu);
    if (g_sel.ready) return true;
  }
  xcb_intern_atom_cookie_t cookies[kSelAtomCount];
  for (int i = 0; i < kSelAtomCount; ++i)
    cookies[i] = xcb_intern_atom(x.c, 0, static_cast<uint16_t>(std::strlen(kSelAtomNames[i])), kSelAtomNames[i]);
  xcb_atom_t atoms[kSelAtomCount]{};
  for (int i = 0; i < kSelAtomCount; ++i) {
    if (auto* r = xcb_intern_atom_reply(x.c, cookies[i], nullptr)) {
      atoms[i] = r->atom;
      std::free(r);
    } else {
      return false;
    }
  }
  std::lock_guard g(g_sel.mu);
  if (g_sel.ready) return true;
  std::memcpy(g_sel.atoms, atoms, sizeof atoms);
  g_sel.window = xcb_generate_id(x.c);
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(x.c, 0, g_sel.window, x.screen->root, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(x.c);
  g_sel.ready = true;
  return true;
}

// The largest property one request can set, less the request's own header.
size_t MaxPropertyBytes(Conn& x) {
  const size_t words = xcb_get_maximum_request_length(x.c);
  return words > 16 ? (words - 16) * 4 : 0;
}

std::string Latin1(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    uint32_t cp = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    bool ok = n > 1 && i + n <= utf8.size();
    for (size_t k = 1; ok && k < n; ++k) {
      const auto cc = static_cast<unsigned char>(utf8[i + k]);
      ok = (cc & 0xC0) == 0x80;
      cp = (cp << 6) | (cc & 0x3F);
    }
    out += ok && cp <= 0xFF ? static_cast<char>(cp) : '?';
    i += ok ? n : 1;
  }
  return out;
}

std::string FromLatin1(const std::string& latin1) {
  std::string out;
  for (char ch : latin1) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Another program asks for the text of a selection we own; on the event thread.
void Answer(Conn& x, const xcb_selection_request_event_t* ev) {
  xcb_atom_t property = ev->property == XCB_ATOM_NONE ? ev->target : ev->property;  // old clients name none
  std::string text;
  bool owned = false;
  xcb_atom_t targets[4]{};
  {
    std::lock_guard g(g_sel.mu);
    const int which = ev->selection == XCB_ATOM_PRIMARY ? 0 : ev->selection == g_sel.atoms[kClipboard] ? 1 : -1;
    if (which >= 0 && g_sel.owns[which] && ev->owner == g_sel.window) {
      owned = true;
      text = g_sel.text[which];
    }
    targets[0] = g_sel.atoms[kTargets];
    targets[1] = x.atoms[kUtf8String];
    targets[2] = XCB_ATOM_STRING;
    targets[3] = g_sel.atoms[kText];
  }
  if (!owned) {
    property = XCB_ATOM_NONE;
  } else if (ev->target == targets[0]) {
    xcb_change_property(x.c, XCB_PROP_MODE_REPLACE, ev->requestor, property, XCB_ATOM_ATOM, 32, 4, targets);
  } else if (ev->target == targets[1] || ev->target == targets[2] || ev->target == targets[3]) {
    const bool latin = ev->target == XCB_ATOM_STRING;
    if (latin) text = Latin1(text);
    // Beyond one request's size the text would need the incremental protocol: refused instead.
    if (text.size() > MaxPropertyBytes(x)) {
      property = XCB_ATOM_NONE;
    } else {
      xcb_change_property(x.c, XCB_PROP_MODE_REPLACE, ev->requestor, property,
                          latin ? xcb_atom_t{XCB_ATOM_STRING} : x.atoms[kUtf8String], 8, static_cast<uint32_t>(text.size()),
                          text.data());
    }
  } else {
    property = XCB_ATOM_NONE;
  }
  xcb_selection_notify_event_t note{};
  note.response_type = XCB_SELECTION_NOTIFY;
  note.time = ev->time;
  note.requestor = ev->requestor;
  note.selection = ev->selection;
  note.target = ev->target;
  note.property = property;
  xcb_send_event(x.c, 0, ev->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&note));
  xcb_flush(x.c);
}

// Converts the selection to `target` into our window's property; the property (NONE when the
// owner refused), or nothing when no answer came in time.
std::optional<xcb_atom_t> Convert(Conn& x, xcb_atom_t selection, xcb_atom_t target) {
  std::unique_lock g(g_sel.mu);
  g_sel.awaited = selection;
  g_sel.arrived = false;
  xcb_convert_selection(x.c, g_sel.window, selection, target, g_sel.atoms[kProperty], XCB_CURRENT_TIME);
  xcb_flush(x.c);
  const bool in = g_sel.answered.wait_for(g, kAnswerTime, [] { return g_sel.arrived; });
  g_sel.awaited = XCB_ATOM_NONE;
  if (!in) return std::nullopt;
  return g_sel.arrivedProperty;
}

}  // namespace

bool SelectionEvent(Conn& x, const xcb_generic_event_t* e) {
  switch (e->response_type & 0x7F) {
    case XCB_SELECTION_REQUEST:
      Answer(x, reinterpret_cast<const xcb_selection_request_event_t*>(e));
      return true;
    case XCB_SELECTION_CLEAR: {
      // Another program took the selection: what we offered is no longer it.
      auto* ev = reinterpret_cast<const xcb_selection_clear_event_t*>(e);
      std::lock_guard g(g_sel.mu);
      if (ev->owner != g_sel.window) return true;
      const int which = ev->selection == XCB_ATOM_PRIMARY ? 0 : ev->selection == g_sel.atoms[kClipboard] ? 1 : -1;
      if (which >= 0) {
        g_sel.owns[which] = false;
        g_sel.text[which].clear();
      }
      return true;
    }
    case XCB_SELECTION_NOTIFY: {
      auto* ev = reinterpret_cast<const xcb_selection_notify_event_t*>(e);
      std::lock_guard g(g_sel.mu);
      if (ev->requestor == g_sel.window && ev->selection == g_sel.awaited) {
        g_sel.arrived = true;
        g_sel.arrivedProperty = ev->property;
        g_sel.answered.notify_all();
      }
      return true;
    }
    default:
      return false;
  }
}

bool OwnSelection(bool primary, std::string utf8) {
  Conn* x = Connection();
  if (!x || !Prepare(*x)) return false;
  const xcb_atom_t selection = SelectionAtom(primary);
  {
    std::lock_guard g(g_sel.mu);
    g_sel.text[primary ? 0 : 1] = std::move(utf8);
    g_sel.owns[primary ? 0 : 1] = true;
  }
  xcb_set_selection_owner(x->c, g_sel.window, selection, XCB_CURRENT_TIME);
  auto cookie = xcb_get_selection_owner(x->c, selection);
  auto* r = xcb_get_selection_owner_reply(x->c, cookie, nullptr);
  const bool ours = r && r->owner == g_sel.window;
  std::free(r);
  if (!ours) {
    std::lock_guard g(g_sel.mu);
    g_sel.owns[primary ? 0 : 1] = false;
  }
  return ours;
}

std::optional<std::string> ReadSelection(bool primary) {
  Conn* x = Connection();
  if (!x || !Prepare(*x)) return std::nullopt;
  {
    std::lock_guard g(g_sel.mu);
    if (g_sel.owns[primary ? 0 : 1]) return g_sel.text[primary ? 0 : 1];
  }
  std::lock_guard turn(g_sel.reading);
  const xcb_atom_t selection = SelectionAtom(primary);
  std::optional<xcb_atom_t> answer = Convert(*x, selection, x->atoms[kUtf8String]);
  if (answer && *answer == XCB_ATOM_NONE) answer = Convert(*x, selection, XCB_ATOM_STRING);
  if (!answer || *answer == XCB_ATOM_NONE) return std::nullopt;
  const xcb_atom_t got = *answer;
  const uint32_t words = static_cast<uint32_t>(MaxPropertyBytes(*x) / 4);
  auto cookie = xcb_get_property(x->c, 1, g_sel.window, got, XCB_GET_PROPERTY_TYPE_ANY, 0, words);
  auto* r = xcb_get_property_reply(x->c, cookie, nullptr);
  if (!r) return std::nullopt;
  std::optional<std::string> text;
  // INCR (a text sent in pieces) is beyond what the program takes; so is any non-text answer.
  if (r->format == 8 && r->bytes_after == 0 && (r->type == x->atoms[kUtf8String] || r->type == XCB_ATOM_STRING)) {
    std::string raw(static_cast<const char*>(xcb_get_property_value(r)),
                    static_cast<size_t>(xcb_get_property_value_length(r)));
    text = r->type == XCB_ATOM_STRING ? FromLatin1(raw) : raw;
  }
  std::free(r);
  if (!text) xcb_delete_property(x->c, g_sel.window, got);
  xcb_flush(x->c);
  return text;
}

}  // namespace qvp::xd
