// The one engine-wide state object of the analysis library.
#include "analysis_engine.h"

namespace {

AnalysisEngine g_engine;

}  // namespace

AnalysisEngine& DefaultAnalysisEngine() { return g_engine; }
