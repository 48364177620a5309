// The web-log module's event record as its event files hold it.
#include "event_files.h"
#include "report_job.h"
#include "module_events.h"
#include "site_module.h"

namespace site {

namespace {

// The stored keys of an event, in the order they are written. EventFile is not stored: it is
// the file's own path.
constexpr EventKey kEventKeys[] = {
    QV_EVENT_SCHEDULE_KEYS(EventFileRecord),
    QV_EVENT_KEY(EventFileRecord, "ActivityType", ActivityType),
    QV_EVENT_KEY(EventFileRecord, "SaveAsFileType", SaveAsFileType),
    QV_EVENT_PROFILE_KEYS(EventFileRecord),
    QV_EVENT_KEY(EventFileRecord, "SaveAsFilename", SaveAsFilename, EventKeyKind::Target),
    QV_EVENT_CREDENTIAL_KEYS(EventFileRecord),
};

}  // namespace

const EventRecordForm kSiteEventForm = MakeEventRecordForm<EventFileRecord>(kEventKeys, &AddEventRecord);

}  // namespace site
