#include "report_run.h"

#include <memory>

#include "log_text.h"

ReportRun::ReportRun(hitcore::EngineState& owner, qvp::Env* env) : engine(owner), env(env) {
  reader.parse.engine = &owner;
  // Taken now, on the engine's thread: a reader on another thread need not touch the texts.
  (void)LogHostTextsOf(reader.parse);
}

ReportRun::~ReportRun() { CloseLogSet(*this); }

ReportRun& DefaultReportRun() {
  hitcore::EngineState& engine = hitcore::Engine();
  if (!engine.Run) engine.Run = std::make_shared<ReportRun>(engine);
  return *engine.Run;
}

LogReaderState& DefaultLogReader() { return DefaultReportRun().reader; }
