// Loading, binding and listing the analysis modules; the profile list.
#include "module_host.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "event_list.h"
#include "host_callbacks.h"
#include "host_state.h"
#include "qvwin/error.h"
#include "qvwin/file.h"
#include "qvwin/ini.h"
#include "qvwin/module.h"
#include "qvwin/resource.h"
#include "qvwin/system.h"

namespace host {
namespace {

SupportLibraryEntry* g_modules = nullptr;

// A module's resource pack (its texts, dialogs and pictures: the site module's takes some
// milliseconds to read and parse) is first needed once the main panel lists the profiles; it is
// read on a thread of its own from the module's load on. Never destroyed: the process may end
// without the modules' shutdown.
std::vector<std::thread>* g_packLoads = nullptr;
bool g_allPacksAhead = true;

void StartPackLoad(HMODULE library) {
  try {
    if (!g_packLoads) g_packLoads = new std::vector<std::thread>;
    // Asking for the pack's languages loads it; whoever asks first waits for it.
    g_packLoads->emplace_back([library] { (void)qvp::ModuleLanguages(library); });
  } catch (const std::system_error&) {
    // No thread: the pack loads when first asked.
  } catch (const std::bad_alloc&) {
  }
}

// Before a module is released no thread may still read its pack.
void WaitForPackLoads() {
  if (!g_packLoads) return;
  for (std::thread& load : *g_packLoads) load.join();
  g_packLoads->clear();
}

// Modules a report run left unloaded (LoadSupportLibraries): folder, file name and file note.
struct DeferredModule {
  std::string folder, name;
  PslFileNote note;
};
bool g_deferForReport = false;
std::vector<DeferredModule>* g_deferred = nullptr;

// The note of a module's file (PSL_NOTE_SECTION), found through its section headers without
// loading it; false when the file has none or is no 64-bit ELF file.
bool ReadFileNote(const std::string& path, PslFileNote* note) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  auto readAt = [fd](void* to, size_t size, uint64_t at) {
    return pread(fd, to, size, static_cast<off_t>(at)) == static_cast<ssize_t>(size);
  };
  bool found = false;
  Elf64_Ehdr head{};
  if (readAt(&head, sizeof head, 0) && std::memcmp(head.e_ident, ELFMAG, SELFMAG) == 0 &&
      head.e_ident[EI_CLASS] == ELFCLASS64 && head.e_shentsize == sizeof(Elf64_Shdr) && head.e_shnum <= 4096 &&
      head.e_shstrndx < head.e_shnum) {
    std::vector<Elf64_Shdr> sections(head.e_shnum);
    if (readAt(sections.data(), sections.size() * sizeof(Elf64_Shdr), head.e_shoff)) {
      const Elf64_Shdr& names = sections[head.e_shstrndx];
      std::string table(names.sh_size <= (1u << 20) ? names.sh_size : 0, '\0');
      if (!table.empty() && readAt(table.data(), table.size(), names.sh_offset)) {
        for (const Elf64_Shdr& section : sections) {
          if (section.sh_name >= table.size() || std::strcmp(table.c_str() + section.sh_name, PSL_NOTE_SECTION) != 0)
            continue;
          found = section.sh_size >= sizeof *note && readAt(note, sizeof *note, section.sh_offset) &&
                  std::memcmp(note->magic, "QVMODULE", sizeof note->magic) == 0;
          break;
        }
      }
    }
  }
  close(fd);
  return found;
}

// Whether a report run may leave the module unloaded: its note says it makes no such reports.
bool DeferredInReportRun(const std::string& path, PslFileNote* note) {
  return ReadFileNote(path, note) && !(note->flags & kPslNoteCommandLineReports);
}

// A note's path: the program folder and at most the field's characters.
template <size_t N>
std::string NotedPath(const std::string& folder, const char (&field)[N]) {
  return field[0] ? folder + std::string(field, strnlen(field, N)) : std::string();
}

// Calls `found` with each file (not folder) that matches the noted path until it answers true.
template <typename Found>
bool AnyNotedFile(const std::string& pattern, Found found) {
  if (pattern.empty()) return false;
  WIN32_FIND_DATAA data{};
  HANDLE search = FindFirstFileA(pattern.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return false;
  const std::string folder = pattern.substr(0, pattern.rfind('/') + 1);
  bool any = false;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) any = found(folder + data.cFileName);
  } while (!any && FindNextFileA(search, &data));
  FindClose(search);
  return any;
}

// Whether a start takes on work for the module without being asked: its scheduled events (listed,
// an older schedule file split into event files) or a profile's real-time report events. Read
// from the files its note names, without loading it.
bool StartHasWork(const DeferredModule& m) {
  const PslFileNote& note = m.note;
  for (const auto& files : note.scheduleFiles) {
    if (AnyNotedFile(NotedPath(m.folder, files), [](const std::string&) { return true; })) return true;
  }
  if (!note.realtimeReportsKey[0]) return false;
  const std::string key(note.realtimeReportsKey, strnlen(note.realtimeReportsKey, sizeof note.realtimeReportsKey));
  return AnyNotedFile(NotedPath(m.folder, note.profileFiles), [&key](const std::string& profile) {
    return GetPrivateProfileIntA("Profile", key.c_str(), 0, profile.c_str()) != 0;
  });
}

void InsertByModuleId(SupportLibraryEntry* entry) {
  SupportLibraryEntry** at = &g_modules;
  while (*at && (*at)->moduleId <= entry->moduleId) at = &(*at)->next;
  entry->next = *at;
  *at = entry;
}

int CompareNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    auto ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
    if (ca != cb || ca == 0) return ca - cb;
  }
}

}  // namespace

SupportLibraryEntry* FirstSupportLibrary() { return g_modules; }

void ReadAllModulePacksAhead(bool all) { g_allPacksAhead = all; }

void DeferModulesWithoutReports(bool defer) { g_deferForReport = defer; }

int LoadDeferredModules(DeferredModules which) {
  if (!g_deferred) return 0;
  int listed = 0;
  // In name order, as at start; those left stay remembered.
  for (size_t i = 0; i < g_deferred->size();) {
    if (which == DeferredModules::kWithStartWork && !StartHasWork((*g_deferred)[i])) {
      ++i;
      continue;
    }
    const DeferredModule m = std::move((*g_deferred)[i]);
    g_deferred->erase(g_deferred->begin() + static_cast<ptrdiff_t>(i));
    listed |= LoadSupportLibrary(m.folder.c_str(), m.name.c_str());
  }
  return listed;
}

int LoadSupportLibraries(const char* folder) {
  std::string pattern = std::string(folder) + "qvm*.so";
  std::vector<std::string> names;
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  // Name order, so modules with equal ids list the same way on every machine.
  std::sort(names.begin(), names.end());
  int listed = 0;
  for (const std::string& name : names) {
    PslFileNote note{};
    if (g_deferForReport && DeferredInReportRun(std::string(folder) + name, &note)) {
      try {
        if (!g_deferred) g_deferred = new std::vector<DeferredModule>;
        g_deferred->push_back({folder, name, note});
        continue;
      } catch (const std::bad_alloc&) {
        // Not remembered: loaded now.
      }
    }
    listed |= LoadSupportLibrary(folder, name.c_str());
  }
  return listed;
}

int LoadSupportLibrary(const char* folder, const char* fileName) {
  std::string path = std::string(folder) + fileName;
  HMODULE library = LoadLibraryA(path.c_str());
  if (!library) {
    qvp::SayOnStderr("quorvane: module %s not loaded (error %u)", fileName, GetLastError());
    return 0;
  }
  if (g_allPacksAhead) StartPackLoad(library);
  auto* entry = new (std::nothrow) SupportLibraryEntry();
  if (!entry) {
    WaitForPackLoads();
    FreeLibrary(library);
    return 0;
  }
  entry->library = library;
  if (!InitSupportLibrary(entry)) {
    WaitForPackLoads();
    FreeLibrary(library);
    delete entry;
    return 0;
  }
  InsertByModuleId(entry);
  if (!g_allPacksAhead && entry->functions[PSL_ID_CommandLineReport]) StartPackLoad(library);
  return 1;
}

int InitSupportLibrary(SupportLibraryEntry* entry) {
  entry->initialize =
      reinterpret_cast<InitializeSupportLibraryProc>(GetProcAddress(entry->library, PSL_EXPORT_INITIALIZE));
  if (!entry->initialize) return 0;
  if (!entry->initialize(State().logonToken, &entry->kind, &entry->secondFlag, &entry->moduleId, entry->displayName)) {
    return 0;
  }
  entry->displayName[sizeof entry->displayName - 1] = '\0';
  entry->supplyCallback = reinterpret_cast<SupplyCallbackProc>(GetProcAddress(entry->library, PSL_EXPORT_SUPPLY_CALLBACK));
  entry->isFunctionSupported =
      reinterpret_cast<IsFunctionSupportedProc>(GetProcAddress(entry->library, PSL_EXPORT_IS_SUPPORTED));
  if (!entry->supplyCallback || !entry->isFunctionSupported) return 0;
  BindSupportLibrary(entry);
  return 1;
}

void BindSupportLibrary(SupportLibraryEntry* entry) {
  for (int id : kPslQueryOrder) entry->functions[id] = entry->isFunctionSupported(id);
  for (int id : kHostCallbackOrder) entry->supplyCallback(id, HostCallbackById(id));
}

SupportLibraryEntry* FindSupportLibrary(int moduleId) {
  for (SupportLibraryEntry* e = g_modules; e; e = e->next) {
    if (e->moduleId == moduleId) return e;
  }
  return nullptr;
}

PSL_Proc GetSupportFunction(SupportLibraryEntry* entry, int functionId) {
  return entry && entry->isFunctionSupported ? entry->isFunctionSupported(functionId) : nullptr;
}

PSL_Proc GetModuleFunction(int moduleId, int functionId) {
  SupportLibraryEntry* entry = FindSupportLibrary(moduleId);
  return entry ? GetSupportFunction(entry, functionId) : nullptr;
}

void ShutdownSupportLibraries() {
  WaitForPackLoads();
  if (g_deferred) g_deferred->clear();  // never loaded: nothing to shut down
  while (SupportLibraryEntry* entry = g_modules) {
    if (auto shutdown = reinterpret_cast<PSL_ShutdownProc>(entry->functions[PSL_ID_Shutdown])) shutdown();
    g_modules = entry->next;
    FreeLibrary(entry->library);
    delete entry;
  }
}

ProfileList& Profiles() {
  static ProfileList list;
  return list;
}

int EnumerateProfiles(HWND window) {
  // Only this (user-interface) thread changes the list, so it reads the current one unlocked.
  const std::vector<ProfileSummary*>& current = Profiles().OnUiThread();
  std::vector<ProfileSummary*> fresh;
  for (SupportLibraryEntry* m = g_modules; m; m = m->next) {
    auto find = reinterpret_cast<PSL_FindProfileProc>(m->functions[PSL_ID_FindProfile]);
    if (!find) continue;
    ProfileSummary* previous = nullptr;
    ProfileSummary* existing = FindFirstProfileOfModule(current, m->moduleId);
    for (;;) {
      ProfileSummary* out = nullptr;
      if (find(window, previous, existing, &out) != PslResult::kDone || !out) break;
      if (existing && existing != out) ReplaceEventProfile(existing, out);
      previous = out;
      existing = FindNextProfileOfModule(current, existing, m->moduleId);
      if (!AppendProfilePointer(fresh, out)) break;  // the list keeps what it has
    }
  }
  SortProfileArray(fresh);
  qvp::MutexLock g(&Profiles().lock);
  Profiles().entries.swap(fresh);
  return static_cast<int>(Profiles().entries.size());
}

void RefreshAllProfiles(HWND window) {
  const std::vector<ProfileSummary*> entries = Profiles().OnUiThread();
  for (ProfileSummary* p : entries) {
    if (auto refresh = reinterpret_cast<PSL_LogRefreshProfileProc>(GetModuleFunction(p->ModuleId, PSL_ID_LogRefreshProfile))) {
      refresh(window, p);
    }
  }
}

void SortProfileArray(std::vector<ProfileSummary*>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const ProfileSummary* a, const ProfileSummary* b) {
    return CompareNoCase(a->Description, b->Description) < 0;
  });
}

void SortProfilesByName() {
  qvp::MutexLock g(&Profiles().lock);
  SortProfileArray(Profiles().entries);
}

bool AppendProfilePointer(std::vector<ProfileSummary*>& entries, ProfileSummary* profile) {
  try {
    entries.push_back(profile);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void FreeProfileArray(HWND) {
  qvp::MutexLock g(&Profiles().lock);
  Profiles().entries.clear();
  Profiles().entries.shrink_to_fit();
}

ProfileSummary* FindFirstProfileOfModule(const std::vector<ProfileSummary*>& entries, int moduleId) {
  for (ProfileSummary* p : entries) {
    if (p->ModuleId == moduleId) return p;
  }
  return nullptr;
}

ProfileSummary* FindNextProfileOfModule(const std::vector<ProfileSummary*>& entries, const ProfileSummary* entry,
                                        int moduleId) {
  if (!entry) return nullptr;
  auto at = std::find(entries.begin(), entries.end(), entry);
  if (at == entries.end()) return nullptr;
  for (++at; at != entries.end(); ++at) {
    if ((*at)->ModuleId == moduleId) return *at;
  }
  return nullptr;
}

ProfileSummary* FindProfileByName(const char* text) {
  if (!text || !*text) return nullptr;
  qvp::MutexLock g(&Profiles().lock);
  for (ProfileSummary* p : Profiles().entries) {
    if (std::strncmp(p->Description, text, sizeof p->Description) == 0) return p;
  }
  return nullptr;
}

CommandLineResult OfferCommandLine(HWND window, const char* commandLine) {
  for (SupportLibraryEntry* m = g_modules; m; m = m->next) {
    auto run = reinterpret_cast<PSL_CommandLineReportProc>(m->functions[PSL_ID_CommandLineReport]);
    if (!run) continue;
    int result = run(window, commandLine);
    if (result == PslResult::kCancelled) continue;
    return result == PslResult::kDone ? CommandLineResult::kQueued : CommandLineResult::kRefused;
  }
  return CommandLineResult::kNotHandled;
}

}  // namespace host
