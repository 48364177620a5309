/*
 * Converts the link database's header, link records and reference entries between their in-memory
 * form and little-endian bytes. One table of offsets, widths and kinds drives both directions for
 * a link record, so encoder and decoder share a single layout, and a compile-time check ties that
 * table to the record size. Numbers pass through PutLe32 and GetLe32, which keeps the stored bytes
 * independent of the machine's byte order. Decoding a header judges only its length; whether its
 * values suit this build is a separate call. Nothing is remembered between calls.
 */
#include "link_db_codec.h"

#include <cstddef>
#include <cstring>

namespace {

// Text is a fixed-width, zero-terminated array. Word is any 32-bit value, signed or not, moved by
// its bits. ZeroWord is a slot whose value matters only in memory: it is written as 0 and also
// read back as 0, whatever the bytes hold.
enum class FieldKind { Text, Word, ZeroWord };

// The record's fields at their file offsets; the in-memory record keeps the same offsets.
struct FieldSpec {
  size_t offset;
  size_t width;
  FieldKind kind;
};

constexpr FieldSpec kItemFields[] = {
    {0, 256, FieldKind::Text},   // host
    {256, 512, FieldKind::Text}, // path
    {768, 4, FieldKind::Word},   // index
    {772, 4, FieldKind::Word},   // reserved, from the parent
    {776, 4, FieldKind::Word},   // crawl flags
    {780, 4, FieldKind::Word},   // attribute flags
    {784, 4, FieldKind::Word},   // report flags
    {788, 4, FieldKind::Word},   // reserved
    {792, 4, FieldKind::Word},   // URL type
    {796, 4, FieldKind::Word},   // hash
    {800, 4, FieldKind::Word},   // size
    {804, 4, FieldKind::Word},   // reserved
    {808, 4, FieldKind::Word},   // last modified
    {812, 4, FieldKind::Word},   // first status
    {816, 4, FieldKind::Word},   // redirect count
    {820, 4, FieldKind::Word},   // redirect source (text)
    {824, 4, FieldKind::Word},   // title (text)
    {828, 4, FieldKind::Word},   // META text (text)
    {832, 4, FieldKind::Word},   // base (text)
    {836, 4, FieldKind::Word},   // user (text)
    {840, 4, FieldKind::Word},   // password (text)
    {844, 4, FieldKind::Word},   // port
    {848, 4, FieldKind::Word},   // file type
    {852, 4, FieldKind::Word},   // reserved
    {856, 4, FieldKind::Word},   // download time
    {860, 4, FieldKind::Word},   // status
    {864, 4, FieldKind::Word},   // inside counters
    {868, 4, FieldKind::Word},
    {872, 4, FieldKind::Word},
    {876, 4, FieldKind::Word},   // outside counters
    {880, 4, FieldKind::Word},
    {884, 4, FieldKind::Word},
    {888, 4, FieldKind::Word},   // socket
    {892, 4, FieldKind::Word},   // page weight
    {896, 4, FieldKind::Word},   // reserved
    {900, 4, FieldKind::Word},   // error text (text)
    {904, 4, FieldKind::Word},   // times found
    {908, 4, FieldKind::Word},   // time-out code
    {912, 4, FieldKind::Word},   // parent count
    {916, 4, FieldKind::ZeroWord},  // parent list: memory only
    {920, 4, FieldKind::Word},   // parent list offset
    {924, 4, FieldKind::Word},   // child count
    {928, 4, FieldKind::ZeroWord},  // child list: memory only
    {932, 4, FieldKind::Word},   // child list offset
};

// Each field must start where the one before it ended: 0 + 256 = 256, 256 + 512 = 768, and so on
// to 932 + 4 = 936. Gaps, overlaps and rows out of order all fail the build. Only the table is
// checked here, so moving a member of the record means changing its row too.
constexpr bool FieldsCoverRecord() {
  size_t next = 0;
  for (const FieldSpec& field : kItemFields) {
    if (field.offset != next) return false;
    next = field.offset + field.width;
  }
  return next == kLinkItemSize;
}
static_assert(FieldsCoverRecord(), "the field table must cover the record without gaps");

const char kSignature[] = "Zovevevuv Rida Vidozizi";

}  // namespace

void PutLe32(char* out, uint32_t value) {
  // The lowest byte goes first: 0x12345678 is stored as 78 56 34 12.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t GetLe32(const char* in) {
  uint32_t value = 0;
  // Without the unsigned char step a byte of 0x80 or more could be sign-extended and set all the
  // higher bits of the result.
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  return value;
}

LinkDatabaseHeader MakeLinkDatabaseHeader() {
  LinkDatabaseHeader header{};
  // sizeof counts the terminating zero; the rest of the array is already zero from the
  // initialiser.
  std::memcpy(header.signature, kSignature, sizeof kSignature);
  header.version = kLinkDatabaseVersion;
  header.subVersion = kLinkDatabaseSubVersion;
  header.analysisRecordSize = kLinkAnalysisRecordSize;
  header.itemSize = kLinkItemSize;
  header.referenceEntrySize = kLinkReferenceEntrySize;
  return header;
}

std::string EncodeLinkDatabaseHeader(const LinkDatabaseHeader& header) {
  std::string out(kLinkHeaderSize, '\0');
  std::memcpy(out.data(), header.signature, sizeof header.signature);
  PutLe32(&out[256], static_cast<uint32_t>(header.version));
  PutLe32(&out[260], static_cast<uint32_t>(header.subVersion));
  PutLe32(&out[264], static_cast<uint32_t>(header.analysisRecordSize));
  PutLe32(&out[268], static_cast<uint32_t>(header.itemSize));
  PutLe32(&out[272], static_cast<uint32_t>(header.referenceEntrySize));
  return out;
}

bool DecodeLinkDatabaseHeader(std::string_view bytes, LinkDatabaseHeader* header) {
  // A short input leaves the caller's header untouched; bytes beyond the header are ignored.
  if (bytes.size() < kLinkHeaderSize) return false;
  std::memcpy(header->signature, bytes.data(), sizeof header->signature);
  // The bytes may lack a zero, so the last one is forced and string functions stop inside the
  // array.
  header->signature[sizeof header->signature - 1] = '\0';
  header->version = static_cast<int32_t>(GetLe32(&bytes[256]));
  header->subVersion = static_cast<int32_t>(GetLe32(&bytes[260]));
  header->analysisRecordSize = static_cast<int32_t>(GetLe32(&bytes[264]));
  header->itemSize = static_cast<int32_t>(GetLe32(&bytes[268]));
  header->referenceEntrySize = static_cast<int32_t>(GetLe32(&bytes[272]));
  return true;
}

bool IsCurrentLinkDatabaseHeader(const LinkDatabaseHeader& header) {
  // The signature and the analysis record size play no part in the answer.
  return header.version == kLinkDatabaseVersion && header.subVersion == kLinkDatabaseSubVersion &&
         header.itemSize == kLinkItemSize && header.referenceEntrySize == kLinkReferenceEntrySize;
}

void EncodeLinkDatabaseItem(const LinkDatabaseItem& item, char out[kLinkItemSize]) {
  const auto* from = reinterpret_cast<const char*>(&item);
  for (const FieldSpec& field : kItemFields) {
    switch (field.kind) {
      case FieldKind::Text: {
        // At most width - 1 characters are kept, so a host filling all 256 bytes is stored as 255
        // and a zero. Clearing the field first keeps leftovers behind the terminator out of the
        // file.
        const size_t length = strnlen(from + field.offset, field.width - 1);
        std::memset(out + field.offset, 0, field.width);
        std::memcpy(out + field.offset, from + field.offset, length);
        break;
      }
      case FieldKind::Word: {
        uint32_t value;
        std::memcpy(&value, from + field.offset, 4);
        PutLe32(out + field.offset, value);
        break;
      }
      case FieldKind::ZeroWord: PutLe32(out + field.offset, 0); break;
    }
  }
}

void DecodeLinkDatabaseItem(const char in[kLinkItemSize], LinkDatabaseItem* item) {
  auto* to = reinterpret_cast<char*>(item);
  for (const FieldSpec& field : kItemFields) {
    switch (field.kind) {
      case FieldKind::Text:
        std::memcpy(to + field.offset, in + field.offset, field.width);
        to[field.offset + field.width - 1] = '\0';
        break;
      case FieldKind::Word:
      case FieldKind::ZeroWord: {
        // A stored list slot is never believed; the in-memory slot starts at 0.
        const uint32_t value = field.kind == FieldKind::Word ? GetLe32(in + field.offset) : 0;
        std::memcpy(to + field.offset, &value, 4);
        break;
      }
    }
  }
}

void EncodeLinkReferenceEntry(const LinkReferenceEntry& entry, char out[kLinkReferenceEntrySize]) {
  // The casts keep the bits, so an index of -1 is stored as FF FF FF FF and decodes to -1 again.
  PutLe32(out, static_cast<uint32_t>(entry.index));
  PutLe32(out + 4, static_cast<uint32_t>(entry.occurrences));
}

LinkReferenceEntry DecodeLinkReferenceEntry(const char in[kLinkReferenceEntrySize]) {
  return {static_cast<int32_t>(GetLe32(in)), static_cast<int32_t>(GetLe32(in + 4))};
}
