// The detail report as the session and the viewer see it: the hooks the report session calls
// for every record of a detail session, and the accessors through which a viewer moves
// between the groups and reads the viewed group's file.
#include <cstdio>
#include <string>

#include "detail_report.h"
#include "qvwin.h"
#include "report_session.h"

namespace {

// The session block locked for the life of the object.
class Locked {
 public:
  explicit Locked(HGLOBAL h) : h_(h), s_(h ? static_cast<ReportSession*>(GlobalLock(h)) : nullptr) {}
  ~Locked() {
    if (s_) GlobalUnlock(h_);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  ReportSession* operator->() const { return s_; }
  explicit operator bool() const { return s_ != nullptr && s_->Groups != nullptr && s_->GroupCount > 0; }
  ReportSession* get() const { return s_; }

 private:
  HGLOBAL h_;
  ReportSession* s_;
};

bool Grouped(const ReportSession* s) { return s->SortOrder != 0 && s->SortOrder != 7; }

// Moves the WriteGroup to the group of `key`, making a new group (with its header) when none
// has it yet. False when a new group could not be made.
bool SelectWriteGroup(ReportSession* s, const std::string& key) {
  DetailGroup* current = s->Groups[s->WriteGroup];
  if (!current->KeySet || key == current->Key) return true;
  if (LONG found = FindDetailGroup(s, key); found >= 0) {
    s->WriteGroup = found;
    return true;
  }
  return NewGroupFile(s) == kSessionOk && WriteGroupHeader(s) == kSessionOk;
}

int WriteRecord(ReportSession* s, HitRecord* record) {
  if (!s->Groups || s->WriteGroup < 0 || s->WriteGroup >= s->GroupCount) return 0;
  if (Grouped(s)) {
    std::string key = DetailGroupKey(s, record).substr(0, kDetailKeySize - 1);
    if (!SelectWriteGroup(s, key)) return 0;
    if (!s->Groups[s->WriteGroup]->KeySet && !SetDetailGroupKey(s, s->WriteGroup, key, DetailGroupTitle(s, record, key)))
      return 0;
  }
  DetailGroup* group = s->Groups[s->WriteGroup];
  DWORD lines = 0;
  std::string text = FormatDetailText(s, group, record, &lines);
  group->LineCount += lines;
  return text.empty() ? 1 : WriteGroupFile(s, s->WriteGroup, text.data(), text.size());
}

WORD NewGroupHook(ReportSession* s) { return NewGroupFile(s); }
WORD HeaderHook(ReportSession* s) { return WriteGroupHeader(s); }


LONG Reselect(HGLOBAL session, LONG (*pick)(const ReportSession*)) {
  Locked s(session);
  if (!s) return 0;
  s->ViewGroup = pick(s.get());
  TouchGroupFile(s.get(), s->ViewGroup);
  return s->Groups[s->ViewGroup]->Attached;
}

}  // namespace

const DetailReportHooks kDetailReportHooks{NewGroupHook, HeaderHook, TouchGroupFile, WriteRecord, CloseDetailGroups};

void InstallDetailReport() { SetDetailReportHooks(&kDetailReportHooks); }

extern "C" {

LONG ADT_ViewReportCount(HGLOBAL session) {
  Locked s(session);
  return s ? s->GroupCount : 0;
}

LONG ADT_GetViewReportBufferNum(HGLOBAL session) {
  Locked s(session);
  return s ? s->ViewGroup : 0;
}

LPCSTR ADT_GetViewReportDescPtr(HGLOBAL session, LONG index) {
  Locked s(session);
  if (!s || index < 0 || index >= s->GroupCount) return "";
  return s->Groups[index]->Key;
}

LONG ADT_SetViewReportBuffer(HGLOBAL session, LONG index) {
  Locked s(session);
  if (!s || index < 0 || index >= s->GroupCount) return 0;
  s->ViewGroup = index;
  TouchGroupFile(s.get(), index);
  return s->Groups[index]->Attached;
}

LONG ADT_PreviousViewReportBuffer(HGLOBAL session) {
  return Reselect(session, [](const ReportSession* s) { return s->ViewGroup > 0 ? s->ViewGroup - 1 : s->GroupCount - 1; });
}

LONG ADT_NextViewReportBuffer(HGLOBAL session) {
  return Reselect(session, [](const ReportSession* s) { return s->ViewGroup + 1 < s->GroupCount ? s->ViewGroup + 1 : 0; });
}

HANDLE ADT_GetReportASCII_fh(HGLOBAL session) {
  Locked s(session);
  if (!s || s->ViewGroup < 0 || s->ViewGroup >= s->GroupCount) return INVALID_HANDLE_VALUE;
  TouchGroupFile(s.get(), s->ViewGroup);
  DetailGroup* group = s->Groups[s->ViewGroup];
  return group->IsOpen ? group->FileHandle : INVALID_HANDLE_VALUE;
}

void ADT_GetReportASCII_Filename(HGLOBAL session, LPSTR name, int size) {
  if (!name || size <= 0) return;
  name[0] = '\0';
  Locked s(session);
  if (!s || s->ViewGroup < 0 || s->ViewGroup >= s->GroupCount) return;
  std::snprintf(name, static_cast<size_t>(size), "%s", s->Groups[s->ViewGroup]->FileName);
}

void ADT_AttachLongToReport(HGLOBAL session, LONG value) {
  Locked s(session);
  if (s && s->ViewGroup >= 0 && s->ViewGroup < s->GroupCount) s->Groups[s->ViewGroup]->Attached = value;
}

}  // extern "C"
