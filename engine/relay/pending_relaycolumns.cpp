// Until the report files' staging and error texts are trunk code, the proxy engine's charts
// reach these forms of them.
#include <cstdio>
#include <string>

#include "analysis_engine.h"
#include "engine_texts.h"
#include "error_display.h"
#include "qvwin.h"
#include "qvwin/qvpath.h"
#include "qvwin/replacing_file.h"
#include "report_writer.h"

namespace hitcore {

void SetFileErrorText(WORD id, const std::string& path, const char* reason) {
  std::string text = FormatEngineText(LoadEngineString(id), path);
  if (reason && reason[0]) text += std::string(": ") + reason;
  std::snprintf(DefaultAnalysisEngine().writer.summaryError, kSummaryErrorSize, "%s", text.c_str());
}

void SetFileErrorFromLastError(WORD id, const std::string& path) {
  const DWORD code = GetLastError();
  SetFileErrorText(id, path, code != 0 ? qvp::SystemErrorText(code) : "");
}

std::string StageReportFile(ReportWrite& run, const std::string& target) {
  std::string part = qvp::PartFileName(target);
  run.staged.push_back({part, target});
  return part;
}

}  // namespace hitcore
