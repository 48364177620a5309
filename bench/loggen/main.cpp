// qvloggen: writes a deterministic, realistic web-server or proxy log for benchmarks and samples.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "loggen_options.h"
#include "proxy_traffic.h"

namespace {

// With an element size of 1, fwrite returns the bytes written, so a short write counts as failure.
// context is the open FILE.
bool WriteToFile(void* context, const char* data, size_t size) {
  return std::fwrite(data, 1, size, static_cast<std::FILE*>(context)) == size;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  qvbench::CommandLine cmd;
  std::string error;
  if (!qvbench::ParseLoggenArgs(args, cmd, error)) {
    std::fprintf(stderr, "qvloggen: %s\n%s", error.c_str(), qvbench::LoggenUsage());
    // A bad command line exits with 2, failures of the output with 1.
    return 2;
  }
  if (cmd.help) {
    std::fputs(qvbench::LoggenUsage(), stdout);
    return 0;
  }
  // Binary mode keeps the line feeds exactly as generated.
  std::FILE* out = cmd.outPath.empty() ? stdout : std::fopen(cmd.outPath.c_str(), "wb");
  if (!out) {
    std::fprintf(stderr, "qvloggen: cannot create %s: %s\n", cmd.outPath.c_str(), std::strerror(errno));
    return 1;
  }
  bool ok = cmd.options.proxy ? qvbench::GenerateProxyLog(cmd.options, WriteToFile, out)
                              : qvbench::GenerateLog(cmd.options, WriteToFile, out);
  // Buffered data may fail only now. The flush and the close stand before "&& ok" so that they run
  // even after an earlier failure.
  ok = std::fflush(out) == 0 && ok;
  if (out != stdout) ok = std::fclose(out) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "qvloggen: write failed: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
