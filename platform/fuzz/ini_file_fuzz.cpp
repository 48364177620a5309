// Private-profile files over arbitrary bytes: a parsed file writes back byte for byte, and an
// edit changes only what it names and reads back as written.
#include <cstdint>
#include <string>
#include <string_view>

#include "ini_doc.h"

namespace ini = qvp::ini;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const ini::Document doc = ini::Document::Parse(bytes);
  if (doc.Serialize() != bytes) __builtin_trap();

  // Every name the file holds reads back through the look-ups.
  for (const std::string& name : doc.SectionNames()) {
    const ini::Section* section = doc.FindSection(name);
    if (!section) __builtin_trap();
    for (const std::string& key : doc.KeyNames(*section))
      if (!doc.FindEntry(*section, key)) __builtin_trap();
    (void)doc.SectionLines(*section);
  }

  // Edits on the first section (or a new one) read back as written.
  const std::string section = doc.sections().empty() ? "Fuzz" : doc.sections().front().name;
  if (section.find_first_of("[]\r\n") != std::string::npos || ini::Trim(section) != section || section.empty()) return 0;
  const ini::Document set = ini::Document::Parse(ini::SetValue(doc, section, "FuzzKey", "value"));
  const ini::Section* s = set.FindSection(section);
  const ini::Line* entry = s ? set.FindEntry(*s, "FuzzKey") : nullptr;
  if (!entry || ini::Unquote(entry->value) != "value") __builtin_trap();
  const ini::Document removed = ini::Document::Parse(ini::DeleteKey(set, section, "FuzzKey"));
  s = removed.FindSection(section);
  if (s && removed.FindEntry(*s, "FuzzKey")) __builtin_trap();
  const ini::Document replaced = ini::Document::Parse(ini::ReplaceSection(doc, section, {"A=1", "B=2"}));
  s = replaced.FindSection(section);
  if (!s || !replaced.FindEntry(*s, "B")) __builtin_trap();
  const ini::Document gone = ini::Document::Parse(ini::DeleteSection(doc, section));
  if (gone.FindSection(section)) __builtin_trap();
  return 0;
}
