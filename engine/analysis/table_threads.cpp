#include "table_threads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "table_support.h"

void ForEachTableOnThreads(const std::vector<SummaryTable*>& tables, int threads,
                           const std::function<void(SummaryTable*)>& work) {
  std::vector<SummaryTable*> order;
  size_t rows = 0;
  for (SummaryTable* table : tables) {
    if (!table) continue;
    order.push_back(table);
    rows += SlotsInUse(table);
  }
  if (threads <= 1 || rows < kTableThreadsMinRows || order.size() < 2) {
    for (SummaryTable* table : order) work(table);
    return;
  }
  // The largest first, so that the last tables taken are short.
  std::stable_sort(order.begin(), order.end(),
                   [](const SummaryTable* a, const SummaryTable* b) { return SlotsInUse(a) > SlotsInUse(b); });
  std::atomic<size_t> next{0};
  // A helper's shortage of memory is carried to the caller's thread and thrown there, once
  // every helper has stopped; the tables left are not taken.
  std::mutex failedMutex;
  std::exception_ptr failed;
  auto take = [&] {
    try {
      for (size_t i = next++; i < order.size(); i = next++) work(order[i]);
    } catch (const std::bad_alloc&) {
      next = order.size();
      std::lock_guard<std::mutex> lock(failedMutex);
      if (!failed) failed = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  const size_t count = std::min(static_cast<size_t>(threads), order.size());
  try {
    for (size_t t = 1; t < count; ++t) helpers.emplace_back(take);
  } catch (const std::system_error&) {
    // Fewer helpers: the caller takes the rest.
  }
  take();
  for (std::thread& helper : helpers) helper.join();
  if (failed) std::rethrow_exception(failed);
}
