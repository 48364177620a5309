// How the engine shows a failure: never a box of its own, but through the error display the
// client registered (glpfnDisplayReportError), which writes the scheduler log or the remote
// job's status in unattended runs. Without a registered display the platform's non-blocking
// message box is the safety net.
#pragma once

#include <string>
#include <string_view>

#include "qvwin.h"

#include "engine_texts.h"    // LoadEngineString
#include "hitcore/engine.h"  // glpfnDisplayReportError

// Engine text ids shown by the log layers.
enum : WORD {
  kTextZipProblem = 5716,   // "A problem was enountered during \r\ndecompression of the ZIP file \r\n%s."
  kTextGzipProblem = 5717,  // the same for a GZ file
  kTextUnpackLimit = 8032,  // unpacking an archive stopped at [Defaults] MaxUnpackMB
  kTextTrendLogChanged = 8033,  // a log changed while a trend update read it
  kTextArchiveChanged = 8034,   // an archive changed while it was unpacked
  kTextUnpackRatio = 8038,  // ... at MaxUnpackRatio times the archive's size
  kTextUnpackDisk = 8039,   // ... at half the free space of the unpack folder's disk
};

// `format` with its first "%s" replaced by `argument` and "%%" by "%"; every other "%"
// sequence is copied as it stands, so a translated text can never read missing arguments.
std::string FormatEngineText(std::string_view format, std::string_view argument);

// Shows `text` with no window, caption "Zovevevuv", no string ids and flag 0.
void DisplayEngineError(const char* text);
// The same under its own caption.
void DisplayEngineErrorWithCaption(const char* text, const char* caption);

// Formats engine text `id` with `argument` and shows it as DisplayEngineError does.
void ShowEngineErrorById(HWND ignored, WORD id, const char* argument);
