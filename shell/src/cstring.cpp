// CString: construction, assignment, comparison, substrings, searches, replacing, formatting
// and number conversion. Buffers are sized exactly; nothing is shared between strings.
#include "qvshell/cstring.h"

#include <locale.h>

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "cstring_internal.h"
#include "qvshell/assert_report.h"
#include "qvwin/resource.h"
#include "qvwin/strings.h"

namespace {

// Resource texts are loaded into 260-byte buffers: at most 259 bytes and the NUL.
constexpr int kResourceChars = 260;

// The text an empty string converts to, so the conversion never yields null. Never written.
const char kEmptyText[1] = {'\0'};

// The UTF-16 conversion result: per thread, 519 units and the zero.
constexpr size_t kWideUnits = 520;
// The next conversion on the same thread overwrites this buffer, so a returned pointer has to be
// used or copied before another CString is converted there.
thread_local WCHAR t_wide[kWideUnits];

// White space as "C" isspace: space, tab, LF, VT, FF, CR; never a byte >= 0x80.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Only ASCII letters are folded, whatever the locale, and a byte always maps to one byte, so
// callers can fold in place without a change of length.
char FoldUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char FoldLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The caller guarantees at + needle.size() <= hay.size(); the loop that ignores case indexes `hay`
// without a check of its own.
bool MatchesAt(std::string_view hay, size_t at, std::string_view needle, bool noCase) {
  if (!noCase) return hay.compare(at, needle.size(), needle) == 0;
  for (size_t k = 0; k < needle.size(); ++k)
    if (FoldUpper(hay[at + k]) != FoldUpper(needle[k])) return false;
  return true;
}

// First index >= from where `needle` occurs, or -1.
int FindText(std::string_view hay, std::string_view needle, bool noCase, size_t from = 0) {
  // `from` is tested first because the subtraction is unsigned and would wrap if `from` lay beyond
  // the end. An empty needle passes and is found at `from` itself.
  if (from > hay.size() || needle.size() > hay.size() - from) return -1;
  if (!noCase) {
    const size_t at = hay.find(needle, from);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
  }
  for (size_t i = from; i + needle.size() <= hay.size(); ++i)
    if (MatchesAt(hay, i, needle, true)) return static_cast<int>(i);
  return -1;
}

// The largest index where `needle` occurs (the later start when occurrences overlap), or -1.
int FindLastText(std::string_view hay, std::string_view needle, bool noCase) {
  if (needle.size() > hay.size()) return -1;
  // The loop tests i before lowering it, so index 0 is still tried and the unsigned counter ends
  // without trouble. For "aa" in "aaa" it starts at 2, tries 1 first and returns 1. An empty
  // needle is found at hay.size().
  for (size_t i = hay.size() - needle.size() + 1; i-- > 0;)
    if (MatchesAt(hay, i, needle, noCase)) return static_cast<int>(i);
  return -1;
}

}  // namespace

namespace qvui {

// Formats in two passes, the first only to measure, so the result has no length limit. An encoding
// error and an empty result both come back as an empty string.
std::string FormatV(const char* format, va_list args) {
  va_list probe;
  // vsnprintf uses up the list it is given, so the measuring pass works on a copy and `args` stays
  // fresh for the second pass.
  va_copy(probe, args);
  const int n = std::vsnprintf(nullptr, 0, format, probe);
  va_end(probe);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  // The size includes the NUL, which lands on the string's own terminator. For "%d" with 42, n is
  // 2 and the call may write 3 bytes.
  std::vsnprintf(out.data(), out.size() + 1, format, args);
  return out;
}

}  // namespace qvui

// ---- construction and state ----

CString::CString() : m_pchData(nullptr) {}

// The pointer must be null before Assign runs, since Assign frees whatever the string held; the
// other constructors that end in Assign depend on the same order.
CString::CString(const char* text) : m_pchData(nullptr) {
  if (text) Assign(text, static_cast<int>(std::strlen(text)));
}

CString::CString(const CString& other) : m_pchData(nullptr) {
  if (other.m_pchData) Assign(other.m_pchData, other.GetLength());
}

// The source is left null, which is a valid empty string, so its destructor does not free the
// buffer that has moved here.
CString::CString(CString&& other) noexcept : m_pchData(other.m_pchData) { other.m_pchData = nullptr; }

CString::CString(const WCHAR* wide) : m_pchData(nullptr) { *this = wide; }

CString::~CString() { delete[] m_pchData; }

// No length is stored: each call scans to the first NUL. A NUL written into the text therefore
// shortens the string, though the buffer keeps its size.
int CString::GetLength() const { return m_pchData ? static_cast<int>(std::strlen(m_pchData)) : 0; }

// Empty has two forms, a null pointer and a buffer that begins with NUL. Code that reads m_pchData
// directly must allow for the null one.
int CString::IsEmpty() const { return (!m_pchData || !*m_pchData) ? 1 : 0; }

void CString::Empty() {
  delete[] m_pchData;
  m_pchData = nullptr;
}

char CString::GetAt(int nIndex) const {
  // On an empty string every index fails one of the two tests, so a null buffer is never read. The
  // index of the terminator is refused as well.
  if (!QVUI_ASSERT(nIndex >= 0) || !QVUI_ASSERT(nIndex < GetLength())) return '\0';
  return m_pchData[nIndex];
}

char CString::operator[](int nIndex) const { return GetAt(nIndex); }

void CString::SetAt(int nIndex, char ch) {
  // Refusing nIndex == GetLength() keeps the terminator from being overwritten, without which
  // every later scan would run off the buffer.
  if (!QVUI_ASSERT(nIndex >= 0) || !QVUI_ASSERT(nIndex < GetLength())) return;
  m_pchData[nIndex] = ch;
}

// The pointer leads into the string's own buffer, so it is good only until the string is next
// reallocated, emptied or destroyed.
CString::operator const char*() const { return m_pchData ? m_pchData : kEmptyText; }

CString::operator const WCHAR*() const {
  if (IsEmpty()) {
    t_wide[0] = 0;
    return t_wide;
  }
  // 2080 bytes hold more than 519 units whatever the characters, so longer input is not
  // converted only to be cut.
  std::string_view text(m_pchData);
  if (text.size() > 4 * kWideUnits) text = text.substr(0, 4 * kWideUnits);
  const std::u16string wide = qvp::AnsiToWide(text);
  // With 600 units, n is 519 and unit 519 takes the zero. If unit 518 is the first half of a
  // surrogate pair, n drops to 518 so that no lone half is left at the end.
  size_t n = wide.size() < kWideUnits - 1 ? wide.size() : kWideUnits - 1;
  if (n < wide.size() && n > 0 && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF) --n;  // keep pairs whole
  std::memcpy(t_wide, wide.data(), n * sizeof(WCHAR));
  t_wide[n] = 0;
  return t_wide;
}

// ---- assignment and concatenation ----

void CString::Assign(const char* p, int n) {
  // A null `p` leaves this null, so assigning null empties the string. A failed allocation ends
  // the same way: the old text is freed and the string becomes empty, unlike in Append.
  char* buf = nullptr;
  if (p) {
    // Copy before freeing: `p` may point into this string's own buffer.
    buf = new (std::nothrow) char[static_cast<size_t>(n) + 1];
    if (buf) {
      std::memcpy(buf, p, static_cast<size_t>(n));
      buf[n] = '\0';
    }
  }
  delete[] m_pchData;
  m_pchData = buf;
}

void CString::Append(const char* p, int n) {
  const int old = GetLength();
  // The trailing parentheses zero the whole block, which supplies the terminator; neither memcpy
  // below writes one.
  char* buf = new (std::nothrow) char[static_cast<size_t>(old) + static_cast<size_t>(n) + 1]();
  if (!buf) return;  // out of memory: the string keeps its text
  if (old) std::memcpy(buf, m_pchData, static_cast<size_t>(old));
  if (n) std::memcpy(buf + old, p, static_cast<size_t>(n));
  // The old buffer is freed only after both copies, because `p` may point into it, as when a
  // string is appended to itself.
  delete[] m_pchData;
  m_pchData = buf;
}

CString& CString::operator=(const CString& other) {
  // A source with a null buffer passes null and 0, which empties this string.
  if (this != &other) Assign(other.m_pchData, other.GetLength());
  return *this;
}

CString& CString::operator=(CString&& other) noexcept {
  if (this != &other) {
    delete[] m_pchData;
    m_pchData = other.m_pchData;
    other.m_pchData = nullptr;
  }
  return *this;
}

CString& CString::operator=(const char* text) {
  Assign(text, text ? static_cast<int>(std::strlen(text)) : 0);
  return *this;
}

CString& CString::operator=(char ch) {
  Assign(&ch, 1);
  return *this;
}

CString& CString::operator=(const WCHAR* wide) {
  if (!wide) {
    Empty();
    return *this;
  }
  // The conversion produces a separate string before anything is freed, so `wide` may even be the
  // per-thread buffer that another CString was just converted into.
  const std::string text = qvp::WideToAnsi(wide);
  Assign(text.data(), static_cast<int>(text.size()));
  return *this;
}

CString& CString::operator+=(const CString& other) {
  Append(other.m_pchData, other.GetLength());
  return *this;
}

CString& CString::operator+=(const char* text) {
  if (text) Append(text, static_cast<int>(std::strlen(text)));
  return *this;
}

CString& CString::operator+=(char ch) {
  Append(&ch, 1);
  return *this;
}

// ---- comparison ----

int CString::Compare(const char* text) const {
  // Null counts as empty text here, so a null argument equals an empty string. The relational
  // operators rely on this when they pass the raw m_pchData of the other string.
  const char* t = text ? text : kEmptyText;
  // An empty string is settled here because its buffer may be null, which must not reach lstrcmpA.
  if (IsEmpty()) return *t ? -1 : 0;
  return lstrcmpA(m_pchData, t);
}

int CString::CompareNoCase(const char* text) const {
  const char* t = text ? text : kEmptyText;
  if (IsEmpty()) return *t ? -1 : 0;
  return lstrcmpiA(m_pchData, t);
}

int CString::operator==(const CString& other) const { return Compare(other.m_pchData) == 0; }
int CString::operator==(const char* text) const { return Compare(text) == 0; }
int CString::operator!=(const CString& other) const { return Compare(other.m_pchData) != 0; }
int CString::operator!=(const char* text) const { return Compare(text) != 0; }
int CString::operator<(const CString& other) const { return Compare(other.m_pchData) < 0; }
int CString::operator<(const char* text) const { return Compare(text) < 0; }
int CString::operator>(const CString& other) const { return Compare(other.m_pchData) > 0; }
int CString::operator>(const char* text) const { return Compare(text) > 0; }
int CString::operator<=(const CString& other) const { return Compare(other.m_pchData) <= 0; }
int CString::operator<=(const char* text) const { return Compare(text) <= 0; }
int CString::operator>=(const CString& other) const { return Compare(other.m_pchData) >= 0; }
int CString::operator>=(const char* text) const { return Compare(text) >= 0; }

// ---- substrings ----

void CString::AllocCopy(CString& target, int count, int start, int extra) const {
  // The sum is taken in 64 bits so that two large ints cannot overflow. `extra` asks for zeroed
  // room behind the copied text.
  const int64_t total = static_cast<int64_t>(count) + extra;
  // With nothing to copy the target stays as it was. The substring methods pass a new, empty
  // CString, so for them this means an empty result.
  if (total < 1) return;
  char* buf = new (std::nothrow) char[static_cast<size_t>(total) + 1]();
  if (!buf) return;
  // Nothing is clipped here: the caller must already have fitted `start` and `count` to the text.
  if (count > 0) std::memcpy(buf, m_pchData + start, static_cast<size_t>(count));
  delete[] target.m_pchData;
  target.m_pchData = buf;
}

CString CString::Mid(int first, int count) const {
  const int len = GetLength();
  if (first < 0) first = 0;
  if (count < 0) count = 0;
  // For "abcdef", Mid(4, 5) gives 9 > 6, so count becomes 2 and the result is "ef". Mid(9, 2)
  // makes count -3, which AllocCopy turns into an empty result.
  if (static_cast<int64_t>(first) + count > len) count = len - first;  // negative when past the end
  CString result;
  AllocCopy(result, count, first, 0);
  return result;
}

CString CString::Mid(int first) const {
  // A negative `first` makes the count larger than the text: Mid(-2) on 6 characters asks for 8,
  // and the other overload then starts at 0 and clips to 6. The subtraction needs 64 bits for the
  // most negative values.
  const int64_t count = static_cast<int64_t>(GetLength()) - first;
  return Mid(first, count > INT32_MAX ? INT32_MAX : static_cast<int>(count));
}

CString CString::Left(int count) const {
  const int len = GetLength();
  count = count < 0 ? 0 : (count > len ? len : count);
  CString result;
  AllocCopy(result, count, 0, 0);
  return result;
}

CString CString::Right(int count) const {
  const int len = GetLength();
  count = count < 0 ? 0 : (count > len ? len : count);
  CString result;
  AllocCopy(result, count, len - count, 0);
  return result;
}

// This filters the whole text and does not stop at the first character outside the set: "a1b2"
// with the set "12" gives "12". A null or empty set gives an empty result.
CString CString::SpanIncluding(const char* set) const {
  std::string kept;
  if (m_pchData && set && *set)
    for (const char* p = m_pchData; *p; ++p)
      if (std::strchr(set, *p)) kept += *p;
  CString result;
  if (!kept.empty()) result.Assign(kept.data(), static_cast<int>(kept.size()));
  return result;
}

// The counterpart filter: every character found in `set` is dropped, wherever it stands. With a
// null set the whole text is kept.
CString CString::SpanExcluding(const char* set) const {
  std::string kept;
  if (m_pchData)
    for (const char* p = m_pchData; *p; ++p)
      if (!set || !std::strchr(set, *p)) kept += *p;
  CString result;
  if (!kept.empty()) result.Assign(kept.data(), static_cast<int>(kept.size()));
  return result;
}

// ---- in place ----

void CString::MakeUpper() {
  if (m_pchData)
    for (char* p = m_pchData; *p; ++p) *p = FoldUpper(*p);
}

void CString::MakeLower() {
  if (m_pchData)
    for (char* p = m_pchData; *p; ++p) *p = FoldLower(*p);
}

void CString::MakeReverse() {
  const int len = GetLength();
  // A null or empty string has len 0, so j starts at -1 and the buffer is not touched.
  for (int i = 0, j = len - 1; i < j; ++i, --j) {
    const char c = m_pchData[i];
    m_pchData[i] = m_pchData[j];
    m_pchData[j] = c;
  }
}

void CString::TrimLeft() {
  if (!m_pchData) return;
  const char* p = m_pchData;
  while (*p && IsSpace(*p)) p = CharNextA(p);
  // Assign copies the tail before it frees the buffer `p` points into. Without leading white space
  // there is no reallocation.
  if (p != m_pchData) Assign(p, static_cast<int>(std::strlen(p)));
}

void CString::TrimRight() {
  if (!m_pchData) return;
  char* run = nullptr;  // start of the current run of white space
  // The scan goes forward so that CharNextA can step over whole characters. In "a b  " the run at
  // 1 is cancelled by the b, the one at 3 survives, and the cut leaves "a b".
  for (char* p = m_pchData; *p; p = CharNextA(p)) {
    if (IsSpace(*p)) {
      if (!run) run = p;
    } else {
      run = nullptr;
    }
  }
  if (run) *run = '\0';
}

// ---- searching ----

int CString::Find(char ch) const {
  if (!m_pchData) return -1;
  // strchr also matches the terminator, so a search for NUL returns the length, not -1.
  const char* p = std::strchr(m_pchData, ch);
  return p ? static_cast<int>(p - m_pchData) : -1;
}

int CString::Find(const char* text) const {
  if (!m_pchData || !text) return -1;
  return FindText(m_pchData, text, false);
}

int CString::FindNoCase(const char* text) const {
  if (!m_pchData || !text) return -1;
  return FindText(m_pchData, text, true);
}

int CString::ReverseFind(char ch) const {
  if (!m_pchData) return -1;
  const char* p = std::strrchr(m_pchData, ch);
  return p ? static_cast<int>(p - m_pchData) : -1;
}

int CString::ReverseFind(const char* text) const {
  if (!m_pchData || !text) return -1;
  return FindLastText(m_pchData, text, false);
}

int CString::ReverseFindNoCase(const char* text) const {
  if (!m_pchData || !text) return -1;
  return FindLastText(m_pchData, text, true);
}

int CString::FindOneOf(const char* set) const {
  if (!m_pchData || !set) return -1;
  const char* p = std::strpbrk(m_pchData, set);
  return p ? static_cast<int>(p - m_pchData) : -1;
}

// ---- replacing ----

CString& CString::ReplaceImpl(const char* lpcszOld, const char* lpcszNew, Which which, bool noCase) {
  QVUI_ASSERT(lpcszOld != nullptr);
  QVUI_ASSERT(lpcszNew != nullptr);
  // Copies first: the arguments may point into this string.
  const std::string oldText = lpcszOld ? lpcszOld : "";
  const std::string newText = lpcszNew ? lpcszNew : "";
  // An empty search text has to stop here: it would match at `rest` without moving it forward, and
  // the loop for Which::All would never end.
  if (oldText.empty() || !m_pchData) return *this;

  // This view looks into the current buffer, so the string must not change until `result` is
  // complete and Assign replaces it.
  const std::string_view text(m_pchData);
  int pos = which == Which::Last ? FindLastText(text, oldText, noCase) : FindText(text, oldText, noCase);
  if (pos < 0) return *this;

  // Each search runs on the rest behind the previous replacement, so inserted text is never
  // searched again and occurrences never overlap.
  std::string result;
  size_t rest = 0;
  // Replacing "X" by "XX" in "aXbX": pos 1 yields "aXX" and rest 2, pos 3 yields "aXXbXX" and rest
  // 4, and the search from 4 finds nothing.
  do {
    result.append(text.substr(rest, static_cast<size_t>(pos) - rest));
    result += newText;
    rest = static_cast<size_t>(pos) + oldText.size();
    if (which != Which::All) break;
    pos = FindText(text, oldText, noCase, rest);
  } while (pos >= 0);
  result.append(text.substr(rest));
  Assign(result.data(), static_cast<int>(result.size()));
  return *this;
}

CString& CString::Replace(const char* lpcszOld, const char* lpcszNew) {
  return ReplaceImpl(lpcszOld, lpcszNew, Which::All, false);
}
CString& CString::ReplaceNoCase(const char* lpcszOld, const char* lpcszNew) {
  return ReplaceImpl(lpcszOld, lpcszNew, Which::All, true);
}
CString& CString::ReplaceFirst(const char* lpcszOld, const char* lpcszNew) {
  return ReplaceImpl(lpcszOld, lpcszNew, Which::First, false);
}
CString& CString::ReplaceFirstNoCase(const char* lpcszOld, const char* lpcszNew) {
  return ReplaceImpl(lpcszOld, lpcszNew, Which::First, true);
}
CString& CString::ReplaceLast(const char* lpcszOld, const char* lpcszNew) {
  return ReplaceImpl(lpcszOld, lpcszNew, Which::Last, false);
}
CString& CString::ReplaceLastNoCase(const char* lpcszOld, const char* lpcszNew) {
  return ReplaceImpl(lpcszOld, lpcszNew, Which::Last, true);
}

// ---- formatting and numbers ----

void CString::Format(const char* format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  // The text is complete before the string changes, so an argument may point into this string.
  // Append then adds it behind the present text; nothing is replaced.
  const std::string text = qvui::FormatV(format, args);
  va_end(args);
  Append(text.data(), static_cast<int>(text.size()));
}

void CString::Format(void* module, unsigned int id, ...) {
  char format[kResourceChars];
  // The leading :: is needed, since the member LoadStringA hides the platform function. If the
  // resource is missing or empty, the string keeps its text.
  if (::LoadStringA(static_cast<HINSTANCE>(module), id, format, kResourceChars) <= 0) return;
  va_list args;
  va_start(args, id);
  const std::string text = qvui::FormatV(format, args);
  va_end(args);
  Append(text.data(), static_cast<int>(text.size()));
}

int CString::LoadStringA(void* module, unsigned int id) {
  // Emptied first, so that after a failed load the string is empty and does not show its former
  // text. A resource of no characters also counts as failure.
  Empty();
  char text[kResourceChars];
  const int n = ::LoadStringA(static_cast<HINSTANCE>(module), id, text, kResourceChars);
  if (n <= 0) return 0;
  Assign(text, n);
  return 1;
}

LONG CString::AsInt() const {
  if (IsEmpty()) return 0;
  // Windows' strtol saturates at the 32-bit limits; so does this.
  const long v = std::strtol(m_pchData, nullptr, 10);
  // These tests matter where long is wider than 32 bits, where the cast alone would drop the high
  // bits: 3000000000 becomes 2147483647. Text without leading digits gives 0.
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<LONG>(v);
}

float CString::AsFloat() const {
  if (IsEmpty()) return 0.0f;
  // "C" rules whatever locale the process may have been given.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const double v = strtod_l(m_pchData, nullptr, cLocale);
  // A double beyond the float range becomes an infinity of its sign here, before the cast, whose
  // result would otherwise not be defined by the language. A NaN fails both tests and passes
  // through.
  if (v > FLT_MAX) return HUGE_VALF;
  if (v < -FLT_MAX) return -HUGE_VALF;
  return static_cast<float>(v);
}
