// The link analysis module's shared records: one link (LinkDatabaseItem, the same 936 bytes in
// memory and in ZIROVEDA.DAT), its parent and child lists, the profile's exclude filters and
// the analysis record a crawl works on. Workers and the dialog share an analysis record; what
// several threads touch is atomic or guarded by the crawl's named mutexes (crawl_locks.h).
#pragma once

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "qvwin/types.h"

// URL types (the scheme table's rows).
enum : int32_t {
  kUrlUndefined = 0,
  kUrlHttp = 1,
  kUrlFtp = 2,
  kUrlMailto = 3,
  kUrlFile = 4,
  kUrlGopher = 5,
  kUrlNews = 6,
  kUrlTelnet = 7,
  kUrlHttps = 8,
};

// File types (the content-type table's rows).
enum : int32_t {
  kFileUndefined = 0,
  kFileHtml = 1,
  kFileImage = 2,
  kFileText = 3,
  kFileBinary = 4,
  kFileCompressed = 5,
  kFileArchived = 6,
  kFileExecutable = 7,
  kFileDocument = 8,
  kFileVideo = 9,
  kFileAudio = 10,
  kFileJava = 11,
  kFileDatabase = 12,
  kFileMap = 13,
  kFileShockwave = 14,
};

// Crawl flags of a link record.
enum : uint32_t {
  kCrawlParsed = 0x1,
  kCrawlHeadSent = 0x2,
  kCrawlHeadOk = 0x4,
  kCrawlGetSent = 0x8,
  kCrawlContentSeen = 0x10,
  kCrawlOutside = 0x20,  // also the "has a scheme" bit while a URL is parsed
  kCrawlEntered = 0x40,
  kCrawlRedirected = 0x80,
  kCrawlTaken = 0x100,
};

// Attribute flags: what an image reference lacks; 8 is set by the report for untitled pages.
enum : uint32_t { kAttrNoAlt = 0x1, kAttrNoWidth = 0x2, kAttrNoHeight = 0x4, kAttrNoTitle = 0x8 };

// Tag types of the tag table.
enum : int32_t {
  kTagAnchor = 0,
  kTagImage = 1,
  kTagFrame = 2,
  kTagComment = 3,
  kTagSkipped = 4,
  kTagBackground = 5,
  kTagArea = 6,
  kTagForm = 7,
  kTagInput = 8,
  kTagMeta = 9,
  kTagTableBackground = 10,
  kTagEmbed = 11,
};

// The crawler's own status codes (beside HTTP statuses) that tag scanning and the link
// database set.
enum : int32_t {
  kStatusOk = 200,
  kStatusBroken = 404,
  kStatusResolveError = 50000,
  kStatusInvalidSocket = 50001,
  kStatusConnectError = 50002,
  kStatusTransmitError = 50003,
  kStatusReceiveError = 50004,
  kStatusPrematureDisconnect = 50005,
  kStatusMemoryError = 50006,
  kStatusBadEmail = 50007,
  kStatusSelectError = 50008,
  kStatusTooManyRedirects = 50009,
  kStatusNoEquals = 50010,
  kStatusNoLeadingQuote = 50011,
  kStatusNoTrailingQuote = 50012,
  kStatusUnexpectedChar = 50013,
  kStatusUnexpectedEnd = 50014,
  kStatusUrlTooLong = 50015,
  kStatusAborted = 50016,
  kTimeoutDisconnect = 50017,
  kTimeoutConnect = 50018,
  kTimeoutTransmit = 50019,
  kTimeoutResolve = 50020,
};

// Bits of the analysis record's flags word.
enum : uint32_t {
  kLinkOutsideLinks = 0x1,
  kLinkDownloadEverything = 0x2,
  kLinkWriteDataFiles = 0x4,
  kLinkStayBelow = 0x8,
  kLinkCleanDir = 0x10,
  kLinkCaseSensitive = 0x20,
  kLinkDebugMode = 0x40,
  kLinkWriteReport = 0x80,
  kLinkDontUseProxy = 0x100,
  kLinkSearchAllInsideLinks = 0x200,
  kLinkStopRequested = 0x400,
  kLinkCrawlRunning = 0x800,
  kLinkScheduledRun = 0x1000,
  kLinkFinishedByItself = 0x2000,
};

// Sizes of the fixed text fields of a link record (with their terminating zero).
constexpr int kLinkHostSize = 256;
constexpr int kLinkPathSize = 512;
// Every variable text of a link is at most this long with its terminator.
constexpr int kLinkTextSize = 512;
constexpr int kLinkItemSize = 936;
constexpr int kLinkBlockItems = 1000;

// One entry of a parent or child list: the other record and how often the link occurs there.
struct LinkReferenceEntry {
  int32_t index;
  int32_t occurrences;
};

// The parent and child counts of a record and where its lists lie in ZIROVEDA.REF. In a file
// record the list slots are always 0: during a crawl the lists themselves live in the
// reference-info array beside the item array.
struct LinkReferenceInfo {
  int32_t parentCount;
  uint32_t parentListSlot;
  int32_t parentOffset;
  int32_t childCount;
  uint32_t childListSlot;
  int32_t childOffset;
};
static_assert(sizeof(LinkReferenceInfo) == 24);

// The variable texts of a record. In memory a text field holds the text's handle in the
// crawl's text store (0 = none); in a stored record, its offset in ZIROVEDA.DYD.
enum class LinkTextField { RedirectSource, Title, MetaText, Base, User, Password, ErrorText };

// One link: a page, an image, any address found. Fields lie at their file offsets.
struct LinkDatabaseItem {
  char host[kLinkHostSize];
  char path[kLinkPathSize];
  int32_t index;
  int32_t reserved0;
  uint32_t crawlFlags;
  uint32_t attributeFlags;
  uint32_t reportFlags;
  int32_t reserved1;
  int32_t urlType;
  uint32_t hash;
  int32_t size;
  int32_t reserved2;
  int32_t lastModified;
  int32_t firstStatus;
  int32_t redirectCount;
  uint32_t redirectSource;
  uint32_t title;
  uint32_t metaText;
  uint32_t base;
  uint32_t user;
  uint32_t password;
  int32_t port;
  int32_t fileType;
  int32_t reserved3;
  int32_t downloadTime;
  int32_t status;
  int32_t insideCounters[3];
  int32_t outsideCounters[3];
  int32_t socket;
  int32_t pageWeight;
  int32_t reserved4;
  uint32_t errorText;
  int32_t timesFound;
  int32_t timeoutCode;
  LinkReferenceInfo refs;
};
static_assert(sizeof(LinkDatabaseItem) == kLinkItemSize);
static_assert(offsetof(LinkDatabaseItem, index) == 768);
static_assert(offsetof(LinkDatabaseItem, redirectSource) == 820);
static_assert(offsetof(LinkDatabaseItem, port) == 844);
static_assert(offsetof(LinkDatabaseItem, errorText) == 900);
static_assert(offsetof(LinkDatabaseItem, refs) == 912);

// The text field of a record.
uint32_t& LinkTextSlot(LinkDatabaseItem& item, LinkTextField field);
uint32_t LinkTextSlot(const LinkDatabaseItem& item, LinkTextField field);

// One exclude filter of the profile.
struct LinkFilterEntry {
  char url[512];
  int32_t flags;  // 0x1: the URL and everything below it; clear: exactly that URL
};
constexpr int32_t kFilterSubdirectories = 0x1;

// The texts of a crawl's records. Handles stay valid until freed; access is safe from any
// thread.
class LinkTextStore {
 public:
  // A new handle for `text` (never 0); 0 for an empty text.
  uint32_t Add(std::string text);
  // The text of a handle; empty for 0 or an unknown handle.
  std::string Get(uint32_t handle) const;
  void Free(uint32_t handle);
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;  // handle - 1
  std::vector<uint32_t> free_;
};

// The parent and child lists of one record during a crawl.
// Long lists (a page most pages link to) also keep a map from the other record to its entry.
struct LinkReferenceLists {
  std::vector<LinkReferenceEntry> parents;
  std::vector<LinkReferenceEntry> children;
  std::unique_ptr<std::unordered_map<int32_t, int32_t>> parentPositions;
  std::unique_ptr<std::unordered_map<int32_t, int32_t>> childPositions;
};

// Read handles of the saved reference and text files (ZIROVEDA.REF, ZIROVEDA.DYD), kept open
// between reads: a report asks for the lists and texts of every record, one at a time. A handle
// is reused only while its path still names the same file; all are closed when the database is
// loaded, saved or freed. Used by link_database.cpp only.
class LinkReadHandles {
 public:
  LinkReadHandles() = default;
  ~LinkReadHandles();
  LinkReadHandles(const LinkReadHandles&) = delete;
  LinkReadHandles& operator=(const LinkReadHandles&) = delete;
  // Reads `size` bytes at `offset` of the file at `path`: false when the file cannot be opened,
  // is shorter, or cannot be read; `fileSize` gets the file's size (-1 when it cannot be opened).
  bool ReadAt(const char* path, int64_t offset, void* data, size_t size, int64_t* fileSize);
  void Close();

 private:
  struct Entry {
    std::string path;
    HANDLE handle = nullptr;
    uint64_t device = 0;
    uint64_t inode = 0;
  };
  static void Drop(Entry* entry);
  static bool ReadFrom(HANDLE handle, int64_t offset, void* data, size_t size, int64_t* fileSize);
  std::mutex mutex_;
  Entry entries_[2];
};

// The item array of a crawl: records in blocks of 1000 that never move once made, the
// reference-info array indexed alike, and an index by address key that the duplicate search uses
// in place of a scan (candidates in index order, as a scan meets them).
class LinkItemArray {
 public:
  int32_t count() const { return count_.load(std::memory_order_acquire); }
  // Whole blocks of both arrays.
  int32_t itemBlocks() const { return static_cast<int32_t>(items_.size()); }
  int32_t blocks() const { return static_cast<int32_t>(std::min(items_.size(), refs_.size())); }
  LinkDatabaseItem& operator[](int32_t index) { return items_[index / kLinkBlockItems][index % kLinkBlockItems]; }
  const LinkDatabaseItem& operator[](int32_t index) const {
    return items_[index / kLinkBlockItems][index % kLinkBlockItems];
  }
  LinkReferenceLists& refs(int32_t index) { return refs_[index / kLinkBlockItems][index % kLinkBlockItems]; }
  // Grows the item array by one block of zeroed records. False when memory ran out.
  bool GrowItems();
  // Grows the reference-info array by one block. False when memory ran out.
  bool GrowRefs();
  // Takes the next slot (zeroed; room must exist) and returns its index.
  int32_t Take();
  // The records filed under an address key (LinkAddressKey of the address they were found
  // under), in index order.
  const std::vector<int32_t>* WithAddressKey(uint64_t key) const;
  void IndexAddressKey(int32_t index, uint64_t key);
  // A record that a redirect moved keeps, for the duplicate search, the address it was found
  // under (its hash stays that address's): later links to that address are more occurrences of
  // it, not new records that would be checked again. The first address noted stays.
  void NoteFoundAddress(int32_t index, std::string_view host, std::string_view path);
  // The address record `index` was found under, when a redirect moved it; false otherwise.
  bool FoundAddress(int32_t index, std::string_view* host, std::string_view* path) const;
  // Forgets everything (the count too).
  void Clear();

 private:
  std::vector<std::unique_ptr<LinkDatabaseItem[]>> items_;
  std::vector<std::unique_ptr<LinkReferenceLists[]>> refs_;
  std::unordered_map<uint64_t, std::vector<int32_t>> byKey_;
  std::unordered_map<int32_t, std::pair<std::string, std::string>> foundAt_;
  // Read under either mutex, changed under "DatabaseMutex".
  std::atomic<int32_t> count_{0};
};

// The crawl's named mutexes, in the analysis record's order.
enum LinkMutex { kDatabaseMutex = 0, kInlistMutex = 1, kCookieMutex = 2, kDnsLookupMutex = 3, kDebugLogMutex = 4 };
// A mutex its owner may take again, whose waits give up after a while (crawl_locks.cpp): a
// plain mutex and a condition variable, which every thread checker understands.
class LinkCrawlMutex {
 public:
  // True with the mutex owned (once more when this thread owns it); false after `wait`.
  bool TryLockFor(std::chrono::milliseconds wait);
  // Gives one level of ownership back.
  void Unlock();

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  std::thread::id owner_;
  int depth_ = 0;
};
// One of them: a mutex of the analysis record, or null when the crawl is over.
using LinkMutexHandle = LinkCrawlMutex*;

// Counters of a crawl that the dialog shows; changed by several workers at once.
struct LinkCrawlCounters {
  std::atomic<int32_t> linksFound{0};     // control 1003
  std::atomic<int32_t> pagesParsed{0};    // 1004
  std::atomic<int32_t> linksExplored{0};  // 1005
  std::atomic<int32_t> brokenLinks{0};    // 1006
  std::atomic<int32_t> kilobytes{0};      // 1007
  std::atomic<int32_t> outsideTaken{0};   // 1009
  std::atomic<int64_t> bytesReceived{0};
  std::atomic<int64_t> downloadMs{0};
  std::atomic<int32_t> headSent{0};
  std::atomic<int32_t> headOk{0};
  std::atomic<int32_t> headOther{0};
  std::atomic<int32_t> getSent{0};
  std::atomic<int32_t> getOk{0};
  std::atomic<int32_t> getOther{0};
  std::atomic<int32_t> runningThreads{0};
};

// One stored cookie: where it came from (or its domain and path attributes) and its value up
// to the first ";".
struct LinkCookieEntry {
  char host[64];
  char path[512];
  char value[512];
};

struct LinkAnalysisThreadStruct;

// Resolves a host name to an IPv4 address (network order); false when it has none. Runs on a
// helper thread, so it may block.
using LinkHostResolver = std::function<bool(const std::string& name, uint32_t* address)>;

// The analysis record: profile and module settings, paths, counters and the crawl's working
// state. The fields are those the crawl's link handling and its database need.
struct LinkAnalysisDataStruct {
  HWND dialog = nullptr;
  std::atomic<uint32_t> flags{0};
  int32_t searchMode = 0;  // 0 web server, 1 folder on disk
  int32_t numThreads = 20;
  int32_t insideSearchDepth = 0;
  uint32_t serverLinks = 31;
  uint32_t fileTypeLinks = 0x8000;
  int32_t redirectCutoff = 20;
  int32_t unattended = 0;
  LinkCrawlCounters counters;
  // Exclude filters (`NumFilters` of them).
  std::vector<LinkFilterEntry> filters;
  // "DatabaseMutex", "InlistMutex", "CookieMutex", "DNSLookupMutex" and the debug log's
  // handle (the look-up mutex again); null after clean-up, when the database runs without
  // locks. They point into `mutexObjects` (crawl_locks.h).
  LinkMutexHandle mutexes[5] = {};
  LinkCrawlMutex mutexObjects[4];
  // The link database: the item count survives the arrays when they are freed by a save.
  std::atomic<int32_t> itemCount{0};
  bool itemArrayPresent = false;
  // True while text fields hold text-store handles (a crawl); false when they hold offsets
  // into ZIROVEDA.DYD (a database loaded from its files).
  bool textsInMemory = false;
  LinkItemArray items;
  LinkTextStore texts;
  LinkReadHandles savedFiles;
  // Text area.
  char webServerName[64] = {};
  char siteDomain[64] = {};
  char startingPage[512] = {};
  char password[41] = {};
  char localPath[260] = {};
  char schedulerLogPath[260] = {};
  char databaseFile[260] = {};
  char referenceFile[260] = {};
  char dynamicDataFile[260] = {};
  // Derived at start: the start server without scheme, port or trailing "/", and its port
  // (0 when the server name gives none).
  char startServer[64] = {};
  int32_t startPort = 0;

  // Settings of the profile, the module and the run (link_settings.h loads and saves them).
  HINSTANCE moduleInstance = nullptr;
  int32_t tableSizes[10] = {};       // rows of the ten report tables (0 = not set yet)
  int32_t analysisSeconds = 0;
  int32_t saveAsKind = 0;            // 0 file or folder, 1 FTP, 2 web, 3 mail
  char description[80] = {};
  char reportLanguage[256] = {};
  char reportStyle[256] = {};
  char reportTitle[256] = {};
  char programFolder[260] = {};
  char moduleFolder[260] = {};
  char dataFolder[260] = {};
  char profileFile[260] = {};
  char moduleSettingsFile[260] = {};
  char debugLogPath[260] = {};
  char appTitle[128] = {};
  char saveAsTarget[260] = {};
  char saveAsUser[41] = {};
  char saveAsPassword[41] = {};
  char uploadPath[512] = {};
  char uploadUser[41] = {};
  char uploadPassword[41] = {};
  // Fetching: time-outs in seconds (the current one starts as the dial-up one and becomes the
  // general one after the crawl's first answer), the delay between takes in milliseconds.
  int32_t dialupTimeout = 60;
  int32_t generalPurposeTimeout = 30;
  int32_t inBetweenDelay = 0;
  std::atomic<int32_t> currentTimeout{60};
  char userAgent[128] = "Zovevevuv Rida Vidozizi";
  char username[64] = {};
  // The proxy host (empty for direct connections), its port and its credentials text as
  // configured ("user:password").
  char proxyHost[128] = {};
  int32_t proxyPort = 0;
  char proxyLogin[128] = {};
  // The cookie store, guarded by "CookieMutex"; it lives for one crawl.
  std::vector<LinkCookieEntry> cookies;
  // The start server's address once resolved (network order), written under "DNSLookupMutex".
  std::atomic<bool> startAddressValid{false};
  std::atomic<uint32_t> startAddress{0};
  // Name look-ups; null uses the system's resolver.
  LinkHostResolver resolver;
  // The debug log (DEBUG.TXT), open in debug mode only; guarded by the debug log's handle.
  std::FILE* debugLog = nullptr;
  // Shows a text file once the database is saved (the debug log); null starts xdg-open.
  std::function<bool(const std::string& path)> textViewer;
  bool winsockStarted = false;
  // The crawl's workers.
  std::vector<std::unique_ptr<LinkAnalysisThreadStruct>> threads;
  // Every record below this index is taken (changed under "DatabaseMutex").
  std::atomic<int32_t> firstUntaken{0};
  // The workers' status window while it is open (the analysis window's thread only).
  HWND threadStatusDialog = nullptr;
  // Idle workers sleep on this until a record is appended or the run is stopped; the version
  // counts the appends (under `workMutex`), so a worker never sleeps past one it has not seen.
  std::mutex workMutex;
  std::condition_variable workReady;
  uint64_t workVersion = 0;
  // The address a worker is fetching now, for the analysis window's status line: written by
  // the workers under the lock, and counted so the window shows only what changed.
  std::mutex currentLinkMutex;
  std::string currentLink;
  std::atomic<uint32_t> currentLinkVersion{0};
  // What the analysis window's run came to (RunLinkAnalyzerWindow's result).
  int32_t runResult = 0;

  bool HasFlag(uint32_t bit) const { return (flags.load() & bit) != 0; }
  bool StopRequested() const { return HasFlag(kLinkStopRequested); }
};

// Socket event bits a worker waits for.
enum : uint32_t {
  kEventResolved = 0x1,
  kEventConnected = 0x2,
  kEventWritable = 0x4,
  kEventRead = 0x8,
  kEventClosed = 0x10,
  kEventError = 0x8000,
};
// Worker flags.
enum : uint32_t { kThreadBusy = 0x1, kThreadRunning = 0x2 };
// Thread states.
enum : int32_t {
  kStateAborted = -1,
  kStateWaiting = 1,
  kStateResolved = 2,
  kStateConnected = 3,
  kStateSending = 4,
  kStateReceiving = 5,
  kStateDisconnected = 6,
};

// One worker of a crawl.
struct LinkAnalysisThreadStruct {
  LinkAnalysisDataStruct* owner = nullptr;
  // The worker's own copy of the record it works on.
  LinkDatabaseItem* current = nullptr;
  int32_t number = 0;
  HANDLE handle = nullptr;
  DWORD id = 0;
  // 1 waiting, 2 resolved, 3 connected, 4 sending, 5 receiving, 6 disconnected, -1 aborted.
  std::atomic<int32_t> state{1};
  std::atomic<uint32_t> events{0};
  HWND led = nullptr;
  // The answer received so far.
  std::vector<char> received;
  size_t bytesReceived = 0;
  // The request text.
  std::string text;
  std::atomic<uint32_t> flags{0};
  // Set once the worker was ever aborted: its LED keeps showing that as one bar.
  std::atomic<bool> everAborted{false};
  // What the status displays show: the current record's host, path, URL type and crawl flags,
  // written by the worker and read by the status window under this lock.
  std::mutex displayMutex;
  char host[64] = {};
  char path[512] = {};
  int32_t urlType = 0;
  uint32_t crawlFlags = 0;
  // Where the request goes: IPv4 address and port, network order.
  uint32_t address = 0;
  uint16_t port = 0;
  // The socket of the current request (INVALID when none) and the last activity (ms).
  uintptr_t socket = ~uintptr_t(0);
  int64_t lastActivity = 0;
  // The record index the worker holds, -1 when none.
  int32_t taken = -1;
};

// Set by any part of a crawl that cannot get memory; the analysis dialog stops the run.
extern std::atomic<int> g_linkMemoryFailure;

// The byte key the link module scrambles its stored passwords with.
constexpr int kLinkPasswordKey = 0x4C;
