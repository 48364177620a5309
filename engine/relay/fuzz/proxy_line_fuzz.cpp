// The proxy line parsers. The first byte picks the road: through the reader's framing and form
// detection (the rest is a log), or straight into one parser (the rest is one line copy), and
// the forced date order; every record must hold its bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine_state.h"
#include "log_byte_source.h"
#include "log_record.h"
#include "proxy_parsers.h"
#include "proxy_reader.h"
#include "w3c_parser.h"

namespace {

void CheckRecord(const relay::ProxyHitRecord& r) {
  if (std::strlen(r.site) > 103 || std::strlen(r.clientHost) > 59) __builtin_trap();
  if (r.cacheDetailed < 0 || r.cacheDetailed > 8 || r.cacheSummary < 0 || r.cacheSummary > 3) __builtin_trap();
  if (const char* cache = relay::CacheResultText(r)) {
    if (cache != SharedEmptyText() && !PointsIntoLine(&r, cache)) __builtin_trap();
  }
  for (auto field : kHitRecordTextFields) {
    const char* text = r.*field;
    if (text != SharedEmptyText() && !PointsIntoLine(&r, text)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  hitcore::EngineState& engine = hitcore::Engine();
  engine.Regional.LogDateOrder = flags % 3;
  engine.Settings.CookieValidate = (flags & 0x80) ? 1 : 0;
  LogReaderState reader;
  relay::SetForcedLogFormat(reader.parse, (flags >> 2) & 7);
  relay::ProxyHitRecord record;
  relay::InitProxyHitRecord(&record);

  const int road = (flags >> 5) & 3;
  if (road == 0) {
    MemoryLogSource source(rest);
    uint64_t position = 0;
    for (int reads = 0; reads < 100000; ++reads) {
      uint64_t next = position;
      const int result = relay::ReadLogRecord(reader, &source, position, &record, &next, 100000);
      if (result == kReadRecord) CheckRecord(record);
      if (result != kReadRecord && (next <= position || next >= source.Size())) break;
      position = next;
    }
  } else {
    // One parser on one line copy; the W3C parser with a map naming every field.
    static constexpr LogLineParser kParsers[] = {relay::ParseBracketedLogLine, relay::ParseDayNameLogLine,
                                                 relay::ParseCommaLogLine};
    LogLineParser parser = road == 3 && (flags & 2) ? relay::ParseW3CLogLine : kParsers[road - 1];
    if (parser == relay::ParseW3CLogLine) {
      static constexpr char kFields[] =
          "#Fields: date time c-ip cs-username cs-method cs-uri-stem cs-uri-query cs-uri s-ip sc-status sc-bytes "
          "cs-bytes cached cs(User-Agent) cs(Referer) cs(Cookie)\r\n";
      char directive[sizeof kFields];
      std::memcpy(directive, kFields, sizeof kFields);
      ClearHitRecord(&record);
      (void)relay::ParseW3CLogLine(reader.parse, directive, &record, sizeof kFields - 1);
    }
    ClearHitRecord(&record);
    char* copy = CopyLogLine(&record, rest.data(), static_cast<uint32_t>(rest.size()));
    if (copy && !parser(reader.parse, copy, &record, static_cast<uint32_t>(rest.size())).rejected) {
      relay::SetSiteFromURL(&record);
      CheckRecord(record);
    }
  }
  FreeHitRecordLine(&record);
  return 0;
}
