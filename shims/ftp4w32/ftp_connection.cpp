// FTP over libcurl. The easy handle keeps its control connection between calls (a reset
// keeps live connections), so one login serves every later command. Paths travel as absolute
// URL paths with one CWD to their folder; user and password go as options, never in a URL.
#include "ftp_connection.h"

#include <cctype>

#include "ftp_listing.h"
#include "qvshims/ftp4w32.h"

namespace ftp {

namespace {

// A listing is held whole in memory; 64 << 20 caps it at 67,108,864 bytes.
constexpr size_t kMaxListing = size_t(64) << 20;

// Collects the body of List in the caller's string. libcurl takes a count below the one offered as
// a failed write, so the 0 returned at the cap ends the command with CURLE_WRITE_ERROR, and List
// reports kFtpCannotWriteFile.
size_t AppendListing(char* data, size_t size, size_t count, void* out) {
  auto* listing = static_cast<std::string*>(out);
  if (listing->size() + size * count > kMaxListing) return 0;
  listing->append(data, size * count);
  return size * count;
}

// Header lines (a file's size and time) and the bodies of commands that want none: left
// alone, libcurl would print them on the program's standard output.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

size_t WriteFile(char* data, size_t size, size_t count, void* file) {
  // fwrite counts items while libcurl expects bytes, hence the product; a short write to the local
  // file therefore stops the download.
  return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

size_t ReadFile(char* data, size_t size, size_t count, void* file) {
  size_t n = std::fread(data, size, count, static_cast<FILE*>(file));
  // fread gives 0 both at the end of the file and on an error. A plain 0 tells libcurl the upload
  // is complete, so without the ferror test a broken read would pass for a finished file.
  return n == 0 && std::ferror(static_cast<FILE*>(file)) ? CURL_READFUNC_ABORT : n;
}

// Runs inside easy_perform, on the thread that made the call. A nonzero result makes libcurl stop
// with CURLE_ABORTED_BY_CALLBACK, which is how a flag set on another thread ends a transfer.
int OnProgress(void* arg, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
  (void)dlTotal;
  (void)ulTotal;
  auto* control = static_cast<TransferControl*>(arg);
  if (control->abort && control->abort->load()) return 1;
  // A transfer moves data one way, so the larger count is the live one: 4096 down and 0 up reports
  // 4096.
  if (control->progress) control->progress(int64_t(dlNow > ulNow ? dlNow : ulNow));
  return 0;
}

// Every byte outside the unreserved set and "/" is percent-encoded.
std::string EncodePath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a negative char would index outside kHex. Byte 0xE9 gives 14 and 9,
  // hence "%E9", and a "%" in a name becomes "%25".
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

// Codes without a case of their own end as kFtpUnexpectedAnswer, so a failure is never reported as
// kFtpOk.
int ResultFromCurl(CURLcode code) {
  switch (code) {
    case CURLE_OK: return kFtpOk;
    case CURLE_ABORTED_BY_CALLBACK: return kFtpAborted;
    case CURLE_COULDNT_RESOLVE_HOST: return kFtpUnknownHost;
    case CURLE_COULDNT_CONNECT: return kFtpConnectFailed;
    case CURLE_WEIRD_SERVER_REPLY: return kFtpNotFtpServer;
    case CURLE_LOGIN_DENIED: return kFtpLoginRejected;
    case CURLE_OPERATION_TIMEDOUT: return kFtpTimeout;
    case CURLE_REMOTE_ACCESS_DENIED: return kFtpActionNotTaken;
    case CURLE_REMOTE_FILE_NOT_FOUND: case CURLE_FTP_COULDNT_RETR_FILE: return kFtpServerCannotOpenFile;
    case CURLE_UPLOAD_FAILED: return kFtpTransferRefused;
    case CURLE_FTP_COULDNT_SET_TYPE: return kFtpTypeRejected;
    // Failures of the data connection in either mode: accept and PORT errors belong to active
    // mode, the PASV and 227 ones to passive mode.
    case CURLE_FTP_ACCEPT_FAILED: case CURLE_FTP_ACCEPT_TIMEOUT: case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_WEIRD_PASV_REPLY: case CURLE_FTP_WEIRD_227_FORMAT: case CURLE_FTP_PORT_FAILED:
      return kFtpDataConnectFailed;
    case CURLE_SEND_ERROR: return kFtpSendFailed;
    case CURLE_RECV_ERROR: case CURLE_GOT_NOTHING: return kFtpNoAnswer;
    case CURLE_READ_ERROR: return kFtpCannotOpenFile;
    case CURLE_WRITE_ERROR: return kFtpCannotWriteFile;
    case CURLE_OUT_OF_MEMORY: return kFtpNoMemory;
    default: return kFtpUnexpectedAnswer;
  }
}

// The explicit length 3 keeps the NUL in the set; built from the literal alone, the string would
// end before it.
bool SafeText(const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

// Does no network work. A null api_ or curl_ is reported by Login, and the other commands use both
// unchecked, so Login must succeed first.
Connection::Connection(Settings settings) : settings_(std::move(settings)) {
  api_ = qvcurl::Get();
  curl_ = api_ ? api_->easy_init() : nullptr;
}

Connection::~Connection() {
  if (curl_) api_->easy_cleanup(curl_);  // says QUIT on a live connection
}

std::string Connection::Url(const std::string& absolutePath, bool folder) const {
  std::string url = "ftp://" + settings_.host + ":" + std::to_string(settings_.port) + "/%2F";
  std::string rest = absolutePath.size() > 1 ? EncodePath(absolutePath.substr(1)) : "";
  if (!rest.empty()) url += rest + (folder ? "/" : "");
  return url;
}

// Must come before a command's own options, since the reset wipes whatever was set earlier. That
// also keeps an upload flag or custom request of one command out of the next. libcurl copies the
// strings, so a temporary URL is fine here.
void Connection::Prepare(const std::string& url) {
  api_->easy_reset(curl_);
  const long timeout = settings_.timeoutSeconds;
  api_->easy_setopt(curl_, CURLOPT_URL, url.c_str());
  api_->easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "ftp");
  api_->easy_setopt(curl_, CURLOPT_USERNAME, settings_.user.c_str());
  api_->easy_setopt(curl_, CURLOPT_PASSWORD, settings_.password.c_str());
  // Transfers may run on a worker thread, where libcurl's signal-based time-outs must stay off.
  api_->easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
  api_->easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, timeout);
  api_->easy_setopt(curl_, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
  api_->easy_setopt(curl_, CURLOPT_ACCEPTTIMEOUT_MS, timeout * 1000);
  // A stalled transfer ends after the time-out; a slow but moving one goes on.
  api_->easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
  api_->easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, timeout);
  // Null selects passive mode; "-" selects active mode with the machine's default address. As it
  // is set afresh here, SetPassive takes effect with the next command.
  api_->easy_setopt(curl_, CURLOPT_FTPPORT, settings_.passive ? nullptr : "-");
  api_->easy_setopt(curl_, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
  api_->easy_setopt(curl_, CURLOPT_VERBOSE, 0L);
  api_->easy_setopt(curl_, CURLOPT_HEADERFUNCTION, Discard);
  // Only a default: List and Receive set their own write function after Prepare.
  api_->easy_setopt(curl_, CURLOPT_WRITEFUNCTION, Discard);
}

// libcurl keeps just the pointer, so `control` must outlive the easy_perform that follows.
// Progress calls are off by default, hence the explicit 0 for NOPROGRESS.
void Connection::WatchTransfer(const TransferControl& control) {
  api_->easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
  api_->easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, OnProgress);
  api_->easy_setopt(curl_, CURLOPT_XFERINFODATA, const_cast<TransferControl*>(&control));
}

int Connection::Login() {
  if (!api_) return kFtpNoResources;  // libcurl is missing (said on stderr)
  if (!curl_) return kFtpNoMemory;
  Prepare(Url("/", true));
  // No body is wanted: performing the request connects and logs in without a listing being
  // transferred.
  api_->easy_setopt(curl_, CURLOPT_NOBODY, 1L);
  int r = ResultFromCurl(api_->easy_perform(curl_));
  if (r != kFtpOk) return r;
  char* entry = nullptr;
  api_->easy_getinfo(curl_, CURLINFO_FTP_ENTRY_PATH, &entry);
  // The entry text belongs to the handle, so it is copied, and JoinPath tidies it: "/home/u/"
  // becomes "/home/u". A missing or non-absolute answer falls back to the root.
  folder_ = entry && *entry == '/' ? JoinPath("/", entry) : "/";
  return kFtpOk;
}

int Connection::ChangeFolder(const std::string& path) {
  if (!SafeText(path)) return kFtpBadParameters;
  // ".." is resolved here and not by the server: from "/pub", "../in" asks for "/in". folder_
  // changes only once the server has accepted the target, so a failure leaves the old folder
  // current.
  std::string target = JoinPath(folder_, path);
  Prepare(Url(target, true));
  api_->easy_setopt(curl_, CURLOPT_NOBODY, 1L);
  int r = ResultFromCurl(api_->easy_perform(curl_));
  if (r == kFtpOk) folder_ = target;
  return r;
}

int Connection::List(const std::string& path, bool longForm, std::string* listing) {
  if (!SafeText(path)) return kFtpBadParameters;
  listing->clear();
  // This text replaces libcurl's own listing command and is sent as it stands, without
  // percent-encoding, so the SafeText check above is what keeps it to one line. In folder "/pub",
  // path "a" gives "LIST /pub/a".
  std::string command = longForm ? "LIST" : "NLST";
  if (!path.empty()) {
    command += ' ';
    command += JoinPath(folder_, path);
  }
  Prepare(Url(folder_, true));
  api_->easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, command.c_str());
  api_->easy_setopt(curl_, CURLOPT_WRITEFUNCTION, AppendListing);
  api_->easy_setopt(curl_, CURLOPT_WRITEDATA, listing);
  return ResultFromCurl(api_->easy_perform(curl_));
}

int Connection::Size(const std::string& path, int64_t* size) {
  if (!SafeText(path)) return kFtpBadParameters;
  Prepare(Url(JoinPath(folder_, path), false));
  // Asks for the file's facts without fetching it. After a failed request *size is still set, to
  // -1; only a refused path leaves it untouched.
  api_->easy_setopt(curl_, CURLOPT_NOBODY, 1L);
  int r = ResultFromCurl(api_->easy_perform(curl_));
  curl_off_t length = -1;
  if (r == kFtpOk) api_->easy_getinfo(curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  *size = length;
  return r;
}

// The file stays the caller's to open and close; on failure it may already hold part of the data.
int Connection::Receive(const std::string& path, FILE* file, bool text, const TransferControl& control) {
  if (!SafeText(path)) return kFtpBadParameters;
  Prepare(Url(JoinPath(folder_, path), false));
  api_->easy_setopt(curl_, CURLOPT_TRANSFERTEXT, text ? 1L : 0L);
  api_->easy_setopt(curl_, CURLOPT_WRITEFUNCTION, WriteFile);
  api_->easy_setopt(curl_, CURLOPT_WRITEDATA, file);
  WatchTransfer(control);
  return ResultFromCurl(api_->easy_perform(curl_));
}

int Connection::Send(const std::string& path, FILE* file, int64_t size, bool text, const TransferControl& control) {
  if (!SafeText(path)) return kFtpBadParameters;
  Prepare(Url(JoinPath(folder_, path), false));
  api_->easy_setopt(curl_, CURLOPT_UPLOAD, 1L);
  api_->easy_setopt(curl_, CURLOPT_TRANSFERTEXT, text ? 1L : 0L);
  api_->easy_setopt(curl_, CURLOPT_READFUNCTION, ReadFile);
  api_->easy_setopt(curl_, CURLOPT_READDATA, file);
  // A size of -1 tells libcurl that the length is unknown.
  api_->easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, curl_off_t(size));
  WatchTransfer(control);
  // An abort through OnProgress and a failed local read both come back as
  // CURLE_ABORTED_BY_CALLBACK; the file's error flag tells them apart.
  CURLcode code = api_->easy_perform(curl_);
  // A local read error ends the upload through the read callback; tell it as the file's fault.
  if (code == CURLE_ABORTED_BY_CALLBACK && std::ferror(file)) return kFtpCannotOpenFile;
  return ResultFromCurl(code);
}

}  // namespace ftp
