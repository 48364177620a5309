// New, edited and copied proxy profiles through the profile sheet, and the profile's real-time
// report event that follows an edit.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "error_sink.h"
#include "filter_chain.h"
#include "qvwin.h"
#include "realtime_event.h"
#include "relay_engine.h"
#include "relay_module.h"
#include "relay_schedule.h"
#include "relay_sheet.h"

namespace proxy {

namespace {

using relay::FilterStruct;
constexpr UINT kTextCreateCaption = 9124, kTextCreate = 9125, kTextCopyUpdateCaption = 9126, kTextCopyUpdate = 9127,
               kTextUpdateCaption = 9128, kTextUpdate = 9129, kTextDatabaseOff = 9430, kTextDatabaseOffCaption = 9431;

void SplashProgress(LPCSTR description) { CallSplashText(description); }

void ShowError(HWND window, UINT textId, UINT captionId) {
  MessageBoxA(window, LangText(textId).c_str(), LangText(captionId).c_str(), MB_OK | MB_ICONEXCLAMATION);
}

// Writes the record to its own file: true when written (the old file stays when not).
bool WriteProfile(const ProxyProfile* profile) {
  char path[MAX_PATH];
  BuildProxyProfileFilename(path, profile);
  return UpdateProxyProfile(path, profile) != 0;
}

// Builds the bare file name from the record, so Name "x" with Extension "prx" removes "x.prx". The
// copy and add paths use it to undo a file already written when a later step fails or is
// cancelled.
void DeleteProfileFile(ProxyProfile* profile) {
  const std::string file = std::string(profile->Name) + "." + profile->Extension;
  CVX_DeleteSet(profile, file.c_str(), 0);
}

// The module's record takes the chain the Filters page wrote to its file (the edit copy's).
void AdoptWrittenChain(ProxyProfile* target, ProxyProfile* edited) {
  // Ownership of the chain moves under the lock. The edit copy's pointer is nulled because the
  // caller frees that copy next, which would otherwise free the chain the target now holds.
  std::lock_guard g(ProfileArrayLock());
  FreeFiltersForProfile(target);
  target->Filters = edited->Filters;
  edited->Filters = nullptr;
}

// After a confirmed edit that switched the trend database off: offers to delete its files.
void ConfirmDeleteSpindrelDatabase(HWND window, ProxyProfile* before, const ProxyProfile* after) {
  // Asks only on a change from on to off, with No as the default button. It has to run while
  // `before` still holds the old settings, so EditExisting calls it before overwriting the target.
  if (before->Spindrel && !after->Spindrel &&
      MessageBoxA(window, LangText(kTextDatabaseOff).c_str(), LangText(kTextDatabaseOffCaption).c_str(),
                  MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) == IDYES)
    CVX_DeleteRealtimeDatabase(before);
}

// Edits a private copy and overwrites the module's record only after the file has been written, so
// a failed write leaves the old settings in memory. The one exception is a filter chain the sheet
// has already written, which the target adopts even on Cancel or failure.
int EditExisting(HWND window, ProfileSummary* summary, ProfileSummary** out) {
  auto* target = static_cast<ProxyProfile*>(summary->ModuleProfile);
  if (!target) return PslResult::kFailed;
  ProxyProfile* edited = nullptr;
  {
    // A remote form may be saving the same record meanwhile.
    std::lock_guard g(ProfileArrayLock());
    edited = CopyProfileRecord(target);
  }
  if (!edited) return PslResult::kFailed;
  // Taken before the record is overwritten; the event update at the end needs the old real-time
  // settings to set against the new ones.
  const bool wasOn = target->RealtimeReports != 0;
  const int32_t oldInterval = target->RealtimeReportInterval;
  const uint16_t oldFrequency = target->RealtimeReportFrequency;
  bool filtersWritten = false;
  if (!RunProfileSheet(window, false, edited, -1, &filtersWritten)) {
    if (filtersWritten) AdoptWrittenChain(target, edited);
    FreeProfileRecord(edited);
    return PslResult::kCancelled;
  }
  ConfirmDeleteSpindrelDatabase(window, target, edited);
  if (!WriteProfile(edited)) {
    ShowError(window, kTextUpdate, kTextUpdateCaption);
    if (filtersWritten) AdoptWrittenChain(target, edited);
    FreeProfileRecord(edited);
    return PslResult::kFailed;
  }
  {
    std::lock_guard g(ProfileArrayLock());
    // The target's old chain goes first, since the copy below overwrites the only pointer to it
    // here. Copying into the same record keeps its address, so summaries that point to it stay
    // valid.
    FreeFiltersForProfile(target);
    std::memcpy(static_cast<void*>(target), edited, sizeof *target);
    // Only the outer record is freed: its filter chain now belongs to the target, and
    // FreeProfileRecord would destroy it.
    std::free(edited);
  }
  ProxyFastRefresh(target, 0, 0, &SplashProgress);
  FillProfileSummary(target, summary);
  if (out) *out = summary;
  SyncRealtimeEventOf(target, target->ScheduledEvent, wasOn, oldInterval, oldFrequency,
                      [&] { return UpdateRealtimeEvent(target, summary); });
  return PslResult::kDone;
}

// Creates a profile that starts with one include filter. The file is created and the record put in
// the store only after the sheet is confirmed, and each later failure undoes the steps before it.
int AddNew(HWND window, ProfileSummary** out) {
  ProfileSummary* summary = Store().NewSummary();
  auto* profile = static_cast<ProxyProfile*>(std::calloc(1, sizeof(ProxyProfile)));
  FilterStruct* everything = profile ? CreateNewIncludeFilter() : nullptr;
  // The three allocations are still separate here, so each is released on its own; once the filter
  // is in the chain, FreeProfileRecord frees both.
  if (!summary || !profile || !everything) {
    if (summary) Store().ForgetSummary(summary);
    std::free(profile);
    if (everything) FreeOneFilter(everything);
    return PslResult::kFailed;
  }
  CopyText(everything->Name, sizeof everything->Name, "Include Everything");
  profile->Filters = everything;
  if (!RunProfileSheet(window, true, profile, -1, nullptr)) {
    Store().ForgetSummary(summary);
    FreeProfileRecord(profile);
    return PslResult::kCancelled;
  }
  // The new file's name is "highest number plus 1": chosen and written under the module lock.
  int created = 1;
  {
    std::lock_guard g(ProfileArrayLock());
    created = CreateProxyProfile(profile);
  }
  // CreateProxyProfile reports success as 0, the reverse of UpdateProxyProfile, where 0 is the
  // failure.
  if (created != 0) {
    ShowError(window, kTextCreate, kTextCreateCaption);
    Store().ForgetSummary(summary);
    FreeProfileRecord(profile);
    return PslResult::kFailed;
  }
  // The file exists by now, so a record the store does not take must have its file removed as
  // well.
  if (!Store().Add(profile)) {
    DeleteProfileFile(profile);
    Store().ForgetSummary(summary);
    FreeProfileRecord(profile);
    return PslResult::kFailed;
  }
  ProxyFastRefresh(profile, 0, 0, &SplashProgress);
  FillProfileSummary(profile, summary);
  if (out) *out = summary;
  // A new profile has no earlier real-time settings, so they are passed as off, 0 and 0.
  SyncRealtimeEventOf(profile, profile->ScheduledEvent, false, 0, 0,
                      [&] { return UpdateRealtimeEvent(profile, summary); });
  return PslResult::kDone;
}

}  // namespace

// Copies the record byte by byte, then replaces the filter chain with one of its own. Other
// pointers, such as ScheduledEvent, are still shared with the source. Returns null when the record
// or its chain cannot be copied.
ProxyProfile* CopyProfileRecord(const ProxyProfile* source) {
  auto* copy = static_cast<ProxyProfile*>(std::calloc(1, sizeof(ProxyProfile)));
  if (!copy) return nullptr;
  std::memcpy(static_cast<void*>(copy), source, sizeof *copy);
  bool ok = true;
  copy->Filters = CopyChainOf(source->Filters, &MakeCopyOfFilter, &FreeOneFilter, &ok);
  // A plain free, because the copy owns no usable chain at this point.
  if (!ok) {
    std::free(copy);
    return nullptr;
  }
  return copy;
}

// A null summary means a new profile; otherwise the summary's profile is edited. `out` is cleared
// first, so it stays null on cancel or failure.
int LogEditProfile(HWND window, ProfileSummary* summary, ProfileSummary** out) {
  if (out) *out = nullptr;
  return summary ? EditExisting(window, summary, out) : AddNew(window, out);
}

// Copies the source under the lock, lets the user edit the copy, then writes it and adds it to the
// store. After the copy is made, a cancel, a failed write or a refused add deletes its file and
// frees the record.
int LogCopyProfile(HWND window, ProfileSummary* summary, ProfileSummary** out) {
  if (out) *out = nullptr;
  auto* source = summary ? static_cast<ProxyProfile*>(summary->ModuleProfile) : nullptr;
  if (!source) return PslResult::kFailed;
  auto* copy = static_cast<ProxyProfile*>(std::calloc(1, sizeof(ProxyProfile)));
  if (!copy) return PslResult::kFailed;
  int copied = 0;
  {
    std::lock_guard g(ProfileArrayLock());
    copied = MakeCopyOfProxyProfile(source, copy);
  }
  if (!copied) {
    ShowError(window, kTextCreate, kTextCreateCaption);
    FreeProfileRecord(copy);
    return PslResult::kFailed;
  }
  // The copy is a profile of its own: no real-time event of the source's.
  copy->ScheduledEvent = nullptr;
  // At most 72 characters of the source's description follow the 8 of "Copy of ", so the text is
  // no longer than 80 and is cut further if the field is smaller.
  std::snprintf(copy->Description, sizeof copy->Description, "Copy of %-.72s", summary->Description);
  if (!RunProfileSheet(window, false, copy, 0, nullptr)) {
    DeleteProfileFile(copy);
    FreeProfileRecord(copy);
    return PslResult::kCancelled;
  }
  if (!WriteProfile(copy)) {
    ShowError(window, kTextCopyUpdate, kTextCopyUpdateCaption);
    DeleteProfileFile(copy);
    FreeProfileRecord(copy);
    return PslResult::kFailed;
  }
  if (!Store().Add(copy)) {
    DeleteProfileFile(copy);
    FreeProfileRecord(copy);
    return PslResult::kFailed;
  }
  ProfileSummary* made = Store().NewSummary();
  if (!made) return PslResult::kFailed;
  FillProfileSummary(copy, made);
  if (out) *out = made;
  return PslResult::kDone;
}

}  // namespace proxy
