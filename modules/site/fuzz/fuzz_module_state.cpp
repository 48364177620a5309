// What the module's file readers reach of the module's state, for the fuzz targets that build
// only those readers: no language library, a data folder that is never used, and no event list.
#include <algorithm>
#include <cstring>

#include "event_list.h"
#include "report_job.h"
#include "site_module.h"

namespace site {

ModuleState& Module() {
  static ModuleState state;
  return state;
}

ModuleSeams& Seams() {
  static ModuleSeams seams;
  return seams;
}

std::string LangText(UINT) { return {}; }

const std::string& DataFolder() {
  static const std::string folder = "/nonexistent/qvm_site/datfiles/";
  return folder;
}

void CopyText(char* out, size_t size, const char* text) {
  if (!size) return;
  size_t n = text ? std::min(std::strlen(text), size - 1) : 0;
  if (n) std::memcpy(out, text, n);
  out[n] = '\0';
}

bool AddEventToList(EventFileRecord*) { return false; }

}  // namespace site
