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
// The open session of `name` (compared exactly), or a new one with a fresh id and `admin`.
RemoteSession OpenSession(const std::string& name, bool admin);
// "%checkuser%": refreshes LastAccess; false when no session has `id`.
bool TouchSession(uint32_t id);
// Ends the session with `id` (log-off); its id is then unknown.
void CloseSession(uint32_t id);
// Removes every session idle for more than `timeoutMs` at tick count `now` (unsigned
// difference, so the 32-bit tick count may wrap).
void ExpireSessions(uint32_t now, uint32_t timeoutMs);
void ClearSessions();
// A random id from the system's secure source, never 0.
uint32_t NewSessionId();

}  // namespace host
