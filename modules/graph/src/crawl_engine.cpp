/*
 * Runs a crawl with a set of worker threads that share one growing list of records. Start-up
 * prepares the shared state, starts the workers and then puts in the start page; each worker takes
 * a record under the database mutex, checks its own copy, scans an inside HTML page for links and
 * writes the copy back. The busy and running bits of a worker tell the other side when the list is
 * exhausted and when a worker has ended. Clean-up comes last, since it joins the threads before it
 * frees what they use.
 */
#include "crawl_engine.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "crawl_locks.h"
#include "file_types.h"
#include "http_fetch.h"
#include "link_database.h"
#include "qvwin/error.h"
#include "qvwin/message.h"
#include "qvwin/msgbox.h"
#include "tag_scan.h"
#include "url_tools.h"

namespace {

constexpr SIZE_T kWorkerStack = 64 * 1024;
// An idle worker looks at the stop flag at least this often.
constexpr auto kIdleWait = std::chrono::milliseconds(50);

bool IsWeb(int32_t urlType) { return urlType == kUrlHttp || urlType == kUrlHttps; }

// One atomic operation, so bits that another thread sets at the same moment are kept.
void ClearFlag(LinkAnalysisDataStruct* record, uint32_t bit) { record->flags.fetch_and(~bit); }

// The start server: the server name without its scheme and trailing "/".
std::string DeriveStartServer(std::string_view name) {
  std::string server = StripHttpPrefix(name);
  while (!server.empty() && server.back() == '/') server.pop_back();
  return server;
}

// The domain word: between the first and second dot; before the only dot; else the name.
std::string DeriveDomainWord(const std::string& server) {
  const size_t first = server.find('.');
  if (first == std::string::npos) return server;
  const size_t second = server.find('.', first + 1);
  if (second == std::string::npos) return server.substr(0, first);
  return server.substr(first + 1, second - first - 1);
}

// Folder mode: the crawl starts at the file named by the local path, inside its folder.
void PrepareFolderMode(LinkAnalysisDataStruct* record) {
  std::string path = record->localPath;
  if (StartsWithNoCase(path, "file://")) path.erase(0, 7);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (record->searchMode == 1) {
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::snprintf(record->startingPage, sizeof record->startingPage, "/%s", name.c_str());
    ClearFlag(record, kLinkOutsideLinks | kLinkStayBelow);
    path = slash == std::string::npos ? std::string() : path.substr(0, slash);
  }
  while (!path.empty() && path.back() == '/') path.pop_back();
  std::snprintf(record->localPath, sizeof record->localPath, "%s", path.c_str());
}

// A record is fetched with GET after its check when it may hold links or everything is wanted.
bool WantsBody(const LinkAnalysisDataStruct* record, const LinkDatabaseItem& item) {
  // A body already seen is not fetched twice. 405 and 500 pass along with 200 because a server may
  // refuse HEAD with them and still answer GET.
  if ((item.crawlFlags & kCrawlContentSeen) != 0 || !IsWeb(item.urlType)) return false;
  if (item.status != 200 && item.status != 405 && item.status != 500) return false;
  return item.fileType == kFileHtml || item.fileType < kFileImage || item.fileType > kFileShockwave ||
         record->HasFlag(kLinkDownloadEverything);
}

// Checks one record: HEAD, then GET when the page is wanted, each following redirects.
int CheckRecord(LinkAnalysisDataStruct* record, LinkDatabaseItem* item, LinkAnalysisThreadStruct* thread) {
  // One call follows a chain of redirects: it repeats while the fetch succeeds and leaves the
  // redirected bit on a web address. A stop ends the chain between two requests.
  auto fetch = [&](int method) {
    int ok = FetchUrl(record, item, thread, method);
    while (ok && IsWeb(item->urlType) && (item->crawlFlags & kCrawlRedirected) != 0 && !record->StopRequested()) {
      ok = FetchUrl(record, item, thread, method);
    }
    return ok;
  };
  int ok = fetch(0);
  // A check cut short by a stop is left out of the counters; the worker tests the stop flag again
  // and puts the record back as it was taken.
  if (record->StopRequested()) return 0;
  ++record->counters.linksExplored;
  if (item->status == kStatusBroken) ++record->counters.brokenLinks;
  if (ok && WantsBody(record, *item)) {
    ShowCurrentLink(record, *item);
    ok = fetch(1);
  }
  return ok;
}

}  // namespace

void SetThreadState(LinkAnalysisThreadStruct* thread, int32_t state) {
  // Later states do not clear this mark, so one abort outlasts a return to waiting.
  if (state == kStateAborted) thread->everAborted = true;
  thread->state = state;
}

void ShowCurrentLink(LinkAnalysisDataStruct* record, const LinkDatabaseItem& item) {
  std::string text;
  if (IsWeb(item.urlType) && (item.crawlFlags & kCrawlOutside) != 0) text = item.host;
  text += item.path;
  // The text is built before the lock to keep the hold short. Text and version change together
  // under it, so a reader holding the lock can tell by the number whether the text is new.
  std::lock_guard<std::mutex> lock(record->currentLinkMutex);
  record->currentLink = std::move(text);
  ++record->currentLinkVersion;
}

// The queue is emptied before the flag is read, so a stop requested by one of the dispatched
// messages is reported by this same call.
int PumpAnalysisMessages(LinkAnalysisDataStruct* record, bool yield) {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  if (yield) std::this_thread::yield();
  return record == nullptr || !record->StopRequested() ? 1 : 0;
}

int DelayPumping(LinkAnalysisDataStruct* record, bool yield, int ms) {
  // The steady clock keeps the delay right when the system time is changed. With 0 ms the loop is
  // skipped, but messages are still pumped once and a stop is still reported.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (PumpAnalysisMessages(record, yield) == 0) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return PumpAnalysisMessages(record, yield);
}

// Searches, marks and copies under one hold of the database mutex, so two workers cannot take the
// same record. An empty search releases the mutex before sleeping, as other workers need it to
// append.
int32_t GetNextUncheckedItem(LinkAnalysisDataStruct* record, LinkDatabaseItem* buffer, LinkAnalysisThreadStruct* thread) {
  while (!record->StopRequested()) {
    if (WaitForMutexPumping(record, record->mutexes[kDatabaseMutex]) == 0) return -1;
    int32_t found = -1;
    const int32_t count = record->items.count();
    for (int32_t i = record->firstUntaken.load(); i < count && found < 0; ++i) {
      LinkDatabaseItem& item = record->items[i];
      if ((item.crawlFlags & kCrawlTaken) != 0) continue;
      // Marked before the outside test, so an outside record whose link type is disabled is
      // counted once and passed over by later searches.
      item.crawlFlags |= kCrawlTaken;
      if ((item.crawlFlags & kCrawlOutside) != 0) {
        ++record->counters.outsideTaken;
        if (!IsServerLinkEnabled(record, item.urlType)) continue;
      }
      found = i;
    }
    // Everything below firstUntaken is taken, which lets the next search start there. If 0 to 2
    // were taken and this worker took 3, it moves to 4; when nothing is left it equals the count,
    // which is what CrawlIsIdle tests.
    int32_t first = record->firstUntaken.load();
    while (first < count && (record->items[first].crawlFlags & kCrawlTaken) != 0) ++first;
    record->firstUntaken = first;
    if (found >= 0) {
      // The delay is taken while the lock is held, so it spaces out all workers' takes.
      if (record->inBetweenDelay > 0 && DelayPumping(record, true, record->inBetweenDelay) == 0) found = -1;
      if (found >= 0 && QVLA_ReadDatabaseItem(record, found, buffer) == nullptr) found = -1;
      // Busy before the lock goes, so the crawl is never seen idle while a record is out.
      if (found >= 0) thread->flags |= kThreadBusy, thread->taken = found;
      ReleaseLinkMutex(record->mutexes[kDatabaseMutex]);
      return found;
    }
    // Nothing to take: sleep until a worker appends a record (one appended since the search
    // was seen under the lock wakes at once), or the run stops.
    uint64_t seen = 0;
    {
      std::lock_guard<std::mutex> lock(record->workMutex);
      seen = record->workVersion;
    }
    ReleaseLinkMutex(record->mutexes[kDatabaseMutex]);
    PumpAnalysisMessages(record, true);
    // The reason for waking does not matter: the loop tests the stop flag and searches again after
    // an append, a stop or the timeout.
    std::unique_lock<std::mutex> lock(record->workMutex);
    record->workReady.wait_for(lock, kIdleWait,
                               [&] { return record->workVersion != seen || record->StopRequested(); });
  }
  return -1;
}

void WakeIdleWorkers(LinkAnalysisDataStruct* record, bool appended) {
  {
    // The lock is taken even when nothing was appended. Without it a stop could fall between a
    // worker's test of the condition and its sleep, and the notification would be missed until the
    // timeout.
    std::lock_guard<std::mutex> lock(record->workMutex);
    if (appended) ++record->workVersion;
  }
  record->workReady.notify_all();
}

void FinishAnalysisThread(LinkAnalysisDataStruct* record, LinkAnalysisThreadStruct* thread) {
  SetThreadState(thread, kStateWaiting);
  --record->counters.runningThreads;
}

DWORD WINAPI AnalysisThreadProc(LPVOID threadRecord) {
  auto* thread = static_cast<LinkAnalysisThreadStruct*>(threadRecord);
  LinkAnalysisDataStruct* record = thread->owner;
  LinkDatabaseItem buffer{};
  // The record as taken: what goes back when a stop cuts its check short.
  LinkDatabaseItem original{};
  // Tells the code after the loop which copy of a held record to write back: `buffer` when true,
  // `original` when false.
  bool checked = false;
  // Points into this thread's stack, so it is reset before the function returns.
  thread->current = &buffer;
  while (PumpAnalysisMessages(record, true) != 0) {
    {
      std::lock_guard<std::mutex> lock(thread->displayMutex);
      thread->host[0] = thread->path[0] = '\0';
    }
    buffer.host[0] = buffer.path[0] = '\0';
    SetThreadState(thread, kStateWaiting);
    const int32_t index = GetNextUncheckedItem(record, &buffer, thread);
    if (index < 0) break;
    original = buffer;
    checked = false;
    {
      std::lock_guard<std::mutex> lock(thread->displayMutex);
      std::snprintf(thread->host, sizeof thread->host, "%.63s", buffer.host);
      std::snprintf(thread->path, sizeof thread->path, "%.511s", buffer.path);
      thread->crawlFlags = buffer.crawlFlags;
      thread->urlType = buffer.urlType;
    }
    // An address of another kind, or of a disabled file type, stays unfetched but still passes
    // through the write-back below, which ends the worker's hold on it.
    bool check = false;
    switch (buffer.urlType) {
      case kUrlHttp:
      case kUrlHttps: check = IsFileTypeEnabled(record, buffer.fileType); break;
      case kUrlFtp:
      case kUrlMailto:
      case kUrlGopher:
      case kUrlNews: check = true; break;
      default: break;
    }
    if (check) {
      const int ok = CheckRecord(record, &buffer, thread);
      if (record->StopRequested()) break;
      // Set before the scan, so a scan that fails still sends the fetch result back, without the
      // parsed mark.
      checked = true;
      // Outside pages are checked but not scanned, which keeps the crawl from spreading from them.
      if (ok && IsWeb(buffer.urlType) && (buffer.crawlFlags & kCrawlOutside) == 0 && buffer.fileType == kFileHtml &&
          (buffer.crawlFlags & kCrawlContentSeen) != 0) {
        // The view covers only the bytes received, not the whole buffer, and is good only until
        // this worker fetches again.
        const std::string_view page(thread->received.data(), thread->bytesReceived);
        if (!ScanPageForLinks(record, thread, buffer, page)) break;
        buffer.crawlFlags |= kCrawlParsed;
        ++record->counters.pagesParsed;
      }
    }
    checked = true;
    if (WriteBackDatabaseItem(record, index, &buffer) == 0) break;
    // Cleared only after a successful write-back; after a failed one the code below the loop tries
    // again. Busy goes last, when the page's links and the record are already in the list, so
    // CrawlIsIdle cannot report the end too early.
    thread->taken = -1;
    thread->flags &= ~kThreadBusy;
  }
  // A record still held goes back even after a stop: with its result when its check ended,
  // else as it was taken (unchecked), never with a half-made result.
  if (thread->taken >= 0) WriteBackDatabaseItem(record, thread->taken, checked ? &buffer : &original, true);
  thread->taken = -1;
  thread->flags &= ~kThreadBusy;
  thread->current = nullptr;
  FinishAnalysisThread(record, thread);
  // StopAnalysisEngine waits for this bit, so it is cleared after the record has gone back and the
  // counter has dropped.
  thread->flags &= ~kThreadRunning;
  return 0;
}

int StartAnalysisThread(LPTHREAD_START_ROUTINE proc, LinkAnalysisDataStruct* record, int number) {
  LinkAnalysisThreadStruct* thread = record->threads[number].get();
  // Bit and counter are set before the thread exists, because a quick worker could end before
  // CreateThread returns and its own clearing would then be overwritten. A failed start undoes
  // both.
  thread->flags |= kThreadRunning;
  ++record->counters.runningThreads;
  thread->handle = CreateThread(nullptr, kWorkerStack, proc, thread, 0, &thread->id);
  if (thread->handle != nullptr) return 1;
  thread->flags &= ~kThreadRunning;
  --record->counters.runningThreads;
  if (record->unattended == 0) {
    char text[256] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, GetLastError(), 0, text, sizeof text, nullptr);
    MessageBoxA(record->dialog, text, "Rida Vidozizi", MB_OK | MB_ICONERROR);
  }
  return 0;
}

// Each step that fails returns at once and leaves what was already built for
// QVLA_AnalysisEngineCleanUp.
int QVLA_AnalysisEngineStartUp(HWND dialog, LinkAnalysisDataStruct* record) {
  record->dialog = dialog;
  record->debugLog = nullptr;
  record->debugLogPath[0] = '\0';
  if (record->HasFlag(kLinkDebugMode)) {
    std::snprintf(record->debugLogPath, sizeof record->debugLogPath, "%s", (GetLinkModuleDirectory() + "DEBUG.TXT").c_str());
    record->debugLog = std::fopen(record->debugLogPath, "wb");
    if (record->debugLog == nullptr) {
      LinkAnalyzerError(record, "Couldn't create the debug log file.");
      return 0;
    }
  }
  record->startAddressValid = false;
  record->currentTimeout = record->dialupTimeout;
  record->firstUntaken = 0;
  if (!AllocateLinkDatabase(record)) return 0;
  try {
    record->threads.clear();
    // All worker records exist before the first thread starts, and each is allocated on its own,
    // so the pointer handed to a thread stays valid when the vector grows.
    for (int i = 0; i < record->numThreads; ++i) {
      auto thread = std::make_unique<LinkAnalysisThreadStruct>();
      thread->owner = record;
      thread->number = i;
      thread->text.reserve(8192);
      record->threads.push_back(std::move(thread));
    }
  } catch (const std::bad_alloc&) {
    g_linkMemoryFailure = 1;
    return 0;
  }
  if (LoadFileExtensionLists(nullptr, 0, -1) == 0) {
    g_linkMemoryFailure = 1;
    return 0;
  }
  std::string server = DeriveStartServer(record->webServerName);
  // A site served on a port of its own keeps it for the start page and every inside link.
  record->startPort = TakeServerPort(&server, 5);
  std::snprintf(record->startServer, sizeof record->startServer, "%s", server.c_str());
  std::snprintf(record->siteDomain, sizeof record->siteDomain, "%s", DeriveDomainWord(server).c_str());
  PrepareFolderMode(record);
  // The mutexes must exist before the workers, whose first search waits on the database mutex.
  if (!CreateLinkMutexes(record)) {
    LinkAnalyzerError(record, "Couldn't create a mutex object.");
    g_linkMemoryFailure = 1;
    return 0;
  }
  if (!StartLinkWinsock()) {
    LinkAnalyzerError(record, "Couldn't load the Windows Sockets DLL.");
    g_linkMemoryFailure = 1;
    return 0;
  }
  record->winsockStarted = true;
  if (record->HasFlag(kLinkDontUseProxy)) record->proxyHost[0] = '\0';
  for (int i = 0; i < record->numThreads; ++i) {
    record->threads[i]->received.resize(64 * 1024);
    SetThreadState(record->threads[i].get(), kStateWaiting);
    if (StartAnalysisThread(AnalysisThreadProc, record, i) == 0) {
      g_linkMemoryFailure = 1;
      return 0;
    }
  }
  // Workers already running wait in GetNextUncheckedItem until there is a record to take.
  // CrawlIsIdle means nothing before this point: an empty list with no busy worker looks like a
  // finished crawl.
  if (record->threads.empty() || SeedStartPage(record, record->threads[0].get()) == 0) {
    g_linkMemoryFailure = 1;
    return 0;
  }
  record->flags |= kLinkCrawlRunning;
  return 1;
}

bool CrawlIsIdle(LinkAnalysisDataStruct* record) {
  // A quick look without the lock avoids contending for it while work is plainly going on. The
  // second look counts: a worker becomes busy only while holding the database mutex, so none can
  // take a record between that look and the count.
  for (const auto& thread : record->threads) {
    if ((thread->flags.load() & kThreadBusy) != 0) return false;
  }
  LinkMutexHold hold(record, kDatabaseMutex);
  if (!hold.held()) return true;
  for (const auto& thread : record->threads) {
    if ((thread->flags.load() & kThreadBusy) != 0) return false;
  }
  return record->firstUntaken.load() >= record->items.count();
}

void StopAnalysisEngine(LinkAnalysisDataStruct* record) {
  // The flag is set before the wake-up, so workers that wake find it. It stays set afterwards;
  // only the running flag is cleared.
  record->flags |= kLinkStopRequested;
  WakeIdleWorkers(record, false);
  for (;;) {
    bool running = false;
    for (const auto& thread : record->threads) running = running || (thread->flags.load() & kThreadRunning) != 0;
    if (!running) break;
    // Pumping keeps this thread's windows answering, including messages another thread sends and
    // waits on.
    PumpAnalysisMessages(nullptr, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ClearFlag(record, kLinkCrawlRunning);
}

void QVLA_AnalysisEngineCleanUp(HWND, LinkAnalysisDataStruct* record) {
  // After a start-up that failed half-way, workers may still run: they end at the stop.
  if (!record->threads.empty()) StopAnalysisEngine(record);
  record->filters.clear();
  record->cookies.clear();
  for (auto& thread : record->threads) {
    if (thread->handle != nullptr) {
      // The running bit is cleared shortly before the thread returns, so the handle is waited on
      // before the buffers, sockets and mutexes go. Workers that never started have no handle.
      WaitForSingleObject(thread->handle, INFINITE);
      CloseHandle(thread->handle);
      thread->handle = nullptr;
    }
    // Swapping with an empty object gives the memory back, where clear() would keep the capacity.
    std::vector<char>().swap(thread->received);
    std::string().swap(thread->text);
  }
  // Set only after a successful start, so a start-up that failed earlier does not stop Winsock
  // without having started it.
  if (record->winsockStarted) StopLinkWinsock();
  record->winsockStarted = false;
  CloseLinkMutexes(record);
  FreeFileExtensionLists(-1);
  if (record->debugLog != nullptr) std::fclose(record->debugLog);
  record->debugLog = nullptr;
}
