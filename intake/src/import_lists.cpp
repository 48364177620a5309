// The advertising and intranet lists (appended to the current ones) and the program settings.
#include <cstring>
#include <fstream>
#include <iterator>

#include "hitcore/settings.h"
#include "import_context.h"
#include "import_log.h"
#include "qvwin/ini.h"
#include "qvwin/qvpath.h"

namespace intake {
namespace {

// Size limit in bytes handed to the reader of old files: 64 * 1,048,576 = 67,108,864.
constexpr size_t kListLimit = 64u << 20;

// A list's file name, which is also its journal key, and the log lines for the ways ImportList can
// end. The notFound line is also used when the old file is there but cannot be read.
struct ListStep {
  const char* file;
  const char* notFound;
  const char* cannotCreate;
  const char* shortWrite;
  const char* copied;
};

// A list that does not exist yet counts as read and empty, so the import starts it. A file that is
// there but cannot be opened gives false, which stops ImportList before it could replace that file
// with the old entries alone.
bool ReadCurrent(const std::string& path, std::string* bytes) {
  bytes->clear();
  auto found = qvp::ResolveExisting(path);
  if (!found) return true;
  std::ifstream in(*found, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The old list goes after the current one as it stands. The journal keeps the current list's
// length from before the first attempt, so a second attempt appends to that and never twice.
void ImportList(ImportContext& ctx, const ListStep& step) {
  std::vector<Skipped> skipped;
  auto source = FindOldFile(ctx.oldFolder, step.file, &skipped);
  LogSkipped(&skipped);
  if (!source) {
    AppendImportLog(step.notFound);
    return;
  }
  ShowFile(ctx, *source);
  const Journal::Entry* entry = ctx.journal.Find("list", step.file);
  // An import finished earlier logs its success again but leaves the list alone, so entries added
  // or removed since then stay as they are.
  if (entry && entry->done) {
    AppendImportLog(step.copied);
    return;
  }
  std::string old, why;
  if (!ReadOldFile(*source, kListLimit, &old, &why)) {
    AppendImportLog("\t" + *source + ": skipped, " + why);
    AppendImportLog(step.notFound);
    return;
  }
  const std::string target = ctx.programFolder + step.file;
  std::string current;
  if (!ReadCurrent(target, &current)) {
    AppendImportLog(step.cannotCreate);
    return;
  }
  // The length must be in the journal before the list is touched. If it cannot be put there
  // nothing is written, as a later run could not tell the appended part from the current one.
  if (entry && !entry->fields.empty()) {
    // Example: the list had 1000 bytes and the old one 300. A run stopped after the write leaves
    // 1300; the next run cuts that back to the journaled 1000 and appends the 300 again, giving
    // 1300 and not 1600. A list now shorter than the journaled length is kept whole.
    const size_t before = std::strtoull(entry->fields[0].c_str(), nullptr, 10);
    if (before <= current.size()) current.resize(before);
  } else if (!ctx.journal.Set("list", step.file, false, {std::to_string(current.size())})) {
    AppendImportLog(step.cannotCreate);
    return;
  }
  // Current and old part are written together as one new file, so a failed write leaves no
  // half-appended entry. The journal entry then stays open and a later run tries again.
  if (!WriteTarget(TargetPath(target), current + old)) {
    AppendImportLog(step.shortWrite);
    return;
  }
  (void)ctx.journal.Set("list", step.file, true, {});
  AppendImportLog(step.copied);
}

}  // namespace

// Runs before ImportProfiles, whose older-layout filters keep an ad criterion only when the
// current advertising list names the ad; ads imported here then count too.
void ImportAdViews(ImportContext& ctx) {
  ImportList(ctx, {"adviews.txt", "Old advertising file adviews.txt not found",
                   "Could not open or create new adviews.txt file.", "Failed to add some entries to adviews.txt file.",
                   "Successfully copied advertising file adviews.txt"});
}

void ImportIntranet(ImportContext& ctx) {
  ImportList(ctx, {"qvintra.txt", "Old intranet file qvintra.txt not found",
                   "Could not open or create new qvintra.txt file.", "Failed to add some entries to qvintra.txt file.",
                   "Successfully copied intranet file qvintra.txt"});
}

namespace {

// Module keys and base keys are kept apart because each kind is written by its own function and,
// in the newer layout, read from its own old file.
struct SettingsGroup {
  const char* section;
  std::vector<const char*> moduleKeys;
  std::vector<const char*> baseKeys;
};

const std::vector<SettingsGroup>& SettingsTable() {
  static const std::vector<SettingsGroup> table = {
      {"Report", {"Last Summary", "Last View", "Graph Type"}, {}},
      {"Defaults",
       {"CachedTime", "MaxCachedCount", "MaxTopCount", "DownloadTypes", "DocumentTypes", "USDomains", "RTRange",
        "gov_OrgType", "mil_OrgType", "net_OrgType", "org_OrgType", "int_OrgType", "arpa_OrgType", "edu_OrgType",
        "com_OrgType", "FTPDownload", "DNSCacheEntries", "NoHTMLTitles", "TitleCacheSize", "TitleCacheLifespan",
        "CPUUsage", "RTTemplate"},
       {"AutoDetectLogFiles", "DisableScheduledItems", "ListRefreshRate", "ProxyEnable", "HTTPProxy", "HTTPProxyAuth",
        "FTPProxy", "WebEnable", "WebAddress", "WebAdmin", "WebNoReports", "WebNoDays", "WebLogging",
        "WebAllowReport"}},
      {"Language", {}, {"Country"}},
      {"Main", {"Author", "Company"}, {}},
      {"Browser", {}, {"Path"}},
      {"RepaintInfoSection", {}, {"DrawSubliminals"}},
      {"eMail", {}, {"eMailType", "Subject", "SMTPServer", "From", "ReplyTo", "MAPIProfile", "MAPIPassword"}},
      {"Cookie", {"Enable", "Validate"}, {}},
  };
  return table;
}

// Gives an empty text when there is no file or no such key, which ImportSettings takes as nothing
// to import. The buffer holds 299 characters and the NUL; a longer value is cut.
std::string ReadKey(const std::optional<std::string>& file, const char* section, const char* key) {
  if (!file) return {};
  char value[300] = "";
  GetPrivateProfileStringA(section, key, "", value, sizeof value, file->c_str());
  return value;
}

}  // namespace

void ImportSettings(ImportContext& ctx) {
  std::vector<Skipped> skipped;
  const std::optional<std::string> base = FindOldFile(ctx.oldFolder, "quorvane.ini", &skipped);
  // The older layout has both kinds of keys in quorvane.ini. In the newer one the module keys come
  // from qvm_site/qvm_site.ini; without that file they are skipped and do not fall back to
  // quorvane.ini.
  std::optional<std::string> module = base;
  if (ctx.newerLayout) {
    auto folder = FindOldFolder(ctx.oldFolder, "qvm_site", &skipped);
    module = folder ? FindOldFile(*folder, "qvm_site.ini", &skipped) : std::nullopt;
  }
  LogSkipped(&skipped);
  if (base) ShowFile(ctx, *base);
  // Writing the same values again changes nothing, so a second run needs no journal here.
  for (const SettingsGroup& group : SettingsTable()) {
    for (const char* key : group.moduleKeys) {
      const std::string value = ReadKey(module, group.section, key);
      // An empty old value does not replace a current one. A failed write is logged and the
      // remaining keys are still tried.
      if (!value.empty() && !WriteModuleProfileString(group.section, key, value.c_str())) {
        AppendImportLog(std::string("\tCould not write the setting ") + key);
      }
    }
    for (const char* key : group.baseKeys) {
      const std::string value = ReadKey(base, group.section, key);
      if (!value.empty() && !WriteBaseProfileString(group.section, key, value.c_str())) {
        AppendImportLog(std::string("\tCould not write the setting ") + key);
      }
    }
  }
  // Counted once for the whole table, however many keys were written.
  CountWrite();
}

}  // namespace intake
