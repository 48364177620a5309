// A log file read ahead in chunks on several threads (RecordReadAhead::ReadInChunks): chunks
// start behind a line end, and their parsers copy the state of the log's reader.
#pragma once

#include <cstdint>
#include <memory>

#include "log_handle.h"
#include "record_read_ahead.h"


// The chunks of `log`, read with `window` by `read` (the engine's ReadLogRecord, see
// LogReaderHooks::readFrom) as its reader reads it.
std::unique_ptr<ChunkedData> LogFileChunks(LogHandle* log, uint32_t window, decltype(LogReaderHooks::readFrom) read);
