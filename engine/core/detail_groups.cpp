// The detail report's groups and their files: each group writes to its own file; at most about
// five stay open, the least recently used one closed first but never the viewed or the written.
#include "detail_report.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine_texts.h"
#include "error_display.h"
#include "qvwin.h"
#include "report_session.h"

namespace {

DetailGroup* GroupAt(ReportSession* s, int index) {
  if (!s || !s->Groups || index < 0 || index >= s->GroupCount) return nullptr;
  return s->Groups[index];
}

HANDLE OpenGroupHandle(const char* name, DWORD creation) {
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, creation, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

void ShowSystemError(const char* caption) {
  char text[512];
  DWORD code = GetLastError();
  if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, text, sizeof text, nullptr) == 0)
    std::snprintf(text, sizeof text, "Error %lu", static_cast<unsigned long>(code));
  std::string line = std::string(caption) + ": " + text;
  DisplayEngineError(line.c_str());
}

bool SeekToEnd(HANDLE h) {
  LARGE_INTEGER zero{};
  return SetFilePointerEx(h, zero, nullptr, FILE_END) != FALSE;
}

// Grows the group array by one slot; false when it cannot. The block's address is kept
// between its reallocations (heap blocks do not move while nobody reallocates them).
bool GrowGroupArray(ReportSession* s) {
  SIZE_T bytes = sizeof(DetailGroup*) * static_cast<SIZE_T>(s->GroupCount + 1);
  HGLOBAL block = s->GroupsHandle ? GlobalReAlloc(s->GroupsHandle, bytes, GMEM_MOVEABLE | GMEM_ZEROINIT)
                                  : GlobalAlloc(GHND, bytes);
  if (!block) return false;
  s->GroupsHandle = block;
  s->Groups = static_cast<DetailGroup**>(GlobalLock(block));
  GlobalUnlock(block);
  return s->Groups != nullptr;
}

// The session's index, made with its first group; null when it cannot be made.
DetailGroupIndex* IndexFor(ReportSession* s) {
  if (s->GroupIndex) return s->GroupIndex;
  s->GroupIndex = new (std::nothrow) DetailGroupIndex;
  if (!s->GroupIndex) return nullptr;
  try {
    s->GroupIndex->open.reserve(kDetailOpenFiles + 1);
  } catch (const std::bad_alloc&) {
    delete s->GroupIndex;
    s->GroupIndex = nullptr;
  }
  return s->GroupIndex;
}

// The group's handle, just opened, takes its place in the pool; false (the handle closed)
// when the place cannot be recorded.
bool TakePoolPlace(ReportSession* s, DetailGroup* group, int index) {
  DetailGroupIndex* pool = IndexFor(s);
  bool noted = false;
  if (pool) {
    try {
      pool->open.push_back(index);
      noted = true;
    } catch (const std::bad_alloc&) {
    }
  }
  if (!noted) {
    CloseHandle(group->FileHandle);
    group->FileHandle = INVALID_HANDLE_VALUE;
    return false;
  }
  group->IsOpen = 1;
  group->LastUsed = GetTickCount();
  s->OpenGroupFiles += 1;
  return true;
}

}  // namespace

WORD NewGroupFile(ReportSession* s) {
  if (!IndexFor(s) || !GrowGroupArray(s)) return kSessionEnd;
  auto* group = new (std::nothrow) DetailGroup{};
  if (!group) return kSessionEnd;
  int index = s->GroupCount;
  char name[32];
  std::snprintf(name, sizeof name, "~%03X_%03X.TMP", s->GroupSerial & 0xFFFu, static_cast<unsigned>(index));
  // A session with an output folder keeps its group files there, apart from other runs'.
  std::string path = s->OutputFolder[0] ? std::string(s->OutputFolder) : std::string();
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += name;
  std::snprintf(group->FileName, sizeof group->FileName, "%s", path.c_str());
  // A new group takes a handle of the pool like a reopened one: a log with more groups than
  // the process may open files would otherwise run out of them.
  (void)MakeRoomForGroupFile(s);
  group->FileHandle = OpenGroupHandle(group->FileName, CREATE_ALWAYS);
  if (group->FileHandle == INVALID_HANDLE_VALUE) {
    delete group;
    return kSessionEnd;
  }
  if (!TakePoolPlace(s, group, index)) {
    DeleteFileA(group->FileName);  // made just now, for a group that will not be
    delete group;
    return kSessionEnd;
  }
  s->Groups[index] = group;
  s->WriteGroup = index;
  s->GroupCount += 1;
  return kSessionOk;
}

WORD WriteGroupHeader(ReportSession* s) {
  DetailGroup* group = GroupAt(s, s->WriteGroup);
  if (!group) return kSessionCannotOpen;
  TouchGroupFile(s, s->WriteGroup);
  if (group->HeaderWritten) return kSessionOk;
  group->HeaderWritten = 1;
  if (!s->HeaderBuilt) {
    DWORD lines = 0;
    std::string header = BuildReportHeader(s, &lines);
    size_t length = std::min(header.size(), sizeof s->HeaderText - 1);
    std::memcpy(s->HeaderText, header.data(), length);
    s->HeaderText[length] = '\0';
    s->HeaderLength = static_cast<DWORD>(length);
    s->HeaderLineCount = lines;
    s->HeaderBuilt = 1;
  }
  group->LineCount += s->HeaderLineCount;
  return WriteGroupFile(s, s->WriteGroup, s->HeaderText, s->HeaderLength) ? WORD{kSessionOk} : WORD{kSessionCannotOpen};
}

void CloseGroupFile(ReportSession* s, int index) {
  DetailGroup* group = GroupAt(s, index);
  if (!group || !group->IsOpen) return;
  CloseHandle(group->FileHandle);
  group->FileHandle = INVALID_HANDLE_VALUE;
  group->IsOpen = 0;
  if (s->OpenGroupFiles > 0) s->OpenGroupFiles -= 1;
  if (s->GroupIndex) std::erase(s->GroupIndex->open, index);
}

int MakeRoomForGroupFile(ReportSession* s) {
  if (s->OpenGroupFiles < kDetailOpenFiles || !s->GroupIndex) return 1;
  LONG oldest = -1;
  for (LONG i : s->GroupIndex->open) {
    if (i == s->ViewGroup || i == s->WriteGroup) continue;
    const DWORD used = s->Groups[i]->LastUsed;
    // Among equal ticks the later group goes first.
    if (oldest < 0 || used < s->Groups[oldest]->LastUsed || (used == s->Groups[oldest]->LastUsed && i > oldest))
      oldest = i;
  }
  if (oldest < 0) return 0;
  CloseGroupFile(s, oldest);
  return 1;
}

bool ReopenGroupFile(ReportSession* s, int index) {
  DetailGroup* group = GroupAt(s, index);
  if (!group) return false;
  if (group->IsOpen) return true;
  (void)MakeRoomForGroupFile(s);  // a full pool only means one more handle open for a while
  group->FileHandle = OpenGroupHandle(group->FileName, OPEN_EXISTING);
  if (group->FileHandle == INVALID_HANDLE_VALUE) return false;
  if (!SeekToEnd(group->FileHandle)) DisplayEngineError("Seek Error: Bad handle");
  return TakePoolPlace(s, group, index);
}

void TouchGroupFile(ReportSession* s, int index) {
  DetailGroup* group = GroupAt(s, index);
  if (!group || !ReopenGroupFile(s, index)) return;
  group->LastUsed = GetTickCount();
  SeekToEnd(group->FileHandle);
}

int WriteGroupFile(ReportSession* s, int index, const char* bytes, size_t count) {
  DetailGroup* group = GroupAt(s, index);
  if (!group || !ReopenGroupFile(s, index)) return 0;
  group->LastUsed = GetTickCount();
  // A viewer reads the same handle, so every write goes to the end whatever it moved.
  if (!SeekToEnd(group->FileHandle)) {
    ShowSystemError("Error Writing");
    return 0;
  }
  DWORD written = 0;
  if (!WriteFile(group->FileHandle, bytes, static_cast<DWORD>(count), &written, nullptr)) {
    ShowSystemError("Error Writing");
    return 0;
  }
  return written == count ? 1 : 0;
}

void CloseDetailGroups(ReportSession* s, bool deleteFiles) {
  for (int i = 0; s->Groups && i < s->GroupCount; ++i) {
    DetailGroup* group = s->Groups[i];
    if (!group) continue;
    CloseGroupFile(s, i);
    if (deleteFiles) DeleteFileA(group->FileName);
    delete group;
    s->Groups[i] = nullptr;
  }
  if (s->GroupsHandle) {
    GlobalFree(s->GroupsHandle);
    s->GroupsHandle = nullptr;
  }
  s->Groups = nullptr;
  s->GroupCount = 0;
  s->OpenGroupFiles = 0;
  delete s->GroupIndex;
  s->GroupIndex = nullptr;
}

LONG FindDetailGroup(const ReportSession* s, const std::string& key) {
  if (!s->GroupIndex) return -1;
  auto found = s->GroupIndex->byKey.find(key);
  return found == s->GroupIndex->byKey.end() ? -1 : found->second;
}

bool SetDetailGroupKey(ReportSession* s, LONG index, const std::string& key, const std::string& title) {
  DetailGroup* group = GroupAt(s, index);
  DetailGroupIndex* keys = IndexFor(s);
  if (!group || !keys) return false;
  try {
    keys->byKey.emplace(key, index);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::snprintf(group->Key, sizeof group->Key, "%s", key.c_str());
  std::snprintf(group->Title, sizeof group->Title, "%s", title.c_str());
  group->KeyLength = static_cast<DWORD>(key.size() + 1);
  group->KeySet = 1;
  return true;
}
