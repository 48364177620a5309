// Temporary definitions of relaycore exports another branch is building: the real-time range
// calculation, the proxy forms of the trend-database deletion and of freeing a profile's filters.
#include <cstdlib>

#include "hitcore/filter.h"
#include "relay_engine.h"

extern "C" {

void CVX_CalculateRealtimeReportRange(int, DWORD*, DWORD*) {}

void CVX_DeleteRealtimeDatabase(relay::ProxyProfile*) {}

void FreeProxyProfileFilters(relay::ProxyProfile* profile) {
  if (!profile) return;
  for (relay::FilterStruct* f = profile->Filters; f;) {
    relay::FilterStruct* next = f->Next;
    FreeFilterStrings(f->UsersByIP);
    FreeFilterStrings(f->Sites);
    FreeFilterStrings(f->Keywords);
    FreeFilterStrings(f->AuthUsers);
    std::free(f);
    f = next;
  }
  profile->Filters = nullptr;
}

}  // extern "C"
