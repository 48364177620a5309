/*
 * Keeps the link records of a crawl, first in memory and later in three files: the records, their
 * reference lists and their texts. A crawl allocates the array, appends records that are tied to
 * their parents in both directions, and saves; saving frees the memory, after which the same
 * readers work from the files. Loading brings back the records only, while lists and texts are
 * still read from disk on demand. Two flags, itemArrayPresent and textsInMemory, tell the readers
 * where to look and what a text slot means. Records are guarded by the database lock and reference
 * lists by the inlist lock; saving takes both, in that order.
 */
#include "link_database.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "crawl_engine.h"
#include "crawl_locks.h"
#include "file_types.h"
#include "link_db_codec.h"
#include "qvshell/dialog_ui.h"
#include "qvshell/password.h"
#include "qvwin/file.h"
#include "qvwin/replacing_file.h"
#include "tag_scan.h"

namespace {

constexpr const char* kDiskWriteFailure = "Disk write failure.  Disk space may be low...";
// A list longer than this also keeps a map from the other record to its entry.
constexpr size_t kListMapThreshold = 256;

// One of the database files, opened for a single read or write.
class LinkFile {
 public:
  // OPEN_EXISTING means that a missing file is never created here; callers must test open() before
  // they read or write.
  LinkFile(const char* path, bool write) {
    handle_ = CreateFileA(path, write ? (GENERIC_READ | GENERIC_WRITE) : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  ~LinkFile() {
    if (open()) CloseHandle(handle_);
  }
  LinkFile(const LinkFile&) = delete;
  LinkFile& operator=(const LinkFile&) = delete;
  bool open() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  // A failed query gives -1, which callers can tell from an empty file.
  int64_t Size() const {
    LARGE_INTEGER size{};
    return GetFileSizeEx(handle_, &size) ? size.QuadPart : -1;
  }
  bool Seek(int64_t offset) {
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    return SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN) != 0;
  }
  // Succeeds only when all the bytes arrived, so a read across the end of the file counts as a
  // failure.
  bool ReadAt(int64_t offset, void* data, size_t size) {
    DWORD done = 0;
    return Seek(offset) && ReadFile(handle_, data, static_cast<DWORD>(size), &done, nullptr) && done == size;
  }
  bool WriteAt(int64_t offset, const void* data, size_t size) {
    DWORD done = 0;
    return Seek(offset) && WriteFile(handle_, data, static_cast<DWORD>(size), &done, nullptr) && done == size;
  }

 private:
  // Owned by this object and closed by its destructor; copying is deleted so that it cannot be
  // closed twice.
  HANDLE handle_;
};

}  // namespace

LinkReadHandles::~LinkReadHandles() { Close(); }

void LinkReadHandles::Close() {
  // The lock is taken here and not in Drop, because ReadAt calls Drop while it already holds this
  // mutex.
  std::lock_guard<std::mutex> lock(mutex_);
  for (Entry& entry : entries_) Drop(&entry);
}

// Reads through a cached handle. The mutex is held for the whole call because the seek and the
// read share the handle's file position. `fileSize` becomes -1 when the file could not be opened
// or measured, by which callers tell a missing file from a bad offset.
bool LinkReadHandles::ReadAt(const char* path, int64_t offset, void* data, size_t size, int64_t* fileSize) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A handle is used only while the path still names the file it was opened on: a file that
  // was replaced, removed or rewritten is read as it is now.
  struct stat now {};
  // Device and inode identify the file behind the name. A file put in its place under the same
  // path has another inode, so the old handle is given up.
  const bool named = ::stat(path, &now) == 0 && S_ISREG(now.st_mode);
  Entry* entry = nullptr;
  for (Entry& e : entries_) {
    if (e.handle == nullptr || e.path != path) continue;
    if (named && e.device == now.st_dev && e.inode == now.st_ino) entry = &e;
    else Drop(&e);
  }
  if (entry == nullptr) {
    const HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
      *fileSize = -1;
      return false;
    }
    // Found only by its name's case: read once, not kept.
    Entry single;
    single.handle = handle;
    Entry* slot = &single;
    if (named) {
      // The other file's slot stays; a third path takes the first slot.
      slot = entries_[0].handle == nullptr ? &entries_[0] : entries_[1].handle == nullptr ? &entries_[1] : &entries_[0];
      // Closes whatever the chosen slot still held before it is taken over.
      Drop(slot);
      slot->path = path;
      slot->handle = handle;
      slot->device = now.st_dev;
      slot->inode = now.st_ino;
    }
    const bool read = ReadFrom(slot->handle, offset, data, size, fileSize);
    // No slot keeps this handle, so it has to be closed here.
    if (!named) Drop(&single);
    return read;
  }
  return ReadFrom(entry->handle, offset, data, size, fileSize);
}

void LinkReadHandles::Drop(Entry* entry) {
  // Empty slots are accepted, so Close can run over all of them and may be called again.
  if (entry->handle != nullptr && entry->handle != INVALID_HANDLE_VALUE) CloseHandle(entry->handle);
  *entry = Entry{};
}

bool LinkReadHandles::ReadFrom(HANDLE handle, int64_t offset, void* data, size_t size, int64_t* fileSize) {
  LARGE_INTEGER bytes{};
  *fileSize = GetFileSizeEx(handle, &bytes) ? bytes.QuadPart : -1;
  // The size is asked anew on each read, and the whole range must lie inside it: in a file of 100
  // bytes, 4 bytes at offset 96 are read and at 97 refused.
  if (offset < 0 || *fileSize < 0 || offset + static_cast<int64_t>(size) > *fileSize) return false;
  LARGE_INTEGER to{};
  to.QuadPart = offset;
  DWORD done = 0;
  return SetFilePointerEx(handle, to, nullptr, FILE_BEGIN) != 0 &&
         ReadFile(handle, data, static_cast<DWORD>(size), &done, nullptr) && done == size;
}

namespace {

// The index is widened before the multiplication, so the offset of a high record does not overflow
// 32 bits.
int64_t ItemOffset(int32_t index) { return kLinkHeaderSize + static_cast<int64_t>(index) * kLinkItemSize; }

// The path percent-encoded: blanks, control bytes and bytes above 0x7F become "%XX"; an escape
// is never cut in two.
void StorePath(char* out, std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  size_t used = 0;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    // "/a b" is stored as "/a%20b". A "%" is copied as it is, so a path that is already escaped is
    // not escaped twice.
    const bool escape = byte <= 0x20 || byte >= 0x80;
    const size_t need = escape ? 3 : 1;
    // One byte is kept for the terminator. The loop ends at the first character that does not fit,
    // so the stored path is always a beginning of the whole one.
    if (used + need > kLinkPathSize - 1) break;
    if (escape) {
      out[used++] = '%';
      out[used++] = kHex[byte >> 4];
      out[used++] = kHex[byte & 0xF];
    } else {
      out[used++] = c;
    }
  }
  out[used] = '\0';
}

std::vector<LinkReferenceEntry>& ListOf(LinkReferenceLists& lists, int list) {
  // List 0 is the parents; any other number means the children.
  return list == 0 ? lists.parents : lists.children;
}

std::unique_ptr<std::unordered_map<int32_t, int32_t>>& PositionsOf(LinkReferenceLists& lists, int list) {
  // The pointer stays null while the list is short; AddItemReference creates the map once it
  // passes kListMapThreshold.
  return list == 0 ? lists.parentPositions : lists.childPositions;
}

bool ItemMatches(const LinkDatabaseItem& item, uint32_t reportFlags, int outside) {
  if ((item.reportFlags & reportFlags) == 0) return false;
  // `outside` has three cases: negative accepts either kind, 0 only records inside the site, any
  // other value only those outside.
  return outside < 0 || ((item.crawlFlags & kCrawlOutside) != 0) == (outside != 0);
}

// The n-th record of the loaded array with any of `reportFlags` (inside or outside as asked;
// -1 either), or with the no-title attribute when `orNoTitle`.
const LinkDatabaseItem* NthWith(LinkAnalysisDataStruct* record, int n, uint32_t reportFlags, int outside, bool orNoTitle,
                                std::string* display) {
  if (!record->itemArrayPresent || n < 0) return nullptr;
  for (int32_t i = 0; i < record->items.count(); ++i) {
    const LinkDatabaseItem& item = record->items[i];
    if (!ItemMatches(item, reportFlags, outside) && !(orNoTitle && (item.attributeFlags & kAttrNoTitle) != 0)) continue;
    // `n` counts matching records from 0: with n = 2 the first two matches bring it down to 0 and
    // the third is returned. The pointer leads into the array and is good only while that stays
    // loaded.
    if (n-- != 0) continue;
    if (display != nullptr) *display = FormatUrlForDisplay(item, 0);
    return &item;
  }
  return nullptr;
}

// Writes the database texts of one record, in their file order, into `dyd`; `stored` gets
// their offsets. False when a write failed.
bool WriteDynamicStrings(LinkAnalysisDataStruct* record, const LinkDatabaseItem& item, qvp::ReplacingFile& dyd,
                         int64_t* offset, LinkDatabaseItem* stored) {
  static const LinkTextField kOrder[] = {LinkTextField::Base,     LinkTextField::ErrorText,      LinkTextField::Title,
                                         LinkTextField::MetaText, LinkTextField::RedirectSource, LinkTextField::User,
                                         LinkTextField::Password};
  for (const LinkTextField field : kOrder) {
    std::string text = record->texts.Get(LinkTextSlot(item, field));
    if (!text.empty() && (field == LinkTextField::User || field == LinkTextField::Password)) {
      // Only the local copy is encrypted, on its way to the file; the text store is left as it
      // was.
      text = qvui::EncryptPassword(text, kLinkPasswordKey);
    }
    // The cut keeps the length with its terminator within kLinkTextSize, the most that
    // QVLA_GetDynamicData accepts.
    if (text.size() > kLinkTextSize - 1) text.resize(kLinkTextSize - 1);
    if (text.empty()) {
      // Offset 0 can stand for "no text" because the file begins with a header, so no text is ever
      // stored there.
      LinkTextSlot(*stored, field) = 0;
      continue;
    }
    // The length counts the terminating NUL: "Home" is written with length 5 and takes 9 bytes
    // with the length field, so the next text begins 9 bytes further on.
    char length[4];
    PutLe32(length, static_cast<uint32_t>(text.size() + 1));
    if (!dyd.Write(length, 4) || !dyd.Write(text.c_str(), text.size() + 1)) return false;
    // In the copy the slot changes its meaning, from a place in the text store to an offset in the
    // file.
    LinkTextSlot(*stored, field) = static_cast<uint32_t>(*offset);
    *offset += 4 + static_cast<int64_t>(text.size()) + 1;
  }
  return true;
}

std::string DumpLine(int number, const LinkDatabaseItem& item) {
  const bool web = item.urlType == kUrlHttp || item.urlType == kUrlHttps;
  char line[kLinkHostSize + kLinkPathSize + 64];
  // The host is shown for http and https only; other kinds are listed by their path alone.
  std::snprintf(line, sizeof line, "%d: %s%s%s\r\n", number, web ? item.host : "", item.path,
                (item.crawlFlags & kCrawlParsed) != 0 ? " - analyzed" : "");
  return line;
}

bool DumpList(LinkAnalysisDataStruct* record, const char* title, const std::vector<LinkReferenceEntry>& list,
              qvp::ReplacingFile& dump) {
  // A record without entries gets no heading either, and that counts as success.
  if (list.empty()) return true;
  std::string text = std::string("    ") + title + "\r\n";
  for (size_t i = 0; i < list.size(); ++i) {
    // An index outside the array is passed over, but the printed numbers still follow the position
    // in the list.
    if (list[i].index < 0 || list[i].index >= record->items.count()) continue;
    text += "    " + DumpLine(static_cast<int>(i) + 1, record->items[list[i].index]);
  }
  return dump.Write(text.data(), text.size());
}

}  // namespace

bool AllocateLinkDatabase(LinkAnalysisDataStruct* record) {
  // A database from an earlier run is dropped first. This also clears both flags, so a failure
  // below leaves the record marked as having no array.
  FreeLinkDatabase(record);
  record->itemCount = 0;
  if (!record->items.GrowItems() || !record->items.GrowRefs()) {
    g_linkMemoryFailure = 1;
    record->items.Clear();
    return false;
  }
  record->itemArrayPresent = true;
  record->textsInMemory = true;
  return true;
}

// itemCount is left alone on purpose: after a save it still bounds the indexes that
// QVLA_ReadDatabaseItem then reads from the file.
void FreeLinkDatabase(LinkAnalysisDataStruct* record) {
  record->savedFiles.Close();
  record->items.Clear();
  record->texts.Clear();
  record->itemArrayPresent = false;
  record->textsInMemory = false;
}

int32_t AppendDatabaseItem(LinkAnalysisDataStruct* record, const LinkAppendRequest& request) {
  LinkItemArray& items = record->items;
  if (!record->itemArrayPresent) return -1;
  // Items and reference lists grow by whole blocks, and only when the next record would not fit.
  if (items.count() + 1 > items.blocks() * kLinkBlockItems) {
    // Item blocks may already be ahead, when an earlier try got them but failed before the lists
    // grew; they are then not grown a second time.
    if (items.itemBlocks() <= items.blocks() && !items.GrowItems()) {
      g_linkMemoryFailure = 1;
      return -1;
    }
    // Other threads reach the lists under this lock, so they must not be enlarged without it.
    LinkMutexHold inlist(record, kInlistMutex);
    if (!inlist.held()) return -1;
    if (!items.GrowRefs()) {
      g_linkMemoryFailure = 1;
      return -1;
    }
  }
  // From here the record is filled in the array itself, so the order matters: a step that reads a
  // field has to follow the one that sets it.
  const ParsedUrl& url = *request.url;
  const int32_t index = items.Take();
  record->itemCount = items.count();
  LinkDatabaseItem& item = items[index];
  std::snprintf(item.host, sizeof item.host, "%s", url.host.c_str());
  StorePath(item.path, url.path);
  item.index = index;
  item.reserved0 = request.parent->reserved0;
  item.crawlFlags = url.urlFlags | kCrawlEntered;
  item.attributeFlags = request.attributeFlags;
  item.hash = request.hash;
  item.redirectCount = request.redirectCount;
  // Works on the stored path, so it has to come after StorePath.
  item.fileType = GetUrlFileType(record, item.path);
  // What an image, background or input tag names is treated as an image even if its path was
  // classed as HTML.
  const int32_t tag = request.tagType;
  if ((tag == kTagImage || tag == kTagBackground || tag == kTagInput || tag == kTagTableBackground) &&
      item.fileType == kFileHtml) {
    item.fileType = kFileImage;
  }
  item.port = url.port;
  // Both login texts are cut to 40 characters before they are stored.
  item.user = record->texts.Add(url.user.substr(0, 40));
  item.password = record->texts.Add(url.password.substr(0, 40));
  int32_t status = request.status;
  // An address with a "#" and no status from the caller counts as OK at once, and the branch below
  // marks it as taken.
  if (status == 0 && std::strchr(item.path, '#') != nullptr) status = kStatusOk;
  if (status != 0) {
    item.status = status;
    item.crawlFlags |= kCrawlTaken;
    std::string errorText;
    int error = 0;
    // The raw text is kept, up to 511 characters, as the error text of a record whose status is
    // already settled.
    CopyAttributeValue(request.rawText, 0, &errorText, 511, &error, '>', 0xFF);
    item.errorText = record->texts.Add(std::move(errorText));
  } else {
    item.urlType = url.urlType;
  }
  // The key is built from the parsed address and not from item.path, which StorePath may have
  // escaped or shortened; a look-up must build its key the same way.
  items.IndexAddressKey(index, LinkAddressKey(url.host, url.path));
  // Each link is entered twice: the parent in the new record's parent list (0), and the new record
  // in the parent's child list (1).
  if (!AddItemReference(record, index, request.parent->index, 0) ||
      !AddItemReference(record, request.parent->index, index, 1)) {
    return -1;
  }
  // Comes last, so that a worker that wakes up finds the record and both references in place.
  WakeIdleWorkers(record, true);
  return index;
}

// Adds `other` to one list of record `index`, or counts one more occurrence when it is already
// there, so each record appears once per list. Short lists are searched from the front, long ones
// through their map.
int AddItemReference(LinkAnalysisDataStruct* record, int32_t index, int32_t other, int list) {
  LinkMutexHold inlist(record, kInlistMutex);
  if (!inlist.held() || index < 0 || index >= record->items.count()) return 0;
  LinkReferenceLists& lists = record->items.refs(index);
  std::vector<LinkReferenceEntry>& entries = ListOf(lists, list);
  auto& positions = PositionsOf(lists, list);
  try {
    if (positions != nullptr) {
      const auto it = positions->find(other);
      if (it != positions->end()) {
        // The map holds positions in the vector, not pointers, so it survives the vector's
        // reallocation. It would go wrong if entries were removed or reordered.
        ++entries[it->second].occurrences;
        return 1;
      }
    } else {
      for (LinkReferenceEntry& entry : entries) {
        if (entry.index == other) {
          ++entry.occurrences;
          return 1;
        }
      }
    }
    entries.push_back({other, 1});
    if (positions != nullptr) {
      positions->emplace(other, static_cast<int32_t>(entries.size() - 1));
    } else if (entries.size() > kListMapThreshold) {
      positions = std::make_unique<std::unordered_map<int32_t, int32_t>>();
      for (size_t i = 0; i < entries.size(); ++i) positions->emplace(entries[i].index, static_cast<int32_t>(i));
    }
    return 1;
  } catch (const std::bad_alloc&) {
    // The flag records that memory ran out, which the return value alone does not tell apart from
    // a lock that was not obtained.
    g_linkMemoryFailure = 1;
    return 0;
  }
}

std::string ReadLinkText(LinkAnalysisDataStruct* record, const LinkDatabaseItem& item, LinkTextField field) {
  // The same field holds a place in the text store while textsInMemory is set and a file offset
  // otherwise; 0 means no text in both cases.
  const uint32_t slot = LinkTextSlot(item, field);
  if (slot == 0) return {};
  if (record->textsInMemory) return record->texts.Get(slot);
  char buffer[kLinkTextSize];
  return QVLA_GetDynamicData(record, slot, buffer) ? std::string(buffer) : std::string();
}

// Frees the old text and points the slot to a new one in the memory store. This fits only while
// textsInMemory is set, since otherwise ReadLinkText takes the slot for a file offset.
void SetLinkText(LinkAnalysisDataStruct* record, LinkDatabaseItem* item, LinkTextField field, std::string_view text) {
  uint32_t& slot = LinkTextSlot(*item, field);
  record->texts.Free(slot);
  slot = record->texts.Add(std::string(text.substr(0, kLinkTextSize - 1)));
}

// Copies the record into the caller's buffer under the database lock, so later changes by other
// threads do not show in the copy. Gives the buffer back, or null when the index is out of range,
// the lock was not obtained or the file could not be read.
LinkDatabaseItem* QVLA_ReadDatabaseItem(LinkAnalysisDataStruct* record, int32_t index, LinkDatabaseItem* buffer) {
  if (buffer == nullptr || index < 0 || index >= record->itemCount) return nullptr;
  LinkMutexHold database(record, kDatabaseMutex);
  if (!database.held()) return nullptr;
  if (record->itemArrayPresent) {
    if (index >= record->items.count()) return nullptr;
    *buffer = record->items[index];
    return buffer;
  }
  // Without the array each call opens the file for this one record.
  LinkFile file(record->databaseFile, false);
  char bytes[kLinkItemSize];
  if (!file.open() || !file.ReadAt(ItemOffset(index), bytes, sizeof bytes)) return nullptr;
  DecodeLinkDatabaseItem(bytes, buffer);
  return buffer;
}

namespace {

// Stores `item` as record `index` of the array in memory or of ZIROVEDA.DAT; the caller holds
// "DatabaseMutex" (or the crawl is over).
int StoreDatabaseItem(LinkAnalysisDataStruct* record, int32_t index, const LinkDatabaseItem* item) {
  if (record->itemArrayPresent) {
    if (index >= record->items.count()) return 0;
    LinkDatabaseItem& stored = record->items[index];
    // The old address has to be noted before the assignment below overwrites it.
    if (std::strcmp(stored.host, item->host) != 0 || std::strcmp(stored.path, item->path) != 0) {
      record->items.NoteFoundAddress(index, stored.host, stored.path);
    }
    stored = *item;
    return 1;
  }
  // Rewrites one record in place; the file must already exist.
  LinkFile file(record->databaseFile, true);
  char bytes[kLinkItemSize];
  EncodeLinkDatabaseItem(*item, bytes);
  return file.open() && file.WriteAt(ItemOffset(index), bytes, sizeof bytes) ? 1 : 0;
}

}  // namespace

// Replaces the whole record, so anything changed since the caller read its copy is lost;
// WriteBackDatabaseItem keeps the redirect results in that case.
int QVLA_WriteDatabaseItem(LinkAnalysisDataStruct* record, int32_t index, const LinkDatabaseItem* item) {
  if (item == nullptr || index < 0 || index >= record->itemCount) return 0;
  LinkMutexHold database(record, kDatabaseMutex);
  if (!database.held()) return 0;
  return StoreDatabaseItem(record, index, item);
}

// Stores a copy that was worked on for some time without losing what others wrote to the array
// meanwhile. With `evenWhenStopped` the result is stored although the run is being stopped.
int WriteBackDatabaseItem(LinkAnalysisDataStruct* record, int32_t index, const LinkDatabaseItem* item,
                          bool evenWhenStopped) {
  if (item == nullptr || index < 0 || index >= record->itemCount) return 0;
  LinkMutexHandle mutex = record->mutexes[kDatabaseMutex];
  // Every other holder gives the lock up at a stop, so waiting past the stop cannot hang.
  if (WaitForMutexPumping(evenWhenStopped ? nullptr : record, mutex) == 0) return 0;
  LinkDatabaseItem merged = *item;
  if (record->itemArrayPresent && index < record->items.count()) {
    const LinkDatabaseItem& current = record->items[index];
    // Of the two counts the larger stays: a copy that says 1 does not undo a 3 in the array. A
    // "too many redirects" status set meanwhile stays as well.
    merged.redirectCount = std::max(merged.redirectCount, current.redirectCount);
    if (current.status == kStatusTooManyRedirects) merged.status = kStatusTooManyRedirects;
  }
  const int stored = StoreDatabaseItem(record, index, &merged);
  // The lock is held by hand here, so a return added between the wait and this line would have to
  // release it too.
  ReleaseLinkMutex(mutex);
  return stored;
}

int QVLA_CheckDatabaseVersion(LinkAnalysisDataStruct* record, int version, int subVersion) {
  // Both the version the caller was built for and the one in the file must be current; the file is
  // not opened if the first test fails.
  if (version != kLinkDatabaseVersion || subVersion != kLinkDatabaseSubVersion) return 0;
  LinkFile file(record->databaseFile, false);
  char bytes[kLinkHeaderSize];
  if (!file.open() || !file.ReadAt(0, bytes, sizeof bytes)) return 0;
  LinkDatabaseHeader header{};
  DecodeLinkDatabaseHeader(std::string_view(bytes, sizeof bytes), &header);
  return header.version == kLinkDatabaseVersion && header.subVersion == kLinkDatabaseSubVersion ? 1 : 0;
}

// Returns a copy of one list, from memory or from the reference file. `count` is set only on
// success, so a failure looks like an empty list with count 0.
std::vector<LinkReferenceEntry> QVLA_ReadReferenceList(LinkAnalysisDataStruct* record, const LinkDatabaseItem& item,
                                                       int list, int* count) {
  *count = 0;
  std::vector<LinkReferenceEntry> entries;
  // Both flags are needed: after LoadLinkDatabase the records are in memory, but their lists are
  // still in the file.
  if (record->itemArrayPresent && record->textsInMemory) {
    LinkMutexHold inlist(record, kInlistMutex);
    if (!inlist.held() || item.index < 0 || item.index >= record->items.count()) return entries;
    entries = ListOf(record->items.refs(item.index), list);
    *count = static_cast<int>(entries.size());
    return entries;
  }
  // From here the counts and offsets of the caller's record are used, so the record must come from
  // the saved database.
  const int32_t stored = list == 0 ? item.refs.parentCount : item.refs.childCount;
  const int32_t offset = list == 0 ? item.refs.parentOffset : item.refs.childOffset;
  if (stored <= 0) return entries;
  const int64_t bytes = static_cast<int64_t>(stored) * kLinkReferenceEntrySize;
  std::string raw(static_cast<size_t>(bytes), '\0');
  int64_t size = -1;
  if (!record->savedFiles.ReadAt(record->referenceFile, offset, raw.data(), raw.size(), &size)) {
    // An error is shown only when the file itself is missing or cannot be measured; a range beyond
    // its end just gives an empty list.
    if (size < 0) LinkAnalyzerError(record, "Couldn't locate the reference list file.");
    return entries;
  }
  // An offset inside the header cannot belong to a list.
  if (offset < kLinkHeaderSize) return entries;
  entries.reserve(static_cast<size_t>(stored));
  for (int32_t i = 0; i < stored; ++i) entries.push_back(DecodeLinkReferenceEntry(&raw[static_cast<size_t>(i) * 8]));
  *count = stored;
  return entries;
}

std::vector<LinkReferenceEntry> ReadParentList(LinkAnalysisDataStruct* record, const LinkDatabaseItem& item, int* count) {
  return QVLA_ReadReferenceList(record, item, 0, count);
}

std::vector<LinkReferenceEntry> ReadChildList(LinkAnalysisDataStruct* record, const LinkDatabaseItem& item, int* count) {
  return QVLA_ReadReferenceList(record, item, 1, count);
}

// Reads one text with its length field; `buffer` must have room for kLinkTextSize bytes. On
// failure it holds an empty string, except where the arguments were refused at once.
int QVLA_GetDynamicData(LinkAnalysisDataStruct* record, uint32_t offset, char* buffer) {
  if (offset == 0 || buffer == nullptr) return 0;
  buffer[0] = '\0';
  int64_t size = -1;
  char lengthBytes[4];
  if (!record->savedFiles.ReadAt(record->dynamicDataFile, offset, lengthBytes, 4, &size)) {
    if (size < 0) LinkAnalyzerError(record, "Couldn't locate the dynamic data file.");
    return 0;
  }
  if (offset < kLinkHeaderSize) return 0;
  const uint32_t length = GetLe32(lengthBytes);
  // The length includes the terminator, so 0 is invalid. It must fit both the buffer and the file:
  // with length 5 at offset 1000 the file needs at least 1009 bytes.
  if (length == 0 || length > kLinkTextSize || offset + 4 + static_cast<int64_t>(length) > size) return 0;
  if (!record->savedFiles.ReadAt(record->dynamicDataFile, offset + 4, buffer, length, &size)) {
    // Clears what a partial read may have left behind.
    buffer[0] = '\0';
    return 0;
  }
  // Ends the string even if the file's last byte is no NUL.
  buffer[length - 1] = '\0';
  return 1;
}

// `out` must hold 128 bytes. A page not yet parsed and a parsed page without a title get different
// texts.
void QVLA_GetPageTitle(LinkAnalysisDataStruct* record, const LinkDatabaseItem& item, char* out) {
  if ((item.crawlFlags & kCrawlParsed) == 0) {
    std::snprintf(out, 128, "%s", "This page not yet analyzed...");
    return;
  }
  const std::string title = ReadLinkText(record, item, LinkTextField::Title);
  std::snprintf(out, 128, "%s", title.empty() ? "Missing title..." : title.c_str());
}

LinkDatabaseItem* QVLA_GetPageParent(LinkAnalysisDataStruct* record, const LinkDatabaseItem& item, std::string* display,
                                     int n, int full, LinkDatabaseItem* buffer) {
  int count = 0;
  const std::vector<LinkReferenceEntry> parents = ReadParentList(record, item, &count);
  // `n` is a position in the parent list, where a page that links here several times is found
  // once.
  if (n < 0 || n >= count) return nullptr;
  if (QVLA_ReadDatabaseItem(record, parents[static_cast<size_t>(n)].index, buffer) == nullptr) return nullptr;
  if (display != nullptr) *display = FormatUrlForDisplay(*buffer, full);
  return buffer;
}

LinkDatabaseItem* QVLA_GetPageChild(LinkAnalysisDataStruct* record, const LinkDatabaseItem& item, std::string* display,
                                    int n, int status, int full, LinkDatabaseItem* buffer) {
  int count = 0;
  const std::vector<LinkReferenceEntry> children = ReadChildList(record, item, &count);
  for (const LinkReferenceEntry& entry : children) {
    if (QVLA_ReadDatabaseItem(record, entry.index, buffer) == nullptr) continue;
    // -1 accepts any status. `n` counts only children that could be read and match, so it is not a
    // position in the list.
    if (status != -1 && buffer->status != status) continue;
    if (n-- != 0) continue;
    if (display != nullptr) *display = FormatUrlForDisplay(*buffer, full);
    return buffer;
  }
  // The buffer may by now hold a child that did not match, so its contents mean nothing after a
  // null result.
  return nullptr;
}

// Writes the records, lists and texts of the finished crawl, then frees them. Both locks are held
// to the end, so no record or list changes between the files. Returns 1 on success; on failure the
// records stay in memory.
int SaveDatabaseFiles(LinkAnalysisDataStruct* record) {
  LinkMutexHold database(record, kDatabaseMutex);
  if (!database.held()) return 0;
  LinkMutexHold inlist(record, kInlistMutex);
  if (!inlist.held()) return 0;
  // The cached read handles belong to the files that are about to be replaced.
  record->savedFiles.Close();
  const std::string header = EncodeLinkDatabaseHeader(MakeLinkDatabaseHeader());
  const bool debug = record->HasFlag(kLinkDebugMode);
  qvp::ReplacingFile ref;
  qvp::ReplacingFile dyd;
  qvp::ReplacingFile dat;
  qvp::ReplacingFile dump;
  if (!ref.Create(record->referenceFile)) {
    LinkAnalyzerError(record, "Couldn't create the reference list file.");
    return 0;
  }
  // The texts include the site's user name and password, however scrambled.
  if (!dyd.Create(record->dynamicDataFile, 0600)) {
    LinkAnalyzerError(record, "Couldn't create the dynamic data file.");
    return 0;
  }
  if (debug) {
    std::string dumpPath = record->databaseFile;
    const size_t dot = dumpPath.rfind('.');
    const size_t slash = dumpPath.rfind('/');
    // Only a dot in the file name itself starts an extension: "/x/L.DAT" gives "/x/L.DBG", while
    // "/x.y/L" keeps its folder and gives "/x.y/L.DBG".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) dumpPath.resize(dot);
    if (!dump.Create(dumpPath + ".DBG")) {
      LinkAnalyzerError(record, "Couldn't create the debug data file.");
      return 0;
    }
  }
  if (!dat.Create(record->databaseFile)) return 0;
  bool written = ref.Write(header.data(), header.size()) && dyd.Write(header.data(), header.size()) &&
                 dat.Write(header.data(), header.size());
  // All three files begin with the same header, so the first text and the first list lie right
  // behind it.
  int64_t dydOffset = kLinkHeaderSize;
  int64_t refOffset = kLinkHeaderSize;
  if (!record->itemArrayPresent) return 0;
  const int32_t count = record->items.count();
  std::string refBytes;
  for (int32_t i = 0; written && i < count; ++i) {
    const LinkDatabaseItem& item = record->items[i];
    LinkReferenceLists& lists = record->items.refs(i);
    // The offsets go into a copy; the record in the array keeps its slots into the text store,
    // which stay right if the save fails.
    LinkDatabaseItem stored = item;
    written = WriteDynamicStrings(record, item, dyd, &dydOffset, &stored);
    if (written && debug) {
      const std::string line = DumpLine(i + 1, item);
      written = dump.Write(line.data(), line.size()) && DumpList(record, "Parents", lists.parents, dump) &&
                DumpList(record, "Children", lists.children, dump) && dump.Write("\r\n", 2);
    }
    stored.refs = LinkReferenceInfo{};
    stored.refs.parentCount = static_cast<int32_t>(lists.parents.size());
    // The lists lie one after the other, parents before children. With 8-byte entries, 2 parents
    // and 3 children, the children begin 16 bytes after the parents and the next record's lists 40
    // bytes after them.
    stored.refs.parentOffset = static_cast<int32_t>(refOffset);
    refOffset += static_cast<int64_t>(lists.parents.size()) * kLinkReferenceEntrySize;
    stored.refs.childCount = static_cast<int32_t>(lists.children.size());
    stored.refs.childOffset = static_cast<int32_t>(refOffset);
    refOffset += static_cast<int64_t>(lists.children.size()) * kLinkReferenceEntrySize;
    refBytes.clear();
    // The order must match the offsets given above.
    for (const std::vector<LinkReferenceEntry>* list : {&lists.parents, &lists.children}) {
      for (const LinkReferenceEntry& entry : *list) {
        char bytes[kLinkReferenceEntrySize];
        EncodeLinkReferenceEntry(entry, bytes);
        refBytes.append(bytes, sizeof bytes);
      }
    }
    char bytes[kLinkItemSize];
    EncodeLinkDatabaseItem(stored, bytes);
    written = written && ref.Write(refBytes.data(), refBytes.size()) && dat.Write(bytes, sizeof bytes);
  }
  if (written && debug) written = dump.Commit();
  // The lists and texts go first: a database file is never left naming lists that are missing.
  written = written && ref.Commit() && dyd.Commit() && dat.Commit();
  if (!written) {
    LinkAnalyzerError(record, kDiskWriteFailure);
    return 0;
  }
  // Set before the memory is freed, because from then on it is the only bound for indexes into the
  // file.
  record->itemCount = count;
  FreeLinkDatabase(record);
  // The crawl's debug log is complete now: it is shown to whoever asked for it.
  if (debug && record->debugLogPath[0] != '\0' && access(record->debugLogPath, R_OK) == 0) {
    if (record->textViewer) record->textViewer(record->debugLogPath);
    else QVUI_StartProgram("xdg-open", record->debugLogPath);
  }
  return 1;
}

int LoadLinkDatabase(LinkAnalysisDataStruct* record) {
  // Returns 0 so that each refusal can report the reason and leave the function in one statement.
  auto refuse = [record](const std::string& why) {
    const std::string text = std::string(record->databaseFile) + ": " + why;
    LinkAnalyzerError(record, text.c_str());
    return 0;
  };
  LinkFile file(record->databaseFile, false);
  // A database that cannot be opened gives 0 without a message, unlike one that is damaged.
  if (!file.open()) return 0;
  const int64_t size = file.Size();
  char headerBytes[kLinkHeaderSize];
  LinkDatabaseHeader header{};
  if (size < kLinkHeaderSize || !file.ReadAt(0, headerBytes, sizeof headerBytes) ||
      !DecodeLinkDatabaseHeader(std::string_view(headerBytes, sizeof headerBytes), &header) ||
      !IsCurrentLinkDatabaseHeader(header)) {
    return refuse("not a link database of this version.");
  }
  // Behind the header there must be whole records only, and few enough for the count to fit an
  // int32_t.
  if ((size - kLinkHeaderSize) % kLinkItemSize != 0 || (size - kLinkHeaderSize) / kLinkItemSize > INT32_MAX / 2) {
    return refuse("the file is cut short or damaged.");
  }
  const auto count = static_cast<int32_t>((size - kLinkHeaderSize) / kLinkItemSize);
  LinkFile ref(record->referenceFile, false);
  // -1 stands for a reference file that cannot be opened. The records are loaded all the same, and
  // the ranges of their lists are then not checked.
  const int64_t refSize = ref.open() ? ref.Size() : -1;
  // Comes after the header and size checks, so a file refused there leaves the database already
  // loaded in place.
  FreeLinkDatabase(record);
  record->itemCount = 0;
  char bytes[kLinkItemSize];
  for (int32_t i = 0; i < count; ++i) {
    // Room is made a block at a time, when the index reaches the start of the next one.
    if (i % kLinkBlockItems == 0 && (!record->items.GrowItems() || !record->items.GrowRefs())) {
      g_linkMemoryFailure = 1;
      FreeLinkDatabase(record);
      return 0;
    }
    LinkDatabaseItem item{};
    if (!file.ReadAt(ItemOffset(i), bytes, sizeof bytes)) {
      FreeLinkDatabase(record);
      return refuse("the file could not be read.");
    }
    DecodeLinkDatabaseItem(bytes, &item);
    const LinkReferenceInfo& refs = item.refs;
    // Counts must not be negative, and a list with entries must lie wholly between the header and
    // the end of its file: 3 entries at offset 100 need a size of at least 124. The sum is made in
    // 64 bits so that large values cannot wrap.
    const bool listsFit = refs.parentCount >= 0 && refs.childCount >= 0 &&
                          (refSize < 0 || ((refs.parentCount == 0 || (refs.parentOffset >= kLinkHeaderSize &&
                                            refs.parentOffset + int64_t{refs.parentCount} * 8 <= refSize)) &&
                                           (refs.childCount == 0 || (refs.childOffset >= kLinkHeaderSize &&
                                            refs.childOffset + int64_t{refs.childCount} * 8 <= refSize))));
    // Each record carries its own number, so one that was moved shows up here. The type ranges are
    // checked so that later code meets known values only.
    if (item.index != i || item.urlType < kUrlUndefined || item.urlType > kUrlHttps || item.fileType < kFileUndefined ||
        item.fileType > kFileShockwave || !listsFit) {
      FreeLinkDatabase(record);
      return refuse("record " + std::to_string(i) + " is damaged.");
    }
    record->items[record->items.Take()] = item;
  }
  record->itemCount = count;
  record->itemArrayPresent = true;
  // The text slots just read are file offsets, and this flag makes ReadLinkText treat them so.
  record->textsInMemory = false;
  return 1;
}

// Rewrites the record file alone. The records must therefore carry file offsets, as they do after
// LoadLinkDatabase; slots into the text store would mean nothing in the file.
int WriteLinkDatabaseItems(LinkAnalysisDataStruct* record) {
  if (!record->itemArrayPresent) return 0;
  qvp::ReplacingFile dat;
  if (!dat.Create(record->databaseFile)) {
    LinkAnalyzerError(record, kDiskWriteFailure);
    return 0;
  }
  const std::string header = EncodeLinkDatabaseHeader(MakeLinkDatabaseHeader());
  bool written = dat.Write(header.data(), header.size());
  char bytes[kLinkItemSize];
  for (int32_t i = 0; written && i < record->items.count(); ++i) {
    EncodeLinkDatabaseItem(record->items[i], bytes);
    written = dat.Write(bytes, sizeof bytes);
  }
  // The new file takes effect only with Commit, which is not reached after a failed write.
  if (!written || !dat.Commit()) {
    LinkAnalyzerError(record, kDiskWriteFailure);
    return 0;
  }
  return 1;
}

const LinkDatabaseItem* GetNthBrokenLink(LinkAnalysisDataStruct* record, int n, bool outside, std::string* display) {
  return NthWith(record, n, kReportBroken, outside ? 1 : 0, false, display);
}

const LinkDatabaseItem* GetNthOtherErrorLink(LinkAnalysisDataStruct* record, int n, bool outside, std::string* display) {
  // Either flag is enough, so bad e-mail addresses are numbered together with the other errors.
  return NthWith(record, n, kReportOtherError | kReportBadEmail, outside ? 1 : 0, false, display);
}

const LinkDatabaseItem* GetNthPageWithBrokenLinks(LinkAnalysisDataStruct* record, int n, std::string* display) {
  // -1 because pages are listed whether they lie inside or outside the site.
  return NthWith(record, n, kReportHoldsBroken, -1, false, display);
}

const LinkDatabaseItem* GetNthSyntaxError(LinkAnalysisDataStruct* record, int n, std::string* display) {
  return NthWith(record, n, kReportSyntaxError, -1, false, display);
}

const LinkDatabaseItem* GetNthSuggestionPage(LinkAnalysisDataStruct* record, int n, std::string* display) {
  // Pages without a title are included even when none of their images has a problem.
  return NthWith(record, n, kReportHoldsImageProblem, -1, true, display);
}

LinkDatabaseItem* GetNthImageProblemChild(LinkAnalysisDataStruct* record, const LinkDatabaseItem& page, int n,
                                          std::string* display, LinkDatabaseItem* buffer) {
  int count = 0;
  for (const LinkReferenceEntry& entry : ReadChildList(record, page, &count)) {
    if (QVLA_ReadDatabaseItem(record, entry.index, buffer) == nullptr) continue;
    // `n` is counted down only for flagged children, because the second test is not evaluated when
    // the first one holds.
    if ((buffer->reportFlags & kReportImageLacksAttributes) == 0 || n-- != 0) continue;
    if (display != nullptr) *display = FormatUrlForDisplay(*buffer, 0);
    return buffer;
  }
  return nullptr;
}
