// HTTP answers of a log download, fed in pieces of varying size into a local copy: whatever
// the server sends, the receiver stays inside its buffers and file, and a copy it calls whole
// has the size it counted.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "http_transfer.h"
#include "io_helpers.h"
#include "qvwin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    // The fuzzer ends through exit(): the file goes with it.
    std::atexit([] { (void)unlink(("/tmp/qv-http-answer-fuzz-" + std::to_string(getpid())).c_str()); });
    return "/tmp/qv-http-answer-fuzz-" + std::to_string(getpid());
  }();
  if (size < 2) return 0;
  // First byte: the local copy's size in KiB (resume cases); second: the piece size.
  const uint64_t local = static_cast<uint64_t>(data[0] % 8) * 1024;
  const size_t piece = data[1] % 64 + 1;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  std::string start(local, 'x');
  DWORD written = 0;
  if (!start.empty() && !WriteFile(file, start.data(), static_cast<DWORD>(start.size()), &written, nullptr)) {
    CloseHandle(file);
    return 0;
  }
  hitcore::HttpReceiver receiver(file, local);
  const char* bytes = reinterpret_cast<const char*>(data + 2);
  size_t left = size - 2;
  hitcore::HttpStep step = hitcore::HttpStep::kContinue;
  bool secondAsked = false;
  for (size_t at = 0; at < left;) {
    size_t n = std::min(piece, left - at);
    step = receiver.Received(bytes + at, n);
    at += n;
    if (step == hitcore::HttpStep::kFailed) break;
    if (step != hitcore::HttpStep::kContinue) {
      if (secondAsked) break;
      secondAsked = true;
      receiver.BeginSecondAnswer();
    }
  }
  // A copy announced whole has exactly the size the receiver counted.
  if (step == hitcore::HttpStep::kContinue && receiver.Closed() == hitcore::HttpStep::kContinue &&
      receiver.Complete() && receiver.Done() != GetFileSize64(file))
    __builtin_trap();
  CloseHandle(file);
  return 0;
}
