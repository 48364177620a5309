// Report pages are UTF-8. Log lines reach the engine as UTF-8 (the line reader skips others),
// but a %XX escape may stand for any byte: today's browsers escape UTF-8, older clients and
// search engines Latin-1. A decoded text therefore keeps its well-formed UTF-8 sequences and has
// every other byte taken as a Latin-1 character, so that what a page declares and holds agree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Length of the well-formed UTF-8 sequence at `p` (1 for ASCII); 0 when none starts there
// (stray continuation byte, overlong form, surrogate, beyond U+10FFFF); -1 when the `available`
// bytes end inside a sequence that is well formed so far.
int Utf8SequenceCheck(const unsigned char* p, size_t available);
// Length of the well-formed UTF-8 sequence at the start of `text` (1 for ASCII); 0 when none
// starts there (stray continuation byte, overlong form, surrogate, beyond U+10FFFF, cut off).
size_t Utf8SequenceAt(std::string_view text);
// Whether all of `text` is well-formed UTF-8.
bool IsUtf8(std::string_view text);
// Appends one byte taken as a Latin-1 character, as UTF-8.
void AppendLatin1Byte(std::string& out, unsigned char byte);
// Appends `text` with every byte outside a well-formed UTF-8 sequence converted from Latin-1.
void AppendAsUtf8(std::string& out, std::string_view text);
// The same in place over text[0, length): when the converted text and its NUL fit `capacity`
// bytes it replaces the text and its length is returned; otherwise the text stays as it is.
size_t ConvertToUtf8InPlace(char* text, size_t length, size_t capacity);
// Every "%" with two hex digits becomes that byte, in one pass (no second decoding); then the
// result is made UTF-8 as above, within the text's own bytes (a decoded byte takes at most two
// of the three its escape held).
void DecodeEscapesToUtf8(char* text);
// HTML text as the characters it stands for: "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", the
// Latin-1 entity names ("&nbsp;" ... "&yuml;"), a few common typographic ones, and decimal or
// hexadecimal references ("&#8211;", "&#x2013;") become UTF-8; anything else, a reference cut
// off or naming no character included, stays as it is.
std::string DecodeHtmlCharacters(std::string_view text);
