// Date-time texts as ODBC drivers give them: converted into the log line's form in every date
// order and parsed back as the ODBC log source does, over arbitrary bytes.
#include <cstdint>
#include <ctime>
#include <string>

#include "log_parse_state.h"
#include "log_parsers.h"
#include "odbc_log_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  static LogParseState parse;
  for (int order = 0; order < 3; ++order) {
    const std::string line = ConvertODBCTimeText(order, text);
    std::tm fields{};
    uint32_t time = 0;
    if (ParseLogDateText(parse, line.c_str(), order, &fields)) (void)LoggedFieldsToEngineTime(parse.dates, fields, &time);
  }
  return 0;
}
