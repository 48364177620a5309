// Inside the proxy form of a report session: the trunk's session (its run, host-name ring and
// step) with what the proxy engine keeps beside it. The client holds a plain pointer to it.
#pragma once

#include <cstdint>
#include <type_traits>

#include "proxy_profile.h"
#include "proxy_record.h"
#include "relay_context.h"
#include "report_session.h"

class AnalysisPartition;

namespace relay {

struct ReportSession {
  // The trunk's session: the progress window, the DNS flag, the range, the file positions, the
  // delivered flag, the bytes handed over, percent and records, the DNS time-out, the datfiles
  // folder, the displayed log name, the description, report type, style, language and output
  // folder, and the template item list. Its Profile stays null: the proxy filters are applied
  // with the working profile below.
  ::ReportSession core;
  ProxyProfile* profile;   // the caller's record
  ProxyProfile working;    // the profile file as read for this session (its filters owned)
  int callerValue;         // kept for the caller
  WORD rangeKind;          // kept for the caller
  char applicationFolder[kSessionPathSize];
  AnalysisContext* analysis;  // type 6 only
  ProxyHitRecord* record;     // the record being read (the run reads into it)
  // The workers a report's analysis may be split over, started at the first record counted
  // (0: too few, counted on the session's thread); `split` is null until then.
  int splitWorkers;
  AnalysisPartition* split;
};
static_assert(std::is_standard_layout_v<ReportSession>, "the trunk's session is found back from the proxy one");

// The proxy session whose trunk session is `core` (every trunk session of relaycore is one).
inline ReportSession* ProxySessionOf(::ReportSession* core) { return reinterpret_cast<ReportSession*>(core); }

}  // namespace relay
