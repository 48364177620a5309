// Profile files come from disk and from older installations: the decoder must take any bytes,
// and what it reads must write back and read again to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hitcore/filter.h"
#include "hitcore/profile.h"
#include "profile_text.h"

namespace {

void FreeContents(CorvexEntry& p) {
  FreeFiltersForProfile(&p);
  FreeTabulon(p.TabulonIP);
  FreeTabulon(p.TabulonAuthUser);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CorvexEntry first{};
  if (hitcore::ParseProfile(text, first, 1)) {
    std::string written;
    if (hitcore::FormatProfile(first, written)) {
      CorvexEntry second{};
      if (!hitcore::ParseProfile(written, second, 1)) std::abort();
      std::string again;
      if (!hitcore::FormatProfile(second, again) || again != written) std::abort();
      FreeContents(second);
    }
  }
  FreeContents(first);
  return 0;
}
