// What the module's file readers reach of the module's state, for the fuzz targets that build
// only those readers: no language library, a data folder that is never used, and no event list.
#include <algorithm>
#include <cstring>

#include "module_events.h"
#include "module_state.h"
#include "report_job.h"
#include "site_module.h"

namespace qvmod {

ModuleState& Module() {
  static ModuleState state;
  return state;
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

// The web-log module's folder and event record; nothing that starts the module.
const ModuleDescription& ThisModule() {
  static const ModuleDescription description = [] {
    ModuleDescription d{};
    d.folderName = "qvm_site";
    d.eventPrefix = "log";
    d.eventPattern = "*.las";
    d.legacyScheduleFile = "logsched.dat";
    d.eventForm = &site::kSiteEventForm;
    return d;
  }();
  return description;
}

}  // namespace qvmod

bool qvmod::AddEventRecord(void*) { return false; }
