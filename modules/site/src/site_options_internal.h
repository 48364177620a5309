// What the option pages of the module's group share.
#pragma once

#include "qvwin.h"
#include "site_module.h"

namespace site {

// The page row of a page window (its PROPSHEETPAGE lParam), kept at WM_INITDIALOG.
void KeepPageRow(HWND page, LPARAM psp);
// Handles the notifications every page answers alike (set-active remembers the start page,
// reset and help); for PSN_APPLY turns the sheet's Cancel into Close and returns false so that
// the page applies. True when the message was answered.
bool CommonPageNotify(HWND page, LPARAM lParam);
// Sets the page's answer to a notification.
INT_PTR PageAnswer(HWND page, LRESULT value);
// Collects write results of one apply; Report shows one box when any failed and tells the
// page to refuse.
struct WriteCheck {
  bool failed = false;
  void operator()(BOOL ok) { failed = failed || !ok; }
  LRESULT Report(HWND page) const;
};

INT_PTR CALLBACK FileTypesDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DomainsDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace site
