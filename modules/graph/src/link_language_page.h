// The Language page of the link module's options: the report-language editor over the .RPL
// files of the module's TEMPLATE folder, with its item tree LANG.TRE, the Add New Report
// Language, Find/Replace and Restore dialogs, and the default language of ZIROVEDA.INI.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qvwin/dialog.h"

constexpr int kLanguagePage = 16005;
constexpr int kAddLanguageDialog = 16006;
constexpr int kFindReplaceDialog = 16007;
constexpr int kRestoreDialog = 16008;

namespace LanguageId {
constexpr int kRestore = 16009, kContent = 16010, kTree = 16011, kAdd = 16012, kRemove = 16013, kLanguages = 16014;
constexpr int kSetDefault = 21015, kCollapseAll = 16017, kExpandAll = 16018, kFind = 16020, kSave = 16029;
// Add New Report Language.
constexpr int kBaseList = 16015, kNewName = 16016;
// Find/Replace.
constexpr int kFindText = 16019, kReplaceText = 16021, kSearchText = 16022, kSearchTitle = 16023;
constexpr int kMatchCase = 16024, kFindNext = 16025, kReplace = 16026, kReplaceAll = 16027;
// Restore.
constexpr int kRestoreItem = 16030, kRestoreAll = 16031;
}  // namespace LanguageId

// One line of LANG.TRE that names an item: its level (1 top), label and tag ("<...>", empty
// for a group).
struct LanguageTreeLine {
  int level = 0;
  std::string label;
  std::string tag;
};
// The items of a LANG.TRE text in file order: lines end in LF (a CR before it is dropped, a
// last line without LF is not read); one ":" per level at the start; the label between the
// first "{" and "}"; lines without ":" or with an empty label name nothing.
std::vector<LanguageTreeLine> ParseLanguageTreeText(std::string_view text);
// The value of the item `tag` in a report-language text: between the first "{" and the first
// "}" after the tag. False when the tag or its braces are missing.
bool GetReportItemValue(const std::string& text, const std::string& tag, std::string* value);
// Puts `value` in place of the item's braced value, at every place the same tag-and-value
// piece occurs. False (text unchanged) when the tag or its braces are missing.
bool SetReportItemValue(std::string* text, const std::string& tag, const std::string& value);

INT_PTR CALLBACK LinkLanguagePageDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
