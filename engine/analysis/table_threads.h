// Work over a context's tables shared out to a few threads at the end of an analysis (sorting
// the top lists, freeing the items): each table is touched by one thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "hitcore/name_tables.h"

// Rows (live and freed slots) below which the tables are done on the caller's thread: a thread
// costs more than it saves.
constexpr size_t kTableThreadsMinRows = 20000;

// Runs work(table) once for every table of `tables` (nulls skipped), the largest first, on up to
// `threads` threads, the caller's among them. With one thread, fewer rows than
// kTableThreadsMinRows in all, or no thread to be had, the caller does them all in turn.
void ForEachTableOnThreads(const std::vector<SummaryTable*>& tables, int threads,
                           const std::function<void(SummaryTable*)>& work);
