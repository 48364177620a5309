// Writing one proxied request as a line of Squid's native access.log or of one of the four
// proxy log forms the proxy engine reads, so that one traffic gives equivalent logs in each.
// Pure formatting into caller memory: no allocation.
//
//   squid             time.millis elapsed client action/code size method URL ident hierarchy/from type
//   proxy-bracketed   client - user [dd/Mon/yyyy:hh:mm:ss zone] "method URL HTTP/1.1" status bytes
//                     remote-status remote-bytes - - - - - - - - - seconds cache-word
//   proxy-dayname     client - user [Ddd, dd Mon yyyy hh:mm:ss zone] method URL cache-word bytes
//                     (status 200) or ... "method URL" status bytes (any other status)
//   proxy-comma       23 fields: client, user, agent, authenticated, mm/dd/yyyy, hh:mm:ss, service,
//                     proxy, -, host, address, port, millis, 0, bytes, protocol, TCP, method,
//                     URL, type, -, cache-word, status
//   proxy-w3c         "#Fields:" c-ip cs-username cs(User-Agent) date time s-ip time-taken
//                     sc-bytes cs-method cs-uri-stem cs-uri-query sc-status cached (GMT times)
//
// The proxy forms have no tunnel method: an https tunnel (CONNECT host:443) is written as
// GET http://host:443/. Failed connections show Squid's 503/504 in the forms that carry HTTP
// statuses only, and the Winsock error codes in the comma and W3C forms.
#pragma once

#include <cstdint>
#include <string_view>

namespace qvbench {

enum class ProxyFormat : uint8_t { Squid, Bracketed, DayName, Comma, W3C };

// What the cache did for a request.
enum class CacheClass : uint8_t {
  Miss,         // fetched, then stored
  RefreshMiss,  // a stale copy, fetched anew and stored
  RefreshHit,   // a stale copy the origin confirmed
  Hit,          // served from the disk cache unchecked
  MemHit,       // served from memory unchecked
  ImsHit,       // the client's conditional request answered 304 from the cache
  NoStore,      // passed through: never stored (queries, POSTs, tunnels, errors)
  Denied,       // refused by the proxy itself (403, 407)
  Aborted,      // the client broke off the transfer
};
constexpr int kCacheClassCount = 9;

// A connection the proxy could not make.
enum class NetError : uint8_t { None, Timeout, Refused, NoHost };

// One request through the proxy. Texts are at most 300 bytes each.
struct ProxyHit {
  int64_t time = 0;             // seconds since 1970 on the organisation's wall clock
  uint32_t millis = 0;          // within the second
  uint32_t elapsed = 0;         // milliseconds the request took
  uint32_t ip = 0;              // client address
  std::string_view user;        // authenticated user, empty for none
  std::string_view method;      // GET, POST, HEAD or CONNECT
  std::string_view host;        // the site
  uint16_t port = 80;           // 443 for a tunnel
  std::string_view path;        // "/..." with its query; empty for a tunnel
  uint16_t status = 200;        // HTTP status; with a NetError the one Squid shows
  NetError error = NetError::None;
  int64_t bytes = 0;            // bytes sent to the client
  CacheClass cache = CacheClass::Miss;
  std::string_view type;        // content type, empty for none
  uint32_t serverIp = 0;        // origin address, 0 when it was not contacted
  std::string_view agent;
};

constexpr size_t kMaxProxyLineBytes = 2048;

// The status the form shows for `hit`: the Winsock code of a failed connection in the comma
// and W3C forms, else the HTTP status.
uint32_t FormStatus(const ProxyHit& hit, ProxyFormat format);
// The form's cache-result word for `hit`; empty where the line carries none (the day-name form
// of a status other than 200).
std::string_view CacheWord(const ProxyHit& hit, ProxyFormat format);

class ProxyLineWriter {
 public:
  // `zoneMinutes` east of GMT: the wall clock's offset, shown in bracketed dates and taken off
  // for Squid's and W3C's GMT times.
  ProxyLineWriter(ProxyFormat format, int32_t zoneMinutes);

  // Writes `hit` and a line feed at `out`; returns the end.
  char* Write(char* out, const ProxyHit& hit);
  // The lines a log of the form starts with (the W3C directives), none for the others.
  char* WriteHeader(char* out, int64_t time);

 private:
  char* WriteSquid(char* out, const ProxyHit& hit);
  char* WriteBracketed(char* out, const ProxyHit& hit);
  char* WriteDayName(char* out, const ProxyHit& hit);
  char* WriteComma(char* out, const ProxyHit& hit);
  char* WriteW3C(char* out, const ProxyHit& hit);
  char* WriteZone(char* out) const;

  ProxyFormat format_;
  int32_t zoneMinutes_;
};

// "http://host[:port]/path" as the proxy forms show it (a tunnel as "http://host:443/").
char* WriteProxyUrl(char* out, const ProxyHit& hit);

}  // namespace qvbench
