// The link module's side of the plug-in protocol: the entry points' answers, the operations
// IsFunctionSupported hands out, and the summaries and events the module keeps for the host.
#pragma once

#include <string>

#include "common/plugin.h"
#include "link_types.h"

namespace graph {

constexpr int kLinkModuleId = 2;
constexpr int kLinkModuleKind = 2;
constexpr const char* kLinkDisplayName = "Link Analysis";

// The answers of the three named entry points.
int InitializeLinkModule(int* kind, int* secondFlag, int* moduleId, char displayName[100]);
PSL_Proc LinkFunctionForId(int id);

// Zero-fills and fills a summary of the loaded record of the profile at `profilePath`.
void FillLinkProfileSummary(const char* profilePath, ProfileSummary* summary, const LinkAnalysisDataStruct* record);
// A kept heap copy of the summary (first empty slot, else a new one); null when memory ran out.
ProfileSummary* KeepProfileSummary(const ProfileSummary* summary);
// With `free` set frees a kept summary and empties its slot; otherwise, or for a pointer that
// is not kept, nothing.
void ReleaseProfileSummary(ProfileSummary* summary, bool free);
void FreeProfileSummaries();
ScheduledEvent* KeepScheduledEvent(const ScheduledEvent* event);
void ReleaseScheduledEvent(ScheduledEvent* event);
void FreeScheduledEvents();
// The summary of the latest profile pass (newest first) whose profile path equals the event's,
// without regard to case; null when none.
ProfileSummary* FindEventProfileSummary(const ScheduledEvent* event);

// Operations (function ids 3, 4, 5, 8, 9, 26).
int PSL_DeleteProfile(HWND parent, ProfileSummary* summary);
int PSL_CopyProfile(HWND parent, ProfileSummary* summary, ProfileSummary** out);
int PSL_FindProfile(HWND window, ProfileSummary* previous, ProfileSummary* existing, ProfileSummary** out);
int PSL_DeleteScheduledEvent(HWND parent, ScheduledEvent* event);
int PSL_FindScheduledEvent(HWND window, ScheduledEvent* previous, ScheduledEvent** out);
const char* PSL_GetProfileHelp(int functionId, int reserved);

}  // namespace graph
