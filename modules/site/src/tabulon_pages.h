// What the look-up wizard's pages share while it runs (the wizard is modal: one per process).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "hitcore/profile.h"
#include "qvwin.h"
#include "site_module.h"

namespace site {

// One column of the chosen table on the Fields to Display page.
struct TabulonColumnChoice {
  std::string name;
  int32_t number = 0;
  int32_t type = 0;
  bool chosen = false;
  int position = 0;  // display position of a chosen column: 0, 1, 2 ... without gaps
};

struct TabulonWizardState {
  int kind = 1;
  bool isNew = false;
  TabulonStruct* record = nullptr;
  int result = 0;
  bool connected = false;
  std::vector<TabulonColumnChoice> columns;  // the work list, newest first
  bool columnsFilled = false;                // the Fields page filled the work list
};
TabulonWizardState& Wizard();

// What a page does with a sheet notification every page handles alike; true when handled.
// `position` is the page's place in the wizard (0-4).
bool CommonPageNotify(HWND page, const NMHDR& header, int position, INT_PTR* reply);
// A page's answer to a sheet notification: asked to take over its values (by Finish too when
// `onFinish`), `take` keeps them, or says why not and the page stays; coming back to the page
// runs `refill` when given; the rest is CommonPageNotify.
INT_PTR PageNotify(HWND page, const NMHDR& header, int position, const std::function<bool()>& take,
                   bool onFinish = false, const std::function<void()>& refill = {});
// Leaves `reply` in the page's message result (a refusal when nonzero).
INT_PTR PageReply(HWND page, LRESULT reply);
// True when the notification asks the page to take over its values.
bool TakesOver(const NMHDR& header, bool onFinish);
// After a take-over in the tabbed form, Cancel becomes Close.
void TookOver(HWND page);
// Shows the wizard's picture on a page and frees it again.
void ShowPagePicture(HWND page);
void HidePagePicture(HWND page);

INT_PTR CALLBACK TabulonFieldsDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace site
