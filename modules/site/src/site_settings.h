// The web-log module's settings: the [Defaults] keys of qvm_site.ini; every other key is read
// and written through the module trunk's settings calls.
#pragma once

#include "module_settings.h"
#include "site_module.h"

namespace site {

// Every [Defaults] key of qvm_site.ini with its default text ("" for a key without default).
struct DefaultsKey {
  const char* key;
  const char* defaultText;
};
extern const DefaultsKey kDefaultsKeys[];
extern const int kDefaultsKeyCount;

}  // namespace site
