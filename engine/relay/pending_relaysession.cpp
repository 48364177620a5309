// Stand-ins for what the proxy report writer and the proxy trend database provide, until their
// work is merged: each does the least its callers can go on with.
#include "proxy_profile.h"
#include "qvwin/types.h"
#include "relaycore/callbacks.h"

namespace hitcore {
struct ReportJob;
}

namespace relay {

struct AnalysisContext;
struct ReportSession;

int WriteReportFile(const hitcore::ReportJob&, AnalysisContext*, UpdateStatusProc) { return 0; }
int PrepareWorkingTemplate(ReportSession*, AnalysisContext*) { return 0; }
void DestroyRealtimeDatabase(const ProxyProfile&) {}
void GetSpindrelDateRange(ProxyProfile* profile) {
  profile->SpindrelFirstDate = 0;
  profile->SpindrelLastDate = 0;
}

}  // namespace relay

extern "C" {

QV_EXPORT WORD CVX_DoRealtime(relay::ProxyProfile*, LPSTR, LPCSTR, SummaryPeekMessageProc, UpdateStatusProc, WORD,
                              DWORD, DWORD, void (*)(), LPCSTR, HGLOBAL, WORD, int) {
  return 1;
}
QV_EXPORT int CVX_UpdateRealtime(void*, relay::ProxyProfile*, void*) { return 6; }
QV_EXPORT int OLD_UpdateRealtime(int, relay::ProxyProfile**, void*) { return 0; }
QV_EXPORT int CVX_AbortRealtimeAnalysis(void (*)()) { return 0; }
QV_EXPORT void CVX_DeleteRealtimeDatabase(relay::ProxyProfile*) {}
QV_EXPORT void CVX_CalculateRealtimeReportRange(int, DWORD*, DWORD*) {}
QV_EXPORT LPSTR CVX_GetSummaryErrMsg(LPSTR buffer) {
  if (buffer) buffer[0] = '\0';
  return buffer;
}

}  // extern "C"
