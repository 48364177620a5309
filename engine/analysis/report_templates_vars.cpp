// The exports of the engine's .Rpl variable table (the table itself is the vocabulary's: one
// table per engine, loaded on request only and kept until another file is asked for).
#include <algorithm>
#include <cstring>

#include "hitcore/templates.h"
#include "qvwin/qvpath.h"
#include "report_templates.h"
#include "rpl_variables.h"

namespace hitcore {

bool GetEngineVar(std::string_view name, std::string& value) {
  const std::string* found = FindRplVariable(name);
  value = found ? *found : std::string();
  return found != nullptr;
}

}  // namespace hitcore

extern "C" {

QV_EXPORT BOOL fetchvar_ReadVarData(LPCSTR rplPath) {
  if (!rplPath) return FALSE;
  return ReadRplVariables(qvp::NativePath(rplPath)) ? TRUE : FALSE;
}

QV_EXPORT BOOL fetchvar_GetVarData(LPCSTR name, LPSTR out) {
  if (out) out[0] = '\0';
  if (!name || !out) return FALSE;
  const std::string* value = FindRplVariable(name);
  if (!value) return FALSE;
  const size_t n = std::min<size_t>(value->size(), FETCHVAR_VALUE_SIZE - 1);
  std::memcpy(out, value->data(), n);
  out[n] = '\0';
  return TRUE;
}

}  // extern "C"
