// The engine's HTTP/1.0 log client: the request text, and the answer written into the local
// copy as it arrives, with resume by range (64-bit positions). The sockets are the caller's;
// this part only sees bytes and connection ends, so tests feed it bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qvwin/types.h"

namespace hitcore {

// Range kinds of a request.
constexpr int kRangeNone = 0;
constexpr int kRangeHead = 1;    // bytes 0 .. local size - 1024
constexpr int kRangeResume = 2;  // bytes local size - 1024 .. end
// The overlap a resume asks for again and compares with the end of the local copy.
constexpr uint64_t kResumeOverlap = 1024;

struct HttpRequestOptions {
  bool viaProxy = false;
  WORD port = 80;                // the log server's port: named in the request when not 80
  std::string proxyCredential;   // Base64 "user:password", "" for none
  std::string serverCredential;  // Base64 "user:password", "" for none
  std::string referrer;          // value of the "Referrer: " line
  std::string from;              // value of the "From: " line
};

// "Zovevevuv/3.0 (WinNT)".
const char* GetUserAgentText();

// The request for `remote` (host followed by the path) with the range kind; `localSize` is the
// size of the local copy when the transfer started. "" when the text would hold a line break
// (a host, path or credential with CR or LF is never sent).
std::string BuildLogRequest(std::string_view remote, int rangeKind, uint64_t localSize, const HttpRequestOptions& options);

// What the receiver needs next.
enum class HttpStep {
  kContinue,     // more bytes, or the end of the connection
  kFailed,       // the answer cannot be used; the copy is not whole
  kHeadRequest,  // the tail is written; ask for bytes 0 .. local size - 1024 on a new connection
  kFullRequest,  // the resume range lies beyond the remote file: ask for the whole file again
};

// Writes the answers of one file's transfer into an open output file (read and write access).
class HttpReceiver {
 public:
  HttpReceiver(HANDLE output, uint64_t localSizeAtStart) : out_(output), localSize_(localSizeAtStart) {}

  // Takes received bytes of the current answer.
  HttpStep Received(const char* data, size_t size);
  // The current connection ended. kContinue when the file is whole (or, after a tail, when the
  // head request follows); kFailed when the answer stopped short of what it announced.
  HttpStep Closed();
  // A new answer follows on a second connection (after kHeadRequest or kFullRequest).
  void BeginSecondAnswer();

  int Status() const { return status_; }
  uint64_t Done() const { return done_; }
  // Total size of the remote file, UINT64_MAX while unknown.
  uint64_t Total() const { return total_; }
  bool Complete() const { return complete_; }
  // The current answer has brought every byte its header announced: it is over, whether or not
  // the server closes the connection (a relay may hold it open).
  bool AnswerWhole() const {
    return (status_ == 200 || status_ == 206) && rangeLength_ != UINT64_MAX && received_ >= rangeLength_;
  }
  int ResumeState() const { return resume_; }
  const std::string& Error() const { return error_; }

 private:
  HttpStep ParseHeader();
  HttpStep Body(const char* data, size_t size);
  HttpStep Write(const char* data, size_t size);
  HttpStep CheckResume();
  HttpStep Fail(std::string why);

  HANDLE out_;
  uint64_t localSize_;
  int status_ = 0;
  std::string header_;      // bytes before the end of the header
  std::string boundary_;    // "\r\n--boundary" of a multipart answer
  std::string held_;        // body bytes held back while the boundary may be split
  std::string pending_;     // the first body bytes of a resume, until they are compared
  bool bodyEnded_ = false;  // the closing boundary of a multipart answer was seen
  uint64_t writeAt_ = 0;
  uint64_t rangeStart_ = 0;
  uint64_t rangeLength_ = 0;  // bytes the current answer announced, UINT64_MAX unknown
  uint64_t received_ = 0;     // body bytes of the current answer
  uint64_t done_ = 0;
  uint64_t total_ = UINT64_MAX;
  int resume_ = 0;  // 0 not checked, 1 the copy differs (head fetched again), 2 matches
  bool second_ = false;
  bool askedFull_ = false;
  bool complete_ = false;
  std::string error_;
};

}  // namespace hitcore
