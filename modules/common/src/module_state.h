// The module's process-wide state, start-up and clean-up, the host's callbacks and the helpers
// every part of a module uses: its texts, its data folder, message pumping.
#pragma once

#include <cstddef>
#include <string>

#include "common/plugin.h"
#include "module_description.h"

namespace qvmod {

constexpr WORD kNoSlot = 0xFFFF;

struct ModuleState {
  HINSTANCE instance = nullptr;   // the module's own library
  HINSTANCE language = nullptr;   // the language library, or the module itself
  std::string moduleFolder;       // program folder + the module's folder name + "/"
  std::string dataFolder;         // module folder + "datfiles/"
  std::string helpFile;           // module folder + "Help/<language>/" + the module's help file
  std::string lookupHelpFile;     // the same folder + the module's second help file
  WORD slot = kNoSlot;            // engine registration
  int netResult = 0;
  bool started = false;           // start-up ran and succeeded
  bool startFailed = false;
  int lastProfilePage = 0;        // the profile sheet's page last shown while editing
  HostCallback callbacks[kHostCallbackCount + 1] = {};  // by id; 11 never kept
};
ModuleState& Module();

// The library start-up: window classes, folders, language library, help paths, engine
// registration. True when registered; on failure everything is undone.
bool ModuleStartup();
// Frees the caches and lists, unregisters the classes, deregisters from the engine and
// releases the language library.
void ModuleCleanUp();

// The module's operation for a function id, or null.
PSL_Proc FunctionForId(int functionId);

// A string of the language library (falls back to the module's own pack); "" when missing.
std::string LangText(UINT id);
// The folder that holds the profile files (created when missing), ending in "/".
const std::string& DataFolder();

// Keeps a host callback (ids 1-10, 12, and 13 when the module takes it): the module's answer,
// 0 for an id it does not keep.
int KeepCallback(int id, HostCallback callback);
// Host callbacks, each a no-op answering 3 when the host did not supply it.
int CallStatusLine1(const char* text);
int CallSplashText(const char* text);
int CallFindProfile(void* record, ProfileSummary** out);
int CallAddScheduledEvent(ScheduledEvent* event);
int CallDeleteScheduledEvent(ScheduledEvent* event);
int CallAddProfile(ProfileSummary* summary);
RealtimeProgressCallbackProc RealtimeCallback();

// Copies at most size - 1 bytes of the text (null as "") and a terminating zero.
void CopyText(char* out, size_t size, const char* text);

// Pumps the waiting messages of this thread; the engine's idle callback does the same.
void PumpMessages();
void IdleCallback();

// Operation 14 of every module: the module's clean-up. 1.
int LogShutdown();
// Operation 26: the module's profile help text (string 5740 of its language library).
const char* ModuleProfileHelp(int functionId, int reserved);
// A module operation as the host's operation table hands it out.
template <typename F>
PSL_Proc AsPslProc(F f) {
  return reinterpret_cast<PSL_Proc>(f);
}

// The plug-in entry InitializeSupportLibrary of every module: start-up, then the module's kind,
// id and display name. 1, or 0 when start-up failed.
int InitializeModule(HANDLE token, int* kind, int* secondFlag, int* moduleId, char displayName[100]);

}  // namespace qvmod
