// The session list of the remote server.
#include "remote_sessions.h"

#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "qvwin/qvpath.h"
#include "qvwin/time.h"

namespace host {

namespace {

// Keeps the remote users' sessions in one vector, and the functions that read or change it hold
// this lock for the whole operation. A session enters through OpenSession, stays alive while
// TouchSession renews its LastAccess, and leaves by log-off, by expiry or when the list is
// cleared. Idle and IdInUse take no lock themselves: the mutex is not recursive and their callers
// already hold it.
std::mutex g_lock;
std::vector<RemoteSession> g_sessions;

// The age is a signed difference: the tick count may wrap, and a session touched after the
// caller read the clock is younger than "now", not ancient.
bool Idle(const RemoteSession& s, uint32_t timeoutMs, uint32_t now) {
  // With LastAccess 0xFFFFFF00 and now 0x00000100 the difference is 0x200, an age of 512 ms across
  // the wrap; a LastAccess 5 ms after now gives -5, which is not idle.
  const auto age = static_cast<int32_t>(now - s.LastAccess);
  return age > 0 && static_cast<uint32_t>(age) > timeoutMs;
}

bool IdInUse(uint32_t id) {
  return std::any_of(g_sessions.begin(), g_sessions.end(), [&](const RemoteSession& s) { return s.Id == id; });
}

}  // namespace

uint32_t NewSessionId() {
  for (;;) {
    uint32_t id = 0;
    // A short or failed read and the id 0 are drawn again, since the look-ups treat 0 as no
    // session.
    if (getrandom(&id, sizeof id, 0) == static_cast<ssize_t>(sizeof id) && id != 0) return id;
  }
}

std::optional<RemoteSession> FindSession(uint32_t id) {
  std::lock_guard g(g_lock);
  for (const RemoteSession& s : g_sessions) {
    if (s.Id == id && id != 0) return s;
  }
  return std::nullopt;
}

std::optional<RemoteSession> FindLiveSession(uint32_t id, uint32_t timeoutMs) {
  std::lock_guard g(g_lock);
  const uint32_t now = GetTickCount();
  for (auto s = g_sessions.begin(); s != g_sessions.end(); ++s) {
    if (s->Id != id || id == 0) continue;
    if (!Idle(*s, timeoutMs, now)) return *s;
    g_sessions.erase(s);
    break;
  }
  return std::nullopt;
}

RemoteSession OpenSession(const std::string& name, bool admin, std::optional<uint32_t> timeoutMs) {
  std::lock_guard g(g_lock);
  if (timeoutMs) {
    const uint32_t now = GetTickCount();
    std::erase_if(g_sessions, [&](const RemoteSession& s) { return Idle(s, *timeoutMs, now); });
  }
  for (const RemoteSession& s : g_sessions) {
    if (qvp::EqualNoCase(name, s.Name)) return s;
  }
  RemoteSession s{};
  std::snprintf(s.Name, sizeof s.Name, "%s", name.c_str());
  // The lock held since the top keeps a free id free until push_back.
  do {
    s.Id = NewSessionId();
  } while (IdInUse(s.Id));
  s.LastAccess = GetTickCount();
  s.Admin = admin ? 1 : 0;
  g_sessions.push_back(s);
  return s;
}

bool TouchSession(uint32_t id) {
  std::lock_guard g(g_lock);
  for (RemoteSession& s : g_sessions) {
    if (s.Id == id && id != 0) {
      s.LastAccess = GetTickCount();
      return true;
    }
  }
  return false;
}

void CloseSession(uint32_t id) {
  std::lock_guard g(g_lock);
  std::erase_if(g_sessions, [&](const RemoteSession& s) { return s.Id == id; });
}

void ExpireSessions(uint32_t now, uint32_t timeoutMs) {
  std::lock_guard g(g_lock);
  std::erase_if(g_sessions, [&](const RemoteSession& s) { return Idle(s, timeoutMs, now); });
}

uint32_t SessionTimeoutMs(uint32_t minutes) {
  // This is 35791 minutes, so the largest result is 2147460000 ms, which still fits the signed age
  // in Idle; without the cap the multiplication could wrap.
  constexpr uint32_t kMostMinutes = INT32_MAX / 60000;
  if (minutes == 0) minutes = 30;
  return (minutes > kMostMinutes ? kMostMinutes : minutes) * 60000u;
}

void ClearSessions() {
  std::lock_guard g(g_lock);
  g_sessions.clear();
}

}  // namespace host
