// The traffic simulation: visits that start by weekday and hour, request pages with their
// images in bursts, idle between pages, and are merged into one time-ordered log.
#pragma once

#include <cstddef>
#include <cstdint>

#include "log_format.h"
#include "proxy_format.h"

namespace qvbench {

struct LoggenOptions {
  LogFormat format = LogFormat::Combined;
  uint64_t lines = 10000;    // request lines (W3C directives not counted)
  uint32_t days = 7;
  int64_t startDay = 19786;  // days since 1970-01-01 (2024-03-04)
  uint64_t seed = 1;
  uint32_t hosts = 1000;     // distinct clients
  uint32_t urls = 400;       // distinct paths (queries come on top)
  bool cookies = false;
  int32_t zoneMinutes = 0;   // shown in NCSA dates
  // A proxy log (of `proxyFormat`) in place of the web-server log: `hosts` are then the
  // organisation's clients and `sites` the outside sites they browse.
  bool proxy = false;
  ProxyFormat proxyFormat = ProxyFormat::Squid;
  uint32_t sites = 3000;
};

// Receives the log in chunks; returns false to stop generation.
using LogSink = bool (*)(void* context, const char* data, size_t size);

// Writes the whole log for `options` to `sink`; false when the sink refused a chunk.
// The same options give the same bytes on every machine.
bool GenerateLog(const LoggenOptions& options, LogSink sink, void* context);

}  // namespace qvbench
