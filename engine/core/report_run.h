// What one report run owns: its log set, the record reader with the parsers' state, the
// session's step counters, the host-name ring and the host classifier. A report session gets
// its own run from CVX_Cre8Report to CVX_CloseReport, so sessions that run at the same time
// read apart; the engine keeps one more run for its own reading outside sessions (the log-set
// exports, real-time updates, statistics), the default run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "engine_state.h"
#include "hitcore/hit_record.h"
#include "host_classes.h"
#include "host_ring.h"
#include "log_reader.h"
#include "log_set.h"
#include "qvwin/env.h"
#include "record_read_ahead.h"
#include "report_session.h"

struct ReportRun {
  // `env`: the clock and fault hook the run and every thread it starts work with; by default
  // the one installed for the calling thread (none: the process's).
  explicit ReportRun(hitcore::EngineState& owner, qvp::Env* env = qvp::ThreadEnvOf());
  // Closes the log set's open log.
  ~ReportRun();
  ReportRun(const ReportRun&) = delete;
  ReportRun& operator=(const ReportRun&) = delete;

  hitcore::EngineState& engine;
  qvp::Env* const env;
  LogSet logSet;
  // The forced date order in force before the report's profile put in its own.
  std::optional<uint16_t> orderBeforeReport;
  LogReaderState reader;
  SessionRuntime runtime;
  // The host-name ring, made at the first record queued.
  std::unique_ptr<HostRing> ring;
  // Classifies the client host of every record the ring hands on.
  HostClassifier hostClasses;
  // The record the session reads into when the engine's records are larger than a HitRecord
  // (its reader hooks say so); null: the session's own Record.
  HitRecord* record = nullptr;
};

// The default engine's own run (made when first asked for; ResetEngineState drops it).
ReportRun& DefaultReportRun();
// The run of `session`: its own, or the default run for a session block made without
// CVX_Cre8Report (the real-time update's).
inline ReportRun& RunOf(const ReportSession* session) {
  return session && session->Run ? *session->Run : DefaultReportRun();
}
// Whether `record` is the run's lent record whose client host classes were found on the
// thread that parsed it, with the tables of the engine's language now. Inline: asked of every
// record handed on.
inline bool LentRecordClassified(const ReportRun& run, const HitRecord* record) {
  const SessionRuntime& runtime = run.runtime;
  return record && record == runtime.lentRecord && (runtime.lentNotes & kRecordFinished) &&
         runtime.finishLanguage == run.engine.Language;
}
// The environment the calls on `session` run in: its run's, else the caller thread's.
inline qvp::Env* EnvOf(const ReportSession* session) {
  return session && session->Run ? session->Run->env : qvp::ThreadEnvOf();
}
