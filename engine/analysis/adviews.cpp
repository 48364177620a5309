// Reading the advertising views and clicks file.
#include "hitcore/adviews.h"

#include <cstring>

#include "qvwin.h"

namespace {

// One fgets call takes at most 1023 characters; the rest of a longer line comes with the next
// call.
constexpr int kLineBuffer = 1024;

// Cuts the text to fit and always ends it with a zero byte. The capacity must be at least 1, since
// capacity - 1 would wrap around at 0.
void CopyCut(char* out, size_t capacity, std::string_view text) {
  size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

// The fields are views into the caller's line, valid only as long as its buffer. They are set only
// when all three quoted parts are found.
AdViewsLine ParseAdViewsLine(std::string_view line, AdViewsFields& fields) {
  for (std::string_view end : {std::string_view("\r\n"), std::string_view("\n\r")}) {
    size_t at = line.find(end);
    if (at != std::string_view::npos) line = line.substr(0, at);
  }
  if (line.find('"') == std::string_view::npos) return AdViewsLine::NotAnAd;
  std::string_view parts[3];
  size_t pos = 0;
  // Text between the quoted parts is skipped: "/a.gif" , "/b.htm" , "Spring" gives view /a.gif,
  // click /b.htm and name Spring. One or two parts alone are a bad format.
  for (std::string_view& part : parts) {
    size_t open = line.find('"', pos);
    if (open == std::string_view::npos) return AdViewsLine::BadFormat;
    size_t close = line.find('"', open + 1);
    if (close == std::string_view::npos) return AdViewsLine::BadFormat;
    part = line.substr(open + 1, close - open - 1);
    pos = close + 1;
  }
  fields.view = parts[0];
  fields.click = parts[1];
  fields.name = parts[2];
  return AdViewsLine::Ad;
}

extern "C" {

// Only ever read through (the list is saved whole elsewhere), so an installed, read-only default
// opens as well as the user's own copy.
FILE* CVX_OpenAdViewsDataFile(void) { return qvp::FOpen(qvp::JoinPath(qvp::ProgramDir(), "ADVIEWS.TXT"), "rb"); }

// Returns 0 at the end of the file, 1 for a line read and -1 for a bad line. A line without quotes
// also gives 1 but leaves the three buffers untouched, so a caller can tell it apart only by
// presetting them.
int WINAPI CVX_GetAdViewsEntry(FILE* file, char* name, char* viewText, char* clickText) {
  if (!file) return 0;
  char line[kLineBuffer];
  if (!std::fgets(line, sizeof line, file)) return 0;
  AdViewsFields fields;
  switch (ParseAdViewsLine(std::string_view(line, std::strlen(line)), fields)) {
    case AdViewsLine::NotAnAd:
      return 1;
    case AdViewsLine::BadFormat:
      MessageBoxA(nullptr, "Bad file format in advertising views and clicks file.", "Temporary Message", MB_OK);
      // The file is closed here, so after -1 the caller must neither read from it nor close it
      // again.
      std::fclose(file);
      return -1;
    case AdViewsLine::Ad:
      break;
  }
  CopyCut(name, kAdNameBuffer, fields.name);
  CopyCut(viewText, kAdTextBuffer, fields.view);
  CopyCut(clickText, kAdTextBuffer, fields.click);
  return 1;
}

int WINAPI CVX_CloseAdViewsDataFile(FILE* file) { return file ? std::fclose(file) : EOF; }

}  // extern "C"
