// The WinSock stand-in bound by name: start-up, sockets, select, window notification and
// host look-ups against servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "msg_window.h"
#include "net_servers.h"
#include "ws_binding.h"

namespace {

using nettest::Winsock;

constexpr UINT kSelectMsg = WM_USER + 54;
constexpr UINT kHostMsg = WM_USER + 10;

class WinsockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ws.Complete());
    ASSERT_EQ(started.result, 0);
  }

  // A listening socket on 127.0.0.1 and its port.
  SOCKET Listener(int* port) {
    SOCKET s = ws.socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the system choose a free port, so tests do not collide over a fixed one.
    sockaddr_in a = nettest::Loopback(0);
    EXPECT_EQ(ws.bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(ws.listen(s, 5), 0);
    socklen_t len = sizeof a;
    // Overwrites `a` with the address really bound, which now holds the chosen port.
    getsockname(int(s), reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return s;
  }
  // Hands back connect's own result. On a non-blocking socket SOCKET_ERROR may only mean that the
  // connection is still being made, which WSAGetLastError tells as WSAEWOULDBLOCK.
  int Connect(SOCKET s, int port) {
    sockaddr_in a = nettest::Loopback(port);
    return ws.connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }

  Winsock ws;
  // Declared after `ws` because its constructor calls through it. It is also destroyed first, so
  // the clean-up runs while the library is still loaded.
  Winsock::Started started{ws};
};

TEST(WinsockStartup, VersionCheckAndNotStarted) {
  Winsock ws;
  ASSERT_TRUE(ws.Complete());
  // Its names come from its own table only, never from the C library beneath it.
  EXPECT_EQ(GetProcAddress(ws.module, "getpid"), nullptr);
  // Nothing has been started yet, so even a plain socket call must fail with its own error code.
  EXPECT_EQ(ws.socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(ws.WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(ws.WSACleanup(), SOCKET_ERROR);

  // Asking for 2.2 succeeds but is answered with 1.1, while 1.0 and 0 are below what the library
  // offers and are refused.
  const struct {
    WORD asked;
    int result;
  } cases[] = {{MAKEWORD(1, 1), 0}, {MAKEWORD(2, 2), 0}, {MAKEWORD(1, 0), WSAVERNOTSUPPORTED}, {0, WSAVERNOTSUPPORTED}};
  for (const auto& c : cases) {
    WSADATA data;
    // The filler has no zero byte, so the search for the description's end below succeeds only if
    // the library wrote one.
    std::memset(&data, 0x5A, sizeof data);
    EXPECT_EQ(ws.WSAStartup(c.asked, &data), c.result) << c.asked;
    if (c.result == 0) {
      EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
      EXPECT_EQ(data.wHighVersion, MAKEWORD(1, 1));
      EXPECT_NE(std::memchr(data.szDescription, 0, sizeof data.szDescription), nullptr);
      // Undoes this case's start, so that the use count is back at zero for the next case and for
      // the check after the loop.
      EXPECT_EQ(ws.WSACleanup(), 0);
    }
  }
  // A failed start counts no use.
  EXPECT_EQ(ws.WSACleanup(), SOCKET_ERROR);

  // The last clean-up closes the sockets left open.
  WSADATA data;
  ASSERT_EQ(ws.WSAStartup(MAKEWORD(1, 1), &data), 0);
  SOCKET left = ws.socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(left, INVALID_SOCKET);
  ASSERT_EQ(ws.WSACleanup(), 0);
  // fcntl gives -1 for a descriptor that is no longer open, which shows that the clean-up really
  // closed it.
  EXPECT_EQ(fcntl(int(left), F_GETFD), -1);
}

TEST_F(WinsockTest, BlockingRoundTripAndHandleChecks) {
  int port;
  SOCKET listener = Listener(&port);
  SOCKET client = ws.socket(AF_INET, SOCK_STREAM, 0);
  // This returns before accept is called, because the system completes connections waiting in the
  // listener's queue. One thread can therefore play both sides.
  ASSERT_EQ(Connect(client, port), 0);
  sockaddr_in peer{};
  int peerLen = sizeof peer;
  SOCKET server = ws.accept(listener, reinterpret_cast<sockaddr*>(&peer), &peerLen);
  ASSERT_NE(server, INVALID_SOCKET);
  EXPECT_EQ(peer.sin_addr.s_addr, htonl(INADDR_LOOPBACK));

  const std::string text = "GET / HTTP/1.0\r\n\r\n";
  EXPECT_EQ(ws.send(client, text.data(), int(text.size()), 0), int(text.size()));
  WSAFDSET readable;
  WSA_FD_ZERO(&readable);
  WSA_FD_SET(server, &readable);
  timeval limit{20, 0};
  // The first argument can be 0 because WinSock ignores it, unlike the POSIX call. The 20 seconds
  // are only an upper limit, so a fault fails the test instead of hanging it.
  EXPECT_EQ(ws.select(0, &readable, nullptr, nullptr, &limit), 1);
  EXPECT_TRUE(WSA_FD_ISSET(server, &readable));
  DWORD pending = 0;
  EXPECT_EQ(ws.ioctlsocket(server, FIONREAD, &pending), 0);
  // The request is 18 bytes long, and none of them has been read yet.
  EXPECT_EQ(pending, text.size());
  char buf[64];
  EXPECT_EQ(ws.recv(server, buf, sizeof buf, 0), int(text.size()));

  // Non-blocking: nothing to read is "would block", told per thread.
  DWORD on = 1;
  EXPECT_EQ(ws.ioctlsocket(server, WSA_FIONBIO, &on), 0);
  EXPECT_EQ(ws.recv(server, buf, sizeof buf, 0), SOCKET_ERROR);
  EXPECT_EQ(ws.WSAGetLastError(), WSAEWOULDBLOCK);
  // Starts at -1 so that the 0 expected below can only have come from the other thread.
  int other = -1;
  std::thread([&] { other = ws.WSAGetLastError(); }).join();
  EXPECT_EQ(other, 0);

  // Sending to a peer that has gone is an error, not a SIGPIPE.
  EXPECT_EQ(ws.closesocket(client), 0);
  // The first sends may still succeed, since the system accepts bytes until it learns that the
  // peer has gone. The loop stops at the first failure, and the send after it must fail as well.
  for (int i = 0; i < 100 && ws.send(server, "x", 1, 0) == 1; ++i) {
  }
  EXPECT_EQ(ws.send(server, "x", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(ws.WSAGetLastError(), WSAECONNRESET);

  // Only sockets this library made are sockets: closing standard input is refused.
  EXPECT_EQ(ws.closesocket(0), SOCKET_ERROR);
  EXPECT_EQ(ws.WSAGetLastError(), WSAENOTSOCK);
  // Descriptor 0 must still be open after the refusal, not merely reported as refused.
  EXPECT_NE(fcntl(0, F_GETFD), -1);
  EXPECT_EQ(ws.closesocket(client), SOCKET_ERROR);  // already closed
  EXPECT_EQ(ws.closesocket(server), 0);
  EXPECT_EQ(ws.closesocket(listener), 0);
}

TEST_F(WinsockTest, RefusedConnectIsReportedBySelectAndGetsockopt) {
  SOCKET s = ws.socket(AF_INET, SOCK_STREAM, 0);
  DWORD on = 1;
  // Without this, connect would wait and return the refusal itself. Here it returns at once and
  // the outcome is left for select. The round-trip test passes WSA_FIONBIO for the same request,
  // so both constants have to be accepted.
  ASSERT_EQ(ws.ioctlsocket(s, FIONBIO, &on), 0);
  ASSERT_EQ(Connect(s, nettest::FreePort()), SOCKET_ERROR);
  EXPECT_EQ(ws.WSAGetLastError(), WSAEWOULDBLOCK);
  WSAFDSET writable, failed;
  WSA_FD_ZERO(&writable);
  WSA_FD_ZERO(&failed);
  WSA_FD_SET(s, &writable);
  WSA_FD_SET(s, &failed);
  timeval limit{20, 0};
  // The count of 1 stands for the `failed` set alone. POSIX select would mark a refused socket as
  // writable, whereas WinSock reports it among the exceptions.
  EXPECT_EQ(ws.select(0, nullptr, &writable, &failed, &limit), 1);
  EXPECT_FALSE(WSA_FD_ISSET(s, &writable));
  EXPECT_TRUE(WSA_FD_ISSET(s, &failed));
  // The option is read once with the system's constants and once with WinSock's. The error is
  // compared only in the first pass, as the second finds it already cleared.
  for (int level : {SOL_SOCKET, WSA_SOL_SOCKET}) {
    int error = 0, len = sizeof error;
    ASSERT_EQ(ws.getsockopt(s, level, level == SOL_SOCKET ? SO_ERROR : WSA_SO_ERROR, reinterpret_cast<char*>(&error), &len), 0);
    if (level == SOL_SOCKET) {
      EXPECT_EQ(error, WSAECONNREFUSED);  // reading the error clears it
    }
  }
  // select needs at least one socket.
  EXPECT_EQ(ws.select(0, nullptr, nullptr, nullptr, &limit), SOCKET_ERROR);
  EXPECT_EQ(ws.WSAGetLastError(), WSAEINVAL);
  ws.closesocket(s);
}

// A server thread that answers one request with `reply` and closes, and a client notified by
// window messages, as the HTTP client works.
TEST_F(WinsockTest, AsyncSelectTellsConnectReadsAndCloseAfterTheLastByte) {
  int port;
  SOCKET listener = Listener(&port);
  std::string reply;
  // The repeating alphabet makes a lost, doubled or misplaced piece show up when the whole reply
  // is compared.
  for (int i = 0; i < 3000; ++i) reply += char('a' + i % 26);
  std::string request;
  std::thread server([&] {
    SOCKET s = ws.accept(listener, nullptr, nullptr);
    char buf[256];
    int n;
    while ((n = ws.recv(s, buf, sizeof buf, 0)) > 0) {
      request.append(buf, size_t(n));
      // The blank line may be split between two reads, so the search covers everything received so
      // far.
      if (request.find("\r\n\r\n") != std::string::npos) break;
    }
    ws.send(s, reply.data(), int(reply.size()), 0);
    ws.closesocket(s);
  });

  nettest::MsgWindow window;
  SOCKET client = ws.socket(AF_INET, SOCK_STREAM, 0);
  // Asked for before connecting, so that the end of the connect is itself told by a message. The
  // call also makes the socket non-blocking.
  ASSERT_EQ(ws.WSAAsyncSelect(client, window.hwnd, kSelectMsg, FD_READ | FD_CONNECT | FD_CLOSE), 0);
  DWORD off = 0;
  EXPECT_EQ(ws.ioctlsocket(client, FIONBIO, &off), SOCKET_ERROR);  // stays non-blocking
  int r = Connect(client, port);
  // A connect on the local machine may finish at once or still be under way, and both are fine.
  EXPECT_TRUE(r == 0 || ws.WSAGetLastError() == WSAEWOULDBLOCK);

  std::string received;
  std::vector<WORD> events;
  MSG msg;
  while (window.Next(&msg)) {
    ASSERT_EQ(msg.message, kSelectMsg);
    ASSERT_EQ(msg.wParam, client);
    WORD event = WSAGETSELECTEVENT(msg.lParam);
    EXPECT_EQ(WSAGETSELECTERROR(msg.lParam), 0);
    // Repeated events are recorded once. 3000 bytes read 100 at a time take at least 30 FD_READ
    // messages, and only the order of the kinds is compared later.
    if (events.empty() || events.back() != event) events.push_back(event);
    if (event == FD_CONNECT) {
      // The server replies only after this request, so no FD_READ can come before FD_CONNECT.
      ws.send(client, "GET / HTTP/1.0\r\n\r\n", 18, 0);
    } else if (event == FD_READ) {
      char buf[100];  // small reads: each recv re-enables FD_READ while data is left
      int n = ws.recv(client, buf, sizeof buf, 0);
      if (n > 0) received.append(buf, size_t(n));
    } else if (event == FD_CLOSE) {
      break;
    }
  }
  // The thread writes `request`, so it may be read only after the join.
  server.join();
  EXPECT_EQ(request, "GET / HTTP/1.0\r\n\r\n");
  EXPECT_EQ(received, reply);
  // FD_CLOSE has to wait until the last byte is read, even though the server closes right after
  // sending.
  EXPECT_EQ(events, (std::vector<WORD>{FD_CONNECT, FD_READ, FD_CLOSE}));
  ws.closesocket(client);
  ws.closesocket(listener);
}

// A queue that other posts keep full still gets the socket's events: the data and the close
// that ends a download are never lost.
TEST_F(WinsockTest, SocketEventsGetThroughAFullQueue) {
  int port = 0;
  SOCKET listener = Listener(&port);
  SOCKET client = ws.socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(Connect(client, port), 0);
  SOCKET peer = ws.accept(listener, nullptr, nullptr);
  nettest::MsgWindow window;
  // Posts until PostMessageA refuses, which means that the queue is full.
  while (PostMessageA(window.hwnd, WM_USER + 1, 0, 0)) {
  }
  // The next socket event, taken past the ordinary posts that stay queued; 0 when none came
  // within 10 s.
  auto nextEvent = [&]() -> WORD {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    MSG msg;
    // The filter takes only kSelectMsg, so the WM_USER + 1 posts stay and the queue is never
    // emptied to make room for the event.
    while (!PeekMessageA(&msg, window.hwnd, kSelectMsg, kSelectMsg, PM_REMOVE)) {
      if (std::chrono::steady_clock::now() > until) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return WSAGETSELECTEVENT(msg.lParam);
  };
  ASSERT_EQ(ws.WSAAsyncSelect(client, window.hwnd, kSelectMsg, FD_READ | FD_CLOSE), 0);
  ASSERT_EQ(ws.send(peer, "end", 3, 0), 3);
  ws.closesocket(peer);
  EXPECT_EQ(nextEvent(), FD_READ);
  char buf[16];
  // The peer has already closed, but FD_CLOSE is due only once these 3 bytes are taken.
  EXPECT_EQ(ws.recv(client, buf, sizeof buf, 0), 3);
  EXPECT_EQ(nextEvent(), FD_CLOSE);
  ws.closesocket(client);
  ws.closesocket(listener);
}

TEST_F(WinsockTest, AsyncSelectTellsRefusedConnectAndAccept) {
  nettest::MsgWindow window;
  SOCKET refused = ws.socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(ws.WSAAsyncSelect(refused, window.hwnd, kSelectMsg, FD_READ | FD_CONNECT | FD_CLOSE), 0);
  // The result is ignored because the refusal is expected in the FD_CONNECT message, as the error
  // part of lParam.
  Connect(refused, nettest::FreePort());
  MSG msg;
  ASSERT_TRUE(window.Next(&msg));
  EXPECT_EQ(msg.wParam, refused);
  EXPECT_EQ(WSAGETSELECTEVENT(msg.lParam), FD_CONNECT);
  EXPECT_EQ(WSAGETSELECTERROR(msg.lParam), WSAECONNREFUSED);
  ws.closesocket(refused);

  SOCKET listener = ws.socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = nettest::Loopback(0);
  ws.bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // FD_READ and FD_CLOSE are of no use to the listener itself; they are asked for so that accepted
  // sockets take them over.
  ASSERT_EQ(ws.WSAAsyncSelect(listener, window.hwnd, kSelectMsg, FD_ACCEPT | FD_READ | FD_CLOSE), 0);
  ws.listen(listener, 5);
  socklen_t len = sizeof a;
  getsockname(int(listener), reinterpret_cast<sockaddr*>(&a), &len);
  // A plain system socket keeps the client side outside the library, so every message in the
  // window belongs to the listener or the accepted socket.
  int peer = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_TRUE(window.Next(&msg));
  EXPECT_EQ(msg.wParam, listener);
  EXPECT_EQ(WSAGETSELECTEVENT(msg.lParam), FD_ACCEPT);
  SOCKET accepted = ws.accept(listener, nullptr, nullptr);
  EXPECT_NE(accepted, INVALID_SOCKET);
  // The accepted socket notifies the same window: the peer's bytes come as FD_READ.
  ::send(peer, "hi", 2, 0);
  ASSERT_TRUE(window.Next(&msg));
  EXPECT_EQ(msg.wParam, accepted);
  EXPECT_EQ(WSAGETSELECTEVENT(msg.lParam), FD_READ);
  ::close(peer);
  ws.closesocket(accepted);
  ws.closesocket(listener);
}

class WinsockLookupTest : public WinsockTest {
 protected:
  void SetUp() override {
    WinsockTest::SetUp();
    if (!dns.started()) GTEST_SKIP() << "dnsmasq could not be started";
  }
  nettest::NameServer dns{"10.9.8.7 alpha.test\n10.9.8.8 beta.test\n10.9.8.8 beta-alias.test\n"};
  // The base class is constructed first, so WSAStartup has already run when this is set. The
  // library must therefore read the variable later than start-up.
  nettest::ScopedEnv server{"QV_DNS_SERVER", dns.address()};
};

TEST_F(WinsockLookupTest, BlockingLookUpsBothWays) {
  hostent* h = ws.gethostbyname("alpha.test");
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->h_name, "alpha.test");
  EXPECT_EQ(h->h_length, 4);
  ASSERT_NE(h->h_addr_list[0], nullptr);
  uint32_t address;
  // Both addresses are in network byte order, so they can be compared without conversion.
  std::memcpy(&address, h->h_addr_list[0], 4);
  EXPECT_EQ(address, ws.inet_addr("10.9.8.7"));
  EXPECT_EQ(h->h_addr_list[1], nullptr);

  uint32_t beta = ws.inet_addr("10.9.8.8");
  // The entry returned belongs to the library and may be overwritten by the next look-up, so the
  // checks on alpha.test come before this call.
  h = ws.gethostbyaddr(reinterpret_cast<const char*>(&beta), 4, AF_INET);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->h_name, "beta.test");

  EXPECT_EQ(ws.gethostbyname("missing.test"), nullptr);
  EXPECT_EQ(ws.WSAGetLastError(), WSAHOST_NOT_FOUND);
  uint32_t unknown = ws.inet_addr("10.1.1.1");
  EXPECT_EQ(ws.gethostbyaddr(reinterpret_cast<const char*>(&unknown), 4, AF_INET), nullptr);
  EXPECT_NE(ws.WSAGetLastError(), 0);
  // Only the address family is wrong here, and it is refused with its own code.
  EXPECT_EQ(ws.gethostbyaddr(reinterpret_cast<const char*>(&unknown), 4, AF_INET6), nullptr);
  EXPECT_EQ(ws.WSAGetLastError(), WSAEAFNOSUPPORT);
  // The configured server was asked, not the system's.
  EXPECT_NE(dns.log().find("alpha.test"), std::string::npos);
}

TEST_F(WinsockLookupTest, AsyncLookUpFillsTheBufferOrTellsTheSizeNeeded) {
  nettest::MsgWindow window;
  uint32_t alpha = ws.inet_addr("10.9.8.7");
  // The hostent itself lies at the start of the buffer and holds pointers, hence the alignment.
  alignas(8) char buffer[MAXGETHOSTSTRUCT];
  HANDLE request = ws.WSAAsyncGetHostByAddr(window.hwnd, kHostMsg, reinterpret_cast<const char*>(&alpha), 4, AF_INET,
                                            buffer, sizeof buffer);
  ASSERT_NE(request, nullptr);
  MSG msg;
  ASSERT_TRUE(window.Next(&msg));
  EXPECT_EQ(msg.message, kHostMsg);
  // The handle returned by the call comes back in wParam, which lets a window tell several
  // look-ups apart.
  EXPECT_EQ(msg.wParam, WPARAM(request));
  EXPECT_EQ(WSAGETASYNCERROR(msg.lParam), 0);
  auto* h = reinterpret_cast<hostent*>(buffer);
  EXPECT_STREQ(h->h_name, "alpha.test");
  // Every pointer of the entry lies inside the caller's buffer.
  EXPECT_GE(h->h_name, buffer);
  EXPECT_LT(h->h_name, buffer + sizeof buffer);
  EXPECT_EQ(std::memcmp(h->h_addr_list[0], &alpha, 4), 0);
  EXPECT_EQ(ws.WSACancelAsyncRequest(request), SOCKET_ERROR);  // already answered
  EXPECT_EQ(ws.WSAGetLastError(), WSAEALREADY);

  // Too small even for the hostent structure, which takes 32 bytes with 64-bit pointers.
  alignas(8) char small[24];
  std::memset(small, 0x77, sizeof small);
  request = ws.WSAAsyncGetHostByAddr(window.hwnd, kHostMsg, reinterpret_cast<const char*>(&alpha), 4, AF_INET, small,
                                     sizeof small);
  ASSERT_TRUE(window.Next(&msg));
  EXPECT_EQ(WSAGETASYNCERROR(msg.lParam), WSAENOBUFS);
  // On WSAENOBUFS the low word of lParam carries the size that would have been enough, so a caller
  // can try again.
  EXPECT_GT(WSAGETASYNCBUFLEN(msg.lParam), sizeof small);
  EXPECT_EQ(small[0], 0x77);  // nothing written

  uint32_t unknown = ws.inet_addr("10.1.1.1");
  request = ws.WSAAsyncGetHostByAddr(window.hwnd, kHostMsg, reinterpret_cast<const char*>(&unknown), 4, AF_INET,
                                     buffer, sizeof buffer);
  ASSERT_TRUE(window.Next(&msg));
  // An unknown address is told in the message, not by the call that started the look-up.
  EXPECT_NE(WSAGETASYNCERROR(msg.lParam), 0);
}

// A look-up whose server holds its answer: the cancel returns at once, and after it nothing
// is written into the buffer and no message comes, even once the server answers.
TEST(WinsockSlowServer, CancelledLookUpNeverTouchesTheBuffer) {
  nettest::SilentNameServer silent;
  nettest::ScopedEnv server{"QV_DNS_SERVER", silent.address()};
  Winsock ws;
  ASSERT_TRUE(ws.Complete());
  nettest::MsgWindow window;
  {
    Winsock::Started started(ws);
    uint32_t address = ws.inet_addr("10.9.8.7");
    alignas(8) char buffer[MAXGETHOSTSTRUCT];
    // A known filler, so that any byte written after the cancel can be seen.
    std::memset(buffer, 0x55, sizeof buffer);
    HANDLE request = ws.WSAAsyncGetHostByAddr(window.hwnd, kHostMsg, reinterpret_cast<const char*>(&address), 4,
                                              AF_INET, buffer, sizeof buffer);
    ASSERT_NE(request, nullptr);
    ASSERT_EQ(ws.WSACancelAsyncRequest(request), 0);
    EXPECT_EQ(ws.WSACancelAsyncRequest(request), SOCKET_ERROR);
    EXPECT_EQ(ws.WSACancelAsyncRequest(reinterpret_cast<HANDLE>(uintptr_t(987654))), SOCKET_ERROR);
    // A handle that was never given out is WSAEINVAL, while one already answered is WSAEALREADY.
    EXPECT_EQ(ws.WSAGetLastError(), WSAEINVAL);
    // The answer is let go before the clean-up, which would otherwise be left waiting for the held
    // look-up.
    silent.Release();
    ws.WSACleanup();  // the last clean-up waits for the look-up to end
    // The use was already given back by hand, so this keeps the destructor of `started` from
    // cleaning up again.
    started.result = -1;
    // Checked only after the clean-up, when the look-up has ended and can write no more.
    for (char c : buffer) ASSERT_EQ(c, 0x55);
  }
  EXPECT_FALSE(window.Pending());
}

// A server that never answers cannot hold a blocking look-up: it ends with a retry error.
TEST(WinsockSlowServer, BlockingLookUpEndsWithinItsLimit) {
  nettest::SilentNameServer silent;
  nettest::ScopedEnv server{"QV_DNS_SERVER", silent.address()};
  Winsock ws;
  ASSERT_TRUE(ws.Complete());
  Winsock::Started started(ws);
  EXPECT_EQ(ws.gethostbyname("never.test"), nullptr);
  // WSATRY_AGAIN says that no answer came, unlike WSAHOST_NOT_FOUND, which says that the name does
  // not exist.
  EXPECT_EQ(ws.WSAGetLastError(), WSATRY_AGAIN);
  // At least one query reached the server, so the look-up failed for want of an answer and not
  // because nothing was sent.
  EXPECT_GE(silent.queries(), 1);
}

}  // namespace
