/*
 * Binds PAM and libcrypt at run time into tables of function pointers. Pam and Crypt each make one
 * attempt, on the first call, and keep its outcome for the life of the process, a failure
 * included. They go through OpenPam and OpenCrypt, which fill a local table with Bind and hand it
 * over only when every function was found.
 */
#include "logon_libraries.h"

#include <dlfcn.h>

#include <cstdio>
#include <type_traits>

#include "qvwin/system.h"

namespace host {

namespace {

constexpr const char* kPamSoname = "libpam.so.0";
constexpr const char* kCryptSoname = "libcrypt.so.1";

// Opens `soname` and binds each (pointer, name) pair; on failure nothing stays loaded.
template <typename... Binds>
bool Bind(const char* soname, const char* purpose, std::string* error, Binds... binds) {
  // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
  // keeps the library's symbols out of later look-ups.
  void* lib = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    // Read once into a variable, because dlerror clears its message when called.
    const char* why = dlerror();
    *error = std::string("the library ") + soname + " could not be loaded (" + (why ? why : "not found") + "); " +
             purpose;
    return false;
  }
  bool complete = true;
  auto bind = [&](auto pair) {
    auto& [fn, name] = pair;
    *fn = reinterpret_cast<std::remove_reference_t<decltype(*fn)>>(dlsym(lib, name));
    // Only the first missing name is reported; the remaining pairs are still looked up.
    if (!*fn && complete) {
      complete = false;
      *error = std::string("the library ") + soname + " has no " + name;
    }
  };
  (bind(binds), ...);
  // On success the handle is deliberately left open, since the bound pointers are valid only while
  // the library stays loaded.
  if (!complete) dlclose(lib);
  return complete;
}

template <typename Fn>
std::pair<Fn*, const char*> Entry(Fn* fn, const char* name) {
  return {fn, name};
}

template <typename Api>
struct Loaded {
  Api api;
  std::string error;
  bool ok = false;
};

template <typename Api>
const Api* Report(const Loaded<Api>& loaded, std::string* error) {
  if (!loaded.ok && error) *error = loaded.error;
  return loaded.ok ? &loaded.api : nullptr;
}

}  // namespace

bool OpenPam(const char* soname, PamApi* api, std::string* error) {
  PamApi a;
  if (!Bind(soname, "system accounts cannot log on", error, Entry(&a.start, "pam_start"),
            Entry(&a.authenticate, "pam_authenticate"), Entry(&a.acct_mgmt, "pam_acct_mgmt"), Entry(&a.end, "pam_end")))
    return false;
  *api = a;
  return true;
}

bool OpenCrypt(const char* soname, CryptApi* api, std::string* error) {
  CryptApi a;
  if (!Bind(soname, "passwords cannot be checked or stored", error, Entry(&a.crypt_r, "crypt_r"),
            Entry(&a.gensalt_rn, "crypt_gensalt_rn")))
    return false;
  *api = a;
  return true;
}

const PamApi* Pam(std::string* error) {
  // Initialisation of a local static runs once even when threads race, so the stderr line appears
  // once, while Report copies the stored reason for each failing caller.
  static const Loaded<PamApi> loaded = [] {
    Loaded<PamApi> l;
    l.ok = OpenPam(kPamSoname, &l.api, &l.error);
    if (!l.ok) qvp::SayOnStderr("quorvane: %s.", l.error.c_str());
    return l;
  }();
  return Report(loaded, error);
}

const CryptApi* Crypt(std::string* error) {
  static const Loaded<CryptApi> loaded = [] {
    Loaded<CryptApi> l;
    l.ok = OpenCrypt(kCryptSoname, &l.api, &l.error);
    if (!l.ok) qvp::SayOnStderr("quorvane: %s.", l.error.c_str());
    return l;
  }();
  return Report(loaded, error);
}

}  // namespace host
