// The ODBC data-source choice of the Title page: the driver manager's own completion of an empty
// connection text. Every handle lives only during the call.
#include <dlfcn.h>

#include <cstdint>
#include <string>

#include "relay_sheet.h"

namespace proxy {

namespace {

using Handle = void*;
using Ret = int16_t;
constexpr Ret kSuccess = 0, kSuccessWithInfo = 1, kError = -1;
constexpr uint16_t kDriverComplete = 1;
constexpr const char* kDriverManager = "libodbc.so.2";

// Entry points of the driver manager, filled in by name. dlsym checks no types, so each signature
// has to match the library's C interface exactly.
struct Api {
  Ret (*allocEnv)(Handle*);
  Ret (*allocConnect)(Handle, Handle*);
  Ret (*driverConnect)(Handle, Handle, unsigned char*, int16_t, unsigned char*, int16_t, int16_t*, uint16_t);
  Ret (*disconnect)(Handle);
  Ret (*freeConnect)(Handle);
  Ret (*freeEnv)(Handle);
  Ret (*error)(Handle, Handle, Handle, unsigned char*, int32_t*, unsigned char*, int16_t, int16_t*);
};

bool Ok(Ret r) { return r == kSuccess || r == kSuccessWithInfo; }

template <class F>
bool Bind(void* library, const char* name, F* out) {
  *out = reinterpret_cast<F>(dlsym(library, name));
  return *out != nullptr;
}

void Box(HWND owner, const std::string& text) { MessageBoxA(owner, text.c_str(), "Zovevevuv", MB_OK | MB_ICONEXCLAMATION); }

// A failed call shows the driver's message, else `fallback`.
bool Check(HWND owner, const Api& api, Ret r, Handle env, Handle dbc, const char* fallback) {
  // Success with info counts as success, and its message is not shown.
  if (Ok(r)) return true;
  unsigned char state[6] = {}, message[512] = {};
  int32_t native = 0;
  int16_t length = 0;
  // Only kError asks the driver manager for its text; another code or an empty message shows the
  // fallback. The stated length is one short of the zeroed buffer, so the text stays
  // null-terminated.
  const bool told = r == kError && Ok(api.error(env, dbc, nullptr, state, &native, message, sizeof message - 1, &length));
  Box(owner, told && message[0] ? reinterpret_cast<const char*>(message) : fallback);
  return false;
}

}  // namespace

// Returns 1 with the completed connection text in `out`, or 0 after a message box, with `out` left
// empty.
int BrowseODBCDataSource(HWND owner, char* out, size_t size) {
  if (size) out[0] = '\0';
  void* library = dlopen(kDriverManager, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    Box(owner, "Error loading ODBC library");
    return 0;
  }
  Api api{};
  if (!Bind(library, "SQLAllocEnv", &api.allocEnv) || !Bind(library, "SQLAllocConnect", &api.allocConnect) ||
      !Bind(library, "SQLDriverConnect", &api.driverConnect) || !Bind(library, "SQLDisconnect", &api.disconnect) ||
      !Bind(library, "SQLFreeConnect", &api.freeConnect) || !Bind(library, "SQLFreeEnv", &api.freeEnv) ||
      !Bind(library, "SQLError", &api.error)) {
    dlclose(library);
    Box(owner, "Error loading function pointer from ODBC library");
    return 0;
  }
  // Both start as null, so the cleanup at the end frees just the handles that were allocated.
  Handle env = nullptr, dbc = nullptr;
  int result = 0;
  if (Check(owner, api, api.allocEnv(&env), nullptr, nullptr, "Error allocating SQL environment") &&
      Check(owner, api, api.allocConnect(env, &dbc), env, nullptr, "Error allocating SQL connection")) {
    unsigned char empty[1] = {0};
    // As large as the caller's buffer but at least one byte, so size minus 1 cannot wrap: size 0
    // gives a one-byte string and a stated length of 0.
    std::string completed(size ? size : 1, '\0');
    int16_t length = 0;
    const Ret r = api.driverConnect(dbc, owner, empty, 0, reinterpret_cast<unsigned char*>(completed.data()),
                                    static_cast<int16_t>(completed.size() - 1), &length, kDriverComplete);
    if (Check(owner, api, r, env, dbc, "Error connecting to driver")) {
      CopyText(out, size, completed.c_str());
      result = 1;
      // ODBC wants an open connection closed before its handle is freed.
      api.disconnect(dbc);
    }
  }
  // Released in reverse order: connection, environment, then the library, whose code the two calls
  // before it still run.
  if (dbc) api.freeConnect(dbc);
  if (env) api.freeEnv(env);
  dlclose(library);
  return result;
}

}  // namespace proxy
