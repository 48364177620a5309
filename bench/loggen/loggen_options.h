// The qvloggen command line.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "traffic.h"

namespace qvbench {

struct CommandLine {
  LoggenOptions options;
  std::string outPath;  // empty: standard output
  bool help = false;
};

// Reads the arguments after the program name into `out`; false with `error` set on a bad one.
[[nodiscard]] bool ParseLoggenArgs(std::span<const std::string_view> args, CommandLine& out, std::string& error);

// Reads "YYYY-MM-DD" (a real date, 1993-2099) as days since 1970-01-01.
[[nodiscard]] bool ParseIsoDay(std::string_view text, int64_t& days);

// The usage text.
const char* LoggenUsage();

}  // namespace qvbench
