// Reading proxy lines from memory into comparable snapshots, with a fresh engine and reader
// per test and the client's error display counted.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine_state.h"
#include "hitcore/engine.h"
#include "log_byte_source.h"
#include "log_record.h"
#include "log_test_support.h"
#include "proxy_parsers.h"
#include "proxy_reader.h"

namespace relaytest {

using readertest::EngineTime;
using readertest::ScopedTZ;

struct ProxyHit {
  uint16_t form;
  std::string host, server, user, method, url, protocol, statusText, agent, site;
  std::optional<std::string> cacheResult;
  uint32_t time;
  int32_t status;
  uint32_t bytes;
  uint8_t success;
  uint16_t methodCode;
  int32_t detailed, summary;
  bool operator==(const ProxyHit&) const = default;
};

inline ProxyHit Snapshot(const relay::ProxyHitRecord& r) {
  const char* cache = relay::CacheResultText(r);
  return ProxyHit{r.logKind,       r.clientHost,  r.serverText, r.authUserText, r.methodText,
                  r.urlText,       r.protocolText, r.statusText, r.agentText,   r.site,
                  cache ? std::optional<std::string>(cache) : std::nullopt,
                  r.time,          r.status,      r.bytes,      r.success,     r.methodCode,
                  r.cacheDetailed, r.cacheSummary};
}

inline int g_errorsShown = 0;
inline UINT g_lastErrorCaption = 0;

class ProxyLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hitcore::ResetEngineState();
    g_errorsShown = 0;
    g_lastErrorCaption = 0;
    glpfnDisplayReportError = [](HWND, LPCSTR, LPCSTR, UINT captionId, UINT, int) {
      ++g_errorsShown;
      g_lastErrorCaption = captionId;
    };
    relay::InitProxyHitRecord(&record_);
    NewReader();
  }
  void TearDown() override {
    glpfnDisplayReportError = nullptr;
    FreeHitRecordLine(&record_);
    hitcore::ResetEngineState();
  }
  void NewReader() { reader_ = std::make_unique<LogReaderState>(); }

  std::vector<ProxyHit> ReadAll(const std::string& text, uint32_t window = 100000) {
    MemoryLogSource source(text);
    std::vector<ProxyHit> hits;
    uint64_t position = 0;
    for (int guard = 0; guard < 100000; ++guard) {
      uint64_t next = position;
      const int result = relay::ReadLogRecord(*reader_, &source, position, &record_, &next, window);
      if (result == kReadRecord) {
        hits.push_back(Snapshot(record_));
        EXPECT_GT(next, position);
      } else if (next <= position || next >= source.Size()) {
        break;
      }
      position = next;
    }
    return hits;
  }
  // The record of one line (a fresh reader), or nothing when it is not one.
  // The line is read twice: alone, and behind a line of no form and before a long one, where the
  // reader has surveyed it with the line before and finds its blanks, quotes and commas in the
  // survey's masks; both readings must give the same record.
  std::optional<ProxyHit> ReadLine(const std::string& line) {
    const std::optional<ProxyHit> alone = ReadOnlyRecord(line + "\r\n");
    const std::optional<ProxyHit> surveyed = ReadOnlyRecord("-\r\n" + line + "\r\n" + std::string(40, '-') + "\r\n");
    EXPECT_TRUE(alone == surveyed) << line;
    return alone;
  }
  std::optional<ProxyHit> ReadOnlyRecord(const std::string& text) {
    NewReader();
    auto hits = ReadAll(text);
    EXPECT_LE(hits.size(), 1u);
    if (hits.empty()) return std::nullopt;
    return hits[0];
  }

  std::unique_ptr<LogReaderState> reader_;
  relay::ProxyHitRecord record_;
};

}  // namespace relaytest
