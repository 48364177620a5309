// A module's profile array and the host summaries it hands out: the enumeration the host drives
// one profile a call, adding and removing records, and freeing everything at clean-up. The
// record type is the module's; its engine calls come in a table of hooks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "common/plugin.h"
#include "error_sink.h"
#include "module_state.h"

namespace qvmod {

// The module lock: the profile array, the summaries and the event list. Remote report requests
// and deletions reach them from the web server's connection threads.
std::recursive_mutex& ProfileArrayLock();

template <class P>
struct ProfileRecordOps {
  // The engine's enumeration: the next profile as a new record, null at the end of the search.
  P* (*next)(P** known, int count, void (*progress)(LPCSTR description));
  void (*freeRecord)(P* record);                       // frees the record and its chains
  void (*fillSummary)(P* record, ProfileSummary* out);
  void (*sort)(P** records, int count);                // the array at the end of a pass; null keeps the order
};

// The host summary fields both log modules fill alike from their records.
template <class P>
void FillCommonSummaryFields(const P& p, int moduleId, bool realtimeShown, ProfileSummary* s) {
  s->Kind = 1;
  s->ModuleId = moduleId;
  CopyText(s->Description, sizeof s->Description, p.Description);
  CopyText(s->LogLocation, sizeof s->LogLocation, p.LogFilePath);
  std::snprintf(s->ProfileFile, sizeof s->ProfileFile, "%s.%s", p.Name, p.Extension);
  s->LogSize = static_cast<uint32_t>(p.LogSizeKB);
  // The log's own times when known, else the trend database's span.
  if (p.LogAvailable || p.FirstRecordTime || p.LastRecordTime) {
    s->FirstLogTime = p.FirstRecordTime;
    s->LastLogTime = p.LastRecordTime;
  } else if (p.SpindrelFirstDate && p.SpindrelLastDate) {
    s->FirstLogTime = p.SpindrelFirstDate;
    s->LastLogTime = p.SpindrelLastDate;
  } else {
    s->FirstLogTime = 0;
    s->LastLogTime = 0;
  }
  s->RealtimeShown = realtimeShown ? 1 : 0;
  s->RealtimeAnalysis = p.RealtimeAnalysis ? 1 : 0;
  s->ModuleProfile = const_cast<P*>(&p);
  // The host needs the owner for the remote pages' profile lists and never reads the record.
  CopyText(s->LogOwner, sizeof s->LogOwner, p.LogOwner);
}

template <class P>
class ProfileStore {
 public:
  explicit ProfileStore(const ProfileRecordOps<P>& ops) : ops_(ops) {}

  std::vector<P*> profiles;     // the module's array
  std::vector<P*> newProfiles;  // the array an enumeration builds
  bool enumerating = false;
  // Summaries handed out since the current enumeration began, and those of the one before: the
  // host may still read the older ones until its new list is installed.
  std::vector<ProfileSummary*> liveSummaries;
  std::vector<ProfileSummary*> retiredSummaries;

  // A zeroed summary the store keeps track of, or null.
  ProfileSummary* NewSummary() {
    auto* s = static_cast<ProfileSummary*>(std::calloc(1, sizeof(ProfileSummary)));
    if (!s) return nullptr;
    try {
      liveSummaries.push_back(s);
    } catch (const std::bad_alloc&) {
      std::free(s);
      return nullptr;
    }
    return s;
  }
  void ForgetSummary(ProfileSummary* s) {
    liveSummaries.erase(std::remove(liveSummaries.begin(), liveSummaries.end(), s), liveSummaries.end());
    std::free(s);
  }

  // One step of the host's enumeration: 1 with a new summary, 5 at the end (the array then
  // replaced by the one built), 3 when memory runs out.
  int FindNext(void (*progress)(LPCSTR), ProfileSummary** out) {
    if (out) *out = nullptr;
    if (!enumerating) {
      // A new pass: the summaries of the pass before last are no longer in the host's list.
      FreeSummaries(retiredSummaries);
      retiredSummaries.swap(liveSummaries);
      enumerating = true;
    }
    SetLoading(true);
    P* profile = ops_.next(profiles.data(), static_cast<int>(profiles.size()), progress);
    if (!profile) {
      EndPass();
      return PslResult::kEnd;
    }
    ProfileSummary* summary = NewSummary();
    bool added = false;
    if (summary) {
      try {
        newProfiles.push_back(profile);
        added = true;
      } catch (const std::bad_alloc&) {
      }
    }
    if (!added) {
      if (summary) ForgetSummary(summary);
      ops_.freeRecord(profile);
      // The host ends this module's pass: the engine's search is run to its end, so that the
      // next pass starts at the first profile, and the profiles listed so far stay the array.
      while (P* rest = ops_.next(nullptr, 0, nullptr)) ops_.freeRecord(rest);
      EndPass();
      return PslResult::kFailed;
    }
    ops_.fillSummary(profile, summary);
    if (out) *out = summary;
    return PslResult::kDone;
  }

  bool Add(P* profile) {
    std::lock_guard g(ProfileArrayLock());
    try {
      profiles.push_back(profile);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  bool Remove(P* profile) {
    std::lock_guard g(ProfileArrayLock());
    auto it = std::find(profiles.begin(), profiles.end(), profile);
    if (it == profiles.end()) return false;
    profiles.erase(it);
    return true;
  }

  // The delete operation on a summary's record: its trend database when `hasDatabase` says it
  // keeps one, its file ("name.ext"), and its place in the array; the record itself stays with
  // the host's summary and is freed with the store. 1 always.
  int Delete(ProfileSummary* summary, bool (*hasDatabase)(const P&), void (*deleteDatabase)(P*),
             void (*deleteFile)(P*, const char* fileName)) {
    auto* profile = summary ? static_cast<P*>(summary->ModuleProfile) : nullptr;
    if (!profile) return PslResult::kDone;
    if (hasDatabase(*profile)) deleteDatabase(profile);
    const std::string file = std::string(profile->Name) + "." + profile->Extension;
    deleteFile(profile, file.c_str());
    Remove(profile);
    return PslResult::kDone;
  }

  // Frees every summary and record (each once) and empties the store.
  void FreeAll() {
    std::lock_guard g(ProfileArrayLock());
    std::vector<P*> records;
    for (auto* list : {&liveSummaries, &retiredSummaries}) {
      for (ProfileSummary* s : *list) records.push_back(static_cast<P*>(s->ModuleProfile));
      for (ProfileSummary* s : *list) std::free(s);
      list->clear();
    }
    records.insert(records.end(), profiles.begin(), profiles.end());
    records.insert(records.end(), newProfiles.begin(), newProfiles.end());
    std::sort(records.begin(), records.end());
    records.erase(std::unique(records.begin(), records.end()), records.end());
    for (P* r : records)
      if (r) ops_.freeRecord(r);
    profiles.clear();
    newProfiles.clear();
    enumerating = false;
  }

 private:
  void EndPass() {
    std::lock_guard g(ProfileArrayLock());
    if (ops_.sort) ops_.sort(newProfiles.data(), static_cast<int>(newProfiles.size()));
    profiles.swap(newProfiles);
    newProfiles.clear();
    enumerating = false;
    SetLoading(false);
  }

  void FreeSummaries(std::vector<ProfileSummary*>& summaries) {
    for (ProfileSummary* s : summaries) {
      auto* record = static_cast<P*>(s->ModuleProfile);
      bool listed = std::find(profiles.begin(), profiles.end(), record) != profiles.end() ||
                    std::find(newProfiles.begin(), newProfiles.end(), record) != newProfiles.end();
      bool shared = std::any_of(liveSummaries.begin(), liveSummaries.end(),
                                [&](ProfileSummary* o) { return o != s && o->ModuleProfile == record; });
      if (record && !listed && !shared) ops_.freeRecord(record);
      std::free(s);
    }
    summaries.clear();
  }

  ProfileRecordOps<P> ops_;
};

}  // namespace qvmod
