// The web-log engine's counting of a split analysis (analysis_partition.h): the worker of group 0
// keeps the visitor table and leaves each record's visit, and the visits the table closed before
// it, for the others; the owner of the page tables and of the download, upload, folder and ad
// tables keeps the visits' lists and page state (VisitDetails), counting the rows of each visit
// closed where the table closed it. At the end each table and the counters that depend on it
// move from their owner into the session's context, the open visits' pages and lists into its
// visitor table, so that the context is exactly what one worker would have left.
#pragma once

#include <memory>

#include "analysis_partition.h"
#include "hitcore/analysis_setup.h"
#include "hitcore/hit_analysis.h"

// The web-log engine's StartSplitCounting: null when the session's context lacks its set-up or
// a worker's copy of it cannot be made.
std::unique_ptr<SplitCounting> StartWebSplitCounting(AnalysisContext* main, const AnalysisSetupInputs& inputs,
                                                     const HitSessionView& view, int workers);
