// The profile file's text form: a line reader that finds "Key=" only at a line start inside
// its "[Section]", a line writer that refuses values holding CR or LF, and the encoders and
// decoders of the profile, filter and look-up sections.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hitcore/profile.h"

namespace hitcore {

// The sections of a text; lines before the first header belong to none. LF and CR LF end lines.
class ProfileText {
 public:
  struct Section {
    std::string_view name;
    std::vector<std::string_view> lines;
  };

  explicit ProfileText(std::string_view text);
  // The first section of that name (exact case), or null.
  const Section* Find(std::string_view name) const;

 private:
  std::vector<Section> sections_;
};

// The value of the first "key=" line of the section, cut to capacity - 1 characters; `fallback`
// when the section or the key is missing.
std::string GetBufferProfileString(const ProfileText::Section* section, std::string_view key, size_t capacity,
                                   std::string_view fallback = {});
// The decimal number at the start of the key's value; `fallback` when missing.
int32_t GetBufferProfileInt(const ProfileText::Section* section, std::string_view key, int32_t fallback = 0);

// Lines ended by CR LF; a value holding CR or LF marks the text as unwritable.
class ProfileWriter {
 public:
  void Section(std::string_view name);
  void Line(std::string_view key, std::string_view value);
  void Line(std::string_view key, int64_t value);
  bool ok() const { return ok_; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  bool ok_ = true;
};

// Scrambles or unscrambles a credential in place (the routine is its own inverse): each byte is
// combined with a fixed table of bytes >= 0x80, except where it or the result is NUL, CR or LF.
void ScrambleProfileCredential(char* text);

// The whole profile file text; false when a value cannot be written on one line.
[[nodiscard]] bool FormatProfile(const CorvexEntry& profile, std::string& out);
// Fills the zeroed `profile` from the text (filters appended in section order, look-ups
// attached). `ftpDownloadMode` replaces IncrementalUpdate for "ftp:" and "http:" logs.
// False when a filter section has an unknown FilterType or memory runs out; what was built is
// left in the record for the caller to free.
[[nodiscard]] bool ParseProfile(std::string_view text, CorvexEntry& profile, int ftpDownloadMode);

// "[Filter<n>]" sections of the chain, numbered from 1 in chain order.
void WriteFilterSections(ProfileWriter& writer, const FilterStruct* chain);
// Appends the filters of "[Filter1]", "[Filter2]", ... to the profile's chain, stopping at the
// first missing section or empty Name; false on an unknown FilterType or no memory.
[[nodiscard]] bool ReadFilterSections(const ProfileText& text, CorvexEntry& profile);
// The look-up section "[name]"; nothing for a null record.
void WriteTabulonSection(ProfileWriter& writer, std::string_view name, const TabulonStruct* record);
// The look-up of "[name]", or null when absent, incomplete (no DSN, table or key column) or out of memory.
TabulonStruct* LoadTabulonSection(const ProfileText& text, std::string_view name);

}  // namespace hitcore
