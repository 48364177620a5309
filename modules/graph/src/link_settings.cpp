// Loading and saving the link module's settings and event files.
#include "link_settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "qvshell/helpers.h"
#include "qvshell/password.h"
#include "qvwin/file.h"
#include "qvwin/ini.h"
#include "url_tools.h"

// Moves the link module's state between memory and INI files: crawl profiles, module-wide
// settings, memorized reports and scheduled events. Small read and write helpers do the file
// access, the profile and report loaders swap out-of-range numbers for defaults, and the writers
// gather success in one bool while carrying on after a failure. The table below ties a table id to
// its INI key and row limits, and ids double as indexes into the tableSizes arrays. A memorized
// report can be applied before its profile is loaded, because the profile loader keeps table sizes
// that are already nonzero. Files in the module folder are found and named by the functions at the
// end.
const LinkReportTableEntry kLinkReportTables[10] = {
    {0, "Broken Links", 1, 2000, 50, "BrokenLinks"},
    {1, "Broken Pages", 1, 2000, 50, "BrokenPages"},
    {2, "Other Errors", 1, 2000, 50, "OtherErrors"},
    {3, "Newest Pages", 1, 2000, 50, "NewPages"},
    {4, "Oldest Pages", 1, 2000, 50, "OldPages"},
    {5, "Largest/Slowest Pages", 1, 2000, 10, "LargestPages"},
    {6, "Graphics Image List", 1, 2000, 100, "GraphicsImages"},
    {7, "Image Catalog", 1, 2000, 50, "Thumbnails"},
    {8, "Suggestions for Improvement", 1, 2000, 10, "Suggestions"},
    {9, "Syntax Errors", 1, 2000, 50, "Syntax"},
};

// Matches on the id, not the array position. An unknown id gives 1, so the caller still has a
// positive row count: id 6 gives 100, id 10 gives 1.
int GetReportTableDefault(int id) {
  for (const LinkReportTableEntry& t : kLinkReportTables)
    if (t.id == id) return t.defaultRows;
  return 1;
}

// Like the default lookup, an unknown id gives 1, which then allows a single row.
int GetReportTableMaximum(int id) {
  for (const LinkReportTableEntry& t : kLinkReportTables)
    if (t.id == id) return t.maximum;
  return 1;
}

namespace {

// Profiles, module settings, reports and events all use this section name. Equal keys such as
// "Password" stay apart only because they live in different files.
constexpr const char* kMain = "Main";
// Filters have a section of their own, so that saving can delete them all at once without touching
// the other keys.
constexpr const char* kFilters = "Filters";
constexpr const char* kDefaultUserAgent = "Zovevevuv Rida Vidozizi";
constexpr const char* kDefaultAppTitle = "Rida Vidozizi";
// Room for a stored password: the prefix and two digits for each of 40 characters.
constexpr int kStoredPasswordRoom = 10 + 2 * 40 + 1;
// The same for the proxy authorisation of the main settings file (64 characters).
constexpr int kStoredProxyAuthRoom = 10 + 2 * 64 + 1;

// Keeps at most N - 1 characters and zeroes the rest, so the field is terminated and no tail of a
// longer earlier text remains. A text of 60 characters in a 41-byte field keeps 40. The text must
// not overlap the field, because memcpy is used.
template <size_t N>
void CopyCut(char (&out)[N], std::string_view text) {
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(out, text.data(), n);
  std::memset(out + n, 0, N - n);
}

// N comes from the array type, so the read cannot run past the field. It needs a real array; event
// texts, reached through a pointer, go through ReadEventText instead.
template <size_t N>
void ReadText(const char* section, const char* key, const char* fallback, char (&out)[N], const std::string& file) {
  GetPrivateProfileStringA(section, key, fallback, out, N, file.c_str());
}

// The room includes the terminator, so a room of 16 returns at most 15 characters. The call
// reports the length without the terminator, and resizing to it drops the unused zeros.
std::string ReadString(const char* section, const char* key, int room, const std::string& file) {
  std::string value(static_cast<size_t>(room), '\0');
  const DWORD n = GetPrivateProfileStringA(section, key, "", value.data(), static_cast<DWORD>(room), file.c_str());
  value.resize(n);
  return value;
}

// A protected password of the profile or event into its 41-character field.
template <size_t N>
void ReadPassword(const char* section, const char* key, char (&out)[N], const std::string& file, int key8) {
  // Decryption must come before the cut: the stored form takes two digits per character, so
  // cutting it to the field size first would lose half of a long password.
  CopyCut(out, qvui::DecryptPassword(ReadString(section, key, kStoredPasswordRoom, file), key8));
}

// The API returns an unsigned number. The cast back to int lets the callers' range checks see a
// negative value as negative.
int ReadInt(const char* section, const char* key, int fallback, const std::string& file) {
  return static_cast<int>(GetPrivateProfileIntA(section, key, fallback, file.c_str()));
}

// An empty text still writes the key, while a null value would delete it from the section.
bool WriteText(const char* section, const char* key, const char* value, const std::string& file) {
  return WritePrivateProfileStringA(section, key, value, file.c_str()) != FALSE;
}

bool WriteInt(const char* section, const char* key, int value, const std::string& file) {
  return QVUI_WritePrivateProfileInt(section, key, value, file.c_str()) != FALSE;
}

// Uses the same key that the callers of ReadPassword pass for link files. Changing it on one side
// only would make stored passwords unreadable.
bool WritePassword(const char* section, const char* key, const char* password, const std::string& file) {
  return WriteText(section, key, qvui::EncryptPassword(password, kLinkPasswordKey).c_str(), file);
}

// The file name of a path without folder and extension ("LINK3" of ".../LINK3.LAP").
std::string BaseName(std::string_view path) {
  // Both separators are accepted, and the folder is cut off before the dot is searched, so a dot
  // in a folder name does no harm.
  const size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Only the last extension goes: "a.b.LAP" gives "a.b". A name without a dot is kept whole.
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

// Each change is one atomic operation on the flags, so setting one bit does not undo a change that
// another thread makes to a different bit.
void SetFlag(LinkAnalysisDataStruct* record, uint32_t bit, bool on) {
  if (on)
    record->flags.fetch_or(bit);
  else
    record->flags.fetch_and(~bit);
}

// Replaces the record's filters. The search mode must already be loaded and checked, because the
// addresses are normalized with it.
void ReadFilters(LinkAnalysisDataStruct* record, const std::string& file) {
  record->filters.clear();
  int count = ReadInt(kFilters, "NumFilters", 0, file);
  if (count <= 0) return;
  // A count beyond the keys the section holds names nothing more: bound it by them, so a
  // damaged count cannot ask for a huge array.
  std::string keys(64 * 1024, '\0');
  // A null key asks for the names of all keys in the section, each ended by a zero. The loop hops
  // from name to name: for "Flag1" and "URL1" the position goes 0, 6, 11, which counts two.
  const DWORD n = GetPrivateProfileStringA(kFilters, nullptr, "", keys.data(), static_cast<DWORD>(keys.size()),
                                           file.c_str());
  int present = 0;
  for (size_t at = 0; at < n; at += std::strlen(keys.data() + at) + 1) ++present;
  // The bound is deliberately loose, since a filter has two keys and NumFilters is a key as well.
  // Three filters make 7 keys, so their count of 3 stands, while a count of 1000000 comes down to
  // 7.
  count = std::min(count, present);
  try {
    record->filters.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    // Running out of memory leaves the record without filters, and the rest of the profile still
    // loads.
    record->filters.clear();
    return;
  }
  for (int i = 1; i <= count; ++i) {
    // Keys are numbered from 1 and the vector from 0, so Flag1 and URL1 fill element 0.
    LinkFilterEntry& f = record->filters[static_cast<size_t>(i - 1)];
    const std::string flagKey = "Flag" + std::to_string(i);
    const std::string urlKey = "URL" + std::to_string(i);
    f.flags = ReadInt(kFilters, flagKey.c_str(), 0, file);
    // Normalizing can lengthen the address, so it is cut to the field again afterwards.
    CopyCut(f.url, NormalizeFilterUrl(ReadString(kFilters, urlKey.c_str(), sizeof f.url, file), record->searchMode));
  }
}

// Reads the program's main configuration file, not the module's. Host, login and port get their
// "no proxy" values first, so the early return leaves no values from an earlier load.
void ReadProxy(LinkAnalysisDataStruct* record) {
  char config[MAX_PATH];
  QVUI_GetConfigFilePath(config);
  const std::string file = config;
  record->proxyHost[0] = '\0';
  record->proxyLogin[0] = '\0';
  record->proxyPort = 80;
  const std::string enable = ReadString("Defaults", "ProxyEnable", 16, file);
  // Only the first character decides: "true", "T" and "1" switch the proxy on, while "yes", "on"
  // or a missing key leave it off.
  if (enable.empty() || (enable[0] != 't' && enable[0] != 'T' && enable[0] != '1')) return;
  const std::string proxy = ReadString("Defaults", "HTTPProxy", 64, file);
  const size_t colon = proxy.find(':');
  // "cache:8080" splits into host "cache" and port 8080. Without a colon the whole text is the
  // host, because substr then runs to the end, and the port stays 80.
  CopyCut(record->proxyHost, proxy.substr(0, colon));
  if (colon != std::string::npos) record->proxyPort = std::atoi(proxy.c_str() + colon + 1);
  // The authorisation is protected with the main settings' key, not the one used for link files,
  // and is decrypted before the cut.
  CopyCut(record->proxyLogin,
          qvui::DecryptPassword(ReadString("Defaults", "HTTPProxyAuth", kStoredProxyAuthRoom, file),
                                qvui::kSettingsPasswordKey));
}

}  // namespace

std::string NormalizeFilterUrl(std::string_view url, int searchMode) {
  int32_t type = kUrlUndefined;
  uint32_t hasScheme = 0;
  GetUrlScheme(url, &type, &hasScheme);
  // An empty text comes back empty, so a filter without an address is still recognisable as such
  // after loading.
  if (url.empty() || (hasScheme & kCrawlOutside)) return std::string(url);
  // Joined as a host without a path, so no separator lands between the scheme and the address.
  return BuildFullUrl(url, "", searchMode);
}

// The name is appended directly, so the local directory has to end in a separator. The result ends
// in one too, which lets callers add file names without a slash.
std::string LinkModuleFolder() {
  char folder[MAX_PATH];
  QVUI_GetLocalDirectory(nullptr, folder);
  return std::string(folder) + "QVM_GRAPH/";
}

std::string LinkModuleSettingsFile() { return LinkModuleFolder() + "ZIROVEDA.INI"; }

// Fills a record from the profile, the module settings and the main configuration. A null profile
// path counts as an empty one. Two things depend on what the record already holds: nonzero table
// sizes are kept, and the item count changes only when it is asked for and the database file
// exists.
void QVLA_GetLinkAnalysisDataStruct(LinkAnalysisDataStruct* record, const char* profilePath, bool countItems) {
  char program[MAX_PATH];
  QVUI_GetLocalDirectory(nullptr, program);
  const std::string moduleFolder = LinkModuleFolder();
  const std::string settings = LinkModuleSettingsFile();
  const std::string profile = profilePath ? profilePath : "";
  // The data folder is named after the profile file: LINK3.LAP uses QVM_GRAPH/LINK3/. This name is
  // the only tie between a profile and its database, so a renamed profile starts with a new
  // folder.
  const std::string dataFolder = moduleFolder + BaseName(profile) + "/";
  CopyCut(record->programFolder, program);
  CopyCut(record->moduleFolder, moduleFolder);
  CopyCut(record->moduleSettingsFile, settings);
  CopyCut(record->dataFolder, dataFolder);
  // A folder that cannot be made is not reported here: the database operations report it.
  CreateDirectoryA(moduleFolder.c_str(), nullptr);
  // Must follow the module folder, because CreateDirectoryA makes only the last part of a path.
  CreateDirectoryA(dataFolder.c_str(), nullptr);
  CopyCut(record->databaseFile, dataFolder + "ZIROVEDA.DAT");
  CopyCut(record->referenceFile, dataFolder + "ZIROVEDA.REF");
  CopyCut(record->dynamicDataFile, dataFolder + "ZIROVEDA.DYD");
  CopyCut(record->profileFile, profile);

  SetFlag(record, kLinkCaseSensitive, ReadInt(kMain, "CaseSensitive", 0, profile) != 0);
  ReadText(kMain, "Description", "", record->description, profile);
  ReadText(kMain, "WebServerName", "", record->webServerName, profile);
  ReadText(kMain, "StartingPage", "", record->startingPage, profile);
  // A profile without a starting page begins at the root of the server.
  if (!record->startingPage[0]) CopyCut(record->startingPage, "/");
  ReadText(kMain, "Username", "", record->username, profile);
  ReadPassword(kMain, "Password", record->password, profile, kLinkPasswordKey);
  ReadText(kMain, "LocalFilePath", "", record->localPath, profile);
  SetFlag(record, kLinkOutsideLinks, ReadInt(kMain, "OutsideLinks", 1, profile) != 0);
  SetFlag(record, kLinkWriteDataFiles, ReadInt(kMain, "WriteDataFiles", 0, profile) != 0);
  SetFlag(record, kLinkDownloadEverything, ReadInt(kMain, "DownloadEverything", 0, profile) != 0);
  SetFlag(record, kLinkStayBelow, ReadInt(kMain, "StayBelow", 1, profile) != 0);
  // Has to be settled before ReadFilters runs further down, since that passes it on for each
  // filter address.
  record->searchMode = ReadInt(kMain, "SearchMode", 0, profile);
  if (record->searchMode < 0 || record->searchMode > 1) record->searchMode = 0;
  SetFlag(record, kLinkSearchAllInsideLinks, ReadInt(kMain, "SearchAllInsideLinks", 1, profile) != 0);
  record->insideSearchDepth = ReadInt(kMain, "InsideSearchDepth", 0, profile);
  // A depth outside 0 to 50 falls back to 0, not to the nearest limit: 51 gives 0, not 50.
  if (record->insideSearchDepth < 0 || record->insideSearchDepth > 50) record->insideSearchDepth = 0;
  record->serverLinks = static_cast<uint32_t>(ReadInt(kMain, "ServerLinks", 31, profile));
  record->fileTypeLinks = static_cast<uint32_t>(ReadInt(kMain, "FileTypeLinks", 32768, profile));
  SetFlag(record, kLinkDontUseProxy, ReadInt(kMain, "DontUseProxy", 0, profile) != 0);
  // A clean-up is asked for each run anew: a loaded record never carries it.
  SetFlag(record, kLinkCleanDir, false);
  for (const LinkReportTableEntry& t : kLinkReportTables) {
    // Zero means "not set yet". A record that is loaded a second time therefore keeps its old
    // sizes unless the caller zeroes them first.
    int32_t& size = record->tableSizes[t.id];
    if (size != 0) continue;  // set by a memorized report
    size = ReadInt(kMain, t.key, t.defaultRows, profile);
    // Zero, negative or too large a number gives the table's own default: a stored 2500 for
    // "GraphicsImages" becomes 100.
    if (size <= 0 || size > t.maximum) size = t.defaultRows;
  }
  ReadFilters(record, profile);
  ReadText(kMain, "UploadPath", "", record->uploadPath, profile);
  ReadText(kMain, "UploadUsername", "", record->uploadUser, profile);
  ReadPassword(kMain, "UploadPassword", record->uploadPassword, profile, kLinkPasswordKey);
  record->redirectCutoff = ReadInt(kMain, "RedirectCutoff", 20, profile);
  if (record->redirectCutoff <= 0 || record->redirectCutoff > 20) record->redirectCutoff = 20;

  // From here the values come from the module's settings file and are shared by all profiles.
  record->numThreads = ReadInt(kMain, "NumThreads", 20, settings);
  if (record->numThreads <= 0 || record->numThreads > 60) record->numThreads = 20;
  record->dialupTimeout = ReadInt(kMain, "DialupTimeout", 60, settings);
  if (record->dialupTimeout <= 0 || record->dialupTimeout > 600) record->dialupTimeout = 60;
  record->generalPurposeTimeout = ReadInt(kMain, "GeneralPurposeTimeout", 30, settings);
  if (record->generalPurposeTimeout <= 0 || record->generalPurposeTimeout > 300) record->generalPurposeTimeout = 30;
  record->inBetweenDelay = ReadInt(kMain, "InBetweenDelay", 0, settings);
  if (record->inBetweenDelay < 0 || record->inBetweenDelay > 60) record->inBetweenDelay = 0;
  // Taken after the range check, so a stored DialupTimeout of 900 gives 60 in both fields.
  record->currentTimeout = record->dialupTimeout;
  ReadText(kMain, "UserAgent", kDefaultUserAgent, record->userAgent, settings);
  // The fallback in the read covers only a missing key. A key that is present but empty reads as
  // an empty text, which is replaced here.
  if (!record->userAgent[0]) CopyCut(record->userAgent, kDefaultUserAgent);
  ReadText(kMain, "AppTitle", kDefaultAppTitle, record->appTitle, settings);

  ReadProxy(record);
  SetFlag(record, kLinkDebugMode, ReadInt(kMain, "DebugMode", 0, settings) != 0);

  if (countItems) {
    struct stat st;
    // Counts whole items by dividing the file size, so an incomplete last item is left out, and
    // caps the result to fit the 32-bit field.
    if (stat(record->databaseFile, &st) == 0 && S_ISREG(st.st_mode))
      record->itemCount = static_cast<int32_t>(std::min<off_t>(st.st_size / kLinkItemSize, INT32_MAX));
  }
}

namespace {

// The profile's own keys and its filters.
bool WriteProfileKeys(const LinkAnalysisDataStruct* record, const std::string& profile) {
  // Gives the bit's own value, not 1: a flag with the value 8 is written as 8. The loader compares
  // with 0, so any nonzero number reads as set.
  auto bit = [&](uint32_t b) { return static_cast<int>(record->flags.load() & b); };
  bool ok = WriteInt(kMain, "CaseSensitive", bit(kLinkCaseSensitive), profile);
  // With &= the right side runs even after a failure, which && would skip. One failed key thus
  // leaves the others written and still makes the result false.
  ok &= WriteText(kMain, "Description", record->description, profile);
  ok &= WriteText(kMain, "WebServerName", record->webServerName, profile);
  ok &= WriteText(kMain, "StartingPage", record->startingPage, profile);
  ok &= WriteText(kMain, "Username", record->username, profile);
  ok &= WritePassword(kMain, "Password", record->password, profile);
  ok &= WriteText(kMain, "LocalFilePath", record->localPath, profile);
  ok &= WriteInt(kMain, "OutsideLinks", bit(kLinkOutsideLinks), profile);
  ok &= WriteInt(kMain, "WriteDataFiles", bit(kLinkWriteDataFiles), profile);
  ok &= WriteInt(kMain, "DownloadEverything", bit(kLinkDownloadEverything), profile);
  ok &= WriteInt(kMain, "StayBelow", bit(kLinkStayBelow), profile);
  ok &= WriteInt(kMain, "SearchMode", record->searchMode, profile);
  ok &= WriteInt(kMain, "SearchAllInsideLinks", bit(kLinkSearchAllInsideLinks), profile);
  ok &= WriteInt(kMain, "InsideSearchDepth", record->insideSearchDepth, profile);
  ok &= WriteInt(kMain, "ServerLinks", static_cast<int>(record->serverLinks), profile);
  ok &= WriteInt(kMain, "FileTypeLinks", static_cast<int>(record->fileTypeLinks), profile);
  ok &= WriteInt(kMain, "DontUseProxy", bit(kLinkDontUseProxy), profile);
  // The loader does not read this key back; it clears the flag instead.
  ok &= WriteInt(kMain, "CleanDir", bit(kLinkCleanDir), profile);
  // Stores the sizes the record holds now, including those that came from a memorized report.
  for (const LinkReportTableEntry& t : kLinkReportTables) ok &= WriteInt(kMain, t.key, record->tableSizes[t.id], profile);
  ok &= WriteText(kMain, "UploadPath", record->uploadPath, profile);
  ok &= WriteText(kMain, "UploadUsername", record->uploadUser, profile);
  ok &= WritePassword(kMain, "UploadPassword", record->uploadPassword, profile);

  // Deleting a section that is not there is no failure; a file that cannot be written fails below.
  static_cast<void>(WritePrivateProfileStringA(kFilters, nullptr, nullptr, profile.c_str()));
  // With the old section gone, going from five filters to two leaves no Flag3 to URL5 behind,
  // which would also raise the key count that ReadFilters uses as its bound.
  ok &= WriteInt(kFilters, "NumFilters", static_cast<int>(record->filters.size()), profile);
  for (size_t i = 0; i < record->filters.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    ok &= WriteInt(kFilters, ("Flag" + n).c_str(), record->filters[i].flags, profile);
    ok &= WriteText(kFilters, ("URL" + n).c_str(), record->filters[i].url, profile);
  }

  return ok;
}

}  // namespace

// Writes the profile, if one is named, and then the module settings even when the profile failed.
// False means that at least one key was not written. Values are stored unchecked, as the loader
// does the range checks.
bool QVLA_WriteLinkAnalysisDataStruct(HWND, LinkAnalysisDataStruct* record, const char* profilePath) {
  const std::string profile = profilePath ? profilePath : "";
  const std::string settings = LinkModuleSettingsFile();
  auto bit = [&](uint32_t b) { return static_cast<int>(record->flags.load() & b); };
  bool ok = true;
  // The options window's record has no profile file: only the module settings are its own.
  if (!profile.empty()) ok = WriteProfileKeys(record, profile);
  ok &= WriteInt(kMain, "NumThreads", record->numThreads, settings);
  ok &= WriteInt(kMain, "DialupTimeout", record->dialupTimeout, settings);
  ok &= WriteInt(kMain, "GeneralPurposeTimeout", record->generalPurposeTimeout, settings);
  ok &= WriteInt(kMain, "InBetweenDelay", record->inBetweenDelay, settings);
  ok &= WriteText(kMain, "UserAgent", record->userAgent, settings);
  ok &= WriteInt(kMain, "DebugMode", bit(kLinkDebugMode), settings);
  // The title is read here, not written: the record takes over what the settings file says, and a
  // title changed only in memory is dropped.
  ReadText(kMain, "AppTitle", kDefaultAppTitle, record->appTitle, settings);
  return ok;
}

namespace {

// Both numbers are bytes, and the size includes the terminator.
struct EventFieldPlace {
  int offset;
  int size;
};
// Places in ScheduledEvent::EventFile (the protocol's offsets less the leading pointer).
constexpr EventFieldPlace kEventFields[] = {{0, 260}, {260, 260}, {520, 260}, {780, 41}, {821, 105}, {926, 260}};
// The places follow each other without gaps, as in 780 + 41 = 821 and 821 + 105 = 926, and the
// last one ends at 1186. The check catches a changed total length, but not a wrong place in the
// middle or an order that differs from LinkEventText.
static_assert(926 + 260 == sizeof(ScheduledEvent::EventFile));

}  // namespace

// The event's texts share one array, so writing more than LinkEventFieldSize bytes here runs into
// the next text. The enum value is used directly as the index.
char* LinkEventField(ScheduledEvent* event, LinkEventText field) {
  return event->EventFile + kEventFields[static_cast<int>(field)].offset;
}

const char* LinkEventField(const ScheduledEvent* event, LinkEventText field) {
  return event->EventFile + kEventFields[static_cast<int>(field)].offset;
}

int LinkEventFieldSize(LinkEventText field) { return kEventFields[static_cast<int>(field)].size; }

namespace {

void ReadEventText(ScheduledEvent* event, LinkEventText field, const char* key, const std::string& file) {
  GetPrivateProfileStringA(kMain, key, "", LinkEventField(event, field), static_cast<DWORD>(LinkEventFieldSize(field)),
                           file.c_str());
}

// The counterpart of CopyCut for a size known only at run time, with the same cut and zero fill.
void SetEventText(ScheduledEvent* event, LinkEventText field, std::string_view text) {
  char* out = LinkEventField(event, field);
  const size_t room = static_cast<size_t>(LinkEventFieldSize(field));
  const size_t n = std::min(text.size(), room - 1);
  std::memcpy(out, text.data(), n);
  std::memset(out + n, 0, room - n);
}

}  // namespace

// Returns 1 if the file exists, else 0. The report holds valid table sizes in both cases, so a
// caller may use it without a file.
int ReadMemorizedLinkReport(MemorizedLinkReport* report, const char* path) {
  std::memset(report, 0, sizeof *report);
  const std::string file = path != nullptr ? path : "";
  CopyCut(report->file, file);
  // Set before the return for an empty path, so that even this case leaves no zero sizes.
  for (const LinkReportTableEntry& t : kLinkReportTables) report->tableSizes[t.id] = t.defaultRows;
  if (file.empty()) return 0;
  ReadText(kMain, "SaveAsFilename", "", report->saveAsTarget, file);
  ReadText(kMain, "Username", "", report->user, file);
  ReadPassword(kMain, "Password", report->password, file, kLinkPasswordKey);
  // The buffer of 40 bytes limits the description to 39 characters before it is copied.
  char description[40];
  ReadText(kMain, "MemorizedReportDescription", "", description, file);
  CopyCut(report->description, description);
  for (const LinkReportTableEntry& t : kLinkReportTables) {
    const int rows = ReadInt(kMain, t.key, t.defaultRows, file);
    report->tableSizes[t.id] = rows <= 0 || rows > t.maximum ? t.defaultRows : rows;
  }
  report->saveAsKind = ReadInt(kMain, "URLType", 0, file);
  // Only 1 and 3 are kept; a stored 2, for example, becomes 0.
  if (report->saveAsKind != 1 && report->saveAsKind != 3) report->saveAsKind = 0;
  ReadText(kMain, "MemorizedReportStyle", "", report->style, file);
  ReadText(kMain, "MemorizedReportLanguage", "", report->language, file);
  ReadText(kMain, "MemorizedReportTitle", "", report->title, file);
  // Existence needs its own test, because the reads above just give their fallbacks for a missing
  // file.
  return GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
}

// The path must not be null, unlike in ReadMemorizedLinkReport, as it goes straight into a string.
bool WriteMemorizedLinkReport(const MemorizedLinkReport& report, const char* path) {
  const std::string file = path;
  // Stops at the end of the field, so a text that fills it without a terminator is still copied
  // correctly.
  auto cut = [](const char* text, size_t room) { return std::string(text, strnlen(text, room)); };
  bool ok = WriteText(kMain, "SaveAsFilename", cut(report.saveAsTarget, sizeof report.saveAsTarget).c_str(), file);
  ok &= WriteText(kMain, "Username", cut(report.user, sizeof report.user).c_str(), file);
  ok &= WritePassword(kMain, "Password", cut(report.password, sizeof report.password).c_str(), file);
  ok &= WriteText(kMain, "MemorizedReportDescription", cut(report.description, sizeof report.description).c_str(), file);
  // The table keys in the file's own order, not the order of the table ids.
  static constexpr int kKeyOrder[10] = {0, 1, 2, 7, 8, 3, 4, 5, 6, 9};
  // Uses the id as position in the table, so entry n of kLinkReportTables must keep the id n. The
  // file gets "Thumbnails" and "Suggestions" right after "OtherErrors".
  for (int id : kKeyOrder) {
    const std::string rows = std::to_string(static_cast<uint32_t>(report.tableSizes[id]));
    ok &= WriteText(kMain, kLinkReportTables[id].key, rows.c_str(), file);
  }
  ok &= WriteInt(kMain, "URLType", report.saveAsKind, file);
  ok &= WriteText(kMain, "MemorizedReportStyle", cut(report.style, sizeof report.style).c_str(), file);
  ok &= WriteText(kMain, "MemorizedReportLanguage", cut(report.language, sizeof report.language).c_str(), file);
  ok &= WriteText(kMain, "MemorizedReportTitle", cut(report.title, sizeof report.title).c_str(), file);
  return ok;
}

// The report's user and password go into the save-as fields; the record's own login for the web
// server stays as it is.
void ApplyMemorizedLinkReport(LinkAnalysisDataStruct* record, const MemorizedLinkReport& report) {
  CopyCut(record->saveAsTarget, report.saveAsTarget);
  CopyCut(record->saveAsUser, report.user);
  CopyCut(record->saveAsPassword, report.password);
  record->saveAsKind = report.saveAsKind;
  // Sizes from ReadMemorizedLinkReport are at least 1, so a later profile load takes them as set
  // and leaves them alone.
  std::memcpy(record->tableSizes, report.tableSizes, sizeof record->tableSizes);
  CopyCut(record->reportLanguage, report.language);
  CopyCut(record->reportStyle, report.style);
  CopyCut(record->reportTitle, report.title);
}

void ReadLinkEventFile(ScheduledEvent* event, const char* eventPath) {
  // Clears the event before the path is used, so eventPath must not point into this same event.
  std::memset(event, 0, sizeof *event);
  SetEventText(event, LinkEventText::EventPath, eventPath);
  const std::string file = eventPath;
  // Casting keeps all 32 bits, so a time above the signed range comes back as the large unsigned
  // value and not as a negative one.
  event->Time = static_cast<uint32_t>(ReadInt(kMain, "StartTime", 0, file));
  event->RepeatType = ReadInt(kMain, "RepeatType", 0, file);
  event->RepeatIncrement = ReadInt(kMain, "RepeatFrequency", 0, file);
  ReadEventText(event, LinkEventText::SaveAs, "SaveAsFilename", file);
  ReadEventText(event, LinkEventText::ProfilePath, "AssociatedProfileFilename", file);
  // The user name's room in the event is 41 characters.
  ReadEventText(event, LinkEventText::Username, "Username", file);
  // In clear in memory, up to the 40 characters the record's password field holds.
  std::string password =
      qvui::DecryptPassword(ReadString(kMain, "Password", kStoredPasswordRoom, file), kLinkPasswordKey);
  if (password.size() > 40) password.resize(40);
  SetEventText(event, LinkEventText::Password, password);
  ReadEventText(event, LinkEventText::MemorizedReport, "MemorizedReportFilename", file);
}

// The event's own path is not stored in the file, as ReadLinkEventFile fills it from its argument.
// The password is in clear in the event and is encrypted only on its way out.
bool WriteLinkEventFile(const ScheduledEvent* event, const char* eventPath) {
  const std::string file = eventPath;
  auto text = [&](LinkEventText f) {
    const char* p = LinkEventField(event, f);
    return std::string(p, strnlen(p, static_cast<size_t>(LinkEventFieldSize(f))));
  };
  bool ok = QVUI_WritePrivateProfileInt(kMain, "StartTime", static_cast<int>(event->Time), file.c_str()) != FALSE;
  ok &= WriteInt(kMain, "RepeatType", event->RepeatType, file);
  ok &= WriteInt(kMain, "RepeatFrequency", event->RepeatIncrement, file);
  ok &= WriteText(kMain, "SaveAsFilename", text(LinkEventText::SaveAs).c_str(), file);
  ok &= WriteText(kMain, "AssociatedProfileFilename", text(LinkEventText::ProfilePath).c_str(), file);
  ok &= WriteText(kMain, "Username", text(LinkEventText::Username).c_str(), file);
  ok &= WritePassword(kMain, "Password", text(LinkEventText::Password).c_str(), file);
  ok &= WriteText(kMain, "MemorizedReportFilename", text(LinkEventText::MemorizedReport).c_str(), file);
  return ok;
}

// Takes the lowest free number: with LINK0.LAP and LINK2.LAP present it returns LINK1.LAP. Nothing
// is created, so two calls without a write in between give the same name.
std::string MakeUniqueFileName(const std::string& folder, const char* prefix, const char* pattern) {
  std::string_view extension = pattern;
  // Turns a search pattern into an extension: "*.LAP" becomes ".LAP".
  if (!extension.empty() && extension.front() == '*') extension.remove_prefix(1);
  for (unsigned n = 0;; ++n) {
    std::string path = folder + prefix + std::to_string(n) + std::string(extension);
    if (!FileExists(path.c_str())) return path;
  }
}

std::string MakeNewProfileFileName() { return MakeUniqueFileName(LinkModuleFolder(), "LINK", "*.LAP"); }

std::string MakeNewEventFileName() { return MakeUniqueFileName(LinkModuleFolder(), "LINK", "*.LAS"); }

namespace {

// Files (not folders) of the module folder matching the pattern, in name order.
std::vector<std::string> ListModuleFiles(const char* pattern) {
  std::vector<std::string> paths;
  const std::string folder = LinkModuleFolder();
  WIN32_FIND_DATAA fd;
  HANDLE find = FindFirstFileA((folder + pattern).c_str(), &fd);
  // A failed search, including one without matches, returns this value and not null, and there is
  // no handle to close.
  if (find == INVALID_HANDLE_VALUE) return paths;
  // FindFirstFileA has already delivered the first file, so the body runs before the next one is
  // asked for.
  do {
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) paths.push_back(folder + fd.cFileName);
  } while (FindNextFileA(find, &fd));
  FindClose(find);
  // Sorted as plain text, so LINK10.LAS comes before LINK2.LAS.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Returns an array from QVUI_MyAlloc that the caller has to release. No files or no memory gives
// null with a count of 0.
ProfileFileListEntry* ListWithDescriptions(const char* pattern, const char* key, const char* emptyText, int* count) {
  *count = 0;
  const std::string folder = LinkModuleFolder();
  const int counted = QVUI_CountFiles(folder.c_str(), pattern);
  if (counted <= 0) return nullptr;
  auto* list = static_cast<ProfileFileListEntry*>(QVUI_MyAlloc(sizeof(ProfileFileListEntry) * static_cast<size_t>(counted)));
  if (!list) return nullptr;
  int filled = 0;
  for (const std::string& path : ListModuleFiles(pattern)) {
    // Files are counted and listed in two separate passes. If more turn up in the second one, this
    // keeps the loop inside the array; if fewer do, the count returned is the number filled.
    if (filled == counted) break;
    ProfileFileListEntry& e = list[filled++];
    CopyCut(e.path, path);
    ReadText(kMain, key, "", e.description, path);
    // An entry without a description shows the given text instead, so the list has no blank lines.
    if (!e.description[0]) CopyCut(e.description, emptyText);
  }
  *count = filled;
  return list;
}

}  // namespace

ProfileFileListEntry* QVLA_GetProfileFileList(int* count) {
  return ListWithDescriptions("*.LAP", "Description", "No profile description found", count);
}

ProfileFileListEntry* GetMemorizedReportFileList(int* count) {
  return ListWithDescriptions("*.LAR", "MemorizedReportDescription", "Report description", count);
}

// Ignores case and returns the first match, so with two equal descriptions the earlier entry wins.
// A null list gives 0, and path may be null when only the existence matters. A report without a
// description is found under the substitute text that the list gave it.
int FindReportFileByDescription(const ProfileFileListEntry* list, int count, const char* description,
                                std::string* path) {
  for (int i = 0; list && i < count; ++i) {
    if (EqualsNoCase(list[i].description, description)) {
      if (path) *path = list[i].path;
      return 1;
    }
  }
  return 0;
}

// Gives full paths, ready for ReadLinkEventFile, and an empty list when there are no events.
std::vector<std::string> ListLinkEventFiles() { return ListModuleFiles("*.LAS"); }
