// One pass over a log line that tells the record reader all it asks of the line before it is
// parsed: where its plain text ends (framing) and the counts the format check looks at. The
// reader surveys the line after the one it parses (it looks at its end anyway) and keeps the
// survey for the next read, so a line of a common log is passed over once, not once per check.
#pragma once

#include <cstdint>

struct LineSurvey {
  // Index of the first zero, CR or LF byte or byte of 0x80 and above, or the length. The
  // figures below are about the bytes before it.
  uint32_t stop = 0;
  uint32_t commas = 0;
  uint32_t tabs = 0;
  uint32_t blanks = 0;
  uint32_t firstBracket = UINT32_MAX;  // first "[" or "]"
  uint32_t firstBar = UINT32_MAX;      // first "|"
  bool brace = false;                  // a "{"
  bool backslash = false;              // a "\\" (quoted fields may hold escapes)
  bool percent = false;                // a "%" (URLs may hold escapes)
  bool question = false;               // a "?" (URLs may hold queries)
  bool masked = false;                 // the masks asked for were filled up to the stop
};

// Where the blanks, quotes and commas of a line lie (bit k of word b stands for byte 32 b + k),
// made with the line's survey, so that the parser finds them without passing over the line
// again. Lines shorter than 32 blocks; the bits from the stop on are not the line's. A find
// reads two blocks at a time, so each kind has a block more, and the blocks a line's survey did
// not write hold earlier lines' bits (or none), all behind its stop.
constexpr uint32_t kMaskedLineBlocks = 32;
struct LineMasks {
  uint32_t blanks[kMaskedLineBlocks + 1] = {};
  uint32_t quotes[kMaskedLineBlocks + 1] = {};
  uint32_t commas[kMaskedLineBlocks + 1] = {};
};

// The survey of data[0, length): two blocks of thirty-two bytes a step where the processor can
// (AVX2). With `masks`, they are filled too where they can be (survey.masked tells).
LineSurvey SurveyLine(const char* data, uint32_t length, LineMasks* masks = nullptr);
// The same a byte at a time (processors without AVX2).
LineSurvey SurveyLineBytewise(const char* data, uint32_t length);
