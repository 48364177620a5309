// A report's charts drawn and converted to GIF or JPEG on threads of their own while the report
// goes on: drawing and encoding are most of a chart's time, and the charts of a report do not
// depend on each other. The report's thread works out what each chart shows (a ChartJob); the
// threads hand it to the kit (each thread's calls act on the chart it opened) and the imaging
// library. The results are taken in chart order before the report's files are synced and renamed
// into place, so a failure is reported as when each chart was drawn at once. (A sync on the
// drawing thread held up the charts behind it more than the syncs together at the end take.)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qvwin/annotated_mutex.h"
#include "qvwin/env.h"
#include "report_charts.h"

namespace hitcore {

// Charts drawn at once, at most: each holds its picture's pixels and the encoder's (about 1.6 MB
// of a report's 800-pixel charts) while it is drawn and encoded. A small report's charts are its
// peak, so it draws one at a time.
constexpr int kMaxConversionThreads = 1;
// A report whose memory in use is that far below its peak once its page is walked (a large log's,
// whose reading gave its pages back) draws a second chart at once on a core left idle: the charts
// are then most of the time between the page and the end, and a second picture fits below the
// peak. (Three threads from the walk's start took a 1,000,000-line report 0.9 MB over its peak.)
constexpr int kMaxWidenedConversionThreads = 2;
constexpr long kWidenedRoomKb = 1536;

// Everything one chart hands the kit after its open, in the order it is handed, and where the
// picture goes.
struct ChartJob {
  ChartKitCalls kit;
  ImagingCalls imaging;
  double width = 0;
  double height = 0;
  int32_t colorCount = 0;
  std::string title;
  bool labelled = false;  // item labels are set (not for pies)
  std::vector<std::string> itemLabels;
  int32_t points = 0;
  int32_t series = 0;
  std::vector<double> values;
  std::vector<std::string> legends;
  std::string valueTitle;  // empty: not set
  std::string itemTitle;   // empty: not set
  ChartStyle style{};
  int graphType = 0;       // 0 GIF, 1 JPEG, 2 metafile
  std::string chartPart;   // the picture's part file
  std::string bitmapPart;  // the kit's own file (metafile or debug bitmap), empty for none
  std::string chartPath;   // the names the failure texts give
  std::string bitmapPath;
};

// How a chart's files came out; a failure's text is set by ReportChartFailure.
struct ChartResult {
  enum Outcome { Written, KitMissing, KitFailed, Refused, SaveFailed } outcome = Written;
  uint32_t error = 0;  // the drawing thread's last error after the failed step
};

// Draws the chart and has its picture written.
ChartResult DrawChartJob(const ChartJob& job);
// Sets the failure's text (file and reason), as a chart drawn at once would have.
void ReportChartFailure(const ChartJob& job, const ChartResult& result);

class ChartConversions {
 public:
  // At most `threads` charts are drawn at once, or `widened` once Widen is called.
  explicit ChartConversions(int threads, int widened = 0)
      : threads_(threads < 1 ? 1 : threads), widened_(widened) {}
  ~ChartConversions();  // waits for the charts still being drawn and ends the threads
  ChartConversions(const ChartConversions&) = delete;
  ChartConversions& operator=(const ChartConversions&) = delete;

  // Queues the chart; false when no thread could be had: the caller draws the chart itself.
  [[nodiscard]] bool Add(ChartJob job);
  // Lets `widened` charts be drawn at once from now on, and starts threads for those queued.
  void Widen();
  // Waits for every chart; for each that failed, in chart order, the writers' error text names
  // its file and reason. True when all were written.
  [[nodiscard]] bool Finish();

 private:
  struct Entry {
    ChartJob job;
    qvp::Env* env = nullptr;  // the environment of the report's thread (its fault hook)
    ChartResult result;
  };
  void Work();

  qvp::Mutex lock_;
  int threads_ GUARDED_BY(lock_);
  const int widened_;
  qvp::CondVar queued_;    // a chart waits, or the threads are to end
  qvp::CondVar finished_;  // every chart queued is done
  std::vector<std::unique_ptr<Entry>> entries_ GUARDED_BY(lock_);  // in chart order
  size_t next_ GUARDED_BY(lock_) = 0;                              // entries_ before it are taken
  size_t busy_ GUARDED_BY(lock_) = 0;                              // charts being drawn
  bool stopping_ GUARDED_BY(lock_) = false;
  std::vector<std::thread> workers_;  // started and joined by the report's thread only
};

}  // namespace hitcore
