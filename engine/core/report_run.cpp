#include "report_run.h"

#include <memory>

ReportRun::ReportRun(hitcore::EngineState& owner) : engine(owner) { reader.parse.engine = &owner; }

ReportRun::~ReportRun() { CloseLogSet(*this); }

ReportRun& DefaultReportRun() {
  hitcore::EngineState& engine = hitcore::Engine();
  if (!engine.Run) engine.Run = std::make_shared<ReportRun>(engine);
  return *engine.Run;
}

LogReaderState& DefaultLogReader() { return DefaultReportRun().reader; }
