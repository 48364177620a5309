/*
 * Turns the program's arguments into generator options, checking each value against its range
 * before the run starts. Arguments are read from left to right into one result, so a repeated
 * option replaces its earlier value, and reading stops at the first bad argument with a message.
 * The helpers for numbers, zones, dates and format names report failure by their return value, and
 * the argument loop turns that into the message. On failure the result may already hold some of
 * the options.
 */
#include "loggen_options.h"

#include <charconv>

#include "site_model.h"

namespace qvbench {
namespace {

// The whole text must be a decimal number: from_chars takes no sign or leading blank for an
// unsigned type, and the check of result.ptr refuses a tail as in "12x". The range is tested last,
// so value is read only once it has been parsed. A number outside the range is still stored in
// value, so callers must heed the result.
bool ParseUnsigned(std::string_view text, uint64_t lo, uint64_t hi, uint64_t& value) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  return !text.empty() && result.ec == std::errc() && result.ptr == end && value >= lo && value <= hi;
}

// "+HHMM" or "-HHMM", at most 14 hours.
bool ParseZone(std::string_view text, int32_t& minutes) {
  uint64_t hhmm;
  // The length is checked before any character is read, and hhmm is looked at only after it has
  // parsed. The limit of 1400 alone would let 1360 through, hence the separate test of the
  // minutes.
  if (text.size() != 5 || (text[0] != '+' && text[0] != '-') || !ParseUnsigned(text.substr(1), 0, 1400, hhmm) ||
      hhmm % 100 >= 60)
    return false;
  // "+0530" parses as 530, which gives 5 * 60 + 30 = 330 minutes.
  minutes = static_cast<int32_t>(hhmm / 100 * 60 + hhmm % 100) * (text[0] == '-' ? -1 : 1);
  return true;
}

bool ParseProxyFormat(std::string_view text, ProxyFormat& format) {
  static const struct {
    const char* name;
    ProxyFormat format;
  } kNames[] = {{"squid", ProxyFormat::Squid},
                {"proxy-bracketed", ProxyFormat::Bracketed},
                {"proxy-dayname", ProxyFormat::DayName},
                {"proxy-comma", ProxyFormat::Comma},
                {"proxy-w3c", ProxyFormat::W3C}};
  for (const auto& entry : kNames) {
    if (text == entry.name) {
      format = entry.format;
      return true;
    }
  }
  // format keeps its old value when no name matches.
  return false;
}

}  // namespace

const char* LoggenUsage() {
  return "usage: qvloggen [options]\n"
         "  --format F                     log format (combined): a web server's combined, common or\n"
         "                                 w3c; a proxy's squid (native access.log), proxy-bracketed,\n"
         "                                 proxy-dayname, proxy-comma or proxy-w3c\n"
         "  --lines N                      request lines (10000)\n"
         "  --days D                       days covered, 1-3660 (7)\n"
         "  --start YYYY-MM-DD             first day, 1993-2099 (2024-03-04)\n"
         "  --seed S                       random seed (1)\n"
         "  --hosts N                      distinct clients (1000)\n"
         "  --sites N                      proxy logs: distinct outside sites (3000)\n"
         "  --urls N                       distinct paths, at least 30 (400)\n"
         "  --zone +HHMM                   zone offset shown in NCSA dates (+0000)\n"
         "  --cookies                      log a tracking cookie\n"
         "  --out FILE                     write to FILE instead of standard output\n";
}

bool ParseIsoDay(std::string_view text, int64_t& days) {
  uint64_t year, month, day;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !ParseUnsigned(text.substr(0, 4), 1993, 2099, year) ||
      !ParseUnsigned(text.substr(5, 2), 1, 12, month) || !ParseUnsigned(text.substr(8, 2), 1, 31, day))
    return false;
  days = DaysFromCivil(static_cast<int32_t>(year), static_cast<uint32_t>(month), static_cast<uint32_t>(day));
  // The field ranges allow day 31 in any month, so the date is converted back and compared:
  // 2023-02-30 returns as 2 March and is refused. days has been overwritten by then.
  const CivilDate back = CivilFromDays(days);
  return back.month == month && back.day == day;  // 2023-02-30 is not a day
}

bool ParseLoggenArgs(std::span<const std::string_view> args, CommandLine& out, std::string& error) {
  LoggenOptions& o = out.options;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view name = args[i];
    std::string_view value;
    bool hasValue = false;
    // Only the first equals sign splits, so a value may contain more: "--out=a=b" names the file
    // "a=b".
    const size_t equals = name.find('=');
    if (name.starts_with("--") && equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
      hasValue = true;
    }
    if (name == "--help" || name == "-h") {
      // Reading goes on after a request for help, so a bad argument further on still makes the
      // call fail.
      out.help = true;
      continue;
    }
    if (name == "--cookies") {
      o.cookies = true;
      continue;
    }
    if (!hasValue) {
      if (i + 1 == args.size()) {
        // Names are not looked up until a value is at hand, so an unknown option at the end also
        // arrives here; the message therefore covers both cases.
        error = std::string(name) + ": option unknown or missing its value";
        return false;
      }
      value = args[++i];
    }
    uint64_t n = 0;
    bool ok = true;
    if (name == "--format") {
      if (value == "combined") o.format = LogFormat::Combined;
      else if (value == "common") o.format = LogFormat::Common;
      else if (value == "w3c") o.format = LogFormat::W3C;
      else if (!ParseProxyFormat(value, o.proxyFormat)) ok = false;
      // Set anew for each --format, so that a later web format switches an earlier proxy format
      // off again.
      o.proxy = ok && value != "combined" && value != "common" && value != "w3c";
    } else if (name == "--lines") {
      ok = ParseUnsigned(value, 0, 10'000'000'000ull, o.lines);
    } else if (name == "--days") {
      ok = ParseUnsigned(value, 1, 3660, n);
      // The upper limits of the options read through n fit in 32 bits, so the cast loses nothing
      // from an accepted value.
      o.days = static_cast<uint32_t>(n);
    } else if (name == "--start") {
      ok = ParseIsoDay(value, o.startDay);
    } else if (name == "--seed") {
      ok = ParseUnsigned(value, 0, UINT64_MAX, o.seed);
    } else if (name == "--hosts") {
      ok = ParseUnsigned(value, 1, 10'000'000, n);
      o.hosts = static_cast<uint32_t>(n);
    } else if (name == "--sites") {
      ok = ParseUnsigned(value, 1, 10'000'000, n);
      o.sites = static_cast<uint32_t>(n);
    } else if (name == "--urls") {
      ok = ParseUnsigned(value, kMinUrls, 1'000'000, n);
      o.urls = static_cast<uint32_t>(n);
    } else if (name == "--zone") {
      ok = ParseZone(value, o.zoneMinutes);
    } else if (name == "--out") {
      // An empty name, as in "--out=", is refused because an empty outPath means standard output.
      ok = !value.empty();
      out.outPath = std::string(value);
    } else {
      error = std::string(name) + ": unknown option";
      return false;
    }
    if (!ok) {
      error = std::string(name) + ": bad value '" + std::string(value) + "'";
      return false;
    }
  }
  return true;
}

}  // namespace qvbench
