// The work of the proxy engine's real-time update exports (relay_realtime.cpp), for the export
// file, which sees only the proxy engine's public types.
#pragma once

#include "relaycore/callbacks.h"

namespace relay {

struct ProxyProfile;

// CVX_UpdateRealtime and OLD_UpdateRealtime of the proxy engine (relaycore/relaycore.h).
int UpdateRealtime(void* client, ProxyProfile* profile, RealtimeProgressProc progress);
int OldUpdateRealtime(int count, ProxyProfile** profiles, RealtimeProgressProc progress);
// The report of stored days behind CVX_DoRealtime (relaycore/relaycore.h gives its contract).
WORD DoRealtime(ProxyProfile* profile, char* reportPath, const char* styleName, SummaryPeekMessageProc peek,
                UpdateStatusProc status, WORD outputKind, DWORD rangeStart, DWORD rangeEnd,
                CreatingOutputProc beforeOutput, const char* languageName, HGLOBAL templateSections,
                WORD templateSectionCount, int updateOnly);

}  // namespace relay
