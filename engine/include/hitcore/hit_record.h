// One parsed request: made by the record reader, carried through the host-name ring to the
// filters, the detail report and the analysis. Times are engine times: wall-clock seconds
// since 1970 counted with no zone offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// methodCode values.
enum : uint16_t {
  kMethodGet = 0,
  kMethodPut = 1,
  kMethodPost = 2,
  kMethodHead = 3,
  kMethodOther = 4,
};

// logKind values: the line form a record was parsed from.
enum : uint16_t {
  kLogKindNone = 1,          // not a request
  kLogKindCommon = 2,        // common or combined log
  kLogKindIIS = 3,           // IIS comma-separated
  kLogKindTimeStamp = 4,     // weekday month day time year server client request
  kLogKindTab = 5,           // tab-separated
  kLogKindKeyValue = 6,      // "log {key value} ..."
  kLogKindReferrer = 7,      // referrer log "from -> to"
  kLogKindAgent = 8,         // agent log
  kLogKindDatedReferrer = 9,  // [date] "referrer"; stored as kLogKindReferrer
  kLogKindDatedAgent = 10,    // [date] "agent"; read as kLogKindAgent
  kLogKindW3C = 11,          // W3C extended log format
};

// recordLength once the derived values have been filled in.
constexpr uint32_t kHitRecordLength = 471;

constexpr int kClientHostSize = 100;
constexpr int kDomainSize = 60;
constexpr int kDomainTypeSize = 50;
constexpr int kCountrySize = 50;
constexpr int kServerHostSize = 100;

// The classes of a client host name (its domain, domain type and country) as a record carries
// them: display texts kept while the engine is loaded, and the parts taken from the host name
// itself as offsets into it, which a copy of the record keeps. Each is read as the field of the size
// above that it replaces: the domain zero-terminated, the domain type and the country each a
// display text and, where there is room, its code (ClassDomain and the others below).
struct HostClassRefs {
  const char* domainText;   // the domain unless it is a part of the host (kClassDomainInHost)
  const char* typeText;     // the domain type's display text
  const char* countryText;  // the country's display text unless it is the host's last label
  uint8_t domainAt;         // where the domain starts in the host, with kClassDomainInHost
  uint8_t labelAt;          // where the host's last label starts
  uint8_t form;             // kClass... flags; 0 with null texts: every class empty
};

// HostClassRefs::form flags.
enum : uint8_t {
  kClassDomainInHost = 1,        // the domain is the host from domainAt
  kClassCountryIsLabel = 2,      // the country's display text is the host's last label
  kClassTypeCodeIsLabel = 4,     // the domain type's code is the host's last label
  kClassCountryCodeIsLabel = 8,  // the country's code is the host's last label
  kClassCountryCodeIsUS = 16,    // the country's code is "US"
};

// The fields the analysis reads for every record come first, so that a counting thread that
// reads a record another core wrote touches few cache lines of it; the host names are read only
// by the tables that count them, the rest only before the analysis. Only the in-memory form: no
// file stores a HitRecord.
struct HitRecord {
  uint32_t time;        // request time (engine time)
  uint32_t bytes;       // received for PUT, sent otherwise
  int32_t status;       // numeric status code
  uint16_t methodCode;  // kMethod...
  uint16_t logKind;     // kLogKind... the parser ran with (9 stored as 7)
  uint8_t success;      // 1 when the request counts as successful
  uint16_t recordType;  // 0: a hit
  // Lengths of urlText, referrerText and agentText, measured when the record was parsed (where
  // its line is in the parser's cache), so that the analysis need not scan texts it does not
  // count. 0: not measured, the reader measures it. Whoever points a text elsewhere after the
  // parse sets its length (or 0).
  uint32_t urlLength;
  uint32_t referrerLength;
  uint32_t agentLength;
  // Each text refers into lineBuffer or to the one shared empty text, never null. Both are
  // writable: a holder may shorten a text in place (through a cast).
  const char* urlText;
  const char* referrerText;
  const char* agentText;
  const char* cookieText;
  const char* protocolText;
  const char* authUserText;
  const char* serverText;
  const char* statusText;
  const char* bytesReceivedText;
  const char* bytesSentText;
  const char* methodText;
  const char* hostText;
  const char* dateText;
  const char* serverNameText;
  // The server's name or address as the reports show it: at most kServerHostSize - 1 bytes,
  // zero-terminated, never null. A reference rather than a copy, so that a record in flight
  // carries no 100-byte field that most logs leave empty: into lineBuffer (most often serverText
  // itself, or a looked-up name appended behind the line) or to the shared empty text, as the
  // texts above; set it with SetRecordServerHost.
  const char* serverHost;
  // The classes of clientHost (RecordDomain and the others below), before it: a table that
  // counts domains reads them with the host's first bytes, most often in one cache line.
  HostClassRefs classes;
  char clientHost[kClientHostSize];
  uint32_t recordLength;  // kHitRecordLength once derived; a synthetic line's length before
  uint32_t headerTime;    // copy of time, made when the values are derived
  uint32_t lineLength;    // bytes of lineBuffer in use
  char* lineBuffer;       // the record's own copy of its line, cut into the texts above
  // Allocated size of lineBuffer. The buffer is kept from one read to the next and grown only
  // when a line needs more, so reading a log costs no allocation per record.
  uint32_t lineCapacity;
};
static_assert(offsetof(HitRecord, cookieText) + sizeof(const char*) <= 64,
              "the values and texts every counting thread reads fit one cache line");

// Whether a record was answered rather than failed: successful (2xx, 3xx, FTP's own codes), or
// an informational answer (100-199: a websocket's 101 upgrade, an interim 100), which counts
// like a successful hit, its bytes with it.
inline bool RecordAnswered(const HitRecord& r) { return r.success != 0 || (r.status >= 100 && r.status <= 199); }

// The 14 text fields in their order and serverHost, which lives in the line as they do, for
// code that walks them all (to move, copy or empty them with the line).
constexpr const char* HitRecord::*kHitRecordTextFields[15] = {
    &HitRecord::protocolText,      &HitRecord::urlText,       &HitRecord::serverText,
    &HitRecord::authUserText,      &HitRecord::referrerText,  &HitRecord::agentText,
    &HitRecord::cookieText,        &HitRecord::statusText,    &HitRecord::bytesReceivedText,
    &HitRecord::bytesSentText,     &HitRecord::methodText,    &HitRecord::hostText,
    &HitRecord::dateText,          &HitRecord::serverNameText, &HitRecord::serverHost,
};

// At most `room` bytes of the start of `text`, not ending inside a UTF-8 sequence.
inline std::string_view ClassTextHead(std::string_view text, size_t room) {
  if (text.size() <= room) return text;
  size_t n = room;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

// The code kept behind `shown` in a field of `size` bytes: none when there is no room for a
// byte of it and its zero.
inline std::string_view ClassPairCode(std::string_view shown, std::string_view code, size_t size) {
  const size_t left = size - shown.size() - 1;
  if (code.empty() || left < 2) return {};
  return ClassTextHead(code, left - 1);
}

// The classes of `host` (the zero-terminated name they were made from): the domain (always
// zero-terminated), and the domain type's and the country's display texts and codes.
inline const char* ClassDomain(const HostClassRefs& c, const char* host) {
  if (c.form & kClassDomainInHost) return host + c.domainAt;
  return c.domainText ? c.domainText : "";
}
inline std::string_view ClassDomainType(const HostClassRefs& c) { return c.typeText ? c.typeText : ""; }
inline std::string_view ClassCountry(const HostClassRefs& c, const char* host) {
  if (c.form & kClassCountryIsLabel) return ClassTextHead(host + c.labelAt, kCountrySize - 1);
  return c.countryText ? c.countryText : "";
}
inline std::string_view ClassDomainTypeCode(const HostClassRefs& c, const char* host) {
  if (!(c.form & kClassTypeCodeIsLabel)) return {};
  return ClassPairCode(ClassDomainType(c), host + c.labelAt, kDomainTypeSize);
}
inline std::string_view ClassCountryCode(const HostClassRefs& c, const char* host) {
  const std::string_view code = c.form & kClassCountryCodeIsLabel ? std::string_view(host + c.labelAt)
                                : c.form & kClassCountryCodeIsUS  ? std::string_view("US")
                                                                  : std::string_view();
  return ClassPairCode(ClassCountry(c, host), code, kCountrySize);
}

inline const char* RecordDomain(const HitRecord& r) { return ClassDomain(r.classes, r.clientHost); }
inline std::string_view RecordDomainType(const HitRecord& r) { return ClassDomainType(r.classes); }
inline std::string_view RecordCountry(const HitRecord& r) { return ClassCountry(r.classes, r.clientHost); }
