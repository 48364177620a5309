// The main program's life: the desktop start with its single-instance hand-over, the service
// mode ("/service"), the program body with its start-up steps and the shutdown order.
#pragma once

#include <string>

#include "qvwin/dialog.h"
#include "qvwin/message.h"
#include "qvwin/types.h"

namespace host {

// The program's entry: the exit status.
int WinMain(HINSTANCE instance, HINSTANCE previous, const char* commandLine, int showCommand);
// The service's main function: runs the program body until the service is stopped.
int ServiceMain(int argc, const char* const* argv);
// Stop and shutdown end the panel through its exit command; other codes report running.
void ServiceCtrlHandler(DWORD controlCode);
// The program body; the quit message's parameter, or -1 when start-up fails.
int RunProgram(HINSTANCE instance, HINSTANCE previous, const char* commandLine, int showCommand);
// The clean-up after the message loop, in its fixed order.
void ShutdownProgram();
int RegisterMainWindowClass(HINSTANCE instance);
LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL CALLBACK CountResourceLanguagesProc(HMODULE module, LPCSTR type, LPCSTR name, WORD language, LONG_PTR counter);

// Whether start-up keeps the splash up for its two seconds: a command-line report and the
// service run unattended, so nobody waits for them.
bool StartupShowsSplash(const std::string& commandLine, bool serviceMode);

// Joins program arguments into one command line, quoting those with blanks or quotes and, in a
// report request ("/r", "/rf"), every value (a quote inside becomes an apostrophe).
std::string JoinCommandLine(int argc, const char* const* argv);

}  // namespace host
