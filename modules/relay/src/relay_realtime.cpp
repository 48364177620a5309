// The proxy module's real-time step (function 13) and its stop (function 24).
#include "relay_realtime.h"

#include <string>

#include "error_sink.h"
#include "relay_engine.h"

namespace proxy {

namespace {

// Source flag bits of a profile's log.
constexpr uint16_t kSourceZip = 0x08, kSourceGzip = 0x10, kSourceOdbc = 0x20;
constexpr UINT kTextRealtimeCompressed = 11132, kTextRealtimeOdbc = 11133;
constexpr UINT kCaptionUpdateError = 9128, kTextUpdateError = 9129;

bool g_realtimePass = false;

// Nobody waits at a real-time pass: its warnings go where the pass's errors go (the scheduler
// log), with the profile's description in place of "%s".
void Warn(UINT id, const char* description) {
  std::string text = LangText(id);
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, description);
  DisplayReportError(nullptr, "Zovevevuv", text.c_str(), 0, 0, 1);
}

// The option switched off is stored, or the warning would come back after every enumeration.
void StoreProfile(ProxyProfile* profile) {
  char path[MAX_PATH] = "";
  BuildProxyProfileFilename(path, profile);
  if (!UpdateProxyProfile(path, profile)) DisplayReportError(nullptr, nullptr, nullptr, kCaptionUpdateError, kTextUpdateError, 1);
}

}  // namespace

bool RealtimePassRunning() { return g_realtimePass; }

int LogUpdateRealtime(HWND, ProfileSummary* summary) {
  auto* profile = summary ? static_cast<ProxyProfile*>(summary->ModuleProfile) : nullptr;
  if (!profile) return PslResult::kNotApplicable;
  g_realtimePass = true;
  if (profile->RealtimeAnalysis && (profile->LogSourceFlags & (kSourceZip | kSourceGzip))) {
    Warn(kTextRealtimeCompressed, summary->Description);
    profile->RealtimeAnalysis = 0;
    StoreProfile(profile);
  } else if (profile->Spindrel && (profile->LogSourceFlags & kSourceOdbc)) {
    Warn(kTextRealtimeOdbc, summary->Description);
    profile->Spindrel = 0;
    profile->RealtimeAnalysis = 0;
    StoreProfile(profile);
  }
  FillProfileSummary(profile, summary);
  int answer = PslResult::kNotApplicable;
  if (profile->RealtimeAnalysis || profile->Spindrel) {
    // The host's callback takes the summary the engine hands back as its first argument.
    answer = CVX_UpdateRealtime(summary, profile, reinterpret_cast<RealtimeProgressProc>(RealtimeCallback()));
  }
  g_realtimePass = false;
  return answer;
}

int LogAbortRealtime(HWND, PSL_CompletionRoutine done) {
  CVX_AbortRealtimeAnalysis(done);
  return PslResult::kDone;
}

}  // namespace proxy
