// The proxy engine's real-time exports: the update step, its older many-profile form, the report
// of stored days and the deletion of a profile's trend database (the stop of a running update is
// the shared one).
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

WORD CVX_DoRealtime(relay::ProxyProfile* profile, LPSTR reportPath, LPCSTR styleName, SummaryPeekMessageProc peek,
                    UpdateStatusProc status, WORD outputKind, DWORD rangeStart, DWORD rangeEnd,
                    CreatingOutputProc beforeOutput, LPCSTR languageName, HGLOBAL templateSections,
                    WORD templateSectionCount, int updateOnly) {
  return relay::DoRealtime(profile, reportPath, styleName, peek, status, outputKind, rangeStart, rangeEnd,
                           beforeOutput, languageName, templateSections, templateSectionCount, updateOnly);
}

void CVX_DeleteRealtimeDatabase(relay::ProxyProfile* profile) {
  if (profile && profile->Spindrel) relay::DestroyRealtimeDatabase(*profile);
}

}  // extern "C"
