// A system library the layer opens on its first call instead of linking it: a program that never
// draws (a command-line report) maps none of it. Each call goes through a slot bound with the
// library; when the library or a call is missing the slot stays empty, the reason is said once on
// standard error, and the call answers as its library does for a failed object (see Failed).
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <type_traits>

namespace qvp::lazy {

struct Library {
  const char* soname;
  const char* what;  // for the message: "the drawing library"
  const char* const* names;
  size_t count;
  std::atomic<void* const*> slots{nullptr};
  std::once_flag once{};

  void* Slot(size_t i) {
    void* const* s = slots.load(std::memory_order_acquire);
    if (!s) [[unlikely]]
      s = Bind();
    return s[i];
  }
  // True when every call of the library is there (opens it).
  bool Usable() { return Slot(count) != nullptr; }
  void* const* Bind();
};

// What a call answers when its library could not be opened: zero or null, unless a library's
// header says otherwise for a type where zero reads as success.
template <typename R>
struct Failed {
  static R Value() { return R{}; }
};

template <Library& L, typename F, size_t I>
struct Call;
template <Library& L, typename R, typename... A, size_t I>
struct Call<L, R(A...), I> {
  R operator()(A... a) const {
    if (auto* f = reinterpret_cast<R (*)(A...)>(L.Slot(I))) [[likely]]
      return f(a...);
    if constexpr (!std::is_void_v<R>) return Failed<R>::Value();
  }
};

}  // namespace qvp::lazy
