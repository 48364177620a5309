// The calling thread's common dialog error, shared by the file and print dialogs.
#pragma once

#include "qvwin/types.h"

namespace qvp {
void SetCommDlgError(DWORD error);
DWORD CommDlgError();
}  // namespace qvp
