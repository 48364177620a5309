// Checking one link: connect to its server (or the proxy), send one HTTP/1.0 request, read
// the answer until the server closes, and parse it into the link record. Links of other
// schemes get a connect test (ftp, gopher, news) or a syntax test (mailto); in folder mode
// the same steps read files from disk. Each worker owns its non-blocking socket and polls it
// in short slices, so a stop or a time-out is seen within a slice.
#pragma once

#include <cstdint>
#include <string_view>

#include "link_types.h"

// Binds "WSOCK32.DLL" by name and starts WinSock 1.1; false when either failed.
bool StartLinkWinsock();
// Ends one start.
void StopLinkWinsock();

// Name look-ups of crawls whose record brings no resolver of its own (an empty one restores
// the system's): crawls started by the module's operations build their records themselves.
void SetLinkHostResolver(LinkHostResolver resolver);

// The pseudo socket of links checked without a connection (e-mail, folder mode).
constexpr uintptr_t kPseudoSocket = 1234;

// Checks `item` with HEAD (0) or GET (1). 1 when checked; 0 when the check failed (the status
// or time-out code says why) or the run was stopped.
int FetchUrl(LinkAnalysisDataStruct* record, LinkDatabaseItem* item, LinkAnalysisThreadStruct* thread, int method);
// Connects for `item`: a socket, the pseudo socket, or -1 with the status set.
intptr_t ConnectToServer(LinkAnalysisDataStruct* record, LinkDatabaseItem* item, LinkAnalysisThreadStruct* thread);
// Fills the thread's address and port for `serverName`; 0 with the status set on failure.
int ResolveServerAddress(LinkAnalysisDataStruct* record, LinkDatabaseItem* item, LinkAnalysisThreadStruct* thread,
                         const char* serverName);
// Builds and sends the request; 1, or 0 with the status set.
int SendHttpRequest(LinkAnalysisDataStruct* record, LinkDatabaseItem* item, LinkAnalysisThreadStruct* thread,
                    const char* method);
// Reads what the socket has behind what was received (in folder mode: builds the answer from
// the file).
void ReceiveResponseData(LinkAnalysisDataStruct* record, LinkAnalysisThreadStruct* thread);
// Waits for one of `wanted`; 0 on time-out (code stored), error, close or stop.
int WaitForThreadEvent(LinkAnalysisDataStruct* record, LinkDatabaseItem* item, LinkAnalysisThreadStruct* thread,
                       uint32_t wanted, int32_t timeoutCode);
// Parses the received answer into `item`; 1, or 0 when a cookie could not be stored or the
// debug log not written.
int ParseServerResponse(LinkAnalysisDataStruct* record, LinkDatabaseItem* item, LinkAnalysisThreadStruct* thread,
                        int method);
// Closes the thread's socket, if any.
void CloseItemSocket(LinkAnalysisThreadStruct* thread);
// Stores a Set-Cookie value for `item` under "CookieMutex"; a cookie already held is not
// stored again. 0 when the lock or memory failed.
int StoreCookie(LinkAnalysisDataStruct* record, const LinkDatabaseItem& item, std::string_view setCookie);
// The first stored cookie whose host and path have the record's address below them.
std::string ChooseCookie(LinkAnalysisDataStruct* record, const LinkDatabaseItem& item);
// The file a fetched body is saved to: the profile's data folder (the folder of its link
// database), the record's index and the extension of the path's last segment (up to three
// letters or digits before any "?"; "HTM" without one), "%s%d.%s".
std::string QVLA_ComputeSaveFilename(const LinkAnalysisDataStruct* record, const LinkDatabaseItem& item);
// Appends text to DEBUG.TXT when the crawl has one; false when the write failed.
bool WriteDebugLog(LinkAnalysisDataStruct* record, std::string_view text);
