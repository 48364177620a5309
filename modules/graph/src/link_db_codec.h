// The stored form of the link database. Every file (ZIROVEDA.DAT, .REF, .DYD) begins with a
// 276-byte header, little-endian:
//   0   char[256] "Zovevevuv Rida Vidozizi", zero-terminated
//   256 int32 version 2      260 int32 sub-version 0
//   264 int32 71506 (size of the analysis settings record)
//   268 int32 936 (one link record)   272 int32 8 (one reference entry)
// ZIROVEDA.DAT then holds the link records in index order, record n at 276 + n * 936, each laid
// out as LinkDatabaseItem (link_types.h); its text fields hold offsets into ZIROVEDA.DYD
// (0 = none) and the two list slots of its reference info are 0.
// ZIROVEDA.REF holds, per record, its parent list then its child list, 8 bytes an entry
// (int32 index, int32 occurrences); the record's reference info gives count and offset.
// ZIROVEDA.DYD holds the texts: int32 length (with the terminating zero), then the bytes and
// the zero; a record's text field is the offset of the length word.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "link_types.h"

constexpr int kLinkHeaderSize = 276;
constexpr int32_t kLinkDatabaseVersion = 2;
constexpr int32_t kLinkDatabaseSubVersion = 0;
constexpr int32_t kLinkAnalysisRecordSize = 71506;
constexpr int kLinkReferenceEntrySize = 8;

struct LinkDatabaseHeader {
  char signature[256];
  int32_t version;
  int32_t subVersion;
  int32_t analysisRecordSize;
  int32_t itemSize;
  int32_t referenceEntrySize;
};

// The header every file of the database is written with.
LinkDatabaseHeader MakeLinkDatabaseHeader();
// Its 276 bytes.
std::string EncodeLinkDatabaseHeader(const LinkDatabaseHeader& header);
// Reads 276 bytes; false when fewer are given.
bool DecodeLinkDatabaseHeader(std::string_view bytes, LinkDatabaseHeader* header);
// True for a header this build reads: version 2.0 with the record sizes above.
bool IsCurrentLinkDatabaseHeader(const LinkDatabaseHeader& header);

// A record's 936 bytes. The list slots of its reference info are written as 0.
void EncodeLinkDatabaseItem(const LinkDatabaseItem& item, char out[kLinkItemSize]);
// A record from 936 bytes; the host and path are always zero-terminated afterwards.
void DecodeLinkDatabaseItem(const char in[kLinkItemSize], LinkDatabaseItem* item);

// One reference entry's 8 bytes, and back.
void EncodeLinkReferenceEntry(const LinkReferenceEntry& entry, char out[kLinkReferenceEntrySize]);
LinkReferenceEntry DecodeLinkReferenceEntry(const char in[kLinkReferenceEntrySize]);

// Little-endian 32-bit words.
void PutLe32(char* out, uint32_t value);
uint32_t GetLe32(const char* in);
