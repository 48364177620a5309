// The exchange form of ProxyProfile, one table of fields.
#include <cstring>

#include "proxy_profile.h"
#include "stored_layout.h"

namespace relay {
namespace {

using layout::Reserved;

// Rows of the table as in the header's layout.
constexpr layout::Field kFields[] = {
    QV_STORED(ProxyProfile, Name, 0), QV_STORED(ProxyProfile, Extension, 9),
    QV_STORED(ProxyProfile, Description, 13), QV_STORED(ProxyProfile, LogFilePath, 94),
    QV_STORED(ProxyProfile, LogFileUsername, 395), QV_STORED(ProxyProfile, LogFilePassword, 436),
    QV_STORED(ProxyProfile, ModuleArea1, 477), QV_STORED(ProxyProfile, DNSLookup, 640),
    QV_STORED(ProxyProfile, LogAvailable, 641), QV_STORED(ProxyProfile, ModuleArea2, 642),
    QV_STORED(ProxyProfile, LogSizeKB, 696), QV_STORED(ProxyProfile, FirstRecordTime, 700), Reserved(704, 4),
    QV_STORED(ProxyProfile, LastRecordTime, 708), Reserved(712, 4),
    QV_STORED(ProxyProfile, RealtimeAnalysis, 716), QV_STORED(ProxyProfile, Spindrel, 720),
    QV_STORED(ProxyProfile, ModuleArea3, 722), QV_STORED(ProxyProfile, IncrementalUpdate, 758),
    QV_STORED(ProxyProfile, RealtimeReportFrequency, 762), QV_STORED(ProxyProfile, RealtimeReportInterval, 764),
    QV_STORED(ProxyProfile, RealtimeReports, 768), QV_STORED(ProxyProfile, ReportSaveToPath, 772), Reserved(1028, 4),
    QV_STORED(ProxyProfile, SpindrelFirstDate, 1032), QV_STORED(ProxyProfile, SpindrelLastDate, 1036),
    QV_STORED(ProxyProfile, LogFileFormat, 1040), QV_STORED(ProxyProfile, ODBCLogSource, 1044),
    QV_STORED(ProxyProfile, LogOwner, 1345), QV_STORED(ProxyProfile, ODBCSpindrel, 1445),
    QV_STORED(ProxyProfile, LogSourceKind, 1764), QV_STORED(ProxyProfile, LogSourceFlags, 1766),
    Reserved(1768, 4), Reserved(1772, 4),  // the scheduled event and filter chain pointers
};

// Offsets here belong to the 1776-byte form, not to the struct in memory, whose padding and
// pointer sizes depend on the platform. Rows follow on from each other: LogFilePath starts at 94
// because Description takes 81 bytes from 13.
constexpr layout::Layout<ProxyProfile> kLayout{kProxyProfileSize, kFields};
// Checked while compiling, so a table that fails the check stops the build.
static_assert(layout::Consistent(kLayout));

}  // namespace

// The array reference fixes the buffer size at compile time, so no length needs checking.
void EncodeProxyProfile(const ProxyProfile& profile, uint8_t (&out)[kProxyProfileSize]) {
  layout::Encode(kLayout, profile, out);
}

bool DecodeProxyProfile(const uint8_t* in, size_t available, ProxyProfile* profile) {
  // Comes before the clearing, so 1775 bytes are refused with the record unchanged.
  if (available < kProxyProfileSize) return false;
  // Reserved rows fill no field, so this is what leaves the event and filter pointers null.
  // Filters the record already held are not freed; release them first.
  std::memset(static_cast<void*>(profile), 0, sizeof *profile);
  return layout::Decode(kLayout, in, available, profile);
}

}  // namespace relay
