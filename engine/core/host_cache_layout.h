// The two files of the host-name cache, described once as tables of fields; the codecs below
// walk these tables for writing and reading alike.
//
// NSLOOKUP.DIN, the index: 8 x N bytes for N positions, newest first.
//   | offset | size  | field                                                               |
//   | 0      | 4 x N | address words: the IPv4 address in network byte order; 0 = unused   |
//   | 4 x N  | 4 x N | offset words (little-endian): where the address's line starts in    |
//   |        |       | NSLOOKUP.DTX                                                        |
//
// NSLOOKUP.DTX, the answers: text lines appended at the end, never rewritten.
//   | field   | form                                                    | then   |
//   | name    | the host name, or the address text when none was found | blank  |
//   | address | four decimal bytes in network order ("10.0.0.7")        | blank  |
//   | written | seconds since 1970, uppercase hexadecimal, no padding   | CR LF  |
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hostcache {

inline constexpr char kLinesFileName[] = "NSLOOKUP.DTX";
inline constexpr char kIndexFileName[] = "NSLOOKUP.DIN";
inline constexpr size_t kPositionBytes = 8;
inline constexpr uint32_t kDefaultPositions = 7000;
// Longest name a line carries (a record's host field less its terminator).
inline constexpr size_t kMaxName = 99;
// What a look-up reads of a line: its name is always within it.
inline constexpr size_t kLineReadBytes = 100;

// The index in memory: address words as the WinSock address parser gives them (network byte
// order in memory), offset words as numbers; position 0 is the newest.
struct CacheIndex {
  std::vector<uint32_t> address;
  std::vector<uint32_t> offset;
};

// ---- NSLOOKUP.DIN ----

enum class WordOrder : uint8_t {
  Network,       // the word's bytes as they lie in memory (an address as parsed)
  LittleEndian,  // the word as a number
};

struct IndexHalf {
  uint32_t startWords;  // where the half starts, in multiples of N words
  WordOrder order;
  std::vector<uint32_t> CacheIndex::*words;
};

inline constexpr IndexHalf kIndexHalves[] = {
    {0, WordOrder::Network, &CacheIndex::address},
    {1, WordOrder::LittleEndian, &CacheIndex::offset},
};

// The index file of `index` (both arrays of one length).
std::vector<uint8_t> EncodeCacheIndex(const CacheIndex& index);
// Reads an index file into `positions` positions: when it holds at least that many, the first
// `positions` words of each half (the newest); when it holds fewer, an empty index. False for
// a size that is not a whole number of positions.
[[nodiscard]] bool DecodeCacheIndex(std::span<const uint8_t> bytes, size_t positions, CacheIndex* out);

// ---- NSLOOKUP.DTX ----

enum class LineField : uint8_t { Name, Address, Written };

struct LineLayoutField {
  LineField field;
  const char* after;  // what ends the field
};

inline constexpr LineLayoutField kLineFields[] = {
    {LineField::Name, " "},
    {LineField::Address, " "},
    {LineField::Written, "\r\n"},
};

struct CacheLine {
  std::string name;
  uint32_t address = 0;  // network byte order in memory
  uint32_t written = 0;
  size_t length = 0;  // bytes of the line, its CR LF included
};

// One line; the name is cut to kMaxName bytes.
std::string FormatCacheLine(std::string_view name, uint32_t address, uint32_t written);
// The complete line at the start of `bytes`, or nothing when the bytes do not hold one whole,
// well-formed line (a name without blanks or control bytes, four bytes of at most three
// digits, 1-8 hexadecimal digits, CR LF).
std::optional<CacheLine> ParseCacheLine(std::string_view bytes);

// The address word of four bytes written a.b.c.d.
uint32_t AddressWord(uint8_t a, uint8_t b, uint8_t c, uint8_t d);

}  // namespace hostcache
