// The proxy module qvm_relay: its identity, its event record and its profile array, on the
// module trunk and the proxy engine relaycore.
#pragma once

#include <climits>
#include <cstdint>

#include "event_files.h"
#include "module_state.h"
#include "profile_store.h"
#include "proxy_profile.h"

namespace proxy {

using namespace qvmod;
using relay::ProxyProfile;

constexpr int kModuleId = 3;
constexpr const char* kDisplayName = "Proxy Analysis";
constexpr WORD kEngineClientId = 17742;
constexpr const char* kProfileExtension = "prx";

// One scheduled proxy event, in memory (its event file holds the same keys).
struct EventFileRecord {
  QV_EVENT_SCHEDULE_MEMBERS;
  char SaveAs[260];          // output target with its prefix ("file:///", "ftp://", "mailto:")
  char SaveAsUsername[41];
  char SaveAsPassword[41];   // plain in memory
  // Not stored as such: a stored SaveAs longer than its field, whole (SaveAs is then empty).
  // It is never cut: cut, it would name another target.
  char OverlongSaveAs[PATH_MAX];
};

// The module's event record as its event files hold it ("prx%04d.pas").
extern const EventRecordForm kProxyEventForm;

// The profile array and the summaries handed to the host (the trunk's store, over proxy records).
ProfileStore<ProxyProfile>& Store();
// Frees a record with its filters; null is ignored.
void FreeProfileRecord(ProxyProfile* profile);

// Sorts the array in ascending lstrcmpA order of the descriptions (every pair compared, as the
// module always has).
void SortModuleProfiles(ProxyProfile** profiles, int count);
// Fills a host summary of the profile: kind 1, module 3, description, log location, profile
// file, log size, first and last dates (the log's times when known, else the trend database's),
// the real-time flags (shown when it keeps a trend database and analyses in real time), the
// owner and the record.
void FillProfileSummary(ProxyProfile* profile, ProfileSummary* summary);

// Module operations (the host's argument lists).
int LogFindProfile(HWND window, ProfileSummary* previous, ProfileSummary* existing, ProfileSummary** out);
int LogRefreshProfile(HWND ignored, ProfileSummary* summary);
int LogDeleteProfile(HWND ignored, ProfileSummary* summary);

// The module's operation for a function id, or null.
PSL_Proc ProxyFunctionForId(int id);

}  // namespace proxy
