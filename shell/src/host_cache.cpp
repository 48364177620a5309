// Host names to IPv4 addresses through a 20-entry cache, least recently used entry reused.
// The cache is process-wide and shared with look-up threads, so a mutex guards it; the
// look-up itself runs outside the lock.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstring>
#include <string>

#include "qvshell/nethelp.h"
#include "qvwin/annotated_mutex.h"

namespace {

constexpr DWORD kNoAddress = 0xFFFFFFFFu;

struct HostEntry {
  bool used = false;
  uint64_t last_use = 0;  // a use counter: strictly ordered, unlike a millisecond tick
  DWORD address = kNoAddress;
  std::string name;
};

bool SystemResolve(std::string_view name, uint32_t* address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (getaddrinfo(std::string(name).c_str(), nullptr, &hints, &result) != 0 || !result) return false;
  bool found = false;
  for (addrinfo* ai = result; ai; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET && ai->ai_addr) {
      *address = reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
      found = true;
      break;
    }
  }
  freeaddrinfo(result);
  return found;
}

qvp::Mutex g_cacheLock;
std::array<HostEntry, 20> g_cache GUARDED_BY(g_cacheLock);
uint64_t g_clock GUARDED_BY(g_cacheLock) = 0;
qvui::HostResolver g_resolver GUARDED_BY(g_cacheLock);

HostEntry* FindEntry(std::string_view name) REQUIRES(g_cacheLock) {
  for (HostEntry& e : g_cache) {
    if (e.used && e.name == name) return &e;
  }
  return nullptr;
}

// The first unused entry, else the least recently used one (lowest index on a tie).
HostEntry& ChooseEntry() REQUIRES(g_cacheLock) {
  HostEntry* best = &g_cache[0];
  for (HostEntry& e : g_cache) {
    if (!e.used) return e;
    if (e.last_use < best->last_use) best = &e;
  }
  return *best;
}

}  // namespace

namespace qvui {

void SetHostResolver(HostResolver resolver) {
  qvp::MutexLock lock(&g_cacheLock);
  g_resolver = std::move(resolver);
  g_cache = {};
  g_clock = 0;
}

}  // namespace qvui

extern "C" {

BOOL IsDottedAddress(LPCSTR text) {
  for (const char* p = text; *p; ++p) {
    if ((*p < '0' || *p > '9') && *p != '.') return FALSE;
  }
  return TRUE;
}

int GetHostByName(LPCSTR name, DWORD* address) {
  if (IsDottedAddress(name)) {
    *address = inet_addr(name);
    return 0;
  }
  qvui::HostResolver resolver;
  {
    qvp::MutexLock lock(&g_cacheLock);
    if (HostEntry* hit = FindEntry(name)) {
      hit->last_use = ++g_clock;
      *address = hit->address;
      return 0;
    }
    resolver = g_resolver;
  }
  uint32_t resolved = kNoAddress;
  bool ok = resolver ? resolver(name, &resolved) : SystemResolve(name, &resolved);
  if (!ok) {
    // A passing resolver failure must not stick to the name for the life of the process.
    *address = kNoAddress;
    return 0;
  }
  qvp::MutexLock lock(&g_cacheLock);
  HostEntry* entry = FindEntry(name);  // another thread may have stored it meanwhile
  if (!entry) entry = &ChooseEntry();
  entry->used = true;
  entry->name = name;
  entry->address = resolved;
  entry->last_use = ++g_clock;
  *address = resolved;
  return 0;
}

}  // extern "C"
