// A request put together from the pieces it arrives in, as the connection loop receives it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remote_loop.h"
#include "remote_request.h"

namespace {

TEST(RequestAssembly, PiecesMakeTheHeadAndTheFormBody) {
  const std::string post = "POST /logon.htm HTTP/1.0\r\nHost: h\r\ncontent-LENGTH: 5\r\n\r\n";
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    bool complete;
    std::string head, body;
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
      ASSERT_FALSE(complete) << c.what;
      ASSERT_LE(piece.size(), assembly.Room()) << c.what;
      complete = assembly.Add(piece.data(), piece.size());
    }
    EXPECT_EQ(complete, c.complete) << c.what;
    host::ArrivedRequest out;
    assembly.Finish(&out);
    EXPECT_EQ(out.tooBig, c.tooBig) << c.what;
    if (c.tooBig) continue;
    EXPECT_EQ(out.head, c.head) << c.what;
    EXPECT_EQ(out.body, c.body) << c.what;
  }
}

}  // namespace
