// What the General group's sheet and its page procedures share.
#pragma once

#include <string>
#include <vector>

#include "qvwin.h"

namespace host {

constexpr int kGeneralRows = 6;

struct PageRow {
  int templateId;
  DLGPROC procedure;
  unsigned help;
};
const PageRow& GeneralRow(int row);

struct GeneralState {
  std::vector<char*> templates;
  std::vector<HFONT> fonts;  // bold label fonts of the pages
  HFONT bold = nullptr;
  int startRow = 0;            // the page last shown; the next opening starts there
  bool serviceWanted = false;  // what the service page asks for
  bool accountChanged = false;
};
GeneralState& General();

INT_PTR CALLBACK ConfigDefaultsDlg(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK SelectBrowserDlg(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK NTServiceDlg(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK ProxyOptionsDlg(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK EMailOptionsDlg(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK RemoteServerOptionsDlg(HWND, UINT, WPARAM, LPARAM);

}  // namespace host

namespace host {
// Whether log-ons of remote users can be checked here (the remote page's privilege test).
bool RemoteLogonPossible();
}  // namespace host
