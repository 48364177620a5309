// The session list of the remote server.
#include "remote_sessions.h"

#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "qvwin/time.h"

namespace host {

namespace {

std::mutex g_lock;
std::vector<RemoteSession> g_sessions;

bool IdInUse(uint32_t id) {
  return std::any_of(g_sessions.begin(), g_sessions.end(), [&](const RemoteSession& s) { return s.Id == id; });
}

}  // namespace

uint32_t NewSessionId() {
  for (;;) {
    uint32_t id = 0;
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

RemoteSession OpenSession(const std::string& name, bool admin) {
  std::lock_guard g(g_lock);
  for (const RemoteSession& s : g_sessions) {
    if (name == s.Name) return s;
  }
  RemoteSession s{};
  std::snprintf(s.Name, sizeof s.Name, "%s", name.c_str());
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
  std::erase_if(g_sessions, [&](const RemoteSession& s) { return now - s.LastAccess > timeoutMs; });
}

void ClearSessions() {
  std::lock_guard g(g_lock);
  g_sessions.clear();
}

}  // namespace host
