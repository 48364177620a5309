// Ids of the modules' shared dialogs, menus and controls, named as their resource packs use them
// (res/qvm_site/): the one definition for the module and the tests that drive these dialogs.
// Dialogs whose template the pack does not carry yet are marked so.
#pragma once

#include "common/resource_ids.h"

namespace qvmod {

// ---- Dialog 9930 "Create Report" and its pages ----
constexpr int kCreateReportDialog = 9930;
constexpr int kRangePageTemplate = 9950, kFormatPageTemplate = 9990, kSaveAsPageTemplate = 9980,
              kStylePageTemplate = 9970;
namespace CrId {
// The main dialog.
constexpr int kMemorizedList = 9933, kName = 9939, kTab = 9938, kMemorize = 9935, kDelete = 9936, kStart = 9934,
              kHelp = 9408, kNameGroup = 9937, kPicture = 1135;
// Format page (9990), Save As / Mail To page (9980), Style page (9970).
constexpr int kFormatList = 9992, kFormatLabel = 9993;
constexpr int kSaveAsLabel = 9981, kDestination = 9982, kPath = 9983, kBrowse = 9984, kExample = 9985,
              kAddressLabel = 32002, kAddress = 32003, kAddressExample = 32004;
constexpr int kTitle = 17030, kLanguage = 9975, kStyle = 1103;
constexpr int kTitleLabel = 9971, kLanguageLabel = 9972, kStyleLabel = 9973;
constexpr int kRangeLabel = 9955;
}  // namespace CrId

// Range page (9950); the log-view dialog carries the same range controls.
namespace RangeId {
constexpr int kList = 9956;
constexpr int kStartTime = 9957;
constexpr int kStartDate = 9958;
constexpr int kEndTime = 9959;
constexpr int kEndDate = 9960;
constexpr int kFirstLabel = 19961;  // 19961-19964 the four labels
constexpr int kHint = 19965;
}  // namespace RangeId

// ---- Dialog 118: the Content page, and menu 118, its section list's context menu ----
constexpr int kContentPageTemplate = 118;
constexpr int kContentList = 17000;        // list view of the sections
constexpr int kContentChartType = 1098;    // owner-drawn combo box of the eight chart types
constexpr int kContent3D = 16000;          // radio "&3D"
constexpr int kContent2D = 16010;          // radio "&2D"
constexpr int kContentElements = 17520;    // edit field, at most 4 digits
constexpr int kContentElementsSpin = 1099;  // up-down 0..5000
constexpr int kContentSubItems = 17521;    // edit field, at most 2 digits
constexpr int kContentSubItemsSpin = 1100;  // up-down 1..99
constexpr int kContentGraphGroup = 9991;
constexpr int kContentElementsGroup = 9937;
constexpr int kContentSubItemsGroup = 9951;
constexpr int kContentMenu = 118;
constexpr int kContentSelectAll = 17010;
constexpr int kContentUnselectAll = 17011;
constexpr int kContentReverseAll = 17012;

// ---- Dialog 600: the name under which report settings are memorized ----
constexpr int kMemorizeNameDialog = 600;
namespace MemorizeId {
constexpr int kPicture = 1130, kLabel = 8331, kField = 8332, kSave = 8333, kCancel = 8335, kHelp = 8336;
}  // namespace MemorizeId

// ---- Dialog 740 "Schedule Report" ----
constexpr int kScheduleDialog = 740;
namespace ScheduleId {
constexpr int kMemorizedList = 15230, kNewMemorized = 15045, kProfileList = 15240;
constexpr int kStartTime = 15700, kStartDate = 15710, kRepeatCount = 15720, kRepeatUnit = 15730;
constexpr int kLinkList = 15470, kPathField = 15430, kPathButton = 15460, kPathExample = 15480;
constexpr int kMailLabel = 32002, kMailExample = 32004, kMailField = 32003;
constexpr int kPicture = 1133;
using host::kFirstBoldLabel, host::kLastBoldLabel;  // its labels are drawn bold
}  // namespace ScheduleId

// ---- Dialog 30000 "Report Style": how to view a report also written as text ----
constexpr int kReportStyleDialog = 30000;
constexpr int kReportStyleHtml = 30001;
constexpr int kReportStyleAscii = 30002;
constexpr int kReportStyleNone = 30003;

// ---- Dialog 330: the analysis progress window ----
constexpr int kProgressDialog = 330;
constexpr int kPictureControl = 1148;
constexpr int kBarFrame = 8251;
constexpr int kStatusText = 8253;
constexpr int kCancelButton = host::kModuleProgressCancel;  // the program greys it too
constexpr int kStopHereButton = 8255;
constexpr int kHelpButton = 16200;

// ---- Dialog 119: the profile information panel in the main panel ----
constexpr int kInfoPanelDialog = 119;
namespace InfoId {
constexpr int kLogSize = 16520;
constexpr int kFirstTime = 16530;
constexpr int kLastTime = 16540;
constexpr int kFirstLabel = 30003;  // 30003-30008 the labels, drawn bold
constexpr int kLastLabel = 30008;
}  // namespace InfoId

// ---- Dialogs the pack carries no template for yet ----
// Dialog 270: the log view. Besides the range controls it has the view-type and order lists that
// memorized reports store; the Create Report range page has neither, so they stay 0 there.
constexpr int kViewLogDialog = 270;
constexpr int kViewLogViewType = 19010;
constexpr int kViewLogOrderBy = 19020;
// Dialog 810: the FTP login of the Save As / Mail To page.
constexpr int kLoginDialog = 810;

}  // namespace qvmod
