// The thirteen callbacks the host hands every module: status lines, progress, splash text,
// finding and adding profiles, adding, finding and deleting scheduled events, real-time progress.
#pragma once

#include "common/plugin.h"

namespace host {

// The callback for an id 1-13, as SupplyCallback receives it; null for another id.
HostCallback HostCallbackById(int id);

int StatusLine1Callback(const char* text);
int StatusLine2Callback(const char* text);
int StatusLine3Callback(const char* text);
int ProgressPercentCallback(int16_t percent);
int NullHostCallback();
// 3 when another entry of the list has the candidate's Description (exact case), else 1.
int UniqueProfileNameCallback(ProfileSummary* candidate, ProfileSummary* own);
int SplashTextCallback(const char* text);
// 1 with the first entry whose ModuleProfile is the record; 3 with null.
int FindProfileCallback(void* moduleRecord, ProfileSummary** out);
// Under the scheduler mutex: appends the event (1), or 3 when the list cannot grow.
int AddScheduledEventCallback(ScheduledEvent* event);
// Drives the progress display for the profile's row; 7 when the user asked to stop, else 1.
int RealtimeProgressCallback(ProfileSummary* profile, const char* text, int32_t records, int percent, int32_t rate);
int FindScheduledEventCallback(void* moduleRecord, ScheduledEvent** out);
int DeleteScheduledEventCallback(ScheduledEvent* event);
// Appends the entry to the profile list (1), or 3 when the list cannot grow.
int AddProfileCallback(ProfileSummary* profile);

}  // namespace host
