// The dialog that asks which kind of filter to add (template 530).
#pragma once

#include "common/plugin.h"
#include "qvwin.h"

namespace qvmod {

constexpr int kPickFilterDialog = 530;
namespace PickFilterId {
constexpr int kInclude = 8000, kExclude = 8010, kHelp = 16200;
}  // namespace PickFilterId

// Dialog 530 run over `owner`: 1 include, 0 exclude, IDCANCEL.
INT_PTR RunPickFilter(HWND owner);

}  // namespace qvmod

PSL_MODULE_API INT_PTR CALLBACK PickFilterDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
