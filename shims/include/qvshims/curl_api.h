// libcurl opened on first use. Linking it would map it, and the TLS, LDAP, Kerberos, SSH and
// compression libraries it needs, into every run of the program, though only mail and FTP
// transfers use it. Each library that calls it keeps its own table; the library stays loaded.
#pragma once

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <type_traits>

namespace qvcurl {

inline constexpr const char* kSoname = "libcurl.so.4";

// The functions the program uses. easy_setopt and easy_getinfo keep libcurl's variadic form,
// so their arguments must have the types the option names (long, pointer, curl_off_t).
struct Api {
  CURLcode (*global_init)(long flags) = nullptr;
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL* curl, CURLoption option, ...) = nullptr;
  CURLcode (*easy_perform)(CURL* curl) = nullptr;
  CURLcode (*easy_getinfo)(CURL* curl, CURLINFO info, ...) = nullptr;
  void (*easy_reset)(CURL* curl) = nullptr;
  void (*easy_cleanup)(CURL* curl) = nullptr;
  const char* (*easy_strerror)(CURLcode code) = nullptr;
  curl_slist* (*slist_append)(curl_slist* list, const char* text) = nullptr;
  void (*slist_free_all)(curl_slist* list) = nullptr;
};

// Opens `soname` and fills *api, then runs curl_global_init. False with the reason in *error
// when the library or one of its functions is missing, or it cannot start.
[[nodiscard]] inline bool Open(const char* soname, Api* api, std::string* error) {
  void* lib = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    *error = std::string("the network library ") + soname + " could not be loaded (" + (why ? why : "not found") +
             "); install libcurl4 for mail and FTP transfers";
    return false;
  }
  bool complete = true;
  auto bind = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
    if (!fn && complete) {
      complete = false;
      *error = std::string("the network library ") + soname + " has no " + name + "; it is too old";
    }
  };
  bind(api->global_init, "curl_global_init");
  bind(api->easy_init, "curl_easy_init");
  bind(api->easy_setopt, "curl_easy_setopt");
  bind(api->easy_perform, "curl_easy_perform");
  bind(api->easy_getinfo, "curl_easy_getinfo");
  bind(api->easy_reset, "curl_easy_reset");
  bind(api->easy_cleanup, "curl_easy_cleanup");
  bind(api->easy_strerror, "curl_easy_strerror");
  bind(api->slist_append, "curl_slist_append");
  bind(api->slist_free_all, "curl_slist_free_all");
  if (!complete) {
    dlclose(lib);
    *api = Api{};
    return false;
  }
  if (api->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    *error = std::string("the network library ") + soname + " could not start";
    return false;
  }
  return true;
}

// The program's table, opened once; null with the reason in *error when libcurl is unusable
// (also said once on stderr, since FTP callers only see a result code).
[[nodiscard]] inline const Api* Get(std::string* error = nullptr) {
  struct Loaded {
    Api api;
    std::string error;
    bool ok = false;
    Loaded() {
      ok = Open(kSoname, &api, &error);
      if (!ok) std::fprintf(stderr, "quorvane: %s.\n", error.c_str());
    }
  };
  static const Loaded loaded;
  if (!loaded.ok && error) *error = loaded.error;
  return loaded.ok ? &loaded.api : nullptr;
}

}  // namespace qvcurl
