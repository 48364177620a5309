// What the module's memorized-report and event-file codecs reach of the module's state, for
// programs that link those codecs alone (the import program, the codecs' fuzz targets): the
// web-log module's folder beside the program, no language library and no event list (a running
// program loads the events itself).
#include <algorithm>
#include <cstring>

#include "module_events.h"
#include "module_state.h"
#include "qvwin/qvpath.h"
#include "report_job.h"
#include "site_module.h"

namespace qvmod {

ModuleState& Module() {
  static ModuleState state = [] {
    ModuleState s;
    s.moduleFolder = qvp::ProgramDir() + "/qvm_site/";
    return s;
  }();
  return state;
}

std::string LangText(UINT) { return {}; }

const std::string& DataFolder() {
  static const std::string folder = Module().moduleFolder + "datfiles/";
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
