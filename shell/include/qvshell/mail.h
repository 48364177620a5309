// Mail: finished reports and notes sent as MIME messages, either to an SMTP server (libcurl)
// or handed to the system's sendmail program (the "MAPI" way). Settings come from [eMail] of
// the main settings file, read afresh for every send.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "qvshell/export.h"
#include "qvwin/types.h"

extern "C" {

// Sends the readable files of `paths` to `recipients` (addresses separated by ';', '|' or ',')
// by the way [eMail] eMailType names: Simple MAPI when it begins with 'M' or 'm', else SMTP.
// Progress goes to `progress` (may be null) as PDM_SETSTATUSPERCENT. 0 sent, -1 failed; the
// reason is then QVUI_GetMailErrorText's.
[[nodiscard]] QVUI_API int QVUI_SendMail(HWND progress, LPCSTR recipients, int count, LPCSTR* paths);
// The same with a plain-text body (null or empty for none).
[[nodiscard]] QVUI_API int QVUI_SendMailBody(HWND progress, LPCSTR recipients, int count, LPCSTR* paths,
                                             LPCSTR body);
// The two ways, each reading the settings itself.
[[nodiscard]] QVUI_API int QVUI_SendSMTPMail(HWND progress, LPCSTR recipients, int count, LPCSTR* paths,
                                             LPCSTR body);
[[nodiscard]] QVUI_API int QVUI_SendMAPIMail(HWND progress, LPCSTR recipients, int count, LPCSTR* paths,
                                             LPCSTR body);
// Why the calling thread's last send failed ("" after a success) into `out` (room for `size`
// bytes, cut to fit); its length. It never holds a password.
QVUI_API int QVUI_GetMailErrorText(LPSTR out, int size);

}  // extern "C"

namespace qvui {

// [eMail] of the main settings file, with the defaults of a missing key.
struct MailSettings {
  std::string type = "SMTP";
  std::string subject = "Zovevevuv Report";
  std::string server = "mail";  // host, optionally ":" and a port
  std::string from;             // never empty after LoadMailSettings
  std::string mapiProfile;
  std::string mapiPassword;  // as stored (scrambled)
  int timeoutSeconds = 60;
};
QVUI_API MailSettings LoadMailSettings();
// The sender of a message without From: a fixed mailbox at the server's host.
QVUI_API std::string DefaultSender(std::string_view server);

// The non-empty tokens of a recipient text split at ';', '|' and ',' (not trimmed).
QVUI_API std::vector<std::string> SplitRecipients(std::string_view recipients);
// True when `text` can go into a mail header: no CR, LF or NUL; an address (`address` set)
// also no '<' or '>', and is not empty.
QVUI_API bool MailTextIsSafe(std::string_view text, bool address);
// Host and port of an SMTPServer value ("host" or "host:port", port 25 by default); false
// when the host is empty or holds characters no host name has, or the port is not 1-65535.
[[nodiscard]] QVUI_API bool SplitMailServer(std::string_view server, std::string* host, int* port);

// "Date: Mon, 5 Feb 2024 13:04:05 +0100" (no line end) for `when` in the local time zone,
// daylight saving included.
QVUI_API std::string MailDateLine(time_t when);
// "Name: value" (no line end) as the header goes out.
QVUI_API std::string MailHeaderLine(std::string_view name, std::string_view value);
// This computer's host name as it may stand in a greeting or a message id ("localhost" when
// it has none).
QVUI_API std::string MailHostName();
// The content type of an attachment by the first known extension its name contains.
QVUI_API const char* MailContentType(std::string_view fileName);

struct MailAttachment {
  std::string name;   // as shown in the message
  std::string bytes;  // the file's content
};
struct MailMessage {
  std::string from;
  std::string to;  // the To header as given
  std::string subject;
  std::string body;  // plain text, may be empty
  std::vector<MailAttachment> attachments;
};
// The whole message, CR LF lines, every attachment base64 in lines of 76 characters. No
// dot-stuffing: the transport does that. `date` is the Date line.
QVUI_API std::string BuildMimeMessage(const MailMessage& message, std::string_view date);

// The readable files of `paths` as attachments, named by their last path component; false
// (with `reason`) when a readable file cannot be read whole.
[[nodiscard]] QVUI_API bool ReadMailAttachments(int count, const char* const* paths, size_t limit,
                                  std::vector<MailAttachment>* out, std::string* reason);

// The sendmail program to hand messages to: the first executable "sendmail" in PATH, then
// /usr/sbin and /usr/lib; "" when none is installed.
QVUI_API std::string FindSendmail();
// Hands a message to sendmail for `recipients`: true when it took it; false with `reason`.
[[nodiscard]] QVUI_API bool SendThroughSendmail(const std::string& sendmail, const std::vector<std::string>& recipients,
                                  const std::string& message, std::string* reason);

}  // namespace qvui
