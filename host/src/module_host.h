// The module host: loads every qvm*.so of the program folder, binds its operations by function
// id, hands it the host callbacks, and keeps the module list (by module id) and the profile
// list of all modules (by description, without regard to case).
#pragma once

#include <vector>

#include "common/plugin.h"
#include "qvwin/annotated_mutex.h"

namespace host {

// The host's record of one loaded module.
struct SupportLibraryEntry {
  HMODULE library = nullptr;
  int moduleId = 0;
  int kind = 0;
  int secondFlag = 0;
  char displayName[100] = {};
  SupportLibraryEntry* next = nullptr;
  InitializeSupportLibraryProc initialize = nullptr;
  SupplyCallbackProc supplyCallback = nullptr;
  IsFunctionSupportedProc isFunctionSupported = nullptr;
  PSL_Proc functions[kPslFunctionCount + 1] = {};  // by id; [0] unused
  bool eventsListed = false;  // its scheduled events were asked for: a module hands them out once
};

// The first module of the list (ordered by module id, ties in load order), or null.
SupportLibraryEntry* FirstSupportLibrary();

// Loads every "qvm*.so" of the folder in name order; 1 when at least one module was listed.
int LoadSupportLibraries(const char* folder);
// Whether every module's resource pack is read on a thread of its own from the module's load on
// (the default), or only the packs of the modules that make command-line reports, once bound;
// any other pack is read when first asked for.
void ReadAllModulePacksAhead(bool all);
// In a command-line report run (true), a module whose file note says it makes no command-line
// reports is not loaded by LoadSupportLibraries but remembered until LoadDeferredModules.
void DeferModulesWithoutReports(bool defer);
// Loads and lists the remembered modules (a failure is reported as at start): all of them, or
// those for which a start has work (scheduled events or real-time report events, as the files
// their notes name show), the others staying remembered. 1 when at least one was listed, 0 when
// none was loaded or none could be listed.
enum class DeferredModules { kAll, kWithStartWork };
int LoadDeferredModules(DeferredModules which = DeferredModules::kAll);
// Loads and lists one module; 1 listed, 0 skipped (and released).
int LoadSupportLibrary(const char* folder, const char* fileName);
// Initialises the module and binds it; 1 bound, 0 refused.
int InitSupportLibrary(SupportLibraryEntry* entry);
// Asks the function ids and hands over the callbacks, in the protocol's orders.
void BindSupportLibrary(SupportLibraryEntry* entry);
// The first module with that id, or null.
SupportLibraryEntry* FindSupportLibrary(int moduleId);
// The operation for the id, asked anew from the module; null when not offered.
PSL_Proc GetSupportFunction(SupportLibraryEntry* entry, int functionId);
// The same through FindSupportLibrary; null when no module has that id.
PSL_Proc GetModuleFunction(int moduleId, int functionId);
// Calls every module's shutdown (id 14), releases it and frees its entry; forgets the modules
// a report run left unloaded.
void ShutdownSupportLibraries();

// The profile list: pointers to module-owned records, guarded by the profile-list lock.
struct ProfileList {
  qvp::Mutex lock;
  std::vector<ProfileSummary*> entries GUARDED_BY(lock);
  // The list as the user-interface thread reads it without the lock: only that thread changes
  // it (under the lock), so its own reads need none. Other threads take the lock.
  const std::vector<ProfileSummary*>& OnUiThread() const NO_THREAD_SAFETY_ANALYSIS { return entries; }
};
ProfileList& Profiles();

// Rebuilds the profile list from every module offering id 5; returns the new count.
int EnumerateProfiles(HWND window);
// Asks each profile's module (id 28) to refresh its log statistics.
void RefreshAllProfiles(HWND window);
// Sorts the list by Description without regard to case.
void SortProfilesByName();
// Sorts any array of profiles as above.
void SortProfileArray(std::vector<ProfileSummary*>& entries);
// Appends a profile; false when memory runs out (the list unchanged).
bool AppendProfilePointer(std::vector<ProfileSummary*>& entries, ProfileSummary* profile);
// Empties the pointer array only (the records stay with their modules).
void FreeProfileArray(HWND window);
// The first / next entry of a module in an array; null when none, or the entry is absent or last.
ProfileSummary* FindFirstProfileOfModule(const std::vector<ProfileSummary*>& entries, int moduleId);
ProfileSummary* FindNextProfileOfModule(const std::vector<ProfileSummary*>& entries, const ProfileSummary* entry,
                                        int moduleId);
// The entry whose Description equals the text exactly; null for an empty text or none.
ProfileSummary* FindProfileByName(const char* text);

// The outcome of a command-line request offered to the modules (id 20 in module order).
enum class CommandLineResult { kQueued, kRefused, kNotHandled };
// Offers the line to each module until one handles it: 1 queued, 2 next module, other refused.
CommandLineResult OfferCommandLine(HWND window, const char* commandLine);

}  // namespace host
