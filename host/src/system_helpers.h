// System services the main program reaches directly: a note mailed through the local mail
// system (the feedback command), the Internet shortcut file, the User-Agent text and the
// product's web pages. The account lists are qv_shell's (qvshell/system_info.h).
#pragma once

#include <string>

#include "qvwin/types.h"

namespace host {

// Mails `note` to `displayName` <`address`> with `subject` through the sendmail program (the
// machine's MAPI). 1 sent; 0 after a warning box with the reason's text (10024 no mail
// system, 10028 the send failed).
[[nodiscard]] int SendMailByMapi(HWND owner, const char* subject, const char* address, const char* displayName,
                   const char* note);
// Writes URLADDRS.URL ("[InternetShortcut]" and the URL) into the program folder and opens
// the URL in the browser. 1 opened; 0 after the box 10030 naming the file.
[[nodiscard]] int CreateInternetShortcut(HWND owner, const char* url);
// The User-Agent text of every HTTP request.
const char* GetUserAgentText();
// The address of page `kind` (1 product, 2 questions and answers, 3 feedback, 4 the maker) in
// the program language, from the product library; nonzero when `out` (260 bytes) got one.
int ShowProductWebPage(HINSTANCE instance, int kind, char* out);

// The panel's commands on top of these: a product page opened in the browser (the feedback
// page with "?Version=" and the version), and the feedback note to the support address
// ([Main] SupportMail of the main settings file).
void OpenProductWebPage(HWND panel, int kind);
void SendFeedbackMail(HWND panel);

}  // namespace host
