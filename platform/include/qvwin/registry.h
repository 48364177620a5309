// The registry, read only, backed by a store file. The suite reads the registry only for system
// facts and for web servers it detects; on this system those facts live in "registry.ini" in the
// program folder, and a missing store is an empty registry (every open of a subkey fails with
// ERROR_FILE_NOT_FOUND, so the callers take their "not installed" paths).
//
// Store format (a private-profile file, read with the INI layer's rules):
//   [HKEY_LOCAL_MACHINE\Software\Foo]      one section per key, the full path from its root
//   Owner=sz:Jane Doe                      REG_SZ
//   Note=sz:" edge blanks kept "           one pair of quotes around the text is removed
//   Root=expand:%SystemRoot%\logs          REG_EXPAND_SZ, returned unexpanded
//   Enabled=dword:0000001f                 REG_DWORD, 1 to 8 hex digits
//   Blob=hex:01,02,ff                      REG_BINARY, comma-separated hex bytes (may be empty)
//   @=sz:text                              "@" names the key's default (unnamed) value
// Roots may also be written HKLM, HKCU, HKCR, HKU. Key paths and value names match without case;
// trailing or doubled "\" in a path are ignored. A key exists when it has a section or when a
// section lies below it. A value whose data does not follow these forms counts as absent.
// Keys open with any access mask (the store is never written); registry writes are not offered.
// The functions return Win32 error codes and also set the last error on failure.
#pragma once

#include "qvwin/types.h"

typedef LONG LSTATUS;
typedef DWORD REGSAM;

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))
#define HKEY_USERS ((HKEY)(ULONG_PTR)((LONG)0x80000003))

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_MULTI_SZ 7

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_READ 0x20019
#define KEY_EXECUTE 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F
#define MAXIMUM_ALLOWED 0x02000000

#define REG_OPTION_NON_VOLATILE 0x0000

extern "C" {

// Opens `lpSubKey` below `hKey` (NULL or "" opens `hKey` again) into *phkResult.
QVPLAT_API LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                                        PHKEY phkResult);
// As RegOpenKeyExA; NULL or "" hands back `hKey` itself, as Win32 does.
QVPLAT_API LSTATUS WINAPI RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);
// Closes an opened key; predefined keys close as a no-op.
QVPLAT_API LSTATUS WINAPI RegCloseKey(HKEY hKey);
// Type and data of a value (NULL or "" = default value). NULL lpData: only the size in *lpcbData;
// a buffer smaller than the data: ERROR_MORE_DATA with the size needed in *lpcbData.
// REG_SZ and REG_EXPAND_SZ sizes count the terminating NUL.
QVPLAT_API LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                           LPBYTE lpData, LPDWORD lpcbData);
// The dwIndex-th direct subkey, in case-insensitive name order; *lpcchName in: buffer size,
// out: name length. ERROR_NO_MORE_ITEMS past the end, ERROR_MORE_DATA when the name does not fit.
QVPLAT_API LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName,
                                        LPDWORD lpReserved, LPSTR lpClass, LPDWORD lpcchClass,
                                        PFILETIME lpftLastWriteTime);
// The dwIndex-th value of the key in store order (name, type, data as RegQueryValueExA).
QVPLAT_API LSTATUS WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                                        LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
}

#define RegOpenKeyEx RegOpenKeyExA
#define RegOpenKey RegOpenKeyA
#define RegQueryValueEx RegQueryValueExA
#define RegEnumKeyEx RegEnumKeyExA
#define RegEnumValue RegEnumValueA
