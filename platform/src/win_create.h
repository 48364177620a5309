// Window creation shared by CreateWindowEx and the dialog manager.
#pragma once

#include <functional>

#include "win_internal.h"

namespace qvp::win {

struct CreateRequest {
  DWORD exStyle = 0;
  LPCSTR className = nullptr;
  LPCSTR name = nullptr;
  DWORD style = 0;
  int x = 0;
  int y = 0;
  int cx = 0;
  int cy = 0;
  HWND parent = nullptr;
  HMENU menu = nullptr;
  HINSTANCE instance = nullptr;
  LPVOID param = nullptr;
  // Runs with the lock held once the window object exists, before WM_NCCREATE.
  std::function<void(Window*)> preCreate;
};

// CreateWindowEx with a hook for the dialog manager. No lock held.
HWND CreateWindowInternal(const CreateRequest& req);

}  // namespace qvp::win
