// One request to the remote web server: the host's RemoteRequest with its variables, the
// parse of the received head (form pairs, request line, the path mapped to a file under the
// web root or the users folder), the response heads and the access-log line.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/remote.h"

namespace host {

// Most bytes of a request head (request line and header lines) that are read.
constexpr size_t kMaxRequestHead = 2047;
// Most bytes of a posted form body.
constexpr size_t kMaxRequestBody = 8192;

class ServerRequest final : public RemoteRequest {
 public:
  // `settings` is the server's record; `socket` -1 collects what is sent in Sent() (tests).
  ServerRequest(RemoteServerSettings* settings, int socket, const sockaddr_in& peer = {});

  void GetFormField(const char* name, char* out) override;
  void GetVariableInt(const char* name, int32_t* out) override;
  void GetVariable(const char* name, char* out) override;
  void SetVariableInt(const char* name, uint32_t value) override;
  void SetVariable(const char* name, const char* value) override;

  // Status 0, empty texts, no session; the variables stay.
  void Reset();
  // Sets the received head (cut to kMaxRequestHead) and a posted form body (kept only up to
  // kMaxRequestBody); call before Parse.
  void SetReceived(std::string_view head, std::string_view body);
  // Reads the form pairs and the request line and maps the path to LocalPath. False when the
  // request is refused (Status stays 0 and it is answered 404).
  bool Parse();
  // Sends the head that Status selects (with its short body for redirects and 404).
  void SendHeader();
  // The access-log line of the request, every password value cut out.
  std::string FormatLogLine() const;
  // Sends `text` whole; false when the peer is gone or too slow.
  bool Send(std::string_view text);

  // The value of a variable as raw text ("" when none).
  std::string Variable(std::string_view name) const;
  bool IsSessionRequest() const { return sessionRequest_; }
  // The peer's IPv4 address as dotted text.
  std::string PeerAddress() const;
  const std::string& Sent() const { return sent_; }
  // The session the query named, copied when the request was parsed (the list may drop it).
  void AdoptSession(const RemoteSession& session);
  void DropSession() { Session = nullptr; }

 private:
  void AddPairs(std::string_view text, bool fromBody);
  // The session with `id` when its own time-out has not run out.
  std::optional<RemoteSession> LiveSession(uint32_t id) const;
  bool MapPath(std::string_view path);

  std::vector<ScriptVariable> variables_;
  std::string form_;
  std::string body_;
  std::string requestPath_;
  RemoteSession session_{};
  sockaddr_in peer_{};
  bool sessionRequest_ = false;
  bool sendFailed_ = false;
  std::string sent_;
};

// "%" and two hexadecimal digits become that byte, '+' a blank; other '%' stay. In place.
void UnescapeField(char* text);
std::string UnescapeText(std::string_view text);
// A Location value: every byte outside letters, digits, "-._~/" is percent-encoded, control
// bytes are dropped, so no request text can add a header.
std::string EncodeLocation(std::string_view text);
// A redirect's query: each name and value encoded as by EncodeLocation, '&' and '=' kept.
std::string EncodeQuery(std::string_view text);
// The value of every pair whose name ends in "password" or "pass" (any case) removed.
std::string StripPasswords(std::string_view line);
// `&`, `<`, `>`, `"` and `'` as entities.
std::string EscapeHtml(std::string_view text);
// The value of pair `name` in form text (names compared exactly, at pair starts); nullopt-like
// empty flag through `found`.
std::string FindFormPair(std::string_view form, std::string_view name, bool* found = nullptr);
// The Date text of a response head for `unixTime` in local time with the standard bias.
std::string HttpDateText(int64_t unixTime);

}  // namespace host
