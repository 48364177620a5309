// Chart pictures converted to GIF or JPEG on threads of their own while the report goes on:
// the encoding is most of a chart's time, and the charts of a report do not depend on each
// other. The results are taken in chart order before the report's files are renamed into place,
// so a failure is reported as when each chart was converted at once.
#pragma once

#include <cstdint>
#include <deque>
#include <future>
#include <string>
#include <vector>

#include "report_charts.h"

namespace hitcore {

// Conversions at once, at most: each thread holds a copy of its chart's pixels.
constexpr int kMaxConversionThreads = 2;

class ChartConversions {
 public:
  // At most `threads` pictures are converted at once (each holds a copy of its pixels).
  explicit ChartConversions(int threads) : threads_(threads < 1 ? 1 : threads) {}
  ~ChartConversions();  // waits for what is still being converted
  ChartConversions(const ChartConversions&) = delete;
  ChartConversions& operator=(const ChartConversions&) = delete;

  // Converts the 32-bit top-down pixels into `part` with `calls` (which must be able to save
  // that kind); `chartPath` names the file in a failure. False when no copy or no thread could
  // be made: the caller converts the picture itself.
  [[nodiscard]] bool Add(const ImagingCalls& calls, const uint8_t* pixels, int32_t width, int32_t height, bool jpeg,
                         const std::string& part, const std::string& chartPath, const std::string& bitmapPath);
  // Waits for every conversion; for each that failed, in chart order, the writers' error text
  // names its file and reason. True when all were written.
  [[nodiscard]] bool Finish();

 private:
  struct Result {
    int saved = 0;      // the imaging library's answer
    uint32_t error = 0;  // the thread's last error after it
  };
  struct Pending {
    std::string chartPath;
    std::string bitmapPath;
    std::future<Result> result;
    bool waited = false;
    Result done;
  };
  void WaitOldest();

  int threads_;
  std::deque<Pending> pending_;
  size_t running_ = 0;  // pending_ entries not yet waited for
};

}  // namespace hitcore
