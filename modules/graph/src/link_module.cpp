// The link module's operations on its profiles and scheduled events, and the records it keeps
// for the host. Everything here runs on the host's user-interface thread.
#include "link_module.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "analysis_window.h"
#include "link_options.h"
#include "link_report_dialog.h"
#include "link_schedule_dialog.h"
#include "link_settings.h"
#include "link_sheets.h"
#include "link_wizard.h"
#include "qvshell/helpers.h"
#include "qvwin/file.h"
#include "qvwin/ini.h"
#include "qvwin/resource.h"
#include "qvwin/system.h"
#include "url_tools.h"

namespace graph {
namespace {

// The host keeps the records a pass hands out until its next pass has replaced them in its
// lists, so each pass's records are freed when the pass after the next one starts.
struct Generations {
  std::vector<void*> current;  // handed out by the pass now running or last run
  std::vector<void*> retired;  // handed out by the pass before
};

struct LinkModuleState {
  std::vector<ProfileSummary*> summaries;  // empty slots are null
  std::vector<ScheduledEvent*> events;
  Generations summaryPasses;
  Generations eventPasses;
  std::vector<const ProfileSummary*> deleted;  // summaries of deleted profiles not yet freed
  ProfileFileListEntry* profileList = nullptr;
  int nextProfile = 0;
  int profilesLeft = 0;
  std::vector<std::string> eventPaths;
  size_t nextEvent = 0;

  ~LinkModuleState();
};

template <typename T>
void FreeAll(std::vector<T*>& slots);

// The library's detach: everything still kept is freed.
LinkModuleState::~LinkModuleState() {
  QVUI_MyFree(profileList);
  FreeAll(summaries);
  FreeAll(events);
}

LinkModuleState& State() {
  static LinkModuleState state;
  return state;
}

template <typename T>
T* Keep(std::vector<T*>& slots, const T* record) {
  T* copy = new (std::nothrow) T(*record);
  if (!copy) return nullptr;
  for (T*& slot : slots) {
    if (!slot) {
      slot = copy;
      return copy;
    }
  }
  try {
    slots.push_back(copy);
  } catch (const std::bad_alloc&) {
    delete copy;
    return nullptr;
  }
  return copy;
}

template <typename T>
bool Release(std::vector<T*>& slots, T* record) {
  if (!record) return false;
  for (T*& slot : slots) {
    if (slot == record) {
      delete slot;
      slot = nullptr;
      return true;
    }
  }
  return false;
}

template <typename T>
void FreeAll(std::vector<T*>& slots) {
  for (T* p : slots) delete p;
  slots.clear();
}

void Forget(std::vector<void*>& list, const void* record) {
  for (void*& p : list)
    if (p == record) p = nullptr;
}

void Remember(Generations& passes, void* record) {
  try {
    passes.current.push_back(record);
  } catch (const std::bad_alloc&) {
    // Not freed before the module goes: a leak, never a freed record still in use.
  }
}

// A new pass: the records of the pass before last are no longer in the host's lists.
template <typename Free>
void StartPass(Generations& passes, Free free) {
  for (void* p : passes.retired)
    if (p) free(p);
  passes.retired.swap(passes.current);
  passes.current.clear();
}

void LoadRecord(LinkAnalysisDataStruct* record, const char* profilePath) {
  QVLA_GetLinkAnalysisDataStruct(record, profilePath, false);
}

template <size_t N>
void CopyCut(char (&out)[N], const std::string& text) {
  std::snprintf(out, N, "%s", text.c_str());
}

}  // namespace

int InitializeLinkModule(int* kind, int* secondFlag, int* moduleId, char displayName[100]) {
  if (kind) *kind = kLinkModuleKind;
  if (secondFlag) *secondFlag = 0;
  if (moduleId) *moduleId = kLinkModuleId;
  if (displayName) std::snprintf(displayName, 100, "%s", kLinkDisplayName);
  return 1;
}

void FillLinkProfileSummary(const char* profilePath, ProfileSummary* summary, const LinkAnalysisDataStruct* record) {
  if (!summary) return;
  std::memset(summary, 0, sizeof *summary);
  summary->Kind = kLinkModuleKind;
  summary->ModuleId = kLinkModuleId;
  CopyCut(summary->Description, record->description);
  const char* path = record->searchMode == 1 ? record->localPath : record->startingPage;
  CopyCut(summary->LogLocation, BuildFullUrl(record->webServerName, path, record->searchMode));
  CopyCut(summary->ProfileFile, profilePath ? profilePath : "");
}

ProfileSummary* KeepProfileSummary(const ProfileSummary* summary) { return Keep(State().summaries, summary); }

// The lists forget a record before it is freed: a freed pointer's value is not to be used.
void ReleaseProfileSummary(ProfileSummary* summary, bool free) {
  LinkModuleState& s = State();
  if (!free || !summary || std::find(s.summaries.begin(), s.summaries.end(), summary) == s.summaries.end()) return;
  std::erase(s.deleted, summary);
  Forget(s.summaryPasses.current, summary);
  Forget(s.summaryPasses.retired, summary);
  Release(s.summaries, summary);
}

void FreeProfileSummaries() {
  LinkModuleState& s = State();
  FreeAll(s.summaries);
  s.summaryPasses = {};
  s.deleted.clear();
}

ScheduledEvent* KeepScheduledEvent(const ScheduledEvent* event) { return Keep(State().events, event); }

void ReleaseScheduledEvent(ScheduledEvent* event) {
  LinkModuleState& s = State();
  if (!event || std::find(s.events.begin(), s.events.end(), event) == s.events.end()) return;
  Forget(s.eventPasses.current, event);
  Forget(s.eventPasses.retired, event);
  Release(s.events, event);
}

void FreeScheduledEvents() {
  LinkModuleState& s = State();
  FreeAll(s.events);
  s.eventPasses = {};
}

ProfileSummary* FindEventProfileSummary(const ScheduledEvent* event) {
  const char* profile = LinkEventField(event, LinkEventText::ProfilePath);
  // Newest first, among the summaries of the latest pass: those are what the host lists.
  const std::vector<void*>& listed = State().summaryPasses.current;
  for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
    auto* s = static_cast<ProfileSummary*>(*it);
    if (!s || std::find(State().deleted.begin(), State().deleted.end(), s) != State().deleted.end()) continue;
    if (EqualsNoCase(s->ProfileFile, profile)) return s;
  }
  return nullptr;
}

int PSL_FindProfile(HWND, ProfileSummary* previous, ProfileSummary*, ProfileSummary** out) {
  LinkModuleState& s = State();
  if (out) *out = nullptr;
  if (!previous) {
    StartPass(s.summaryPasses, [](void* p) { ReleaseProfileSummary(static_cast<ProfileSummary*>(p), true); });
    QVUI_MyFree(s.profileList);
    s.profileList = QVLA_GetProfileFileList(&s.profilesLeft);
    s.nextProfile = 0;
    if (!s.profileList) {
      s.profilesLeft = 0;
      return PslResult::kFailed;
    }
  }
  if (!s.profileList || s.profilesLeft <= 0) {
    QVUI_MyFree(s.profileList);
    s.profileList = nullptr;
    s.profilesLeft = 0;
    return PslResult::kEnd;
  }
  const ProfileFileListEntry& entry = s.profileList[s.nextProfile++];
  --s.profilesLeft;
  auto record = std::unique_ptr<LinkAnalysisDataStruct>(new (std::nothrow) LinkAnalysisDataStruct());
  if (!record) return PslResult::kFailed;
  LoadRecord(record.get(), entry.path);
  ProfileSummary summary;
  FillLinkProfileSummary(entry.path, &summary, record.get());
  ProfileSummary* kept = KeepProfileSummary(&summary);
  if (!kept) return PslResult::kFailed;
  Remember(s.summaryPasses, kept);
  if (out) *out = kept;
  return PslResult::kDone;
}

int PSL_DeleteProfile(HWND parent, ProfileSummary* summary) {
  if (!summary) return PslResult::kFailed;
  auto record = std::unique_ptr<LinkAnalysisDataStruct>(new (std::nothrow) LinkAnalysisDataStruct());
  if (!record) return PslResult::kFailed;
  LoadRecord(record.get(), summary->ProfileFile);
  DeleteTempDataFiles(parent, record.get(), record->dataFolder, "*.*", 0, 0, nullptr);
  RemoveDirectoryA(record->dataFolder);
  DeleteFileA(summary->ProfileFile);
  // The host still lists the summary until its next pass: it stays allocated, but no event
  // is tied to it any more.
  ReleaseProfileSummary(summary, false);
  try {
    State().deleted.push_back(summary);
  } catch (const std::bad_alloc&) {
  }
  return PslResult::kDone;
}

int PSL_EditProfile(HWND parent, ProfileSummary* summary, ProfileSummary** out) {
  auto record = std::unique_ptr<LinkAnalysisDataStruct>(new (std::nothrow) LinkAnalysisDataStruct());
  if (!record) return PslResult::kFailed;
  ProfileSummary local{};
  ProfileSummary* target = summary ? summary : &local;
  std::string path = summary ? summary->ProfileFile : MakeNewProfileFileName();
  if (QVLA_DoLinkAnalysisWizard(parent, record.get(), summary ? 0 : 1, path.c_str(), kLinkProfileSheet, 0) == 0)
    return PslResult::kFailed;
  FillLinkProfileSummary(path.c_str(), target, record.get());
  if (!summary) {
    target = KeepProfileSummary(&local);
    if (!target) return PslResult::kFailed;
  }
  if (out) *out = target;
  return PslResult::kDone;
}

int PSL_CopyProfile(HWND parent, ProfileSummary* summary, ProfileSummary** out) {
  if (out) *out = nullptr;
  if (!summary) return PslResult::kFailed;
  // The copy handed out is the caller's; it is not among the kept summaries.
  auto copy = std::unique_ptr<ProfileSummary>(new (std::nothrow) ProfileSummary(*summary));
  if (!copy) return PslResult::kFailed;
  CopyCut(copy->ProfileFile, MakeNewProfileFileName());
  if (!QVUI_MyCopyFile(summary->ProfileFile, copy->ProfileFile)) return PslResult::kFailed;
  const std::string description = std::string("Copy of ") + summary->Description;
  if (!WritePrivateProfileStringA("Main", "Description", description.c_str(), copy->ProfileFile))
    return PslResult::kFailed;
  // A cancelled edit leaves the copied file for the next enumeration.
  const int result = PSL_EditProfile(parent, copy.get(), out);
  if (result == PslResult::kDone) copy.release();
  return result;
}

int PSL_DeleteScheduledEvent(HWND, ScheduledEvent* event) {
  if (!event) return PslResult::kDone;
  DeleteFileA(LinkEventField(event, LinkEventText::EventPath));
  ReleaseScheduledEvent(event);
  return PslResult::kDone;
}

int PSL_FindScheduledEvent(HWND, ScheduledEvent* previous, ScheduledEvent** out) {
  LinkModuleState& s = State();
  if (out) *out = nullptr;
  if (!previous) {
    StartPass(s.eventPasses, [](void* p) { ReleaseScheduledEvent(static_cast<ScheduledEvent*>(p)); });
    try {
      s.eventPaths = ListLinkEventFiles();
    } catch (const std::bad_alloc&) {
      s.eventPaths.clear();
      return PslResult::kFailed;
    }
    s.nextEvent = 0;
    if (s.eventPaths.empty()) return PslResult::kFailed;
  }
  while (s.nextEvent < s.eventPaths.size()) {
    const std::string& path = s.eventPaths[s.nextEvent++];
    ScheduledEvent event;
    ReadLinkEventFile(&event, path.c_str());
    event.Profile = FindEventProfileSummary(&event);
    if (!event.Profile) {
      // An event whose profile is gone must not hide the events after it.
      qvp::SayOnStderr("qvm_graph: scheduled event %s skipped: its profile is missing", path.c_str());
      continue;
    }
    event.Active = 1;
    ScheduledEvent* kept = KeepScheduledEvent(&event);
    if (!kept) return PslResult::kFailed;
    Remember(s.eventPasses, kept);
    if (out) *out = kept;
    return PslResult::kDone;
  }
  s.eventPaths.clear();
  s.nextEvent = 0;
  return PslResult::kEnd;
}

std::string LinkModuleString(int id) {
  char text[256] = "";
  LoadStringA(LinkModuleInstance(), static_cast<UINT>(id), text, sizeof text);
  return text;
}

const char* PSL_GetProfileHelp(int, int) {
  static char text[256];
  if (!text[0] && LoadStringA(LinkModuleInstance(), kProfileHelpString, text, sizeof text) <= 0) text[0] = '\0';
  return text;
}

PSL_Proc LinkFunctionForId(int id) {
  switch (id) {
    case PSL_ID_GenerateReport: return reinterpret_cast<PSL_Proc>(&PSL_GenerateReport);
    case PSL_ID_EditProfile: return reinterpret_cast<PSL_Proc>(&PSL_EditProfile);
    case PSL_ID_DeleteProfile: return reinterpret_cast<PSL_Proc>(&PSL_DeleteProfile);
    case PSL_ID_CopyProfile: return reinterpret_cast<PSL_Proc>(&PSL_CopyProfile);
    case PSL_ID_FindProfile: return reinterpret_cast<PSL_Proc>(&PSL_FindProfile);
    case PSL_ID_EditScheduledEvent: return reinterpret_cast<PSL_Proc>(&PSL_EditScheduledEvent);
    case PSL_ID_DeleteScheduledEvent: return reinterpret_cast<PSL_Proc>(&PSL_DeleteScheduledEvent);
    case PSL_ID_FindScheduledEvent: return reinterpret_cast<PSL_Proc>(&PSL_FindScheduledEvent);
    case PSL_ID_StartScheduledEvent: return reinterpret_cast<PSL_Proc>(&PSL_StartScheduledEvent);
    case PSL_ID_UpdateMainPanelData: return reinterpret_cast<PSL_Proc>(&PSL_UpdateMainPanelData);
    case PSL_ID_OnCreateOptionDialog: return reinterpret_cast<PSL_Proc>(&OnCreateOptionDialog);
    case PSL_ID_OnCloseOptionDialog: return reinterpret_cast<PSL_Proc>(&OnCloseOptionDialog);
    case PSL_ID_GetProfileHelp: return reinterpret_cast<PSL_Proc>(&PSL_GetProfileHelp);
    default: return nullptr;
  }
}

// No command-line reports: a report run of the other modules does not load this one unless its
// folder holds scheduled events (ListLinkEventFiles).
PSL_MODULE_NOTE(0, "QVM_GRAPH/*.LAS");

}  // namespace graph
