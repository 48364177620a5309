// What the web-log module's memorized-report and event-file codecs reach of the module's state,
// for this program, which links those codecs alone: the module and data folders of the program
// folder, no language library and no event list (the running program loads the events).
#include <cstdio>

#include "event_list.h"
#include "qvwin/qvpath.h"
#include "report_job.h"
#include "site_module.h"

namespace site {

ModuleState& Module() {
  static ModuleState state = [] {
    ModuleState s;
    s.moduleFolder = qvp::ProgramDir() + "/qvm_site/";
    return s;
  }();
  return state;
}

ModuleSeams& Seams() {
  static ModuleSeams seams;
  return seams;
}

std::string LangText(UINT) { return {}; }

const std::string& DataFolder() {
  static const std::string folder = Module().moduleFolder + "datfiles/";
  return folder;
}

void CopyText(char* out, size_t size, const char* text) {
  if (size) std::snprintf(out, size, "%s", text ? text : "");
}

bool AddEventToList(EventFileRecord*) { return false; }

}  // namespace site
