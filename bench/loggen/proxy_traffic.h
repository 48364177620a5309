// The proxy traffic simulation: an organisation's clients (some with user names) browse many
// outside sites through a caching proxy in working hours: Zipf-like popularity of sites and of
// pages within a site, pages with their objects in bursts, searches, downloads, https tunnels,
// form posts, the proxy's login challenge, refusals and failures, and what the cache did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "proxy_format.h"
#include "traffic.h"

namespace qvbench {

class ProxyTrafficModel;

// The requests of one log, in time order. The same options give the same requests everywhere.
class ProxyTraffic {
 public:
  explicit ProxyTraffic(const LoggenOptions& options);
  ~ProxyTraffic();
  ProxyTraffic(const ProxyTraffic&) = delete;
  ProxyTraffic& operator=(const ProxyTraffic&) = delete;

  // The next request; false after the last. The texts of `hit` stay valid until the next call.
  bool Next(ProxyHit& hit);

 private:
  std::unique_ptr<ProxyTrafficModel> model_;
};

// Writes the whole proxy log for `options` (in `options.proxyFormat`) to `sink`; false when
// the sink refused a chunk.
bool GenerateProxyLog(const LoggenOptions& options, LogSink sink, void* context);

}  // namespace qvbench
