// Proxy profile files and the profile record's exchange form: the decoders take any bytes, and
// what they read writes back and reads again to the same text or bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "proxy_filters.h"
#include "proxy_profile.h"
#include "proxy_profile_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  relay::ProxyProfile record;
  if (relay::DecodeProxyProfile(data, size, &record)) {
    uint8_t bytes[relay::kProxyProfileSize];
    relay::EncodeProxyProfile(record, bytes);
    relay::ProxyProfile again;
    if (!relay::DecodeProxyProfile(bytes, sizeof bytes, &again)) std::abort();
    uint8_t twice[relay::kProxyProfileSize];
    relay::EncodeProxyProfile(again, twice);
    if (std::memcmp(bytes, twice, sizeof bytes) != 0) std::abort();
  }

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  relay::ProxyProfile first{};
  if (relay::ParseProxyProfile(text, first)) {
    std::string written;
    if (relay::FormatProxyProfile(first, written)) {
      // A read reverses the filters; two reads give the first order back.
      relay::ProxyProfile second{};
      if (!relay::ParseProxyProfile(written, second)) std::abort();
      std::string back;
      if (!relay::FormatProxyProfile(second, back)) std::abort();
      relay::ProxyProfile third{};
      if (!relay::ParseProxyProfile(back, third)) std::abort();
      std::string again;
      if (!relay::FormatProxyProfile(third, again) || again != written) std::abort();
      relay::FreeFiltersForProfile(&second);
      relay::FreeFiltersForProfile(&third);
    }
  }
  relay::FreeFiltersForProfile(&first);
  return 0;
}
