// The web-log module's report runs on the trunk's error sink: the running report's job, which
// tells the sink where a run's errors go.
#pragma once

#include "error_sink.h"
#include "report_job.h"
#include "summary_run.h"
#include "site_module.h"

namespace site {

// The running report's job (null between runs).
ReportJob* CurrentJob();
void SetCurrentJob(ReportJob* job);

// The web-log engine's part of a report run.
extern const ReportEngine kSiteReportEngine;

}  // namespace site
