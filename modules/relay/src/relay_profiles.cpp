/*
 * Connects proxy profile records to the shared profile store and answers the host's find, refresh
 * and delete calls through it. The store receives a table of functions that load, free, summarise
 * and sort records, so the generic code needs no knowledge of their layout.
 */
#include <cstdlib>
#include <utility>

#include "qvwin.h"
#include "relay_engine.h"
#include "relay_module.h"

namespace proxy {

namespace {

void SplashProgress(LPCSTR description) { CallSplashText(description); }

void SortArray(ProxyProfile** profiles, int count) { SortModuleProfiles(profiles, count); }

constexpr ProfileRecordOps<ProxyProfile> kRecordOps = {&LogGetNextProfile, &FreeProfileRecord, &FillProfileSummary,
                                                       &SortArray};

}  // namespace

// Built on the first call and shared by all callers afterwards.
ProfileStore<ProxyProfile>& Store() {
  static ProfileStore<ProxyProfile> store(kRecordOps);
  return store;
}

// Filters go first, as they are reached through the record. The record itself must come from
// calloc or malloc.
void FreeProfileRecord(ProxyProfile* profile) {
  if (!profile) return;
  FreeFiltersForProfile(profile);
  std::free(profile);
}

void SortModuleProfiles(ProxyProfile** profiles, int count) {
  // Every pair, both ways round, as the module has always sorted: the result is ascending in
  // lstrcmpA order (case-sensitive), whatever order the files were found in.
  for (int i = 0; i < count; ++i)
    for (int j = 0; j < count; ++j)
      if (lstrcmpA(profiles[i]->Description, profiles[j]->Description) < 0) std::swap(profiles[i], profiles[j]);
}

void FillProfileSummary(ProxyProfile* p, ProfileSummary* s) {
  // The real-time flag needs both settings, whereas the test handed to the store for deletion is
  // true with either.
  FillCommonSummaryFields(*p, kModuleId, p->Spindrel && p->RealtimeAnalysis, s);
}

int LogFindProfile(HWND, ProfileSummary*, ProfileSummary*, ProfileSummary** out) {
  return Store().FindNext(&SplashProgress, out);
}

int LogRefreshProfile(HWND, ProfileSummary* summary) {
  auto* profile = summary ? static_cast<ProxyProfile*>(summary->ModuleProfile) : nullptr;
  // Without a record there is nothing to refresh, and the call still reports kDone.
  if (!profile) return PslResult::kDone;
  ProxyFastRefresh(profile, 0, 0, &SplashProgress);
  FillProfileSummary(profile, summary);
  return PslResult::kDone;
}

int LogDeleteProfile(HWND, ProfileSummary* summary) {
  return Store().Delete(
      summary, [](const ProxyProfile& p) { return p.Spindrel || p.RealtimeAnalysis; }, &CVX_DeleteRealtimeDatabase,
      [](ProxyProfile* p, const char* file) { CVX_DeleteSet(p, file, 0); });
}

}  // namespace proxy
