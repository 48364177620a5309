// Report requests that later starts forward to the running copy. The single-instance listener
// thread posts each line to the main window and waits, a bounded time, for the user-interface
// thread to take it; a line not taken by then is dropped, so a request is never queued after
// its requester was told it was not.
#pragma once

#include <memory>
#include <string>

#include "qvwin/types.h"
#include "single_instance.h"

namespace host {

// Listener thread: hands the line over; its run when queued, else null with the reason.
std::shared_ptr<ForwardedRun> ForwardCommandLine(const std::string& commandLine, std::string* reason);
// User-interface thread, on MAINWND_COMMANDLINE with the request's number: offers the line to
// the modules as a command-line job that answers the requester when its run ended.
void HandleForwardedLine(WPARAM id);

}  // namespace host
