// The proxy engine's real-time exports: the update step, its older many-profile form and the
// deletion of a profile's trend database (the stop of a running update is the shared one).
#include "proxy_profile.h"
#include "relay_update.h"
#include "relay_session.h"
#include "relaycore/relaycore.h"

extern "C" {

int CVX_UpdateRealtime(void* summary, relay::ProxyProfile* profile, RealtimeProgressProc progress) {
  return relay::UpdateRealtime(summary, profile, progress);
}

int OLD_UpdateRealtime(int count, relay::ProxyProfile** profiles, RealtimeProgressProc progress) {
  return relay::OldUpdateRealtime(count, profiles, progress);
}

void CVX_DeleteRealtimeDatabase(relay::ProxyProfile* profile) {
  if (profile && profile->Spindrel) relay::DestroyRealtimeDatabase(*profile);
}

}  // extern "C"
