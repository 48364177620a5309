#include "chart_conversions.h"

#include <memory>
#include <new>
#include <system_error>
#include <utility>

#include "engine_texts.h"
#include "qvwin.h"
#include "qvwin/env.h"
#include "report_writer.h"

namespace hitcore {

ChartConversions::~ChartConversions() {
  for (Pending& p : pending_) {
    if (!p.waited && p.result.valid()) p.result.wait();
  }
}

void ChartConversions::WaitOldest() {
  for (Pending& p : pending_) {
    if (p.waited) continue;
    p.done = p.result.get();
    p.waited = true;
    --running_;
    return;
  }
}

bool ChartConversions::Add(const ImagingCalls& calls, const uint8_t* pixels, int32_t width, int32_t height, bool jpeg,
                           const std::string& part, const std::string& chartPath, const std::string& bitmapPath) {
  if (!pixels || width < 1 || height < 1) return false;
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  while (running_ >= static_cast<size_t>(threads_)) WaitOldest();
  std::shared_ptr<std::vector<uint8_t>> copy;
  try {
    copy = std::make_shared<std::vector<uint8_t>>(pixels, pixels + bytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = -height;
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(bytes);
  auto convert = [calls, copy, header, jpeg, part]() {
    SetLastError(0);
    Result r;
    r.saved = jpeg ? calls.saveJpg(part.c_str(), &header, copy->data(), kChartJpegQuality)
                   : calls.saveGif(part.c_str(), &header, copy->data());
    r.error = GetLastError();
    return r;
  };
  Pending p;
  p.chartPath = chartPath;
  p.bitmapPath = bitmapPath;
  try {
    p.result = std::async(std::launch::async, [convert = std::move(convert), env = qvp::ThreadEnvOf()]() mutable {
      qvp::ThreadEnv use(env);  // the picture's writes meet the run's fault hook
      return convert();
    });
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  pending_.push_back(std::move(p));
  ++running_;
  return true;
}

bool ChartConversions::Finish() {
  bool ok = true;
  for (Pending& p : pending_) {
    if (!p.waited) {
      p.done = p.result.get();
      p.waited = true;
    }
    if (p.done.saved == kVicOk) continue;
    ok = false;
    // A picture the library refuses was not converted; any other failure is the file's.
    if (p.done.saved == kVicBadImage || p.done.saved == kVicNoMemory) {
      SetLastError(p.done.error);
      SetFileErrorFromLastError(kTextConvertFailed, p.bitmapPath);
    } else {
      SetLastError(p.done.error);
      SetFileErrorFromLastError(kTextFailedToCreate, p.chartPath);
    }
  }
  pending_.clear();
  running_ = 0;
  return ok;
}

}  // namespace hitcore
