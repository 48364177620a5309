// The two list files the module edits and the engine reads, in the program folder:
//
// QVINTRA.TXT, the intranet areas: one entry per line, CR LF ended, six comma-separated fields
// (domain 50, description 100, city 30, state code 20, country code 40, pattern 50 characters).
// An empty domain is written "Unknown", any other empty field as one blank; lines are kept in
// ascending domain order (lstrcmp).
//
// ADVIEWS.TXT, the advertisements: one per line, CR LF ended, three fields each in double quotes
// and separated by commas: ad view file name (49), click id (49), description (99); kept in
// ascending description order (lstrcmp). The engine's CVX_...AdViews... functions read it.
//
// At most 1000 entries of either are loaded. When loading stopped early (the limit, or a line
// the reader could not take), the unread rest of the file is kept as it was and written back
// after the entries, so that editing never loses what could not be shown.
#pragma once

#include <string>
#include <string_view>
#include <vector>
#include "site_module.h"

namespace site {

constexpr size_t kListLimit = 1000;

struct IntranetEntry {
  std::string domain, description, city, state, country, pattern;
};
constexpr size_t kIntranetDomainMax = 50, kIntranetDescriptionMax = 100, kIntranetCityMax = 30,
                 kIntranetStateMax = 20, kIntranetCountryMax = 40, kIntranetPatternMax = 50;

struct AdEntry {
  std::string file, click, description;
};
constexpr size_t kAdFileMax = 49, kAdClickMax = 49, kAdDescriptionMax = 99;

template <typename Entry>
struct ListFile {
  std::vector<Entry> entries;
  std::string tail;        // the unread rest of the file, verbatim
  bool limitHit = false;   // more than kListLimit entries were found
  bool badLine = false;    // the reading stopped at a line it could not take
};
using IntranetList = ListFile<IntranetEntry>;
using AdList = ListFile<AdEntry>;

// Parses the file's text as the module's editor reads it: lines up to 1023 characters, a line
// without a comma skipped, tokens split at commas with empty ones skipped, each cut to its
// maximum.
IntranetList ParseIntranetText(std::string_view text);
// The file's text for the entries followed by the kept tail.
std::string FormatIntranetList(const IntranetList& list);
// The program folder's QVINTRA.TXT; a missing file is an empty list.
IntranetList LoadIntranetList();
// Replaces QVINTRA.TXT (temporary file and rename). False when it could not be written.
[[nodiscard]] bool SaveIntranetList(const IntranetList& list);
// Inserts before the first entry whose domain compares greater (lstrcmp); its index.
size_t InsertIntranetEntry(IntranetList& list, IntranetEntry entry);

// The program folder's ADVIEWS.TXT read through the engine's reader.
AdList LoadAdList();
std::string FormatAdList(const AdList& list);
[[nodiscard]] bool SaveAdList(const AdList& list);
size_t InsertAdEntry(AdList& list, AdEntry entry);

}  // namespace site
