// String ids of the module's language pack that its code loads by number.
#pragma once

namespace qvmod {

// Names the string numbers that code passes to look-ups such as LangText. Each value must match
// the language pack: a wrong number still compiles and shows only at run time, as another text or
// an empty one. Entries noted with %s are format strings, so their arguments have to keep the
// noted order and type.
constexpr unsigned kTextProfileHelp = 5740;
constexpr unsigned kTextDisconnecting = 5605;
constexpr unsigned kTextTransferComplete = 5606;
constexpr unsigned kTextCmdUsageR = 5726;
constexpr unsigned kTextKilobytes = 5729;
constexpr unsigned kTextReadingDatabase = 5731;
constexpr unsigned kTextCmdUsageRf = 5752;
constexpr unsigned kTextCmdUsageNone = 5753;
constexpr unsigned kTextCmdScheduled = 5755;
constexpr unsigned kTextCmdNoMemorized = 5757;  // %s profile description, %s memorized report
// The message and its box caption are separate strings, here and in the two pairs below, so they
// are loaded one by one.
constexpr unsigned kTextCouldNotOpen = 8016, kTextCouldNotOpenCaption = 8017;
constexpr unsigned kTextInvalidLog = 8021, kTextInvalidLogCaption = 8022;
constexpr unsigned kTextEmptyLog = 8023, kTextEmptyLogCaption = 8024;
constexpr unsigned kTextNotAvailable = 9100;
constexpr unsigned kTextBuilding = 9113;
constexpr unsigned kTextBuildingScheduled = 9114;
constexpr unsigned kTextComplete = 9115;
constexpr unsigned kTextSuccess = 9119;
constexpr unsigned kTextFailed = 9120;
constexpr unsigned kTextReason = 9121;
constexpr unsigned kTextCreateCaption = 9124;
constexpr unsigned kTextCreateEntry = 9125;
constexpr unsigned kTextUpdateCaption = 9126;
constexpr unsigned kTextUpdateEntry = 9127;
// ModuleStartup passes this number and the next as plain 9180 and 9181, so renumbering has to
// change both places.
constexpr unsigned kTextRegisterCaption = 9180;
constexpr unsigned kTextRegisterFailed = 9181;
constexpr unsigned kTextPercentComplete = 9219;
constexpr unsigned kTextBuildingSummary = 9247;
constexpr unsigned kTextCreatingOutput = 9248;
constexpr unsigned kTextTerminated = 9249;
constexpr unsigned kTextSummaryFailed = 9250;
constexpr unsigned kTextNoData = 9256;
constexpr unsigned kTextSortingDatabase = 9671;
constexpr unsigned kTextSynchronizing = 9672;
constexpr unsigned kTextConnectingHost = 9677;
constexpr unsigned kTextSending = 9678;
constexpr unsigned kTextConnectingSmtp = 9679;
constexpr unsigned kTextBuildingMessage = 9680;
constexpr unsigned kTextBuildingAttachments = 9681;
constexpr unsigned kTextSendingMail = 9682;
constexpr unsigned kTextBytesReceived = 9683;
constexpr unsigned kTextWordReport = 10036;
constexpr unsigned kTextNoDataCaption = 32009;
// Only the first step has a name; the others follow by offset, the last being 10037 + 17 = 10054,
// so the block must stay unbroken.
constexpr unsigned kTextWordStepFirst = 10037;  // 10037-10054: the 18 macro steps
constexpr unsigned kTextDeleteDaysFailed = 9467;  // %s profile description, %s reason
constexpr unsigned kTextMaintenanceCaption = 9468;
constexpr unsigned kTextRealtimeCompressed = 11132;
constexpr unsigned kTextRealtimeOdbc = 11133;

}  // namespace qvmod
