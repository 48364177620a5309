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
// The caption of the module's message boxes.
constexpr const char* kLinkCaption = "Rida Vidozizi";

// The information panel (dialog 15000) and its controls.
constexpr int kPanelDialog = 15000;
constexpr int kPanelDescription = 1068;
constexpr int kPanelWebsite = 15004;
constexpr int kPanelDescriptionLabel = 9070;
constexpr int kPanelWebsiteLabel = 9071;
// Sent to the panel with a ProfileSummary (or null) in lParam.
constexpr UINT LAM_UPDATEPANEL = 9026;
// The module's description text.
constexpr int kProfileHelpString = 19;

// The module's own library handle, whose resource pack holds its texts and dialogs.
HINSTANCE LinkModuleInstance();
// String `id` of the module's resources; empty when it has none.
std::string LinkModuleString(int id);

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

// Operations (function ids 2, 3, 4, 5, 8, 9, 11, 26). Edit and copy run the profile wizard (a
// new profile) or edit sheet; 1 saved, 3 cancelled or failed.
int PSL_EditProfile(HWND parent, ProfileSummary* summary, ProfileSummary** out);
int PSL_DeleteProfile(HWND parent, ProfileSummary* summary);
int PSL_CopyProfile(HWND parent, ProfileSummary* summary, ProfileSummary** out);
int PSL_FindProfile(HWND window, ProfileSummary* previous, ProfileSummary* existing, ProfileSummary** out);
int PSL_DeleteScheduledEvent(HWND parent, ScheduledEvent* event);
int PSL_FindScheduledEvent(HWND window, ScheduledEvent* previous, ScheduledEvent** out);
const char* PSL_GetProfileHelp(int functionId, int reserved);
// Id 11: the scheduler's unattended run of an event: its memorized report's settings (when the
// file is there), its save-to target, user and password, errors to the scheduler log. 1 when
// the analysis and its report were done, 3 when not.
int PSL_StartScheduledEvent(HWND parent, ScheduledEvent* event);
// Loads the profile into the record unless its data folder is already set, sets or clears the
// report flag, then crawls, saves the database and writes the report (with the report flag).
// Nonzero when all of that was done.
int QVLA_DoLinkAnalysis(HWND parent, LinkAnalysisDataStruct* record, const char* profilePath, int reportFlag);
// Id 12: creates the panel on first use, shows the summary's profile, then shows (1), hides (2)
// or only repaints it. 3 when the panel cannot be created.
int PSL_UpdateMainPanelData(HWND parent, ProfileSummary* summary, ProfileSummary* unused, int mode);
INT_PTR CALLBACK MainPanelDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace graph
