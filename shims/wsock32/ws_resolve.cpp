// Blocking host look-ups over c-ares. The resolver follows the system's settings
// (/etc/resolv.conf and the hosts file) unless QV_DNS_SERVER names a server ("addr" or
// "addr:port"), which then alone is asked. Every look-up ends within a bounded time.
#include <ares.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ws_internal.h"

namespace ws {

namespace {

constexpr int kTryTimeoutMs = 2000;
constexpr int kTries = 2;
// A look-up that has not ended by then is cancelled (a hung server cannot hold a thread).
constexpr auto kLookupLimit = std::chrono::seconds(10);

int ErrorFromAres(int status) {
  switch (status) {
    case ARES_SUCCESS: return 0;
    case ARES_ENOTFOUND: case ARES_ENONAME: return WSAHOST_NOT_FOUND;
    case ARES_ENODATA: return WSANO_DATA;
    case ARES_ETIMEOUT: case ARES_ECONNREFUSED: case ARES_ESERVFAIL: case ARES_ECANCELLED:
    case ARES_EDESTRUCTION: return WSATRY_AGAIN;
    case ARES_ENOMEM: return WSAENOBUFS;
    default: return WSANO_RECOVERY;
  }
}

void OnAnswer(void* arg, int status, int, hostent* host) {
  auto* answer = static_cast<HostAnswer*>(arg);
  answer->error = ErrorFromAres(status);
  if (status != ARES_SUCCESS || !host) {
    if (!answer->error) answer->error = WSANO_DATA;
    return;
  }
  if (host->h_name) answer->name = host->h_name;
  for (char** a = host->h_aliases; a && *a; ++a) answer->aliases.emplace_back(*a);
  if (host->h_addrtype == AF_INET && host->h_length == 4) {
    for (char** a = host->h_addr_list; a && *a; ++a) {
      uint32_t v;
      std::memcpy(&v, *a, 4);
      answer->addresses.push_back(v);
    }
  }
  if (answer->addresses.empty() && answer->name.empty()) answer->error = WSANO_DATA;
}

template <typename Start>
HostAnswer Lookup(Start start) {
  static std::once_flag once;
  std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
  HostAnswer answer;
  answer.error = -1;  // still running
  const char* server = std::getenv("QV_DNS_SERVER");
  ares_options options{};
  int mask = ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES;
  options.timeout = kTryTimeoutMs;
  options.tries = kTries;
  char dnsOnly[] = "b";
  if (server && *server) {
    options.lookups = dnsOnly;
    mask |= ARES_OPT_LOOKUPS;
  }
  ares_channel channel;
  if (ares_init_options(&channel, &options, mask) != ARES_SUCCESS) {
    answer.error = WSANO_RECOVERY;
    return answer;
  }
  if (server && *server && ares_set_servers_ports_csv(channel, server) != ARES_SUCCESS) {
    ares_destroy(channel);
    answer.error = WSANO_RECOVERY;
    return answer;
  }
  start(channel, &answer);
  const auto deadline = std::chrono::steady_clock::now() + kLookupLimit;
  while (answer.error == -1) {
    ares_socket_t socks[ARES_GETSOCK_MAXNUM];
    int bits = ares_getsock(channel, socks, ARES_GETSOCK_MAXNUM);
    pollfd polls[ARES_GETSOCK_MAXNUM];
    int n = 0;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
      short ev = (ARES_GETSOCK_READABLE(bits, i) ? POLLIN : 0) | (ARES_GETSOCK_WRITABLE(bits, i) ? POLLOUT : 0);
      if (ev) polls[n++] = {socks[i], ev, 0};
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ares_cancel(channel);
      break;
    }
    timeval limit{long(left.count() / 1000), long(left.count() % 1000) * 1000}, tv;
    timeval* next = ares_timeout(channel, &limit, &tv);
    int waitMs = int(next->tv_sec * 1000 + next->tv_usec / 1000) + 1;
    int ready = poll(polls, nfds_t(n), waitMs);
    if (ready <= 0) {
      ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
      continue;
    }
    for (int i = 0; i < n; ++i) {
      if (!polls[i].revents) continue;
      bool in = polls[i].revents & (POLLIN | POLLERR | POLLHUP), out = polls[i].revents & POLLOUT;
      ares_process_fd(channel, in ? polls[i].fd : ARES_SOCKET_BAD, out ? polls[i].fd : ARES_SOCKET_BAD);
    }
  }
  ares_destroy(channel);
  if (answer.error == -1) answer.error = WSATRY_AGAIN;
  return answer;
}

}  // namespace

HostAnswer ResolveName(const std::string& name) {
  if (name.empty() || name.size() > 255) {
    HostAnswer bad;
    bad.error = WSAHOST_NOT_FOUND;
    return bad;
  }
  return Lookup([&](ares_channel channel, HostAnswer* answer) {
    ares_gethostbyname(channel, name.c_str(), AF_INET, OnAnswer, answer);
  });
}

HostAnswer ResolveAddress(uint32_t address) {
  return Lookup([&](ares_channel channel, HostAnswer* answer) {
    in_addr a{address};
    ares_gethostbyaddr(channel, &a, sizeof a, AF_INET, OnAnswer, answer);
  });
}

size_t PackHostent(const HostAnswer& answer, char* buffer, size_t size) {
  const size_t ptr = sizeof(char*);
  size_t need = sizeof(hostent) + (answer.aliases.size() + 1) * ptr + (answer.addresses.size() + 1) * ptr +
                answer.addresses.size() * 4 + answer.name.size() + 1;
  for (const std::string& a : answer.aliases) need += a.size() + 1;
  if (need > size || !buffer) return need;
  std::memset(buffer, 0, need);
  auto* h = reinterpret_cast<hostent*>(buffer);
  auto** aliases = reinterpret_cast<char**>(buffer + sizeof(hostent));
  auto** addrs = aliases + answer.aliases.size() + 1;
  char* p = reinterpret_cast<char*>(addrs + answer.addresses.size() + 1);
  h->h_addrtype = AF_INET;
  h->h_length = 4;
  h->h_aliases = aliases;
  h->h_addr_list = addrs;
  for (size_t i = 0; i < answer.addresses.size(); ++i, p += 4) {
    std::memcpy(p, &answer.addresses[i], 4);
    addrs[i] = p;
  }
  auto put = [&p](const std::string& text) {
    char* at = p;
    std::memcpy(p, text.c_str(), text.size() + 1);
    p += text.size() + 1;
    return at;
  };
  h->h_name = put(answer.name);
  for (size_t i = 0; i < answer.aliases.size(); ++i) aliases[i] = put(answer.aliases[i]);
  return need;
}

}  // namespace ws
