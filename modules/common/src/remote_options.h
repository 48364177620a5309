// The administrator's remote option forms of a log module: each form's keys moved between the
// page's script variables and the settings files (the module's own, or quorvane.ini), with the
// conversions the forms show (thousands, minutes, check boxes, the log-cache choice).
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "common/remote.h"

namespace qvmod {

struct RemoteOptionKey {
  enum Kind { kText, kPer1000, kPer60Refresh, kPer60Session, kTitles, kNumber, kCheck, kLogCache };
  const char* group;     // the form the key belongs to
  const char* variable;  // its script variable
  bool module;           // the module's settings file, else quorvane.ini
  const char* section;
  const char* key;
  const char* fallback;  // read when the key is missing
  Kind kind;
};

// A form's pair of page tokens.
struct RemoteOptionForm {
  const char* load;
  const char* save;
  const char* group;  // null: the tokens are taken and nothing is done
};

// The keys of the General, Microsoft, Cookie and LogCache forms, with the module's own default of
// [Defaults] NoHTMLTitles (the modules differ in whether page titles are fetched until told).
// Other missing keys read as the program's defaults: cookies validated, remote logs fetched
// again only when they changed, the panel refreshed every half hour.
std::array<RemoteOptionKey, 13> LogModuleOptionKeys(const char* noTitlesDefault);

// Sets the variables of the group's keys from the settings (as the form shows them).
void LoadRemoteOptions(RemoteRequest* request, std::span<const RemoteOptionKey> keys, const char* group);
// Writes every key of the group from its variable; none when a value holds a line break (the
// reason in ErrorMessage). False when nothing or not everything was written.
[[nodiscard]] bool SaveRemoteOptions(RemoteRequest* request, std::span<const RemoteOptionKey> keys,
                                     const char* group);

// A page token at the start of `text` (letter case aside) that names one of the forms: its length,
// with the load or save done; 0 for any other text. Only an administrator's session loads or
// saves; a save sets Results 0 when written, else 1.
int RemoteOptionCommand(const char* text, RemoteRequest* request, std::span<const RemoteOptionForm> forms,
                        std::span<const RemoteOptionKey> keys);

}  // namespace qvmod
