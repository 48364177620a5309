// The remote users' sessions: one list for the process under one lock. Requests get copies,
// so a session that expires while a request runs cannot be freed under it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/remote.h"

namespace host {

// The session with `id`, copied; none when no open session has it.
std::optional<RemoteSession> FindSession(uint32_t id);
// The session with `id` when it was last used no more than `timeoutMs` ago; a session idle
// for longer is removed then and there, so it ends on its own time-out however busy the server
// is. The clock is read under the session lock, so a concurrent "%checkuser%" never looks
// like an access from the future.
std::optional<RemoteSession> FindLiveSession(uint32_t id, uint32_t timeoutMs);
// The open session of `name` (compared without case, as account names are), or a new one with
// a fresh id and `admin`. With `timeoutMs`, sessions idle for longer are removed first, so an
// expired session of the name is never handed out again.
RemoteSession OpenSession(const std::string& name, bool admin, std::optional<uint32_t> timeoutMs = std::nullopt);
// "%checkuser%": refreshes LastAccess; false when no session has `id`.
bool TouchSession(uint32_t id);
// Ends the session with `id` (log-off); its id is then unknown.
void CloseSession(uint32_t id);
// Removes every session idle for more than `timeoutMs` at tick count `now` (a difference, so
// the 32-bit tick count may wrap; a session used after `now` was read is not idle).
void ExpireSessions(uint32_t now, uint32_t timeoutMs);
void ClearSessions();
// The time-out of `minutes` (WebUserTimeout) in milliseconds, at most 24 days. No
// session could be used with 0 (a value that is not a number reads as 0): the default 30.
uint32_t SessionTimeoutMs(uint32_t minutes);
// A random id from the system's secure source, never 0.
uint32_t NewSessionId();

}  // namespace host
