// The intranet and advertising list editors (module functions 17 and 18); the small pieces
// their dialogs share are the trunk's dialog helpers.
#pragma once

#include <string>

#include "dialog_helpers.h"
#include "qvwin/types.h"
#include "site_module.h"

namespace site {

// Ids of the list dialogs (res/qvm_site/OPTIONS.qvr).
constexpr int kIntranetDialog = 8050, kIntranetRemoveDialog = 8052, kIntranetEntryDialog = 8053;
constexpr int kAdViewsDialog = 8070, kAdRemoveDialog = 8072, kAdEntryDialog = 8073;
namespace IntranetId {
constexpr int kList = 8220, kClose = 8204, kAdd = 8205, kDelete = 8206, kEdit = 8207, kHelp = 8208;
constexpr int kCity = 8210, kState = 8212, kCountry = 8214, kPattern = 8216, kPicture = 1141;
constexpr int kDomain = 8109, kDescription = 8110, kCityEdit = 8111, kStateList = 8108, kCountryList = 8107,
              kPatternEdit = 8112, kOk = 8017, kCancel = 12002, kEntryHelp = 8011;
constexpr int kRemoveName = 8232, kRemoveOk = 8233, kRemoveCancel = 8234, kRemoveHelp = 8235, kRemovePicture = 1144;
}  // namespace IntranetId
namespace AdId {
constexpr int kList = 8271, kClose = 8273, kAdd = 8274, kDelete = 8275, kEdit = 8276, kHelp = 8277, kPicture = 1142;
constexpr int kDescription = 8110, kFile = 8126, kClick = 8127, kOk = 8017, kCancel = 12002, kEntryHelp = 8011;
constexpr int kRemoveName = 8292, kRemoveOk = 8293, kRemoveCancel = 8294, kRemoveHelp = 8295, kRemovePicture = 1144;
}  // namespace AdId

// Module functions 17 and 18: 0 after the dialog.
int LogConfigureIntranet(HWND owner);
int LogConfigureAdViews(HWND owner);

// The module's second help file, of the Tabulon pages.
inline constexpr char kEntHelpFile[] = "qvm_ent.hlp";

}  // namespace site
