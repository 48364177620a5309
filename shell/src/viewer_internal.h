// Inside the report viewer: its control ids, its state and the helpers its parts share.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "qvshell/viewer.h"

constexpr int kViewText = 12055;
constexpr int kViewFrame = 12070;
constexpr int kViewFrame2 = 12075;
constexpr int kViewLinesLabel = 12080;
constexpr int kViewBuilt = 12085;
constexpr int kViewPageLabel = 12090;
constexpr int kViewOf = 12095;
constexpr int kViewSave = 12056;
constexpr int kViewPrint = 12052;
constexpr int kViewLineCount = 16010;
constexpr int kViewPercentText = 16020;
constexpr int kViewPercentBar = 16050;
constexpr int kViewBuffers = 16060;
constexpr int kViewPrevious = 16070;
constexpr int kViewNext = 16080;
constexpr int kViewFindText = 16090;
constexpr int kViewFindNext = 16100;
constexpr int kViewSize = 16120;
constexpr int kViewFace = 16130;
constexpr int kViewHelp = 16200;
constexpr int kViewPage = 16310;
constexpr int kViewPages = 16320;
constexpr int kSelectList = 4510;
constexpr int kSelectAll = 4500;

namespace qvui {
// Window procedure of the file-viewer control (registered with the library's classes).
LRESULT CALLBACK FileViewerWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
}  // namespace qvui

struct ViewerState {
  ViewerRecord* record = nullptr;
  HFONT font = nullptr;
  int clientWidth = 0, clientHeight = 0;
  bool several = false;
  LONG shownBuffers = 0;
  int percent = 0;
};

struct PageNumbers {
  long page;
  long pages;
};
// Page of the current (top, from 1) line and the page count, for `linesPerPage` (0 is 60).
PageNumbers ComputePages(long lineCount, long currentLine, int linesPerPage);

// Text `id` of the dialog's resource library, or `fallback` when it has none.
std::string ViewerText(HWND dialog, UINT id, const char* fallback);

// Defines the 16 styles, makes the base font, sets the page length and the tab stops; the new
// base font (the old one deleted).
HFONT ApplyViewerFont(HWND dialog, ViewerRecord* record, HFONT old, const char* face, int size);
// The 16 styles of a face and size (index 1-16; 0 unused).
void BuildViewerStyles(const char* face, int size, BYTE pitch, ViewerStyle styles[17]);
// Moves the controls after a size change.
void LayoutViewer(HWND dialog, ViewerState* st, int width, int height);
// The item choice dialog (template 580 sorted, 590 in order) over the owner's combo `comboId`;
// the chosen items in list order, empty when cancelled.
std::vector<LONG> SelectViewerItems(HWND dialog, int templateId, int comboId, const std::vector<LONG>& items,
                                    const std::string& caption);
// Shows "Could NOT save the report." (to the run's error route when unattended).
void ReportSaveFailure(HWND dialog, ViewerRecord* record);
// The plain text of a coded line with its tabs expanded to the tab columns (a tab with no
// column beyond the text is dropped).
std::string ExpandTabs(const std::string& plain, const std::vector<int>& columns);
// The tab columns in force (the record's, or every 8 characters up to 80).
std::vector<int> ViewerTabColumns(const ViewerRecord* record);

// The "Printing..." dialog (template 160 of the viewer's library) over a disabled owner, with
// the abort flag cleared; its page display; closing it enables the owner again.
HWND OpenPrintingDialog(HWND owner);
void ShowPrintingPages(int page, int last);
void ClosePrintingDialog(HWND owner);
// Whether the user cancelled the print from that dialog.
bool PrintingAborted();

// Draws a coded line from (x, y) in the font and colour now selected: a code byte (\x01 or \x02)
// and the byte after it go to onCode, false from which stops the line (false returned); a tab
// goes to onTab, which gives the x after it.
bool DrawCodedLine(HDC dc, int x, int y, const std::string& line,
                   const std::function<bool(char code, int arg)>& onCode, const std::function<int(int x)>& onTab);
// The font of a viewer style at its point size on `dc`; null when it cannot be made.
HFONT MakeStyleFont(HDC dc, const ViewerStyle& s);
