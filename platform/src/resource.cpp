// The Win32 resource calls over the resource packs of loaded modules.
#include "qvwin/resource.h"
#include "qvwin/system.h"

#include <cstdio>
#include <cstring>

#include "qvwin/error.h"
#include "module_internal.h"
#include "resource_pack.h"
#include "utf16.h"

namespace qvp {

// Loads the module's pack on first use. call_once makes threads that arrive together wait for one
// load, and later calls return that same pack.
std::shared_ptr<ResourcePack> ModulePack(Module& m) {
  std::call_once(m.pack_once, [&m] {
    // Pictures are read when first asked for (a report run shows none); a damaged one is
    // logged then and is absent from then on.
    m.pack = LoadResourceFolder(m.res_dir, [](const std::string& e) {
      qvp::SayOnStderr("resource error: %s", e.c_str());
    });
    // Logged once per library: a broken pack still serves what parsed.
    for (const auto& e : m.pack->Errors()) qvp::SayOnStderr("resource error: %s", e.c_str());
  });
  return m.pack;
}

// An unknown module gives an empty list, so a caller cannot tell it from a pack without languages
// by the result alone.
std::vector<LANGID> ModuleLanguages(HMODULE hModule) {
  Module* m = ModuleFromHandle(hModule);
  if (!m) return {};
  return ModulePack(*m)->Languages();
}

}  // namespace qvp

namespace {

// Kept per thread: a change through SetThreadUILanguage affects FindResourceA and LoadStringA on
// the calling thread alone.
thread_local LANGID t_ui_language = 1033;

// A type or name argument: MAKEINTRESOURCE id, "#123", or a text compared without case.
std::optional<qvp::ResId> ArgId(LPCSTR p) {
  if (!p) return std::nullopt;
  // Must come before `p` is read, because an integer id is carried in the pointer itself and is
  // not an address.
  if (IS_INTRESOURCE(p)) return qvp::ResId::Num(LOWORD(reinterpret_cast<ULONG_PTR>(p)));
  if (p[0] == '#') {
    uint32_t v = 0;
    const char* q = p + 1;
    if (!*q) return std::nullopt;
    for (; *q; ++q) {
      // Checking after each digit stops `v` from wrapping: "#65535" is accepted and "#65536" is
      // refused. A lone "#" was refused above.
      if (*q < '0' || *q > '9' || (v = v * 10 + static_cast<uint32_t>(*q - '0')) > 0xFFFF) return std::nullopt;
    }
    return qvp::ResId::Num(static_cast<WORD>(v));
  }
  return qvp::ResId::Name(p);
}

std::shared_ptr<qvp::ResourcePack> PackOf(HMODULE h) {
  qvp::Module* m = qvp::ModuleFromHandle(h);
  if (!m) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return qvp::ModulePack(*m);
}

// The handle is the address of the Resource inside its pack, not a copy. The const_cast serves the
// handle type; LoadResource and SizeofResource pass the handle through LiveResource before using
// it.
HRSRC Result(const qvp::Found& f) {
  if (!f.res) {
    SetLastError(f.error);
    return nullptr;
  }
  return reinterpret_cast<HRSRC>(const_cast<qvp::Resource*>(f.res));
}

// Resolves the module, type and name, or sets the error and returns false.
bool Prepare(HMODULE h, LPCSTR type, LPCSTR name, std::shared_ptr<qvp::ResourcePack>* pack, qvp::ResId* t,
             qvp::ResId* n) {
  *pack = PackOf(h);
  // PackOf has already set the last error.
  if (!*pack) return false;
  auto ti = ArgId(type);
  if (!ti) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
  }
  *t = *ti;
  // A null name is allowed and leaves `*n` untouched, which EnumResourceNamesA uses. Callers that
  // need a name must check for null themselves.
  if (name) {
    auto ni = ArgId(name);
    if (!ni) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return false;
    }
    *n = *ni;
  }
  return true;
}

}  // namespace

extern "C" {

HRSRC WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType) {
  std::shared_ptr<qvp::ResourcePack> pack;
  qvp::ResId type, name;
  if (!lpName) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  if (!Prepare(hModule, lpType, lpName, &pack, &type, &name)) return nullptr;
  // The search gets the thread's UI language, where FindResourceExA passes the language its caller
  // names.
  return Result(qvp::FindForLanguage(*pack, type, name, t_ui_language));
}

HRSRC WINAPI FindResourceExA(HMODULE hModule, LPCSTR lpType, LPCSTR lpName, WORD wLanguage) {
  std::shared_ptr<qvp::ResourcePack> pack;
  qvp::ResId type, name;
  if (!lpName) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  if (!Prepare(hModule, lpType, lpName, &pack, &type, &name)) return nullptr;
  return Result(qvp::FindExact(*pack, type, name, wLanguage));
}

HGLOBAL WINAPI LoadResource(HMODULE, HRSRC hResInfo) {
  // The handle is the bytes' address; Windows does the same, and callers may rely on it.
  const qvp::Resource* r = qvp::LiveResource(hResInfo);
  if (!r) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return const_cast<char*>(r->bytes.data());
}

// LoadResource already returned the address of the bytes, so there is nothing to lock and null
// simply passes through.
LPVOID WINAPI LockResource(HGLOBAL hResData) { return hResData; }

DWORD WINAPI SizeofResource(HMODULE, HRSRC hResInfo) {
  const qvp::Resource* r = qvp::LiveResource(hResInfo);
  if (!r) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return static_cast<DWORD>(r->bytes.size());
}

// The bytes belong to the pack, so nothing is released. FALSE is the Win32 success result for this
// call.
BOOL WINAPI FreeResource(HGLOBAL) { return FALSE; }

int WINAPI LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int nBufferMax) {
  if (!lpBuffer || nBufferMax <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Emptied first, so each failure below leaves the caller a valid empty string.
  lpBuffer[0] = '\0';
  auto pack = PackOf(hInstance);
  if (!pack) return 0;
  std::optional<std::string> text;
  // Larger ids are not looked up, since the cast to WORD would turn 0x10001 into 1 and find
  // another string.
  if (uID <= 0xFFFF) text = qvp::PackString(*pack, static_cast<WORD>(uID), t_ui_language);
  if (!text) {
    // Tells a pack with no strings at all from one that just lacks this id.
    SetLastError(pack->HasType(qvp::kTypeString) ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return 0;
  }
  // The limit leaves one byte for the NUL: a buffer of 10 passes 9. Lengths here, including the
  // returned one, are in bytes.
  size_t n = qvp::Utf8PrefixLength(*text, static_cast<size_t>(nBufferMax) - 1);
  std::memcpy(lpBuffer, text->data(), n);
  lpBuffer[n] = '\0';
  return static_cast<int>(n);
}

BOOL WINAPI EnumResourceLanguagesA(HMODULE hModule, LPCSTR lpType, LPCSTR lpName, ENUMRESLANGPROCA lpEnumFunc,
                                   LONG_PTR lParam) {
  std::shared_ptr<qvp::ResourcePack> pack;
  qvp::ResId type, name;
  if (!lpEnumFunc || !lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!Prepare(hModule, lpType, lpName, &pack, &type, &name)) return FALSE;
  // Checked apart from the languages below so that a missing type and a missing name give
  // different errors.
  if (!pack->HasType(type)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  auto langs = pack->LanguagesOf(type, name);
  if (langs.empty()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return FALSE;
  }
  for (LANGID l : langs) {
    // The callback receives the caller's own type and name pointers, not the parsed ids. Returning
    // FALSE stops the enumeration, which then fails with its own error code.
    if (!lpEnumFunc(hModule, lpType, lpName, l, lParam)) {
      SetLastError(ERROR_RESOURCE_ENUM_USER_STOP);
      return FALSE;
    }
  }
  return TRUE;
}

BOOL WINAPI EnumResourceNamesA(HMODULE hModule, LPCSTR lpType, ENUMRESNAMEPROCA lpEnumFunc, LONG_PTR lParam) {
  std::shared_ptr<qvp::ResourcePack> pack;
  qvp::ResId type, unused;
  if (!lpEnumFunc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!Prepare(hModule, lpType, nullptr, &pack, &type, &unused)) return FALSE;
  auto names = pack->NamesOf(type);
  if (names.empty()) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  for (const qvp::ResId* n : names) {
    // Numeric names are passed as integer ids, so a callback must test IS_INTRESOURCE before
    // reading text. Text names point into the pack, which the local `pack` pointer keeps alive
    // during the loop.
    LPSTR arg = n->IsNum() ? MAKEINTRESOURCEA(n->num) : const_cast<char*>(n->str.c_str());
    if (!lpEnumFunc(hModule, lpType, arg, lParam)) {
      SetLastError(ERROR_RESOURCE_ENUM_USER_STOP);
      return FALSE;
    }
  }
  return TRUE;
}

LANGID WINAPI GetThreadUILanguage(void) { return t_ui_language; }

LANGID WINAPI SetThreadUILanguage(LANGID LangId) {
  // Zero restores the starting value. The result is the language now in force, not the previous
  // one.
  t_ui_language = LangId ? LangId : 1033;
  return t_ui_language;
}

}  // extern "C"
