// Settings: integers written as unsigned text, the program language, registry texts and the
// owner and company names that reports and mails carry.
#include <cstdio>
#include <cstring>

#include "qvshell/helpers.h"
#include "qvwin/error.h"
#include "qvwin/ini.h"
#include "qvwin/registry.h"

namespace {

const char kOwnerKeys[][48] = {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                               "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"};

// [Main] `key` of the main settings file; when empty, the registry `value` (then stored back,
// so later calls read the settings file and registry changes no longer show).
void ReadOwnerField(LPCSTR key, LPCSTR value, LPSTR out, int size) {
  if (!out || size <= 0) return;
  char ini[MAX_PATH];
  QVUI_GetConfigFilePath(ini);
  GetPrivateProfileStringA("Main", key, "", out, static_cast<DWORD>(size), ini);
  if (*out) return;
  for (const char* sub : kOwnerKeys) {
    if (QVUI_FindRegistryStringData(HKEY_LOCAL_MACHINE, sub, value, out, size)) {
      // Storing it back only saves the next registry look-up; `out` holds the value either way.
      (void)WritePrivateProfileStringA("Main", key, out, ini);
      return;
    }
  }
}

}  // namespace

extern "C" {

BOOL QVUI_WritePrivateProfileInt(LPCSTR section, LPCSTR key, int value, LPCSTR file) {
  // As unsigned 32-bit text: -1 is stored as 4294967295 and reads back as -1 into 32 bits.
  char text[16];
  std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(static_cast<uint32_t>(value)));
  return WritePrivateProfileStringA(section, key, text, file);
}

int QVUI_ReadRuntimeLanguage(HINSTANCE, LPSTR out) {
  char ini[MAX_PATH];
  QVUI_GetConfigFilePath(ini);
  return static_cast<int>(GetPrivateProfileStringA("Language", "Program", "ENGLISH", out, 30, ini));
}

BOOL QVUI_FindRegistryStringData(HKEY root, LPCSTR subKey, LPCSTR valueName, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return FALSE;
  *buffer = '\0';
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
  DWORD type = REG_NONE;
  DWORD bytes = static_cast<DWORD>(size);
  LSTATUS status = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &bytes);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    *buffer = '\0';
    return FALSE;
  }
  buffer[bytes < static_cast<DWORD>(size) ? bytes : static_cast<DWORD>(size) - 1] = '\0';
  return TRUE;
}

void QVUI_GetOwnerInfo(LPSTR author, int authorSize, LPSTR company, int companySize) {
  ReadOwnerField("Author", "RegisteredOwner", author, authorSize);
  ReadOwnerField("Company", "RegisteredOrganization", company, companySize);
}

}  // extern "C"
