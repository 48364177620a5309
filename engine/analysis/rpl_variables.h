// The engine's table of report-language variables: the .RPL file loaded last, as named
// values ("<name>" followed by "{value}"). The file stays loaded until another one is asked for
// or it changes on disk.
#pragma once

#include <map>
#include <string>
#include <string_view>

// The variables of one .RPL text; of two entries with the same name the first stays.
std::map<std::string, std::string, std::less<>> ParseRplVariables(std::string_view text);

// Makes `path` the loaded file unless it is already, unchanged since it was read (names compared
// without case; an edited or replaced file is read again); a file that cannot be read empties
// the table, shows "Can't Load .Rpl file" and gives false.
[[nodiscard]] bool ReadRplVariables(const std::string& path);
// The value of `name` (exact case) in the loaded file, or null.
const std::string* FindRplVariable(std::string_view name);
// Forgets the loaded file (tests).
void ResetRplVariables();
