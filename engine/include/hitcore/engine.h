// Registration of the engine's clients, their callbacks, and the small registration-time
// exports. A client registers before any other call and deregisters when it unloads; the
// engine shows no text of its own: every text comes by id from the registering client's
// string table and TEXT resources.
#pragma once

#include "qvwin/types.h"

// The client's idle callback: pumps the client's window messages while the engine works.
typedef void (*EngineIdleCallback)(void);

// The client's error sink (window, caption or null, message or null, caption string id,
// message string id, flag): a null text is taken from its id of the client's language
// library; unattended runs log the text instead of showing a box. Its result is not used.
typedef void (*DisplayReportErrorProc)(HWND window, LPCSTR caption, LPCSTR message, UINT captionId,
                                       UINT messageId, int flag);

// Result of the 16-bit engine exports that fail.
#define CVX_FAILED ((WORD)0xFFFF)

extern "C" {

// The error sink of the most recent registration (null before the first one).
extern QV_EXPORT DisplayReportErrorProc glpfnDisplayReportError;

// Registers a client: slot 0-3, or 0xFFFF when three registrations are live already.
// `setFolder` holds the client's profile files; `netValue` is not used; `clientValue` is kept;
// `idle` may be null; with `netResult` given the network libraries are bound and the result
// (1 bound, 0 not) written there; `language` is the module every engine text is loaded from;
// `token` is kept and not used; `errorProc` becomes glpfnDisplayReportError.
QV_EXPORT WORD CVX_Register(LPCSTR setFolder, int netValue, WORD clientValue, EngineIdleCallback idle, int* netResult,
                            HINSTANCE language, HANDLE token, DisplayReportErrorProc errorProc);
// Ends a registration: frees the cached texts and what the registration bound; the slot and
// its place in the three-registration limit become free again. Unknown or free slots are ignored.
QV_EXPORT void CVX_DeRegister(WORD slot);
// Binds the network libraries when `netResult` is given (writing 1 or 0 there), clears the
// client callbacks and makes `idle` the plain idle callback. Always 0.
QV_EXPORT WORD ACP_Register(int unused, EngineIdleCallback idle, int* netResult);
// Stops the charting kit and releases the network libraries. Always 0.
QV_EXPORT WORD ACP_DeRegister(int unused);
// Reads the transfer, proxy, mail, download, cookie and title-cache settings again. Always 0.
QV_EXPORT WORD CVX_NotifyIniFileChanged(int unused);
// Writes the text of one of the engine's fixed string ids (0-4, 561-575, 0x1600 ... 0x4000)
// into `out` (at most outSize - 1 characters and a NUL); an unknown id or a failed load gives
// "Unknown StringID=%x". Always 0.
QV_EXPORT WORD CVX_GetSetString(int unused, UINT id, LPSTR out, int outSize);
// Sets *changed to 1 and *lastSeen to the profile-list change counter when they differ,
// else *changed to 0. Always 0.
QV_EXPORT WORD CVX_QuerySetListChange(int unused, DWORD* lastSeen, BOOL* changed, int unused2);
// Empties the host-name cache: its files in the first registration's set folder are deleted
// and made again, empty, in the latest registration's. Always 1.
QV_EXPORT int CVX_FlushDNSCache(HWND unused);
// Starts the charting kit: mode 1 once per module life, mode 0 around each report on old
// Windows NT only. A failed start is reported once through the error sink; its stop is skipped.
QV_EXPORT void InitGSWLibrary(int mode, HANDLE token);

}  // extern "C"
