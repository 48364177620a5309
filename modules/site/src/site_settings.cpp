/*
 * Constant data only: setting names paired with default texts, numbers included as text. The count
 * is computed here because the header declares the array without a size, so sizeof works only
 * beside the initializer.
 */
#include "site_settings.h"

#include "hitcore/settings.h"

namespace site {

const DefaultsKey kDefaultsKeys[] = {
    {"Timeout", "60"},          {"WordTimeout", "60"},     {"RTRange", "0"},
    {"RTTemplate", "REAL_HTM.MSS"}, {"ContentColumnPos", ""}, {"DocumentTypes", kDefaultDocumentTypes},
    {"CachedTime", "1800"},     {"DNSCacheEntries", ""},   {"NoHTMLTitles", "0"},
    {"TitleCacheLifespan", "86400"}, {"TitleCacheSize", "500"}, {"Glossary", "1"},
    {"Descriptions", "1"},      {"ExcelGraphs", "1"},      {"FTPDownload", "Detect"},
    {"CPUUsage", "100"},        {"DisableRemoteLogFileSearch", "0"},
    {"OfficeProgram", ""},
};
const int kDefaultsKeyCount = static_cast<int>(sizeof kDefaultsKeys / sizeof kDefaultsKeys[0]);

}  // namespace site
