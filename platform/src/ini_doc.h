// The private-profile file model inside the layer: a parsed document that keeps every line's
// bytes, so an edit rewrites only the lines it touches and the rest of the file stays byte for
// byte. Pure functions over bytes; file access and caching live in ini.cpp.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qvp::ini {

enum class LineKind { Blank, Comment, Section, Entry };

struct Line {
  std::string raw;   // bytes of the line without its terminator
  std::string eol;   // "\r\n", "\n", or "" / "\r" on a last line without LF
  LineKind kind = LineKind::Blank;
  std::string name;   // section name or key, trimmed
  std::string value;  // value trimmed, quotes kept (as stored)
  bool has_equals = false;
};

struct Section {
  std::string name;
  size_t header = 0;  // line index of "[name]"
  size_t end = 0;     // first line after the section
  std::vector<size_t> entries;
  std::unordered_map<std::string, size_t> first_entry;  // lower-case key -> line index
};

class Document {
 public:
  // Splits at LF (a CR before it belongs to the terminator) and classifies each line.
  static Document Parse(std::string_view bytes);

  // The bytes of the file: every line with its own terminator.
  std::string Serialize() const;

  const std::vector<Line>& lines() const { return lines_; }
  const std::vector<Section>& sections() const { return sections_; }

  // The first section with this name (ASCII case ignored), or nullptr.
  const Section* FindSection(std::string_view name) const;
  // The first entry of the section with this key, or nullptr.
  const Line* FindEntry(const Section& s, std::string_view key) const;

  // Section names in file order, each name once (first spelling).
  std::vector<std::string> SectionNames() const;
  // Keys of the section in file order, each once.
  std::vector<std::string> KeyNames(const Section& s) const;
  // The section's entries as "key=value" (or the bare text of a line without "="); no comments.
  std::vector<std::string> SectionLines(const Section& s) const;

 private:
  std::vector<Line> lines_;
  std::vector<Section> sections_;
  std::unordered_map<std::string, size_t> first_section_;  // lower-case name -> index
};

// Spaces and tabs off both ends.
std::string_view Trim(std::string_view s);
// A value as read: one pair of surrounding double quotes removed.
std::string_view Unquote(std::string_view value);

// Edits: each returns the bytes of the whole edited file. New and changed lines end with CR LF.
// Sets `key` in the first matching section (the first matching entry), adding the entry at the
// end of the section, or the section at the end of the file.
std::string SetValue(const Document& doc, std::string_view section, std::string_view key, std::string_view value);
// Removes every entry with `key` from the first matching section.
std::string DeleteKey(const Document& doc, std::string_view section, std::string_view key);
// Removes every section with this name, header to the next header.
std::string DeleteSection(const Document& doc, std::string_view section);
// Replaces the body of the first matching section (up to its last non-blank line) with `lines`,
// adding the section at the end when missing.
std::string ReplaceSection(const Document& doc, std::string_view section, const std::vector<std::string>& lines);

// The parsed file that `file` names (a name without "/" or "\" lives in the program folder,
// existing files are found without case), from the cache while size, mtime and inode are
// unchanged; nullptr when missing or unreadable, with the errno value in *err.
std::shared_ptr<const Document> LoadFile(std::string_view file, int* err = nullptr);

}  // namespace qvp::ini
