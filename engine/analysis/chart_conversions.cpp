#include "chart_conversions.h"

#include <algorithm>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

#include "engine_texts.h"
#include "memory_failure.h"
#include "qvwin.h"
#include "report_writer.h"

namespace hitcore {

namespace {

// Calls a kit entry point; a missing one answers -1.
template <typename Proc, typename... Args>
int Call(Proc proc, Args... args) {
  return proc ? proc(args...) : -1;
}

std::vector<const char*> TextPointers(const std::vector<std::string>& texts) {
  std::vector<const char*> pointers;
  pointers.reserve(texts.size());
  for (const std::string& text : texts) pointers.push_back(text.c_str());
  return pointers;
}

ChartResult Failed(ChartResult::Outcome outcome) {
  ChartResult r;
  r.outcome = outcome;
  r.error = GetLastError();
  return r;
}

// The kit's pixels as a GIF or JPEG file. They go to the imaging library as a top-down 32-bit
// bitmap, with no file or copy between the two.
ChartResult SavePicture(const ChartJob& job, const qvgsw::GswPicture& picture) {
  const bool jpeg = job.graphType == 1;
  const ImagingCalls& vic = job.imaging;
  if (!(jpeg ? vic.saveJpg != nullptr : vic.saveGif != nullptr) || picture.stride != picture.width * 4)
    return Failed(ChartResult::Refused);
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = picture.width;
  header.biHeight = -picture.height;
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(static_cast<size_t>(picture.stride) * static_cast<size_t>(picture.height));
  const int saved = jpeg ? vic.saveJpg(job.chartPart.c_str(), &header, picture.pixels, kChartJpegQuality)
                         : vic.saveGif(job.chartPart.c_str(), &header, picture.pixels);
  if (saved == kVicOk) return {};
  // A picture the library refuses was not converted; any other failure is the file's.
  return Failed(saved == kVicBadImage || saved == kVicNoMemory ? ChartResult::Refused : ChartResult::SaveFailed);
}

// The picture after the chart is set up: a metafile the kit writes, or the kit's pixels written
// as GIF or JPEG (with the debug bitmap first when asked for).
ChartResult WritePicture(const ChartJob& job) {
  const ChartKitCalls& kit = job.kit;
  const bool metafile = job.graphType == 2;
  const int format = metafile ? qvgsw::kFormatMetafile : qvgsw::kFormatBitmap;
  if (!job.bitmapPart.empty()) {
    if (!kit.write) return {ChartResult::KitMissing, 0};
    if (kit.write(0, 0, 0, 0, 0, 0, 0, 0, format, 0, job.bitmapPart.c_str()) != 0) return Failed(ChartResult::KitFailed);
  }
  if (metafile) return {};
  if (!kit.picture) return {ChartResult::KitMissing, 0};
  qvgsw::GswPicture picture{};
  if (kit.picture(&picture) != 0) return Failed(ChartResult::KitFailed);
  return SavePicture(job, picture);
}

}  // namespace

ChartResult DrawChartJob(const ChartJob& job) {
  const ChartKitCalls& kit = job.kit;
  uint32_t resultArea = 0;  // the kit's answer, not read; one per chart, as charts are drawn at once
  const int32_t chart = kit.open ? kit.open(0, 0, 0, 0, job.width, job.height, 1000.0, 4595, 259, &resultArea) : 0;
  Call(kit.redraw);
  Call(kit.setColorCount, job.colorCount);
  Call(kit.setFrame, 1);
  Call(kit.setFont, 2, 2, 0, 100);
  Call(kit.setFont, 3, 2, 0, 100);
  Call(kit.setFont, 0, 2, 32, 0);
  Call(kit.setTitle, job.title.c_str());
  if (job.labelled) {
    const std::vector<const char*> labels = TextPointers(job.itemLabels);
    Call(kit.setItemLabels, static_cast<int32_t>(labels.size()), labels.data());
  }
  Call(kit.setData, job.points, job.series, job.values.data());
  const std::vector<const char*> legends = TextPointers(job.legends);
  // Every legend: one per item or series drawn, the total's included.
  const auto legendCount = static_cast<int32_t>(legends.size());
  Call(kit.setLegendLayout, 0, 2, 100, legendCount, 2);
  Call(kit.setLegends, legendCount, legends.data());
  Call(kit.setFont, 1, 2, 0, 100);
  if (!job.valueTitle.empty()) Call(kit.setLeftTitle, job.valueTitle.c_str());
  if (!job.itemTitle.empty()) Call(kit.setBottomTitle, job.itemTitle.c_str());
  Call(kit.setStyle, job.style.style, job.style.flags, 0);

  SetLastError(0);
  const ChartResult result = WritePicture(job);
  Call(kit.redraw);
  Call(kit.close, chart);
  return result;
}

void ReportChartFailure(const ChartJob& job, const ChartResult& result) {
  SetLastError(result.error);
  switch (result.outcome) {
    case ChartResult::Written: break;
    case ChartResult::KitMissing:
      SetFileErrorText(kTextFailedToCreate, job.bitmapPath, "the charting library is not loaded");
      break;
    case ChartResult::KitFailed: SetFileErrorFromLastError(kTextFailedToCreate, job.bitmapPath); break;
    case ChartResult::Refused: SetFileErrorFromLastError(kTextConvertFailed, job.bitmapPath); break;
    case ChartResult::SaveFailed: SetFileErrorFromLastError(kTextFailedToCreate, job.chartPath); break;
  }
}

ChartConversions::~ChartConversions() {
  {
    qvp::MutexLock held(&lock_);
    stopping_ = true;
  }
  queued_.SignalAll();
  // The threads draw what is queued before they end: a chart's part file is then never
  // written after its report removed it.
  for (std::thread& worker : workers_) worker.join();
}

void ChartConversions::Work() {
  lock_.Lock();
  for (;;) {
    while (next_ == entries_.size() && !stopping_) queued_.Wait(&lock_);
    if (next_ == entries_.size()) break;
    Entry& entry = *entries_[next_++];
    ++busy_;
    lock_.Unlock();
    ChartResult result;
    try {
      qvp::ThreadEnv use(entry.env);  // the chart's writes meet the run's fault hook
      result = DrawChartJob(entry.job);
    } catch (const std::bad_alloc&) {
      // This thread's shortage fails the report, which hears it at Finish.
      NoteMemoryFailure();
      result = {ChartResult::KitFailed, ERROR_NOT_ENOUGH_MEMORY};
    }
    lock_.Lock();
    entry.result = result;
    --busy_;
    // Only the last chart wakes a report waiting in Finish, not every chart: each wake is a
    // switch to a thread that finds charts still queued and sleeps again.
    if (busy_ == 0 && next_ == entries_.size()) finished_.SignalAll();
  }
  lock_.Unlock();
}

bool ChartConversions::Add(ChartJob job) {
  std::unique_ptr<Entry> entry;
  try {
    entry = std::make_unique<Entry>();
  } catch (const std::bad_alloc&) {
    return false;
  }
  entry->job = std::move(job);
  entry->env = qvp::ThreadEnvOf();
  qvp::MutexLock held(&lock_);
  // A thread more while every thread is busy, up to the bound.
  if (workers_.size() < static_cast<size_t>(threads_) && busy_ + (entries_.size() - next_) >= workers_.size()) {
    try {
      workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      if (workers_.empty()) return false;
    }
  }
  try {
    entries_.push_back(std::move(entry));
  } catch (const std::bad_alloc&) {
    return false;
  }
  held.Unlock();
  queued_.Signal();
  return true;
}

void ChartConversions::Widen() {
  qvp::MutexLock held(&lock_);
  threads_ = std::max(threads_, widened_);
  // A thread more for each chart queued that no idle thread will take.
  while (workers_.size() < static_cast<size_t>(threads_) && busy_ + (entries_.size() - next_) > workers_.size()) {
    try {
      workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

bool ChartConversions::Finish() {
  qvp::MutexLock held(&lock_);
  while (next_ != entries_.size() || busy_ != 0) finished_.Wait(&lock_);
  bool ok = true;
  for (const std::unique_ptr<Entry>& entry : entries_) {
    if (entry->result.outcome == ChartResult::Written) continue;
    ok = false;
    ReportChartFailure(entry->job, entry->result);
  }
  entries_.clear();
  next_ = 0;
  return ok;
}

}  // namespace hitcore
