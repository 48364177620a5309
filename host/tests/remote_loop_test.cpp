// A request put together from the pieces it arrives in, as the connection loop receives it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "loopback_server.h"
#include "qvwin/ini.h"
#include "remote_loop.h"
#include "remote_request.h"
#include "remote_server.h"
#include "remote_sessions.h"

namespace remote_loop_test {
namespace {

// Each row plays pieces into a fresh assembly the way reads from a socket would deliver them.
// Add() reports when nothing more is needed, and Finish() then hands over what was gathered, so
// each row fixes both the moment of completion and the resulting split into head and body.
TEST(RequestAssembly, PiecesMakeTheHeadAndTheFormBody) {
  // The odd case of the header name must not matter: the length of 5 makes "ab" plus "cde"
  // complete and cuts "abcdeXYZ" to "abcde". Expected heads drop the last two bytes of this text
  // because a head keeps the CR LF of its last header line but not the blank line.
  const std::string post = "POST /logon.htm HTTP/1.0\r\nHost: h\r\ncontent-LENGTH: 5\r\n\r\n";
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    bool complete;
    std::string head, body;
    // An oversized request counts as complete at once, so the connection does not wait for the
    // rest of it.
    bool tooBig;
  } cases[] = {
      {"whole", {"GET / HTTP/1.0\r\nHost: h\r\n\r\n"}, true, "GET / HTTP/1.0\r\nHost: h\r\n", "", false},
      {"blank line split", {"GET / HTTP/1.0\r\nHost: h\r", "\n\r", "\n"}, true, "GET / HTTP/1.0\r\nHost: h\r\n", "", false},
      {"body in pieces", {post, "ab", "cde"}, true, post.substr(0, post.size() - 2), "abcde", false},
      {"bytes after the body", {post + "abcdeXYZ"}, true, post.substr(0, post.size() - 2), "abcde", false},
      {"body still coming", {post + "ab"}, false, post.substr(0, post.size() - 2), "ab", false},
      {"head cut short", {"GET / HTTP/1.0\r\nHost: h\r\nX-Slow: a"}, false, "GET / HTTP/1.0\r\nHost: h\r\nX-Slow: a", "", false},
      {"no blank line in the limit", {"GET /" + std::string(host::kMaxRequestHead, 'a')}, true,
       "GET /" + std::string(host::kMaxRequestHead - 5, 'a'), "", true},
      {"head over the limit", {"GET / HTTP/1.0\r\nX: " + std::string(host::kMaxRequestHead, 'a') + "\r\n\r\n"}, true, "",
       "", true},
      {"body over the limit", {"POST / HTTP/1.0\r\nContent-Length: 8193\r\n\r\n"}, true, "", "", true},
      {"negative length", {"post / HTTP/1.0\r\nContent-Length: -1\r\n\r\n"}, true, "", "", true},
      {"a GET's length is not waited for", {"GET / HTTP/1.0\r\nContent-Length: 9\r\n\r\n"}, true,
       "GET / HTTP/1.0\r\nContent-Length: 9\r\n", "", false},
  };
  for (const Case& c : cases) {
    host::RequestAssembly assembly;
    bool complete = false;
    for (const std::string& piece : c.pieces) {
      // Completion must come with the last piece and no sooner; "blank line split" would fail here
      // if "\n\r" already ended the head.
      ASSERT_FALSE(complete) << c.what;
      ASSERT_LE(piece.size(), assembly.Room()) << c.what;
      complete = assembly.Add(piece.data(), piece.size());
    }
    EXPECT_EQ(complete, c.complete) << c.what;
    host::ArrivedRequest out;
    // Finish() is called for unfinished requests too and yields what has arrived, such as the body
    // "ab" of an announced five bytes.
    assembly.Finish(&out);
    EXPECT_EQ(out.tooBig, c.tooBig) << c.what;
    if (c.tooBig) continue;
    EXPECT_EQ(out.head, c.head) << c.what;
    EXPECT_EQ(out.body, c.body) << c.what;
  }
}

// A download the peer does not read holds its worker only until the server stops: the stop
// cuts it off instead of leaving the answer to go on after it.
TEST(RemoteServerStop, CutsOffAnAnswerThePeerDoesNotRead) {
  hosttest::ProgramFolder folder;
  const int port = qvtest::FreePort();
  ASSERT_TRUE(WritePrivateProfileStringA("Defaults", "WebEnable", "TRUE", host::GetSettingsFilePath()));
  ASSERT_TRUE(WritePrivateProfileStringA("Defaults", "WebAddress", ("127.0.0.1:" + std::to_string(port)).c_str(),
                                         host::GetSettingsFilePath()));
  std::filesystem::create_directories(folder.dir() / "wwwroot");
  // 64 MiB is meant to exceed what the socket buffers at both ends take in, so the sender stalls
  // while nobody reads.
  const size_t size = 64u << 20;
  std::ofstream(folder.dir() / "wwwroot/big.txt", std::ios::binary) << std::string(size, 'x');
  host::StartRemoteServer();
  ASSERT_TRUE(host::RemoteServerRunning());

  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = qvtest::Loopback(port);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const std::string request = "GET /big.txt HTTP/1.0\r\nHost: h\r\n\r\n";
  ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  // The answer has begun.
  pollfd p{fd, POLLIN, 0};
  // Waiting for the first bytes without reading them puts the stop in the middle of the answer,
  // not before it.
  ASSERT_EQ(poll(&p, 1, 30000), 1);

  // Nobody reads at this point, so a stop that waited for the whole answer would hang here.
  host::StopRemoteServer();
  host::ClearSessions();
  // What is still on its way is read; the stream ends well short of the file.
  size_t got = 0;
  char chunk[65536];
  // The loop ends on an orderly close (0), on a reset (-1) or after 30 seconds of silence.
  for (ssize_t n; poll(&p, 1, 30000) == 1 && (n = recv(fd, chunk, sizeof chunk, 0)) > 0;) got += static_cast<size_t>(n);
  close(fd);
  // The count includes the response head, so a complete answer would exceed the file size.
  EXPECT_LT(got, size);
}

}  // namespace
}  // namespace remote_loop_test
