// The proxy engine's counting of a split analysis (analysis_partition.h): the worker of group 0
// keeps the visitors, the sites with each visitor's list of sites and the day and request
// totals, and leaves for the others each record's visit (whether it starts one, its visitor slot),
// its site row and the visits its visitor table closed. The owner of the file tables keeps each
// visit's file lists and last document by visitor slot; the others count the tables of the record
// alone (the user tables with the lead's site rows). At the end each table and the counters that
// go with it move from their owner into the session's context, which is then what one worker
// would have left.
#pragma once

#include <memory>

#include "analysis_partition.h"
#include "hitcore/analysis_setup.h"
#include "hitcore/hit_analysis.h"

namespace relay {

// The proxy engine's StartSplitCounting; `main` is the session's proxy context. Null when a
// worker's copy of its set-up cannot be made, or what the counting loads on first use cannot be.
std::unique_ptr<SplitCounting> StartRelaySplitCounting(::AnalysisContext* main, const AnalysisSetupInputs& inputs,
                                                       const HitSessionView& view, int workers);

}  // namespace relay
