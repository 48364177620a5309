// What the library loader knows of one loaded module, shared with the resource layer.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "qvwin/types.h"

namespace qvp {

class ResourcePack;  // the parsed resource files of a module (resource layer)

struct Module {
  std::string key;      // lower-case file name without ".dll"/".exe"/".so": "ftp4w32", "base.rsl"
  std::string so_path;  // the shared object, empty for a resource-only library
  void* dl = nullptr;   // dlopen handle, null for a resource-only library or the program itself
  std::string res_dir;  // program folder + "/res/" + key; may not exist
  int refs = 0;         // LoadLibrary count; the program's own module is never released

  std::once_flag pack_once;
  std::shared_ptr<ResourcePack> pack;  // loaded on first resource use
};

// The module behind a handle, or null (ERROR_MOD_NOT_FOUND) for anything else.
Module* ModuleFromHandle(HMODULE h);

// The resources of a module, parsed on first use from every "*.qvr" file of its res_dir;
// an empty pack when the folder is missing. Implemented by the resource layer.
std::shared_ptr<ResourcePack> ModulePack(Module& m);

}  // namespace qvp
