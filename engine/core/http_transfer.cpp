// HTTP/1.0 log requests and answers, with resume by range.
#include "http_transfer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "io_helpers.h"
#include "qvwin.h"

namespace hitcore {

namespace {

// Builds the request text for a log and turns the answer's bytes into the local copy. Received
// collects bytes until ParseHeader has a whole header, then passes them to Body, which strips
// multipart framing and hands them to Write. For a first 206 answer, CheckResume compares the
// opening bytes with the copy; when they differ, the tail is written first and the caller is asked
// for the head. The caller then calls BeginSecondAnswer before feeding the second connection's
// bytes. Closed must be called at each answer's end, as only it marks the copy complete.
constexpr size_t kMaxHeader = 64 * 1024;

std::string Lower(std::string_view text) {
  std::string out(text);
  // The cast keeps bytes above 127 from reaching tolower as negative values. Length and offsets
  // stay as they were, which ParseHeader relies on when it uses a position from the lowered text
  // in the original header.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// The decimal number at `at` (blanks first passed over); false when there is none.
bool NumberAt(std::string_view text, size_t at, uint64_t* value, size_t* end = nullptr) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
  uint64_t v = 0;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
    // Refuses a number before v * 10 + 9 could pass the 64-bit range, so an oversized
    // Content-Length counts as absent instead of wrapping to a small value.
    if (v > (UINT64_MAX - 9) / 10) return false;
    v = v * 10 + static_cast<uint64_t>(text[at] - '0');
  }
  *value = v;
  if (end) *end = at;
  return true;
}

// The end of the header that starts at `from`: behind the first "\r\n\r\n", else "\r\r", else
// "\n\n", and behind any CR and LF that follow. npos while incomplete.
size_t HeaderEnd(std::string_view text, size_t from) {
  size_t end = std::string_view::npos;
  for (std::string_view separator : {"\r\n\r\n", "\r\r", "\n\n"}) {
    size_t at = text.find(separator, from);
    if (at != std::string_view::npos) {
      end = at + separator.size();
      break;
    }
  }
  if (end == std::string_view::npos) return end;
  while (end < text.size() && (text[end] == '\r' || text[end] == '\n')) ++end;
  return end;
}

// The value of header field `name` (lower case, with its colon) in the lower-cased header,
// matched at a line start.
std::string_view FieldValue(std::string_view lower, std::string_view name) {
  for (size_t at = lower.find(name); at != std::string_view::npos; at = lower.find(name, at + 1)) {
    // A hit inside another field's name or value is passed over: "x-content-length:" does not
    // answer for "content-length:".
    if (at != 0 && lower[at - 1] != '\n' && lower[at - 1] != '\r') continue;
    size_t start = at + name.size();
    size_t end = lower.find_first_of("\r\n", start);
    return lower.substr(start, (end == std::string_view::npos ? lower.size() : end) - start);
  }
  return {};
}

}  // namespace

const char* GetUserAgentText() { return "Zovevevuv/3.0 (WinNT)"; }

std::string BuildLogRequest(std::string_view remote, int rangeKind, uint64_t localSize, const HttpRequestOptions& o) {
  // A line break in one of these values would end its header line early and let the remainder
  // stand as further lines, so no text is built; SendRequest treats the empty result as a failure.
  if (HasLineBreak(remote) || HasLineBreak(o.proxyCredential) || HasLineBreak(o.serverCredential) ||
      HasLineBreak(o.referrer) || HasLineBreak(o.from))
    return {};
  // Without a slash the whole of `remote` is the host and the path becomes "/".
  size_t slash = remote.find('/');
  std::string host(remote.substr(0, slash));
  // Another port than 80 must reach a proxy (and the server's virtual hosts) too.
  if (o.port != 80) host += ":" + std::to_string(o.port);
  std::string path = slash == std::string_view::npos ? "/" : std::string(remote.substr(slash));
  std::string r;
  if (o.viaProxy) {
    r = "GET http://" + host + path + " HTTP/1.0\r\nHost: " + host + "\r\n";
    if (!o.proxyCredential.empty()) r += "Proxy-Authorization: Basic " + o.proxyCredential + "\r\n";
  } else {
    r = "GET " + path + " HTTP/1.0\r\nHost: " + host + "\r\n";
  }
  // A copy of 5000 bytes gives 3976: a resume asks for "3976-" and a head for "0-3976". Range ends
  // are inclusive, so byte 3976 belongs to both. A copy of 1024 bytes or fewer gives 0.
  uint64_t from = localSize > kResumeOverlap ? localSize - kResumeOverlap : 0;
  char range[64];
  if (rangeKind == kRangeHead) {
    std::snprintf(range, sizeof range, "Range: bytes=0-%llu\r\n", static_cast<unsigned long long>(from));
    r += range;
  } else if (rangeKind == kRangeResume) {
    std::snprintf(range, sizeof range, "Range: bytes=%llu-\r\n", static_cast<unsigned long long>(from));
    r += range;
  }
  r += std::string("User-Agent: ") + GetUserAgentText() + "\r\n";
  r += "Referrer: " + o.referrer + "\r\n";
  r += "From: " + o.from + "\r\n";
  if (!o.serverCredential.empty()) r += "Authorization: Basic " + o.serverCredential + "\r\n";
  r += "Accept: */*\r\nAccept: image/gif\r\nAccept: image/x-xbitmap\r\nAccept: image/jpeg\r\n\r\n";
  return r;
}

// The -1 is final: Received and Closed both return kFailed from then on, until BeginSecondAnswer
// resets the status.
HttpStep HttpReceiver::Fail(std::string why) {
  error_ = std::move(why);
  status_ = -1;
  return HttpStep::kFailed;
}

HttpStep HttpReceiver::Received(const char* data, size_t size) {
  if (status_ < 0) return HttpStep::kFailed;
  if (status_ != 0) return Body(data, size);
  header_.append(data, size);
  HttpStep step = ParseHeader();
  // Tested after parsing, so a large chunk that holds a complete header and much body is accepted;
  // only a header still unfinished beyond the limit fails.
  if (header_.size() > kMaxHeader && status_ == 0) return Fail("The server's answer has no readable header.");
  return step;
}

// Runs again over all collected bytes each time more arrive. status_ stays 0 until the header is
// complete, so an early return with kContinue just waits for the next call.
HttpStep HttpReceiver::ParseHeader() {
  size_t at = header_.find("HTTP/");
  // Ten characters, as in "HTTP/1.0 2", are the least that lets v[0] to v[4] be checked below.
  if (at == std::string::npos || header_.size() < at + 10) return HttpStep::kContinue;
  const char* v = header_.c_str() + at + 5;
  if (!std::isdigit(static_cast<unsigned char>(v[0])) || v[1] != '.' || !std::isdigit(static_cast<unsigned char>(v[2])) ||
      v[3] != ' ' || !std::isdigit(static_cast<unsigned char>(v[4])))
    return Fail("The server's answer is not HTTP.");
  size_t end = HeaderEnd(header_, at);
  if (end == std::string::npos) return HttpStep::kContinue;
  int status = std::atoi(v + 4);
  std::string lower = Lower(std::string_view(header_).substr(0, end));
  received_ = 0;
  held_.clear();
  boundary_.clear();
  bodyEnded_ = false;
  if (status == 200) {
    uint64_t length = 0;
    std::string_view field = FieldValue(lower, "content-length:");
    // Without a usable length the answer ends only when the connection closes, and UINT64_MAX
    // switches off the length checks.
    rangeLength_ = NumberAt(field, 0, &length) ? length : UINT64_MAX;
    total_ = rangeLength_;
    rangeStart_ = writeAt_ = 0;
    done_ = 0;
    resume_ = 0;
    // A 200 answer brings the whole file, so the old content goes before the first body byte is
    // written at position 0.
    if (SetFilePointer64(out_, 0, 0, FILE_BEGIN) != 0 || !SetEndOfFile(out_))
      return Fail("The local copy cannot be emptied.");
  } else if (status == 206) {
    std::string_view range = FieldValue(lower, "content-range:");
    std::string partHeader;
    if (end + 2 <= header_.size() && header_.compare(end, 2, "--") == 0) {
      // A multipart answer: the range is in the first part's header.
      size_t b = lower.find("boundary=");
      if (b == std::string::npos) return Fail("The server's multipart answer names no boundary.");
      // The name is cut from the original header because boundaries are case-sensitive; the
      // lowered copy only served to find it.
      std::string name = header_.substr(b + 9, end - b - 9);
      name = name.substr(0, name.find_first_of("\r\n;"));
      if (name.size() >= 2 && name.front() == '"') name = name.substr(1, name.find('"', 1) - 1);
      size_t partEnd = HeaderEnd(header_, end);
      if (partEnd == std::string::npos) return HttpStep::kContinue;
      std::string part = Lower(std::string_view(header_).substr(end, partEnd - end));
      partHeader = part;
      range = FieldValue(partHeader, "content-range:");
      // The line break before the closing boundary is part of the separator, so it is matched here
      // and kept out of the log.
      boundary_ = "\r\n--" + name;
      end = partEnd;
    }
    uint64_t first = 0, last = 0, total = 0;
    // "bytes 3976-8999/9000" gives first 3976, last 8999 and total 9000, hence a range length of
    // 5024. A total of "*" is no number and leaves total_ unchanged.
    size_t at2 = range.find("bytes");
    size_t next = 0;
    if (at2 == std::string_view::npos || !NumberAt(range, at2 + 5, &first, &next) || next >= range.size() ||
        range[next] != '-' || !NumberAt(range, next + 1, &last, &next) || last < first)
      return Fail("The server's partial answer has no usable Content-Range.");
    size_t slash = range.find('/', next);
    if (slash != std::string_view::npos && NumberAt(range, slash + 1, &total)) {
      total_ = total;
      // The remote file has shrunk below the copy. Bytes past its end would never be overwritten,
      // and the size check in Closed would fail.
      if (localSize_ > total && !second_) {
        if (SetFilePointer64(out_, static_cast<DWORD>(total), static_cast<LONG>(total >> 32), FILE_BEGIN) < 0 ||
            !SetEndOfFile(out_))
          return Fail("The local copy cannot be cut to the remote size.");
      }
    }
    rangeStart_ = writeAt_ = first;
    rangeLength_ = last - first + 1;
    if (!second_) resume_ = 0;
  } else if (status == 416 && !second_ && !askedFull_ && localSize_ >= kResumeOverlap) {
    // The remote file is now shorter than the resume point: it was replaced; fetch it whole.
    status_ = status;
    // Allows this only once: a further 416 falls through to the failure below.
    askedFull_ = true;
    header_.clear();
    return HttpStep::kFullRequest;
  } else {
    return Fail("The server answered with status " + std::to_string(status) + ".");
  }
  status_ = status;
  // The chunk that completed the header may already carry body bytes; they go on to Body now,
  // since no later call will bring them again.
  std::string rest = header_.substr(end);
  header_.clear();
  return rest.empty() ? HttpStep::kContinue : Body(rest.data(), rest.size());
}

HttpStep HttpReceiver::Body(const char* data, size_t size) {
  if (status_ == 416 || bodyEnded_) return HttpStep::kContinue;
  std::string bytes;
  if (!boundary_.empty()) {
    held_.append(data, size);
    size_t at = held_.find(boundary_);
    if (at != std::string::npos) {
      bytes = held_.substr(0, at);
      held_.clear();
      bodyEnded_ = true;
    } else {
      // A boundary may be split between two chunks, so one byte less than its length is held back.
      // For the seven characters of "\r\n--abc" that is six.
      size_t keep = std::min(held_.size(), boundary_.size() - 1);
      bytes = held_.substr(0, held_.size() - keep);
      held_.erase(0, held_.size() - keep);
    }
  } else {
    bytes.assign(data, size);
  }
  if (rangeLength_ != UINT64_MAX && bytes.size() > rangeLength_ - received_) bytes.resize(rangeLength_ - received_);
  if (status_ == 206 && !second_ && resume_ == 0) {
    pending_ += bytes;
    // A range shorter than the overlap can never fill 1024 bytes, so its full length is enough to
    // go on.
    uint64_t need = std::min<uint64_t>(rangeLength_, kResumeOverlap);
    if (pending_.size() < need) return HttpStep::kContinue;
    return CheckResume();
  }
  return Write(bytes.data(), bytes.size());
}

// Decides whether the copy is an older state of the remote file. It must read the overlap before
// Write puts the received bytes over the same place. The verdict starts as "differs" and changes
// only on an exact match of 1024 bytes.
HttpStep HttpReceiver::CheckResume() {
  resume_ = 1;
  if (rangeLength_ >= kResumeOverlap && pending_.size() >= kResumeOverlap && total_ != UINT64_MAX &&
      localSize_ <= total_) {
    char local[kResumeOverlap];
    DWORD got = 0;
    bool read = SetFilePointer64(out_, static_cast<DWORD>(rangeStart_), static_cast<LONG>(rangeStart_ >> 32),
                                 FILE_BEGIN) >= 0 &&
                ReadFile(out_, local, sizeof local, &got, nullptr);
    if (read && got == kResumeOverlap && std::memcmp(local, pending_.data(), kResumeOverlap) == 0) {
      // Counts the part that is not fetched again: with 5000 local bytes and 9000 remote ones,
      // 3976 here plus the 5024 received make 9000.
      done_ += localSize_ - kResumeOverlap;
      resume_ = 2;
    }
  }
  std::string bytes;
  bytes.swap(pending_);
  return Write(bytes.data(), bytes.size());
}

HttpStep HttpReceiver::Write(const char* data, size_t size) {
  if (size) {
    DWORD written = 0;
    // The position is set before each write because CheckResume moves the file pointer when it
    // reads.
    if (SetFilePointer64(out_, static_cast<DWORD>(writeAt_), static_cast<LONG>(writeAt_ >> 32), FILE_BEGIN) < 0 ||
        !WriteFile(out_, data, static_cast<DWORD>(size), &written, nullptr) || written != size)
      return Fail("The local copy cannot be written (is the disk full?).");
    writeAt_ += size;
    done_ += size;
    received_ += size;
  }
  // The changed file's tail is in place: its head comes on a second connection.
  if (status_ == 206 && resume_ == 1 && !second_ && rangeStart_ > 0 && received_ == rangeLength_)
    return HttpStep::kHeadRequest;
  return HttpStep::kContinue;
}

HttpStep HttpReceiver::Closed() {
  if (status_ < 0) return HttpStep::kFailed;
  if (status_ == 0) return Fail("The server closed the connection without an answer.");
  if (status_ == 416) return HttpStep::kContinue;
  if (!held_.empty() && !bodyEnded_) {
    std::string rest;
    rest.swap(held_);
    if (Write(rest.data(), rest.size()) == HttpStep::kFailed) return HttpStep::kFailed;
  }
  if (status_ == 206 && !second_ && resume_ == 0) {
    // The answer ended before enough bytes came to compare. Writing them now counts them in
    // received_, which the length check below needs.
    HttpStep step = CheckResume();
    if (step != HttpStep::kContinue) return step;
  }
  if (rangeLength_ != UINT64_MAX && received_ < rangeLength_) {
    char why[128];
    std::snprintf(why, sizeof why, "The connection was closed after %llu of %llu bytes.",
                  static_cast<unsigned long long>(received_), static_cast<unsigned long long>(rangeLength_));
    return Fail(why);
  }
  if (status_ == 206 && resume_ == 1 && !second_ && rangeStart_ > 0) return HttpStep::kHeadRequest;
  uint64_t size = GetFileSize64(out_);
  if (total_ != UINT64_MAX && size != total_) return Fail("The local copy does not have the remote file's size.");
  // done_ may count bytes twice: a tail of 5024 and a head of 3977 add up to 9001 for a 9000-byte
  // file. The real size replaces it, and also fills in a total the server never gave.
  total_ = done_ = size;
  complete_ = true;
  return HttpStep::kContinue;
}

// Status 0 sends the next bytes to ParseHeader again. resume_, done_ and total_ carry over from
// the first answer, and second_ makes a 206 body go straight to Write without a comparison.
void HttpReceiver::BeginSecondAnswer() {
  second_ = true;
  status_ = 0;
  header_.clear();
  held_.clear();
  pending_.clear();
}

}  // namespace hitcore
