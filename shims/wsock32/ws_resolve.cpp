// Host look-ups over c-ares. One channel, driven by a thread of its own, serves every look-up of
// the process, so many questions are in flight at once (up to kMaxInFlight; more wait their
// turn) and a caller waits only for its own answer. The resolver follows the system's settings
// (/etc/resolv.conf and the hosts file) unless QV_DNS_SERVER names a server ("addr" or
// "addr:port"), which then alone is asked. Every look-up ends within a bounded time.
#include <ares.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "ws_internal.h"

namespace ws {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTryTimeoutMs = 2000;
constexpr int kTries = 2;
// A look-up that has not ended by then gets a retry error (a hung server cannot hold a caller).
constexpr auto kLookupLimit = std::chrono::seconds(10);
// Questions on the channel at once: enough to keep a server busy, few enough that a local
// server's receive queue (about 200 KB, some 160 questions) does not overflow and drop them,
// each drop costing a retry after kTryTimeoutMs.
constexpr size_t kMaxInFlight = 128;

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

HostAnswer AnswerOf(int status, const hostent* host) {
  HostAnswer answer;
  answer.error = ErrorFromAres(status);
  if (status != ARES_SUCCESS || !host) {
    if (!answer.error) answer.error = WSANO_DATA;
    return answer;
  }
  if (host->h_name) answer.name = host->h_name;
  for (char** a = host->h_aliases; a && *a; ++a) answer.aliases.emplace_back(*a);
  if (host->h_addrtype == AF_INET && host->h_length == 4) {
    for (char** a = host->h_addr_list; a && *a; ++a) {
      uint32_t v;
      std::memcpy(&v, *a, 4);
      answer.addresses.push_back(v);
    }
  }
  if (answer.addresses.empty() && answer.name.empty()) answer.error = WSANO_DATA;
  return answer;
}

HostAnswer Failed(int error) {
  HostAnswer answer;
  answer.error = error;
  return answer;
}

struct Question {
  bool byName = false;
  std::string name;
  uint32_t address = 0;
  std::string server;  // QV_DNS_SERVER when the question was asked
  Clock::time_point deadline;
  LookupDone done;
};

// A question on the channel: `told` once its caller has heard (the answer, or its time limit
// while c-ares still holds it), `ended` once c-ares has let go of it.
struct InFlight {
  Question question;
  bool told = false;
  bool ended = false;

  void Tell(HostAnswer&& answer) {
    if (told) return;
    told = true;
    question.done(std::move(answer));
    question.done = nullptr;
  }
};

class Resolver {
 public:
  void Ask(Question q) {
    std::lock_guard<std::mutex> life(life_);
    std::unique_lock<std::mutex> lock(mutex_);
    if (!thread_.joinable()) {
      if (wake_ < 0) wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      stopping_ = false;
      woken_ = false;
      try {
        if (wake_ < 0) throw std::system_error(std::make_error_code(std::errc::too_many_files_open));
        thread_ = std::thread(&Resolver::Run, this);
      } catch (const std::system_error&) {
        lock.unlock();
        q.done(Failed(WSAENOBUFS));
        return;
      }
    }
    waiting_.push_back(std::move(q));
    // One wake-up serves every question asked before the thread looks again.
    if (!woken_) {
      woken_ = true;
      Wake();
    }
  }

  // Tells every caller (a retry error for what was not answered) and ends the thread.
  void Stop() {
    std::lock_guard<std::mutex> life(life_);  // no new thread until this one has ended
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!thread_.joinable()) return;
      stopping_ = true;
      woken_ = true;
      Wake();
    }
    thread_.join();
  }

 private:
  void Wake() {
    const uint64_t one = 1;
    if (wake_ >= 0) (void)!write(wake_, &one, sizeof one);
  }

  static void OnAnswer(void* arg, int status, int, hostent* host) {
    auto* f = static_cast<InFlight*>(arg);
    f->Tell(AnswerOf(status, host));
    f->ended = true;
  }

  bool MakeChannel(const std::string& server) {
    if (channel_) ares_destroy(channel_);
    channel_ = nullptr;
    ares_options options{};
    int mask = ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES;
    options.timeout = kTryTimeoutMs;
    options.tries = kTries;
    char dnsOnly[] = "b";
    if (!server.empty()) {
      options.lookups = dnsOnly;
      mask |= ARES_OPT_LOOKUPS;
    }
    if (ares_init_options(&channel_, &options, mask) != ARES_SUCCESS) {
      channel_ = nullptr;
      return false;
    }
    if (!server.empty() && ares_set_servers_ports_csv(channel_, server.c_str()) != ARES_SUCCESS) {
      ares_destroy(channel_);
      channel_ = nullptr;
      return false;
    }
    server_ = server;
    return true;
  }

  // Puts waiting questions on the channel while there is room; a question for another server
  // waits until the channel's own questions have ended.
  void StartWaiting() {
    for (;;) {
      Question q;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (waiting_.empty() || flying_.size() >= kMaxInFlight) return;
        if ((!channel_ || waiting_.front().server != server_) && !flying_.empty()) return;
        q = std::move(waiting_.front());
        waiting_.pop_front();
      }
      if ((!channel_ || q.server != server_) && !MakeChannel(q.server)) {
        q.done(Failed(WSANO_RECOVERY));
        continue;
      }
      auto* f = new InFlight{std::move(q)};
      flying_.insert(f);
      // c-ares may answer at once (from the hosts file); the entry then goes at the next sweep.
      if (f->question.byName)
        ares_gethostbyname(channel_, f->question.name.c_str(), AF_INET, OnAnswer, f);
      else
        ares_gethostbyaddr(channel_, &f->question.address, 4, AF_INET, OnAnswer, f);
    }
  }

  // Tells the callers whose time is up, those still waiting for a turn too, and frees the
  // questions c-ares has let go of.
  void Sweep(Clock::time_point now) {
    std::vector<Question> late;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (now >= it->deadline) {
          late.push_back(std::move(*it));
          it = waiting_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (Question& q : late) q.done(Failed(WSATRY_AGAIN));
    for (auto it = flying_.begin(); it != flying_.end();) {
      InFlight* f = *it;
      if (now >= f->question.deadline) f->Tell(Failed(WSATRY_AGAIN));
      if (f->ended) {
        delete f;
        it = flying_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void Run() {
    for (;;) {
      bool stopping;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping = stopping_;
      }
      if (stopping) break;
      StartWaiting();
      pollfd polls[ARES_GETSOCK_MAXNUM + 1];
      nfds_t n = 0;
      polls[n++] = {wake_, POLLIN, 0};
      ares_socket_t socks[ARES_GETSOCK_MAXNUM];
      const int bits = channel_ ? ares_getsock(channel_, socks, ARES_GETSOCK_MAXNUM) : 0;
      for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
        const short ev = static_cast<short>((ARES_GETSOCK_READABLE(bits, i) ? POLLIN : 0) |
                                            (ARES_GETSOCK_WRITABLE(bits, i) ? POLLOUT : 0));
        if (ev) polls[n++] = {socks[i], ev, 0};
      }
      // Wake for c-ares's next time-out and for the nearest caller's limit.
      auto now = Clock::now();
      auto until = now + std::chrono::seconds(1);
      for (InFlight* f : flying_)
        if (!f->told) until = std::min(until, f->question.deadline);
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
      if (left < 0) left = 0;
      int waitMs = static_cast<int>(left);
      if (channel_ && !flying_.empty()) {
        timeval limit{static_cast<long>(left / 1000), static_cast<long>(left % 1000) * 1000}, tv;
        const timeval* next = ares_timeout(channel_, &limit, &tv);
        waitMs = static_cast<int>(next->tv_sec * 1000 + next->tv_usec / 1000) + 1;
      }
      const int ready = poll(polls, n, waitMs);
      if (ready > 0 && polls[0].revents) {
        uint64_t count;
        std::lock_guard<std::mutex> lock(mutex_);
        (void)!read(wake_, &count, sizeof count);
        woken_ = false;
      }
      if (channel_) {
        bool any = false;
        for (nfds_t i = 1; ready > 0 && i < n; ++i) {
          if (!polls[i].revents) continue;
          any = true;
          const bool in = polls[i].revents & (POLLIN | POLLERR | POLLHUP), out = polls[i].revents & POLLOUT;
          ares_process_fd(channel_, in ? polls[i].fd : ARES_SOCKET_BAD, out ? polls[i].fd : ARES_SOCKET_BAD);
        }
        if (!any) ares_process_fd(channel_, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // time-outs
      }
      Sweep(Clock::now());
    }
    // Stopping: c-ares ends what it holds (each caller not yet told hears ECANCELLED), and
    // whoever still waits for a turn gets a retry error.
    if (channel_) {
      ares_cancel(channel_);
      ares_destroy(channel_);
      channel_ = nullptr;
    }
    server_.clear();
    Sweep(Clock::now());
    std::deque<Question> left;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      left.swap(waiting_);
    }
    for (Question& q : left) q.done(Failed(WSATRY_AGAIN));
  }

  std::mutex life_;  // starting and stopping the thread
  std::mutex mutex_;
  std::deque<Question> waiting_;
  bool woken_ = false;  // a wake-up is pending
  bool stopping_ = false;
  std::thread thread_;
  int wake_ = -1;
  // Owned by the thread.
  ares_channel channel_ = nullptr;
  std::string server_;
  std::unordered_set<InFlight*> flying_;
};

Resolver& TheResolver() {
  static Resolver* resolver = new Resolver;  // lives as long as any caller may wait on it
  return *resolver;
}

// Asks and waits for the answer.
HostAnswer Wait(std::string name, uint32_t address) {
  struct Slot {
    std::mutex mutex;
    std::condition_variable told;
    bool done = false;
    HostAnswer answer;
  };
  auto slot = std::make_shared<Slot>();
  AskHost(std::move(name), address, [slot](HostAnswer&& answer) {
    std::lock_guard<std::mutex> lock(slot->mutex);
    slot->answer = std::move(answer);
    slot->done = true;
    slot->told.notify_all();
  });
  std::unique_lock<std::mutex> lock(slot->mutex);
  slot->told.wait(lock, [&] { return slot->done; });
  return std::move(slot->answer);
}

}  // namespace

void AskHost(std::string name, uint32_t address, LookupDone done) {
  Question q;
  q.byName = !name.empty();
  q.name = std::move(name);
  q.address = address;
  if (const char* server = std::getenv("QV_DNS_SERVER")) q.server = server;
  q.deadline = Clock::now() + kLookupLimit;
  q.done = std::move(done);
  TheResolver().Ask(std::move(q));
}

void StopLookups() { TheResolver().Stop(); }

HostAnswer ResolveName(const std::string& name) {
  if (name.empty() || name.size() > 255) return Failed(WSAHOST_NOT_FOUND);
  return Wait(name, 0);
}

HostAnswer ResolveAddress(uint32_t address) { return Wait(std::string(), address); }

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
