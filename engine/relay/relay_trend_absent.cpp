// What a profile's proxy trend database gives the session exports. The update that makes such a
// database is not built yet, so no profile has one: there are no stored dates to read and
// nothing to delete.
#include "proxy_profile.h"
#include "qvwin/types.h"

namespace relay {

void DestroyRealtimeDatabase(const ProxyProfile&) {}
void GetSpindrelDateRange(ProxyProfile* profile) {
  profile->SpindrelFirstDate = 0;
  profile->SpindrelLastDate = 0;
}

}  // namespace relay

