// The advertising views and clicks file ADVIEWS.TXT in the program folder: one ad per line,
// three fields each in double quotes (separated by commas, which are ignored): the words a
// requested URL must all hold for a view, the words for a click, and the ad's name. A line
// without any double quote is not an ad; a field cannot hold a double quote.
#pragma once

#include <cstdio>
#include <string_view>

#include "qvwin/types.h"

// Output buffers the callers of CVX_GetAdViewsEntry pass: longer fields are cut to them.
inline constexpr size_t kAdNameBuffer = 100;
inline constexpr size_t kAdTextBuffer = 52;

enum class AdViewsLine : uint8_t { Ad, NotAnAd, BadFormat };
struct AdViewsFields {
  std::string_view view;
  std::string_view click;
  std::string_view name;
};
// One line (its CR LF or LF CR and what follows already cut or not): Ad with the three fields,
// NotAnAd without any double quote, BadFormat with fewer than six double quotes.
AdViewsLine ParseAdViewsLine(std::string_view line, AdViewsFields& fields);

extern "C" {
// Opens the program folder's ADVIEWS.TXT for reading and writing (binary); null when it is
// missing or cannot be opened.
QV_EXPORT FILE* CVX_OpenAdViewsDataFile(void);
// Reads the next line (at most 1023 characters). 1: read; an ad's name, view and click texts
// are copied (cut to 100 / 52 / 52 bytes with the NUL), a line without quotes leaves them as
// they are. 0: end of file. -1: a bad line; "Bad file format in advertising views and clicks
// file." is shown and the file is closed, so the caller must not use it again.
QV_EXPORT int WINAPI CVX_GetAdViewsEntry(FILE* file, char* name, char* viewText, char* clickText);
// Closes the file; 0 on success (the result of fclose).
QV_EXPORT int WINAPI CVX_CloseAdViewsDataFile(FILE* file);
}
