// The files of a report beside its page: picture copies, chart files staged under part names
// until the page is done, and the failure texts that name the file and the reason. Every file
// is written to a new file in the report folder and renamed over its name, so a link planted
// there is replaced and a failure leaves the previous report as it was.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chart_conversions.h"
#include "engine_texts.h"
#include "error_display.h"
#include "io_helpers.h"
#include "qvwin.h"
#include "qvwin/qvpath.h"
#include "qvwin/replacing_file.h"
#include "report_writer.h"

namespace hitcore {

namespace {

constexpr size_t kPictureBlock = 2048;

}  // namespace

std::string FolderOf(std::string_view path) {
  const size_t cut = path.find_last_of("/\\:");
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

std::string_view FileNameOf(std::string_view path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

void SetFileError(WORD id, const std::string& path, int err) {
  SetFileErrorText(id, path, err != 0 ? qvp::ErrnoText(err).c_str() : "");
}

void SetFileErrorFromLastError(WORD id, const std::string& path) {
  const DWORD code = GetLastError();
  SetFileErrorText(id, path, code != 0 ? qvp::SystemErrorText(code) : "");
}

void SetFileErrorText(WORD id, const std::string& path, const char* reason) {
  std::string text = FormatEngineText(LoadEngineString(id), path);
  if (reason && reason[0]) text += std::string(": ") + reason;
  SetSummaryErrorText(text);
}

std::string StageReportFile(ReportWrite& run, const std::string& target) {
  std::string part = qvp::PartFileName(target);
  run.staged.push_back({part, target, {}});
  return part;
}

bool StageWrittenFile(ReportWrite& run, qvp::ReplacingFile& file, const std::string& shown) {
  std::string part = file.HandOver();
  if (part.empty()) {
    SetFileError(kTextFailedToCreate, shown, file.error());
    return false;
  }
  run.staged.push_back({std::move(part), file.target(), shown});
  return true;
}

namespace {

const std::string& ShownName(const StagedFile& file) { return file.shown.empty() ? file.target : file.shown; }

}  // namespace

bool CommitStagedFiles(ReportWrite& run) {
  auto& staged = run.staged;
  bool ok = !run.conversions || run.conversions->Finish();
  // Every part is on disk before any of them replaces its file.
  std::vector<std::string> parts;
  parts.reserve(staged.size());
  for (const StagedFile& file : staged) parts.push_back(file.part);
  size_t failed = 0;
  if (int err = qvp::SyncPartFiles(parts, &failed)) {
    SetFileError(kTextFailedToCreate, ShownName(staged[failed]), err);
    ok = false;
  }
  // Each folder renamed into is synced once, after the last of its renames.
  std::vector<const StagedFile*> lastInFolder;
  for (const StagedFile& file : staged) {
    if (!ok) {
      qvp::RemovePartFile(file.part);
      continue;
    }
    // A part the writer never produced (a chart kit that wrote nothing) is a failed file.
    if (int err = qvp::CommitPartFile(file.part, file.target)) {
      SetFileError(kTextFailedToCreate, ShownName(file), err);
      ok = false;
      continue;
    }
    const std::string folder = FolderOf(file.target);
    auto same = std::find_if(lastInFolder.begin(), lastInFolder.end(),
                             [&](const StagedFile* f) { return FolderOf(f->target) == folder; });
    if (same == lastInFolder.end())
      lastInFolder.push_back(&file);
    else
      *same = &file;
  }
  for (const StagedFile* file : lastInFolder) {
    if (!ok) break;
    if (int err = qvp::SyncFolderOfFile(file->target)) {
      SetFileError(kTextFailedToCreate, ShownName(*file), err);
      ok = false;
    }
  }
  staged.clear();
  return ok;
}

void DiscardStagedFiles(ReportWrite& run) {
  // A conversion still running would write its part after it was removed.
  if (run.conversions) (void)run.conversions->Finish();
  for (const StagedFile& file : run.staged) qvp::RemovePartFile(file.part);
  run.staged.clear();
}

int CopyPictureFile(ReportWrite& run, const std::string& source, const std::string& target) {
  HANDLE in = CreateFileA(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) {
    SetSummaryError(kTextFailedToOpen, source.c_str());
    return 0;
  }
  // The report may be written into the images folder itself: nothing to copy.
  const auto resolvedSource = qvp::ResolveExisting(source);
  const auto resolvedTarget = qvp::ResolveExisting(target);
  if (resolvedSource && resolvedTarget && *resolvedSource == *resolvedTarget) {
    CloseHandle(in);
    return 1;
  }
  qvp::ReplacingFile out;
  if (!out.Create(qvp::ResolveForCreate(target))) {
    SetFileError(kTextFailedToCreate, target, out.error());
    CloseHandle(in);
    return -1;
  }
  char buffer[kPictureBlock];
  const uint64_t size = GetFileSize64(in);
  uint64_t done = 0;
  int result = 1;
  while (result == 1 && done < size) {
    const DWORD ask = static_cast<DWORD>(std::min<uint64_t>(kPictureBlock, size - done));
    DWORD got = 0;
    if (!ReadFile(in, buffer, ask, &got, nullptr) || got != ask) {
      SetSummaryError(kTextFailedToRead);
      result = 0;
    } else if (!out.Write(buffer, got)) {
      SetFileError(kTextFailedToCreate, target, out.error());
      result = -1;
    }
    done += got;
  }
  CloseHandle(in);
  if (result == 1 && !StageWrittenFile(run, out, target)) result = -1;
  return result;  // a copy not staged is removed with `out`
}

int CopyReportImage(ReportWrite& run, const char* imagesPath, const char* picture, const char* reportPath) {
  // A picture is one file name of the images folder, whatever the style file says.
  const std::string name(FileNameOf(qvp::NativePath(picture ? picture : "")));
  return CopyPictureFile(run, FolderOf(imagesPath ? imagesPath : "") + name, FolderOf(reportPath ? reportPath : "") + name);
}

}  // namespace hitcore
