// The WinSock socket calls over POSIX sockets: handles are the descriptors of sockets this
// library made, errors are WinSock codes kept per thread, and nothing raises SIGPIPE.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "ws_exports.h"
#include "ws_internal.h"

namespace ws {

namespace {
// Calls that succeed do not reset this, so it tells something just after a call that failed.
thread_local int t_error = 0;

int Fd(SOCKET s) { return static_cast<int>(s); }

// False (with WSAENOTSOCK) unless started and `s` is one of our sockets.
bool Usable(SOCKET s) {
  // Start-up is tested first, so a program that has not started gets WSANOTINITIALISED rather than
  // WSAENOTSOCK.
  if (!Started()) return false;
  if (Known(s)) return true;
  SetError(WSAENOTSOCK);
  return false;
}
}  // namespace

int LastError() { return t_error; }
void SetError(int code) { t_error = code; }

int ErrorFromErrno(int err) {
  switch (err) {
    // Zero must stay zero: FD_CONNECT and SO_ERROR pass through here to report that there was no
    // error.
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES: case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: case ENFILE: return WSAEMFILE;
    // A non-blocking connect under way is EINPROGRESS in POSIX, but WinSock programs expect
    // WSAEWOULDBLOCK for it.
    case EAGAIN: case EINPROGRESS: return WSAEWOULDBLOCK;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    // EPIPE is what send gives on a broken connection once MSG_NOSIGNAL has suppressed the signal.
    case ECONNRESET: case EPIPE: return WSAECONNRESET;
    case ENOBUFS: case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
  }
}

int FailFromErrno() {
  // This reads errno as it stands, so callers that do other work after the failing call save errno
  // and put it back first.
  SetError(ErrorFromErrno(errno));
  return SOCKET_ERROR;
}

}  // namespace ws

using namespace ws;

SOCKET WINAPI WsSocket(int family, int type, int protocol) {
  if (!Started()) return INVALID_SOCKET;
  // Close-on-exec keeps the descriptor from leaking into programs this process starts.
  int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
  if (fd < 0) {
    FailFromErrno();
    return INVALID_SOCKET;
  }
  // From here on Known accepts the handle; there is no listening socket to inherit a notification
  // from.
  Register(fd, INVALID_SOCKET);
  return SOCKET(fd);
}

int WINAPI WsCloseSocket(SOCKET s) {
  // The socket is forgotten before it is closed: once closed, its number may go to a new socket,
  // whose entry a late Forget would erase. When two threads close the same handle, just the one
  // whose Forget succeeds reaches close.
  if (!Usable(s) || !Forget(s)) return SOCKET_ERROR;
  ::close(Fd(s));
  return 0;
}

int WINAPI WsConnect(SOCKET s, const sockaddr* address, int length) {
  if (!Usable(s)) return SOCKET_ERROR;
  if (!address || length <= 0) {
    SetError(WSAEFAULT);
    return SOCKET_ERROR;
  }
  int r = ::connect(Fd(s), address, socklen_t(length));
  // errno is saved because the notifier calls below may change it.
  int err = r == 0 ? 0 : errno;
  // A notified socket reports the outcome as FD_CONNECT, even when it came at once.
  if ((r == 0 || err == EINPROGRESS) && Notifying(s)) ConnectStarted(s);
  if (r == 0) return 0;
  errno = err;
  // For a connect under way this returns SOCKET_ERROR with WSAEWOULDBLOCK; the outcome follows
  // later.
  return FailFromErrno();
}

int WINAPI WsBind(SOCKET s, const sockaddr* address, int length) {
  if (!Usable(s)) return SOCKET_ERROR;
  if (!address || length <= 0) {
    SetError(WSAEFAULT);
    return SOCKET_ERROR;
  }
  return ::bind(Fd(s), address, socklen_t(length)) == 0 ? 0 : FailFromErrno();
}

int WINAPI WsListen(SOCKET s, int backlog) {
  if (!Usable(s)) return SOCKET_ERROR;
  if (::listen(Fd(s), backlog) != 0) return FailFromErrno();
  // Marked after listen has succeeded, so the notifier watches for connections to accept instead
  // of data.
  MarkListening(s);
  return 0;
}

SOCKET WINAPI WsAccept(SOCKET s, sockaddr* address, int* length) {
  if (!Usable(s)) return INVALID_SOCKET;
  // A null address is allowed and means that the caller does not want the peer's address.
  if (address && (!length || *length < 0)) {
    SetError(WSAEFAULT);
    return INVALID_SOCKET;
  }
  socklen_t len = address ? socklen_t(*length) : 0;
  int fd = ::accept4(Fd(s), address, address ? &len : nullptr, SOCK_CLOEXEC);
  int err = errno;
  // Re-armed even when accept failed, so a call that finds nothing to accept still lets the next
  // connection be told.
  Rearm(s, FD_ACCEPT);
  if (fd < 0) {
    errno = err;
    FailFromErrno();
    return INVALID_SOCKET;
  }
  if (address) *length = int(len);
  // A socket accepted from a notified one is non-blocking and notifies the same window.
  if (Notifying(s)) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  // Registering comes after the switch to non-blocking, because from here the notifier may already
  // post events for the new socket.
  Register(fd, s);
  return SOCKET(fd);
}

int WINAPI WsSend(SOCKET s, const char* data, int length, int flags) {
  if (!Usable(s)) return SOCKET_ERROR;
  if (length < 0 || (!data && length > 0)) {
    SetError(WSAEFAULT);
    return SOCKET_ERROR;
  }
  // Flags other than these two are dropped without an error. A non-blocking socket may take fewer
  // bytes than asked, and the count returned says how many.
  ssize_t n = ::send(Fd(s), data, size_t(length), (flags & (MSG_OOB | MSG_DONTROUTE)) | MSG_NOSIGNAL);
  if (n >= 0) return int(n);
  int err = errno;
  // Just a send that would block re-arms FD_WRITE, so the window hears once when there is room
  // again.
  if (err == EAGAIN || err == EWOULDBLOCK) Rearm(s, FD_WRITE);
  errno = err;
  return FailFromErrno();
}

int WINAPI WsRecv(SOCKET s, char* buffer, int length, int flags) {
  if (!Usable(s)) return SOCKET_ERROR;
  if (length < 0 || (!buffer && length > 0)) {
    SetError(WSAEFAULT);
    return SOCKET_ERROR;
  }
  ssize_t n = ::recv(Fd(s), buffer, size_t(length), flags & (MSG_OOB | MSG_PEEK));
  int err = errno;
  // Each recv re-arms FD_READ, even one that failed or peeked. If 100 bytes are queued and 40 are
  // read, a socket notified of FD_READ is told again for the other 60.
  Rearm(s, FD_READ);
  if (n >= 0) return int(n);
  errno = err;
  return FailFromErrno();
}

int WINAPI WsGetSockOpt(SOCKET s, int level, int name, char* value, int* length) {
  if (!Usable(s)) return SOCKET_ERROR;
  if (!value || !length || *length < 0) {
    SetError(WSAEFAULT);
    return SOCKET_ERROR;
  }
  // At socket level WinSock's numbers are translated to the system's, and just the error and type
  // options are supported; other levels pass through unchanged.
  if (level == WSA_SOL_SOCKET) {
    level = SOL_SOCKET;
    if (name == WSA_SO_ERROR) name = SO_ERROR;
    else if (name == WSA_SO_TYPE) name = SO_TYPE;
    else {
      SetError(WSAENOPROTOOPT);
      return SOCKET_ERROR;
    }
  }
  socklen_t len = socklen_t(*length);
  if (::getsockopt(Fd(s), level, name, value, &len) != 0) return FailFromErrno();
  // A pending error is told as a WinSock code.
  if (level == SOL_SOCKET && name == SO_ERROR && len == sizeof(int)) {
    // Reading SO_ERROR also clears it in the system, so this is the one chance to translate it.
    // The copies allow for an unaligned buffer.
    int code;
    std::memcpy(&code, value, sizeof code);
    code = ErrorFromErrno(code);
    std::memcpy(value, &code, sizeof code);
  }
  *length = int(len);
  return 0;
}

int WINAPI WsIoctlSocket(SOCKET s, LONG command, DWORD* argument) {
  if (!Usable(s)) return SOCKET_ERROR;
  if (!argument) {
    SetError(WSAEFAULT);
    return SOCKET_ERROR;
  }
  int fd = Fd(s);
  if (command == LONG(FIONBIO) || command == LONG(WSA_FIONBIO)) {
    // A socket that notifies a window stays non-blocking.
    if (*argument == 0 && Notifying(s)) {
      SetError(WSAEINVAL);
      return SOCKET_ERROR;
    }
    // The flags are read first so that just O_NONBLOCK changes and the others are kept.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return FailFromErrno();
    flags = *argument ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(fd, F_SETFL, flags) == 0 ? 0 : FailFromErrno();
  }
  if (command == LONG(FIONREAD) || command == LONG(WSA_FIONREAD)) {
    // The system writes an int, so it goes to a local before being converted to the caller's
    // DWORD.
    int pending = 0;
    if (::ioctl(fd, FIONREAD, &pending) != 0) return FailFromErrno();
    *argument = DWORD(pending < 0 ? 0 : pending);
    return 0;
  }
  SetError(WSAEINVAL);
  return SOCKET_ERROR;
}

int WINAPI WsSelect(int, WSAFDSET* readable, WSAFDSET* writable, WSAFDSET* failed, const timeval* timeout) {
  if (!Started()) return SOCKET_ERROR;
  // Built on poll, in three steps: merge the sets into one list, wait, then rebuild each set from
  // the results.
  WSAFDSET* sets[3] = {readable, writable, failed};
  std::vector<pollfd> polls;
  for (int k = 0; k < 3; ++k) {
    if (!sets[k]) continue;
    // The count comes from the caller; one above the array's size would make the loop read past
    // its end.
    if (sets[k]->fd_count > WSA_FD_SETSIZE) {
      SetError(WSAEINVAL);
      return SOCKET_ERROR;
    }
    for (UINT i = 0; i < sets[k]->fd_count; ++i) {
      SOCKET s = sets[k]->fd_array[i];
      if (!Known(s)) {
        SetError(WSAENOTSOCK);
        return SOCKET_ERROR;
      }
      short want = k == 0 ? POLLIN : k == 1 ? POLLOUT : POLLPRI;
      bool merged = false;
      // A socket in several sets gets one entry with the wanted events joined, for example POLLIN
      // and POLLOUT together.
      for (pollfd& p : polls) {
        if (p.fd == Fd(s)) {
          p.events |= want;
          merged = true;
        }
      }
      if (!merged) polls.push_back({Fd(s), want, 0});
    }
  }
  if (polls.empty()) {
    SetError(WSAEINVAL);
    return SOCKET_ERROR;
  }
  // Without a timeout the wait has no limit.
  int wait = -1;
  if (timeout) {
    if (timeout->tv_sec < 0 || timeout->tv_usec < 0) {
      SetError(WSAEINVAL);
      return SOCKET_ERROR;
    }
    // Microseconds are rounded up, so 1500 becomes 2 ms and 1 becomes 1 ms; rounding down would
    // turn a short wait into none. Zero stays zero and returns at once.
    long long ms = (long long)timeout->tv_sec * 1000 + (timeout->tv_usec + 999) / 1000;
    wait = ms > INT_MAX ? INT_MAX : int(ms);
  }
  int r = ::poll(polls.data(), polls.size(), wait);
  if (r < 0) return FailFromErrno();
  int count = 0;
  for (int k = 0; k < 3; ++k) {
    if (!sets[k]) continue;
    // The set is rebuilt in place, so its members are copied first. The error returns above leave
    // the caller's sets untouched.
    WSAFDSET in = *sets[k];
    WSA_FD_ZERO(sets[k]);
    for (UINT i = 0; i < in.fd_count; ++i) {
      for (const pollfd& p : polls) {
        if (p.fd != Fd(in.fd_array[i])) continue;
        // A failed connect counts as failed, not as writable, as WinSock reports it.
        bool error = p.revents & (POLLERR | POLLNVAL);
        // A hang-up counts as readable because recv then returns without waiting.
        bool hit = k == 0   ? (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0
                   : k == 1 ? (p.revents & POLLOUT) && !error
                            : (p.revents & POLLPRI) || error;
        if (hit) {
          WSA_FD_SET(in.fd_array[i], sets[k]);
          // A socket ready in two sets counts twice.
          ++count;
        }
      }
    }
  }
  return count;
}

int WINAPI WsGetHostName(char* name, int length) {
  if (!Started()) return SOCKET_ERROR;
  if (!name || length <= 0 || ::gethostname(name, size_t(length)) != 0) {
    SetError(WSAEFAULT);
    return SOCKET_ERROR;
  }
  // A name cut to fit may come back without its terminator, so one is forced into the last byte.
  name[length - 1] = '\0';
  return 0;
}

// Null gives the same INADDR_NONE as text that is not an address; so does the valid
// 255.255.255.255.
DWORD WINAPI WsInetAddr(const char* text) { return text ? DWORD(::inet_addr(text)) : DWORD(INADDR_NONE); }

uint16_t WINAPI WsHtons(uint16_t value) { return htons(value); }

// There is no start-up check, so a program can still read the WSANOTINITIALISED that a refused
// call left.
int WINAPI WsaGetLastError(void) { return LastError(); }
