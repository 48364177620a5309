#include "clipboard.h"

#include <mutex>

#include "x_display.h"

namespace qvp::clip {
namespace {

std::mutex g_mu;
std::optional<std::string> g_local[2];  // without a display: primary (0) and clipboard (1)

// X programs end lines with LF alone.
std::string ToX(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// Any LF without its CR gets one; CR LF stays as it is.
std::string FromX(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

}  // namespace

void Offer(bool primary, const std::string& text) {
  if (xd::Active()) {
    xd::OwnSelection(primary, ToX(text));
    return;
  }
  std::lock_guard g(g_mu);
  g_local[primary ? 0 : 1] = text;
}

std::optional<std::string> Take(bool primary) {
  if (xd::Active()) {
    std::optional<std::string> text = xd::ReadSelection(primary);
    if (!text || text->empty()) return std::nullopt;
    return FromX(*text);
  }
  std::lock_guard g(g_mu);
  return g_local[primary ? 0 : 1];
}

}  // namespace qvp::clip
