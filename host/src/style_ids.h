// Ids of the style wizard's dialogs and controls (res/base.rsl/STYLES.qvr).
#pragma once

namespace host::StyleId {

// Dialog templates: the six wizard pages in order, the rename dialog, the colour chooser.
constexpr int kChoosePage = 20000;
constexpr int kColoursPage = 20001;
constexpr int kFontsPage = 20002;
constexpr int kTablePage = 20003;
constexpr int kNumbersPage = 20004;
constexpr int kNamePage = 20005;
constexpr int kRenameDialog = 20006;
constexpr int kColourDialog = 9500;  // stands in for the system's colour chooser

// On every page: the preview and the placeholders that place its parts.
constexpr int kPreview = 20100;
constexpr int kHeadingPlace = 20167;
constexpr int kSectionPlace = 20168;
constexpr int kDescriptionPlace = 20169;
constexpr int kTablePlace = 20170;

// Page 1.
constexpr int kStyleList = 20150;
constexpr int kModify = 20151;
constexpr int kCreate = 20152;
constexpr int kDelete = 20153;
constexpr int kRename = 20155;
// Page 2: colour buttons 20101-20113, their edit fields 20114-20126.
constexpr int kFirstSwatch = 20101;
constexpr int kLastSwatch = 20113;
constexpr int kFirstColourEdit = 20114;
constexpr int kLastColourEdit = 20126;
constexpr int kBackgroundPicture = 1094;
constexpr int kBackgroundColour = 1095;
constexpr int kChooseBackground = 20171;
// Page 3: Title, Standard, Section, Sub Title, Table Data.
constexpr int kTitleFont = 20127;
constexpr int kStandardFont = 20128;
constexpr int kSectionFont = 20129;
constexpr int kSubTitleFont = 20130;
constexpr int kTableFont = 20131;
// Page 4.
constexpr int kFirstColumnCheck = 20132;
constexpr int kColumnList = 20136;
constexpr int kFirstSortRadio = 20137;
constexpr int kUp = 20141;
constexpr int kDown = 20142;
constexpr int kFrameSpin = 20157;
constexpr int kFrameWidth = 20158;
constexpr int kFramePageOn = 1129;
constexpr int kFramePageOff = 1130;
// Page 5.
constexpr int kAlignLeft = 20145;
constexpr int kAlignRight = 20146;
constexpr int kAlignCenter = 20147;
constexpr int kLongDescription = 20148;
constexpr int kChooseLogo = 20159;
constexpr int kLogoPicture = 20160;
constexpr int kLogoName = 20161;
constexpr int kTocWidth = 1133;
constexpr int kTocSpin = 1134;
// Page 6.
constexpr int kStyleName = 20162;
// Rename dialog.
constexpr int kOldName = 20163;
constexpr int kNewName = 20164;
constexpr int kHelp = 16200;
// Colour chooser: the colour as RRGGBB.
constexpr int kColourValue = 9501;

}  // namespace host::StyleId
