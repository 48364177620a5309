/*
 * Implements a set of Win32 system calls on a POSIX host: the reported Windows version, the
 * computer name, environment variables, debug output, locale ids, string helpers and MulDiv. The
 * version is one process-wide record behind a mutex; SetPlatformVersion and ResetPlatformVersion
 * replace it, while GetVersionExA and GetVersion work from a copy taken by CurrentVersion.
 * Environment reads go through LookupEnv, which GetEnvironmentVariableA calls directly and
 * ExpandEnvironmentStringsA passes as the lookup of ExpandPercentVariables.
 */
#include "qvwin/system.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "qvwin/error.h"
#include "qvwin/qvpath.h"
#include "qvwin/strings.h"

extern char** environ;

static_assert(sizeof(OSVERSIONINFOA) == 148, "OSVERSIONINFOA keeps its Windows size");
static_assert(sizeof(OSVERSIONINFOEXA) == 156, "OSVERSIONINFOEXA keeps its Windows size");

namespace {

// The defaults describe Windows NT 4.0, and ResetPlatformVersion returns to them by creating a
// fresh record. The order of the members matters, because SetPlatformVersion fills them by
// position.
struct PlatformVersion {
  DWORD platform = VER_PLATFORM_WIN32_NT;
  DWORD major = 4;
  DWORD minor = 0;
  DWORD build = 1381;
  std::string csd = "Service Pack 6";
};

struct VersionState {
  std::mutex lock;
  PlatformVersion v;
};

VersionState& version_state() {
  // Allocated once and never freed, so the lock and the record stay usable while static
  // destructors run at exit.
  static VersionState* s = new VersionState;
  return *s;
}

// The copy is made under the lock, so a caller gets numbers and service pack text of one setting
// even if another thread changes the version meanwhile.
PlatformVersion CurrentVersion() {
  auto& s = version_state();
  std::lock_guard g(s.lock);
  return s.v;
}

// "Service Pack 6" -> 6, "Service Pack 6a" -> 6, "Service Pack 1.2" -> 1 and minor 2.
void ParseServicePack(const std::string& csd, WORD* major, WORD* minor) {
  *major = *minor = 0;
  static constexpr std::string_view kPrefix = "Service Pack ";
  if (csd.compare(0, kPrefix.size(), kPrefix) != 0) return;
  const char* p = csd.c_str() + kPrefix.size();
  while (std::isdigit(static_cast<unsigned char>(*p))) *major = static_cast<WORD>(*major * 10 + (*p++ - '0'));
  // For "Service Pack 6" this reads the terminating 0 of the string, finds no dot and returns
  // before p is used again.
  if (*p++ != '.') return;
  while (std::isdigit(static_cast<unsigned char>(*p))) *minor = static_cast<WORD>(*minor * 10 + (*p++ - '0'));
}

// Windows variable names ignore case; an exact match wins over a case-folded one.
bool LookupEnv(const std::string& name, std::string* value) {
  // The name in an entry ends at its first '=', so a name that is empty or holds '=' names no
  // variable. ExpandPercentVariables gets its result for "%%" this way: the empty name fails and
  // both signs stay.
  if (name.empty() || name.find('=') != std::string::npos) return false;
  if (const char* v = std::getenv(name.c_str())) {
    *value = v;
    return true;
  }
  // With PATH=/bin in the environment, a request for Path gets here and returns /bin. If several
  // entries differ only in case, the first one in environ wins.
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq && qvp::EqualNoCase(std::string_view(*e, static_cast<size_t>(eq - *e)), name)) {
      *value = eq + 1;
      return true;
    }
  }
  return false;
}

}  // namespace

namespace qvp {

void SetPlatformVersion(DWORD platformId, DWORD major, DWORD minor, DWORD build, const char* csd) {
  auto& s = version_state();
  std::lock_guard g(s.lock);
  s.v = PlatformVersion{platformId, major, minor, build, csd ? csd : ""};
}

void ResetPlatformVersion() {
  auto& s = version_state();
  std::lock_guard g(s.lock);
  s.v = PlatformVersion{};
}

std::string ComputerNameFromHost(std::string_view host) {
  std::string name(host.substr(0, host.find('.')));
  if (name.empty()) name = "localhost";
  if (name.size() > MAX_COMPUTERNAME_LENGTH) name.resize(MAX_COMPUTERNAME_LENGTH);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// With HOME known as /root and X unknown, "a%HOME%b%X%" becomes "a/rootb%X%". Values are inserted
// as they are and not scanned again, so a percent sign inside a value cannot start another
// expansion.
std::string ExpandPercentVariables(std::string_view text,
                                   const std::function<bool(const std::string&, std::string*)>& lookup) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t open = text.find('%', i);
    const size_t close = open == std::string_view::npos ? open : text.find('%', open + 1);
    if (close == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, open - i));
    std::string value;
    if (lookup(std::string(text.substr(open + 1, close - open - 1)), &value)) {
      out += value;
    } else {
      out.append(text.substr(open, close - open + 1));
    }
    i = close + 1;
  }
  return out;
}

void WriteStderrLine(std::string_view text) {
  // Escaping comes before the newline is added, so it cannot touch the line end itself.
  std::string line = EscapeControls(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void SayOnStderr(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up args, so the pass that writes the text needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  WriteStderrLine(text);
}

}  // namespace qvp

extern "C" {

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD size = info->dwOSVersionInfoSize;
  if (size != sizeof(OSVERSIONINFOA) && size != sizeof(OSVERSIONINFOEXA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  const PlatformVersion v = CurrentVersion();
  info->dwMajorVersion = v.major;
  info->dwMinorVersion = v.minor;
  info->dwPlatformId = v.platform;
  // On the Windows 9x platform the high word repeats the version: 4.10 with build 1998 gives
  // 0x040A07CE.
  info->dwBuildNumber = v.platform == VER_PLATFORM_WIN32_WINDOWS
                            ? static_cast<DWORD>(MAKELONG(v.build, MAKEWORD(v.minor, v.major)))
                            : v.build;
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  std::strncpy(info->szCSDVersion, v.csd.c_str(), sizeof info->szCSDVersion - 1);
  if (size == sizeof(OSVERSIONINFOEXA)) {
    auto* ex = reinterpret_cast<LPOSVERSIONINFOEXA>(info);
    ParseServicePack(v.csd, &ex->wServicePackMajor, &ex->wServicePackMinor);
    ex->wSuiteMask = 0;
    ex->wProductType = v.platform == VER_PLATFORM_WIN32_NT ? VER_NT_WORKSTATION : 0;
    ex->wReserved = 0;
  }
  return TRUE;
}

DWORD WINAPI GetVersion(void) {
  const PlatformVersion v = CurrentVersion();
  // Version 4.0 with build 1381 (0x565) gives 0x05650004. The build is cut to 15 bits because bit
  // 31 marks a platform other than NT.
  DWORD result = ((v.build & 0x7FFFu) << 16) | ((v.minor & 0xFFu) << 8) | (v.major & 0xFFu);
  if (v.platform != VER_PLATFORM_WIN32_NT) result |= 0x80000000u;
  return result;
}

void WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
  if (!lpOutputString) return;
  std::string_view line = lpOutputString;
  // One line end is dropped because WriteStderrLine adds its own. The '\n' must go first, since
  // only then is the '\r' of a "\r\n" the last character.
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  qvp::WriteStderrLine(line);
}

BOOL WINAPI GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize) {
  if (!nSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) {
    qvp::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  const std::string name = qvp::ComputerNameFromHost(host);
  const auto len = static_cast<DWORD>(name.size());
  // The size counts the terminator on input and on this failure, but not on success. For the name
  // BOX, a size of 3 fails and asks for 4, while a size of 4 succeeds and returns 3.
  if (!lpBuffer || *nSize <= len) {
    *nSize = len + 1;
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  std::memcpy(lpBuffer, name.c_str(), len + 1);
  *nSize = len;
  return TRUE;
}

DWORD WINAPI GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize) {
  std::string value;
  if (!lpName || !LookupEnv(lpName, &value)) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  const auto len = static_cast<DWORD>(value.size());
  // A buffer that is too small yields the size needed with the terminator; success yields the
  // length without it.
  if (!lpBuffer || nSize <= len) return len + 1;
  std::memcpy(lpBuffer, value.c_str(), len + 1);
  if (len == 0) SetLastError(ERROR_SUCCESS);  // an empty value is found, not missing
  return len;
}

DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR lpSrc, LPSTR lpDst, DWORD nSize) {
  if (!lpSrc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string out = qvp::ExpandPercentVariables(lpSrc, LookupEnv);
  const auto needed = static_cast<DWORD>(out.size() + 1);
  if (lpDst && nSize >= needed) std::memcpy(lpDst, out.c_str(), needed);
  return needed;
}

LANGID WINAPI GetUserDefaultLangID(void) { return MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT); }
LANGID WINAPI GetSystemDefaultLangID(void) { return MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT); }
LCID WINAPI GetUserDefaultLCID(void) { return MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT); }
LCID WINAPI GetSystemDefaultLCID(void) { return MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT); }
UINT WINAPI GetACP(void) { return 65001; }

int WINAPI lstrlenA(LPCSTR lpString) { return lpString ? static_cast<int>(std::strlen(lpString)) : 0; }

LPSTR WINAPI lstrcpyA(LPSTR lpString1, LPCSTR lpString2) {
  if (!lpString1 || !lpString2) return nullptr;
  return std::strcpy(lpString1, lpString2);
}

LPSTR WINAPI lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength) {
  if (!lpString1 || !lpString2) return nullptr;
  if (iMaxLength <= 0) return lpString1;
  int i = 0;
  // The limit counts the terminator: with 4, "abcdef" becomes "abc".
  for (; i < iMaxLength - 1 && lpString2[i]; ++i) lpString1[i] = lpString2[i];
  lpString1[i] = '\0';
  return lpString1;
}

LPSTR WINAPI lstrcatA(LPSTR lpString1, LPCSTR lpString2) {
  if (!lpString1 || !lpString2) return nullptr;
  return std::strcat(lpString1, lpString2);
}

// Multiplies in 64 bits and rounds halves away from zero: 5 * 3 / 2 adds 1 to 15 and yields 8, and
// -5 * 3 / 2 yields -8. A zero divisor and a result outside int both return -1, which looks the
// same as a true result of -1.
int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator) {
  if (nDenominator == 0) return -1;
  const int64_t product = static_cast<int64_t>(nNumber) * nNumerator;
  const bool negative = (product < 0) != (nDenominator < 0);
  const uint64_t num = product < 0 ? 0 - static_cast<uint64_t>(product) : static_cast<uint64_t>(product);
  const uint64_t den = nDenominator < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(nDenominator))
                                        : static_cast<uint64_t>(nDenominator);
  const uint64_t q = (num + den / 2) / den;
  // A negative result may reach 2^31, one more than a positive one, because INT_MIN fits in an
  // int.
  if (q > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return -1;
  return negative ? static_cast<int>(-static_cast<int64_t>(q)) : static_cast<int>(q);
}

}  // extern "C"
