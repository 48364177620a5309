// Proxy profile files: the text form through the shared key tables, and the files of the
// profile folder.
#include "proxy_profile_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "download_list.h"
#include "engine_description.h"
#include "profile_keys.h"
#include "profile_names.h"
#include "proxy_filters.h"
#include "qvwin.h"
#include "qvwin/atomic_file.h"
#include "qvwin/file.h"
#include "qvwin/qvpath.h"

namespace relay {
namespace {

using hitcore::StoredKey;

constexpr mode_t kProfileMode = 0600;  // the file holds scrambled credentials
// Written as the first key of the section, but the read path never compares it with anything, so
// raising it alone does not make older files unreadable.
constexpr int kProfileFileVersion = 1;

// The keys of [Profile] behind "Version", in the order they are written.
constexpr StoredKey kProfileKeys[] = {
    QV_LOG_SOURCE_KEYS(ProxyProfile),
    QV_KEY(ProxyProfile, "DNSLookup", DNSLookup), QV_KEY(ProxyProfile, "Spindrel", Spindrel),
    QV_KEY(ProxyProfile, "RealtimeAnalysis", RealtimeAnalysis),
    QV_KEY(ProxyProfile, "IncrementalUpdate", IncrementalUpdate),
    QV_KEY(ProxyProfile, "RealtimeReportFrequency", RealtimeReportFrequency),
    QV_KEY(ProxyProfile, "RealtimeReportInterval", RealtimeReportInterval),
    QV_KEY(ProxyProfile, "RealtimeReports", RealtimeReports), QV_KEY(ProxyProfile, "LogFileFormat", LogFileFormat),
};

// User names may hold blanks: AuthUsers is kept whole.
constexpr hitcore::FilterListKey<FilterStruct> kFilterLists[] = {
    {"UsersByIP", &FilterStruct::UsersByIP, true},
    {"Sites", &FilterStruct::Sites, true},
    {"Keywords", &FilterStruct::Keywords, true},
    {"AuthUsers", &FilterStruct::AuthUsers, false},
};

// Guards the deletes below: a name joined to the folder path must not lead out of that folder.
// Both slash kinds are refused, as are the empty name, "." and "..".
bool IsPlainComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos;
}

std::string FileNameOf(const ProxyProfile& profile) {
  return std::string(profile.Name) + "." + profile.Extension;
}

// Adds no separator of its own, so the folder path has to end in "/" already.
std::string PathOf(const ProxyProfileFolder& folder, const ProxyProfile& profile) {
  return folder.path + FileNameOf(profile);
}

}  // namespace

// Fills only what the text holds and resets nothing, so the record must come in zeroed. Filters
// already on the chain stay in front of those read here.
bool ParseProxyProfile(std::string_view text, ProxyProfile& p) {
  hitcore::ProfileText t(text);
  hitcore::ReadKeys(t.Find("Profile"), kProfileKeys, &p);
  // Appended in file order, so that a read followed by a write keeps the sections' order.
  FilterStruct** tail = &p.Filters;
  while (*tail) tail = &(*tail)->Next;
  // The tail is the address of the last null Next pointer, so each section is linked in without
  // walking the chain. Filters linked before a faulty section stay reachable from the record,
  // which lets the caller free them.
  return hitcore::ReadFilterSectionsWith(t, kFilterLists, AllocateBlankFilter,
                                         [&](const hitcore::ProfileText::Section*, FilterStruct* f) {
                                           *tail = f;
                                           tail = &f->Next;
                                         });
}

// Uses the same key table as the read, so a key added there is both read and written. The text is
// handed out even when the result is false and must not be stored then.
bool FormatProxyProfile(const ProxyProfile& p, std::string& out) {
  hitcore::ProfileWriter w;
  w.Section("Profile");
  w.Line("Version", kProfileFileVersion);
  hitcore::WriteKeys(w, kProfileKeys, &p);
  auto nothing = [](hitcore::ProfileWriter&, const FilterStruct&) {};
  hitcore::WriteFilterSectionsWith(w, p.Filters, kFilterLists, nothing, nothing);
  out = w.text();
  return w.ok();
}

int ReadProxyProfile(const char* path, ProxyProfile* profile) {
  if (!path || !profile) return 0;
  std::string text;
  if (!qvp::ReadWholeFile(path, text) || text.empty()) return 0;
  // Cleared only once the file has given some text: a missing or empty file leaves the record as
  // it was. A filter chain it still held is lost here, so free it beforehand.
  std::memset(static_cast<void*>(profile), 0, sizeof *profile);
  return ParseProxyProfile(text, *profile) ? 1 : 0;
}

int WriteProxyProfileFile(const char* path, const ProxyProfile& profile) {
  std::string text;
  // The text is complete before the target is touched, so a value that cannot be formatted leaves
  // the old file alone.
  if (!path || !FormatProxyProfile(profile, text)) {
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  return qvp::WriteFileAtomic(qvp::ResolveForCreate(path), text, kProfileMode) ? 1 : 0;
}

char* BuildProxyProfileFilename(const ProxyProfileFolder& folder, char* out, const ProxyProfile& profile) {
  std::snprintf(out, MAX_PATH, "%s", PathOf(folder, profile).c_str());
  return out;
}

// With 0000001A as the largest name the result is 0000001B, eight digits and the NUL filling all
// nine bytes. Nothing reserves the name: until a file is written under it, a second call gives the
// same one.
void BuildUniqueProxyProfileName(const ProxyProfileFolder& folder, char (&name)[9]) {
  std::snprintf(name, sizeof name, "%08X", LargestHexFileName(folder.path + hitcore::ThisEngine().profilePattern) + 1);
}

// Success is 0 here, the reverse of the update and copy functions, which return 1.
int CreateProxyProfile(ProxyProfileFolder& folder, ProxyProfile* profile) {
  if (!profile) return 1;
  std::snprintf(profile->Extension, sizeof profile->Extension, "%s", hitcore::ThisEngine().profileExtension);
  BuildUniqueProxyProfileName(folder, profile->Name);
  if (!profile->Filters) {
    if (FilterStruct* everything = CreateNewIncludeFilter()) {
      std::snprintf(everything->Name, sizeof everything->Name, "Include Everything");
      profile->Filters = everything;
    }
  }
  const int written = WriteProxyProfileFile(PathOf(folder, *profile).c_str(), *profile);
  ++folder.changeCount;
  return written ? 0 : 1;
}

int UpdateProxyProfile(ProxyProfileFolder& folder, const char* path, const ProxyProfile* profile) {
  if (!path || !profile) return 0;
  const int written = WriteProxyProfileFile(path, *profile);
  // The record's file under another name gives way to the new one, once that is whole.
  const std::string current = PathOf(folder, *profile);
  // The old file goes only after a successful write to a different path: a record named 0000001A
  // saved as 0000001B.prx loses its 0000001A file. An empty or non-plain name deletes nothing.
  if (written && profile->Name[0] && IsPlainComponent(FileNameOf(*profile)) && current != path)
    DeleteFileA(current.c_str());
  // Counted even when the write failed.
  ++folder.changeCount;
  return written;
}

int MakeCopyOfProxyProfile(ProxyProfileFolder& folder, const ProxyProfile* source, ProxyProfile* destination) {
  // Copying a record onto itself would drop its own filter chain at the reset below.
  if (!source || !destination || source == destination) return 0;
  std::memcpy(static_cast<void*>(destination), source, sizeof *destination);
  // The byte copy made both records point at one chain. Clearing it before anything can fail keeps
  // a caller that frees the copy from freeing the source's filters.
  destination->Filters = nullptr;
  BuildUniqueProxyProfileName(folder, destination->Name);
  if (source->Filters) {
    destination->Filters = CopyFilterChain(source->Filters);
    if (!destination->Filters) return 0;
  }
  // The path is built from the copy's new name, so the update finds it equal to the record's own
  // path and deletes no file.
  return UpdateProxyProfile(folder, PathOf(folder, *destination).c_str(), destination);
}

int DeleteProxyProfile(ProxyProfileFolder& folder, const ProxyProfile* profile, const char* fileName,
                       const ProxyProfileDeletion& engine) {
  // Checked before the database or any file is touched; a refused name changes nothing and is not
  // counted.
  if (!fileName || !IsPlainComponent(fileName)) return 0;
  if (profile && profile->Spindrel && engine.destroyTrendDatabase) engine.destroyTrendDatabase(*profile);
  const std::string path = folder.path + fileName;
  DeleteFileA(path.c_str());
  std::string_view name(fileName);
  // More than four characters means there is a base name before the extension: "0000001A.prx"
  // leads to "0000001A.DIR", while a bare ".prx" has no listing.
  if (name.size() > 4 && qvp::EqualNoCase(name.substr(name.size() - 4), ".prx")) {
    hitcore::DeleteFTPListingFiles(folder.path + std::string(name.substr(0, name.size() - 4)) + ".DIR");
  }
  ++folder.changeCount;
  return 0;
}

// The first call takes a snapshot of the file names, and each call then reads on until one file
// loads. A caller that stops before null leaves the enumeration open, and its next call goes on
// from there.
ProxyProfile* LogGetNextProfile(ProxyProfileFolder& folder, ProxyProfile** known, int count,
                                ProxyProfileProgress progress) {
  if (!folder.enumerating) {
    folder.pending.clear();
    folder.nextPending = 0;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder.path + hitcore::ThisEngine().profilePattern).c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) folder.pending.emplace_back(found.cFileName);
      } while (FindNextFileA(search, &found));
      FindClose(search);
    }
    folder.enumerating = true;
  }
  while (folder.nextPending < folder.pending.size()) {
    const std::string& file = folder.pending[folder.nextPending++];
    auto* profile = static_cast<ProxyProfile*>(std::calloc(1, sizeof(ProxyProfile)));
    if (!profile) break;
    if (!ReadProxyProfile((folder.path + file).c_str(), profile)) {
      // A faulty section may have left earlier filters on the chain, so they are freed before the
      // record.
      FreeFiltersForProfile(profile);
      std::free(profile);
      continue;
    }
    if (progress) progress(profile->Description);
    profile->LogAvailable = 0;
    const std::string_view base = std::string_view(file).substr(0, file.rfind('.'));
    std::snprintf(profile->Name, sizeof profile->Name, "%.*s", static_cast<int>(base.size()), base.data());
    std::memcpy(profile->Extension, "PRX", 4);
    for (int i = 0; known && i < count; ++i) {
      if (known[i] && FileNameOf(*known[i]) == file) {
        // Only the pointer is copied; the known record keeps it too.
        profile->ScheduledEvent = known[i]->ScheduledEvent;
        break;
      }
    }
    return profile;
  }
  // Reached at the end of the list or when memory runs out; either way the next call lists the
  // folder again.
  folder.enumerating = false;
  folder.pending.clear();
  return nullptr;
}

}  // namespace relay
