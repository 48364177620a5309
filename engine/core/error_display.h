// How the engine shows a failure: never a box of its own, but through the error display the
// client registered (glpfnDisplayReportError), which writes the scheduler log or the remote
// job's status in unattended runs. Without a registered display the platform's non-blocking
// message box is the safety net.
#pragma once

#include <string>
#include <string_view>

#include "qvwin.h"

#if __has_include("hitcore/engine.h") && __has_include("engine_texts.h")
#include "engine_texts.h"    // LoadEngineString
#include "hitcore/engine.h"  // glpfnDisplayReportError
#define QV_ENGINE_TEXTS_LINKED 1
#else
// The registration area holds both; until it is part of the build they are weak, so the log
// layers link and run without it: a missing loader reads as a missing text, a missing
// display as none, and the platform's box stands in.
typedef void (*DisplayReportErrorProc)(HWND window, LPCSTR caption, LPCSTR message, UINT captionId,
                                       UINT messageId, int flag);
extern "C" {
extern DisplayReportErrorProc glpfnDisplayReportError __attribute__((weak));
}
const char* LoadEngineString(UINT id) __attribute__((weak));
#define QV_ENGINE_TEXTS_LINKED 0
#endif

// Engine text ids shown by the log layers.
enum : WORD {
  kTextZipProblem = 5716,   // "A problem was enountered during \r\ndecompression of the ZIP file \r\n%s."
  kTextGzipProblem = 5717,  // the same for a GZ file
};

// `format` with its first "%s" replaced by `argument` and "%%" by "%"; every other "%"
// sequence is copied as it stands, so a translated text can never read missing arguments.
std::string FormatEngineText(std::string_view format, std::string_view argument);

// Shows `text` with no window, caption "Zovevevuv", no string ids and flag 0.
void DisplayEngineError(const char* text);

// Formats engine text `id` with `argument` and shows it as DisplayEngineError does.
void ShowEngineErrorById(HWND ignored, WORD id, const char* argument);
