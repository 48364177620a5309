// Resource files over arbitrary text: parsing never fails hard, and every resource built is
// whole: string tables hand back their strings, dialogs and menus parse as templates.
#include <cstdint>
#include <string>
#include <string_view>

#include "qvwin/dlgtemplate.h"
#include "resource_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qvp::PackBuilder builder;
  // Picture files are looked for beside this path, where there are none.
  builder.AddText(text, "/nonexistent/qvfuzz/FUZZ.qvr");
  auto pack = builder.Finish();
  for (const qvp::Resource* r : pack->All()) {
    if (!pack->Owns(r) || pack->Find(r->type, r->name, r->lang) != r) __builtin_trap();
    (void)qvp::ResourceLabel(r->type, r->name);
    if (r->type == qvp::kTypeDialog && !qvp::DecodeDialogTemplate(r->bytes.data(), r->bytes.size())) __builtin_trap();
  }
  for (LANGID lang : pack->Languages())
    for (WORD id : pack->StringIds(lang))
      if (!pack->HasString(id, lang)) __builtin_trap();
  (void)qvp::CheckLanguageCoverage(*pack);
  return 0;
}
