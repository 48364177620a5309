// Reading a link database from arbitrary files. The input holds the three files one after the
// other: two 32-bit little-endian sizes (of ZIROVEDA.DAT and .REF), then their bytes, then the
// rest as ZIROVEDA.DYD. A damaged database is refused; a loaded one gives only records, lists
// and texts that lie inside their files.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>

#include "link_database.h"
#include "link_db_codec.h"
#include "qvwin/msgbox.h"

namespace {

// The set-up runs once per process, on the first call: it makes a fresh temporary folder and hooks
// message boxes to answer OK, so that a report about a damaged database doesn't wait for a user.
const std::string& Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/linkdbfuzzXXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    qvp::SetMessageBoxHook([](HWND, std::string_view, std::string_view, UINT) { return IDOK; });
    return std::string(pattern) + "/";
  }();
  return folder;
}

// Mode "wb" empties the file first, so no bytes of a longer earlier input remain behind the new
// ones.
void Put(const std::string& path, std::string_view bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.size() < 8) return 0;
  size_t datSize = GetLe32(input.data());
  size_t refSize = GetLe32(input.data() + 4);
  input.remove_prefix(8);
  // Both sizes come from the input and are cut to what is there. With 100 bytes left and sizes of
  // 80 and 50, the first file gets 80, the second 20 and the third none, so the substr calls below
  // stay in range.
  datSize = std::min(datSize, input.size());
  refSize = std::min(refSize, input.size() - datSize);
  LinkAnalysisDataStruct record;
  for (auto [field, name, bytes] : {std::tuple{record.databaseFile, "ZIROVEDA.DAT", input.substr(0, datSize)},
                                    std::tuple{record.referenceFile, "ZIROVEDA.REF", input.substr(datSize, refSize)},
                                    std::tuple{record.dynamicDataFile, "ZIROVEDA.DYD", input.substr(datSize + refSize)}}) {
    // The size is written out because field is a plain char pointer here, and sizeof would give
    // the pointer's size.
    std::snprintf(field, 260, "%s%s", Folder().c_str(), name);
    Put(field, bytes);
  }
  (void)QVLA_CheckDatabaseVersion(&record, 2, 0);
  if (LoadLinkDatabase(&record) == 0) return 0;
  if (record.itemCount != record.items.count()) __builtin_trap();
  char text[kLinkTextSize];
  for (int32_t i = 0; i < record.items.count(); ++i) {
    const LinkDatabaseItem item = record.items[i];
    char title[128];
    QVLA_GetPageTitle(&record, item, title);
    if (strnlen(title, sizeof title) == sizeof title) __builtin_trap();
    // These offsets come straight from the loaded file. The text is checked just when the call
    // reports one, as the buffer is not initialised here.
    for (uint32_t offset : {item.redirectSource, item.metaText, item.base, item.errorText}) {
      if (QVLA_GetDynamicData(&record, offset, text) != 0 && strnlen(text, sizeof text) == sizeof text) __builtin_trap();
    }
    // Both reference lists of the record are read, and the count handed back must match the
    // entries returned.
    for (int list = 0; list < 2; ++list) {
      int count = 0;
      const auto entries = QVLA_ReadReferenceList(&record, item, list, &count);
      if (static_cast<size_t>(count) != entries.size()) __builtin_trap();
    }
    // The parent and child lookups are run for their memory accesses alone; their answers are
    // dropped.
    std::string display;
    LinkDatabaseItem other{};
    (void)QVLA_GetPageParent(&record, item, &display, 0, 0, &other);
    (void)QVLA_GetPageChild(&record, item, &display, 0, -1, 1, &other);
  }
  FreeLinkDatabase(&record);
  return 0;
}
