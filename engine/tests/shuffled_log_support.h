// A combined log as web servers write it: a line is written when its request ends but stamped
// with its start, so lines stand out of time order by up to a minute, across midnight too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "logset_test_support.h"

namespace shuffledlog {

struct Line {
  uint32_t time = 0;
  std::string text;
  int status = 200;
};

inline std::string CombinedLine(uint32_t t, const std::string& host, const std::string& url, int status, int bytes,
                                const std::string& referrer, int agent) {
  static const char* const kAgents[] = {"Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)",
                                        "Mozilla/4.7 [en] (X11; I; Linux)"};
  const time_t when = t;
  struct tm f {};
  gmtime_r(&when, &f);
  char text[512];
  std::snprintf(text, sizeof text, "%s - - [%02d/%s/%04d:%02d:%02d:%02d +0000] \"GET %s HTTP/1.1\" %d %d \"%s\" \"%s\"\n",
                host.c_str(), f.tm_mday, logtest::kMonths[f.tm_mon], f.tm_year + 1900, f.tm_hour, f.tm_min,
                f.tm_sec, url.c_str(), status, bytes, referrer.c_str(), kAgents[agent % 2]);
  return text;
}

// `days` days from `firstDay` (a midnight). Every host visits on one day only, so a visit never
// spans two days: twelve visits through each day, a burst of visits at noon, visits in the first
// minute of each day and in the last minute of each day but the last (whose records end by
// 22:00). The lines are put in time order, then shuffled (fixed seed) within windows of 60
// seconds that start at half minutes, so that a window holds the end of one day and the start of
// the next.
inline std::vector<Line> Build(uint32_t firstDay, int days) {
  std::vector<Line> lines;
  auto visit = [&lines](uint32_t t, const std::string& host, int salt, bool search) {
    const std::string referrer = search ? "http://www.google.com/search?q=blue+widgets" : "-";
    const int logo = salt % 3 == 0 ? 304 : 200;
    lines.push_back({t, CombinedLine(t, host, "/index.html", 200, 1000 + salt, referrer, salt)});
    lines.push_back({t + 2, CombinedLine(t + 2, host, "/products/p" + std::to_string(salt % 4) + ".html", 200,
                                         2000 + salt, "-", salt)});
    lines.push_back({t + 3, CombinedLine(t + 3, host, "/img/logo.gif", logo, 300, "-", salt), logo});
    if (salt % 4 == 1) lines.push_back({t + 5, CombinedLine(t + 5, host, "/missing.html", 404, 0, "-", salt), 404});
    lines.push_back({t + 8, CombinedLine(t + 8, host, "/order.html", 200, 500 + salt, "-", salt)});
  };
  for (int d = 0; d < days; ++d) {
    const uint32_t start = firstDay + static_cast<uint32_t>(d) * 86400;
    const std::string net = "10." + std::to_string(d + 1) + ".";
    const bool last = d + 1 == days;
    for (int k = 0; k < 12; ++k) visit(start + 600 + 6500 * k, net + "0." + std::to_string(k), d + k, k % 3 == 0);
    for (int k = 0; k < 8; ++k) visit(start + 12 * 3600 + 4 * k, net + "1." + std::to_string(k), d + k + 1, k % 2 == 0);
    for (int k = 0; k < 4; ++k) visit(start + 5 + 7 * k, net + "2." + std::to_string(k), d + k + 2, false);
    if (!last) {
      for (int k = 0; k < 4; ++k) visit(start + 86400 - 50 + 9 * k, net + "3." + std::to_string(k), d + k + 3, k == 0);
    }
  }
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.time < b.time; });
  std::mt19937 shuffle(45);
  for (size_t from = 0; from < lines.size();) {
    size_t to = from;
    while (to < lines.size() && (lines[to].time + 30) / 60 == (lines[from].time + 30) / 60) ++to;
    for (size_t n = to - from; n > 1; --n) std::swap(lines[from + n - 1], lines[from + shuffle() % n]);
    from = to;
  }
  return lines;
}

inline std::string Text(const std::vector<Line>& lines, size_t from, size_t to) {
  std::string text;
  for (size_t n = from; n < to && n < lines.size(); ++n) text += lines[n].text;
  return text;
}

// Lines per day (only the successful ones when `successful`): what a trend store must hold for
// each day.
inline std::vector<uint32_t> LinesPerDay(const std::vector<Line>& lines, uint32_t firstDay, int days,
                                         bool successful = false) {
  std::vector<uint32_t> counts(static_cast<size_t>(days), 0);
  for (const Line& line : lines) {
    if (!successful || line.status < 400) ++counts[(line.time - firstDay) / 86400];
  }
  return counts;
}

// Whether a line of a later day stands before a line of an earlier one: the fixture's point.
inline bool CrossesMidnightOutOfOrder(const std::vector<Line>& lines) {
  uint32_t newestDay = 0;
  for (const Line& line : lines) {
    if (line.time / 86400 < newestDay) return true;
    newestDay = std::max(newestDay, line.time / 86400);
  }
  return false;
}

}  // namespace shuffledlog
