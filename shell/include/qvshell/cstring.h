// CString: the suite's text type, a NUL-terminated byte string (UTF-8) with value semantics.
// The object is one pointer wide; every member is out of line, so buffers are always allocated
// and freed by qv_shell whichever library holds the string. Empty is a null pointer or a
// zero-length text; searches and the stored form tell the two apart.
#pragma once

#include "qvshell/export.h"
#include "qvwin/types.h"

class QVUI_API CString {
 public:
  // Empty (null pointer).
  CString();
  // A copy of `text`; null gives an empty string.
  CString(const char* text);
  // A deep copy; a null pointer stays null.
  CString(const CString& other);
  // Takes over the other's buffer; the other becomes null.
  CString(CString&& other) noexcept;
  // The UTF-8 form of a UTF-16 text (malformed units become "?"); null gives an empty string.
  CString(const WCHAR* wide);
  ~CString();

  // Byte count up to the NUL; 0 when empty.
  int GetLength() const;
  // 1 when null or zero-length, else 0.
  int IsEmpty() const;
  // Frees the buffer; the pointer becomes null.
  void Empty();
  // The byte at nIndex (asserted 0 <= nIndex < GetLength(); 0 outside).
  char GetAt(int nIndex) const;
  char operator[](int nIndex) const;
  // Replaces the byte at nIndex in place (same precondition; nothing outside).
  void SetAt(int nIndex, char ch);
  // The text; a shared empty text when empty, never null.
  operator const char*() const;
  // A UTF-16 copy in a per-thread buffer of 520 units (at most 519 and the zero, never half a
  // surrogate pair), overwritten by the next call on the thread.
  operator const WCHAR*() const;

  // Assignment and concatenation; each returns the string itself.
  CString& operator=(const CString& other);
  CString& operator=(CString&& other) noexcept;
  // A null text leaves the string null.
  CString& operator=(const char* text);
  // A one-character string.
  CString& operator=(char ch);
  CString& operator=(const WCHAR* wide);
  // Appends into a new buffer of exactly the new size; the argument may be the string itself.
  CString& operator+=(const CString& other);
  // A null text appends nothing.
  CString& operator+=(const char* text);
  CString& operator+=(char ch);

  // Relations through Compare (case-sensitive word sort): 1 when the relation holds, else 0.
  int operator==(const CString& other) const;
  int operator==(const char* text) const;
  int operator!=(const CString& other) const;
  int operator!=(const char* text) const;
  int operator<(const CString& other) const;
  int operator<(const char* text) const;
  int operator>(const CString& other) const;
  int operator>(const char* text) const;
  int operator<=(const CString& other) const;
  int operator<=(const char* text) const;
  int operator>=(const CString& other) const;
  int operator>=(const char* text) const;

  // -1 when this is empty and `text` is not, 0 when both are empty, else lstrcmpA's word sort.
  // A null text counts as empty.
  int Compare(const char* text) const;
  // The same through lstrcmpiA (without case).
  int CompareNoCase(const char* text) const;

  // Substrings: negative arguments count as 0, counts are clamped to the text.
  CString Mid(int first, int count) const;
  CString Mid(int first) const;
  CString Left(int count) const;
  CString Right(int count) const;
  // Every byte of the text that occurs in `set`, in order (a filter, not a leading span).
  CString SpanIncluding(const char* set) const;
  // Every byte of the text that does not occur in `set`, in order.
  CString SpanExcluding(const char* set) const;

  // In place, ASCII only.
  void MakeUpper();
  void MakeLower();
  // Reverses the bytes (a multibyte character ends up reversed too).
  void MakeReverse();
  // Removes leading white space into a new buffer (only when there is some).
  void TrimLeft();
  // Cuts trailing white space in place.
  void TrimRight();

  // Searches: the byte index or -1; a null string or a null argument gives -1.
  // The NUL byte is found at GetLength(); the empty text at 0 (ReverseFind: at GetLength()).
  int Find(char ch) const;
  int Find(const char* text) const;
  int FindNoCase(const char* text) const;
  int ReverseFind(char ch) const;
  int ReverseFind(const char* text) const;
  int ReverseFindNoCase(const char* text) const;
  int FindOneOf(const char* set) const;

  // Formats with printf rules and APPENDS the whole result (sized to fit, never cut).
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Formats with string resource `id` of `module` (up to 259 bytes) and appends the result;
  // nothing when the resource is missing or empty.
  void Format(void* module, unsigned int id, ...);
  // Empties, then loads string resource `id` (up to 259 bytes): 1 when a non-empty text was
  // loaded, else 0 with the string null.
  int LoadStringA(void* module, unsigned int id);
  // strtol base 10 of the text, clamped to 32 bits; 0 when empty.
  LONG AsInt() const;
  // strtod of the text ("C" rules) as float; 0 when empty.
  float AsFloat() const;

  // Writes the stored form (16-bit count including the NUL, the text, the NUL) at the file's
  // position: 1 when all was written; 0 and nothing written for a text of 65535 bytes or more.
  [[nodiscard]] int Save(HANDLE file);
  // Empties, then reads the stored form: 1 when all was read (a count of 0 gives a null
  // string), else 0 with the string null. The text is always NUL-terminated.
  [[nodiscard]] int Restore(HANDLE file);

  // Replace family: every / first / last occurrence of `lpcszOld`, case-sensitive or ASCII
  // case-insensitive. Replaced text is never searched again. A null or empty old text changes
  // nothing; a null new text deletes (both asserted non-null).
  CString& Replace(const char* lpcszOld, const char* lpcszNew);
  CString& ReplaceNoCase(const char* lpcszOld, const char* lpcszNew);
  CString& ReplaceFirst(const char* lpcszOld, const char* lpcszNew);
  CString& ReplaceFirstNoCase(const char* lpcszOld, const char* lpcszNew);
  CString& ReplaceLast(const char* lpcszOld, const char* lpcszNew);
  CString& ReplaceLastNoCase(const char* lpcszOld, const char* lpcszNew);

 protected:
  // Gives the empty `target` a buffer of count + extra + 1 bytes: `count` bytes from `start`,
  // NUL at count + extra. Nothing when count + extra < 1.
  void AllocCopy(CString& target, int count, int start, int extra) const;

 private:
  enum class Which { All, First, Last };
  CString& ReplaceImpl(const char* lpcszOld, const char* lpcszNew, Which which, bool noCase);
  // Appends `n` bytes at `p` (which may lie in this string's own buffer).
  void Append(const char* p, int n);
  // Frees the buffer and takes a copy of `n` bytes at `p`; null `p` leaves the string null.
  void Assign(const char* p, int n);

  char* m_pchData;
};
