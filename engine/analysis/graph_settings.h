// The graph settings text of a chart marker, as the template readers and the chart writer
// read it:
//   type[=size], {title}, 3D|2D, Timeline|Items {item label}, Hits|Percent|%|Users|Bytes {value
//   label}, from-to[,colour][:Total]]
// Tokens are stripped of blanks and tabs; a token exists only when its delimiter follows it.
#pragma once

#include <string_view>

#include "hitcore/templates.h"

namespace hitcore {

// Analysis log kinds whose charts are always bars of hits of rows 0 to 9 (referrer, agent logs).
constexpr int kLogKindReferrer = 7;
constexpr int kLogKindAgent = 8;

// `settings` with every field at its default.
void DefaultGraphSettings(GraphSettings* settings);

// Parses `text` into `settings` field by field (fields read before a fault keep their values).
// True when parsed; false when malformed.
[[nodiscard]] bool ParseGraphSettingsText(std::string_view text, GraphSettings* settings, int logKind);

}  // namespace hitcore
