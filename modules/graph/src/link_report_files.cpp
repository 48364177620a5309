/*
 * Builds a link analysis report as a set of HTML pages and pictures and hands it over by browser,
 * FTP or mail. The record's save-as target is split into a folder, a file name and a delivery
 * route, and a list of output paths, indexed like the source table, is derived from it.
 * WriteLinkReportFiles copies the templates into part files, rewrites the pages among them in
 * place over several passes, and renames the whole set over its targets near the end. A step that
 * fails or is cancelled before the renaming leaves an earlier report in the target folder as it
 * was.
 */
#include "link_report_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "analysis_window.h"
#include "link_database.h"
#include "link_summary.h"
#include "link_templates.h"
#include "qvshell/dialog_ui.h"
#include "qvshell/ftp_upload.h"
#include "qvshell/mail.h"
#include "qvshell/report_text.h"
#include "qvwin/file.h"
#include "qvwin/msgbox.h"
#include "qvwin/qvpath.h"
#include "qvwin/replacing_file.h"
#include "url_tools.h"

// The position of a row matters: LinkReportOutputs puts the path for row i at index i, and
// FindReportFileEntry returns such an index. Adding a row means changing the bound 30 in the loops
// and kRows, and moving the logo and background from indexes 30 and 31.
const LinkReportFileEntry kLinkReportFiles[30] = {
    {kReportFileBody, "TEMPLATE/TEMPLATE.VAR"},   {kReportFileThumbnails, "TEMPLATE/THUMBS.VAR"},
    {kReportFileSummary, "TEMPLATE/SUMMARY.VAR"}, {kReportFileLoader, "TEMPLATE/LOADER.VAR"},
    {kReportFileIndex, "TEMPLATE/INDEX.VAR"},     {kReportFileNotFound, "TEMPLATE/NOTFOUND.HTM"},
    {kReportFilePicture, "IMAGES/BLANK.GIF"},     {kReportFilePicture, "IMAGES/BROKENLK.GIF"},
    {kReportFilePicture, "IMAGES/BROKENPG.GIF"},  {kReportFilePicture, "IMAGES/ERROR.GIF"},
    {kReportFilePicture, "IMAGES/ERRORS.JPG"},    {kReportFilePicture, "IMAGES/FILE.GIF"},
    {kReportFilePicture, "IMAGES/GENERAL.GIF"},   {kReportFilePicture, "IMAGES/GENERAL.JPG"},
    {kReportFilePicture, "IMAGES/GRAPHIC.GIF"},   {kReportFilePicture, "IMAGES/IMAGES.JPG"},
    {kReportFilePicture, "IMAGES/IMPROVE.JPG"},   {kReportFilePicture, "IMAGES/LINK.GIF"},
    {kReportFilePicture, "IMAGES/ZIROVEDA.GIF"},  {kReportFilePicture, "IMAGES/NEWEST.GIF"},
    {kReportFilePicture, "IMAGES/OK.GIF"},        {kReportFilePicture, "IMAGES/OLDEST.GIF"},
    {kReportFilePicture, "IMAGES/OTHER.GIF"},     {kReportFilePicture, "IMAGES/SLOWEST.GIF"},
    {kReportFilePicture, "IMAGES/STATS.GIF"},     {kReportFilePicture, "IMAGES/STATS.JPG"},
    {kReportFilePicture, "IMAGES/SUGGEST.GIF"},   {kReportFilePicture, "IMAGES/SYNTAX.GIF"},
    {kReportFilePicture, "IMAGES/UNVERIF.GIF"},   {kReportFilePicture, "IMAGES/QVLOGOSS.GIF"},
};

namespace {

// The 30 table rows, then index 30 for the logo of the style and index 31 for its background
// picture.
constexpr int kRows = 32;

// Accepts both separators. "a/b.htm" gives "b.htm", a path without a separator comes back whole,
// and one ending in a separator gives an empty name.
std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Keeps the last separator, so a folder and a file name are joined by plain concatenation; empty
// when the path has no separator.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Expects a bare file name, since a dot in a folder name would be taken for the start of the
// extension. Cuts at the last dot: "a.b.htm" gives "a.b".
std::string WithoutExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// The link reports folder: program folder + "Reports/Link Analysis/", made when missing.
std::string LinkReportsFolder(const LinkAnalysisDataStruct* record) {
  // No separator is added here, so programFolder has to end in one already. A failure to make the
  // folder is ignored at this point because CheckReportDirectory tests the target folder again
  // before pages are written.
  const std::string folder = std::string(record->programFolder) + "Reports/Link Analysis/";
  (void)qvp::MakeDirs(folder);
  return folder;
}

// The parts of one report: each target's part file, renamed over it when all are done.
class StagedSet {
 public:
  // After a full commit the list is empty and nothing happens; after an early return this clears
  // away the parts still listed.
  ~StagedSet() {
    for (const auto& [part, target] : files_) qvp::RemovePartFile(part);
  }
  // The part file of `target`, made known on first use (a copy: the list may move).
  std::string Stage(const std::string& target) {
    // The same target yields the same part on each call, which lets later passes find the part the
    // copy loop filled. A logo that shares its lower-case name with a table picture therefore
    // overwrites that picture's part.
    for (const auto& file : files_) {
      if (file.second == target) return file.first;
    }
    files_.emplace_back(qvp::PartFileName(target), target);
    return files_.back().first;
  }
  // Syncs every part, then renames each over its target. False at the first failure (the
  // parts not yet renamed are removed).
  bool Commit(std::string* failedTarget) {
    std::vector<std::string> parts;
    for (const auto& file : files_) parts.push_back(file.first);
    size_t failed = 0;
    // The parts are synced before the first rename, so a failure here leaves all targets
    // untouched. The failed index fits files_ because both lists have the same order.
    if (qvp::SyncPartFiles(parts, &failed) != 0) {
      *failedTarget = files_[failed].second;
      return false;
    }
    while (!files_.empty()) {
      // Copied before the erase, which would leave a reference dangling. Once dropped from the
      // list, the entry is out of the destructor's reach; targets renamed before a later failure
      // stay renamed.
      const auto file = files_.front();
      files_.erase(files_.begin());
      if (qvp::CommitPartFile(file.first, file.second) != 0) {
        *failedTarget = file.second;
        return false;
      }
      // One folder sync after the last rename is enough, as the outputs share a single target
      // folder.
      if (files_.empty() && qvp::SyncFolderOfFile(file.second) != 0) {
        *failedTarget = file.second;
        return false;
      }
    }
    return true;
  }

 private:
  std::vector<std::pair<std::string, std::string>> files_;  // part, target
};

bool ReadFile(const std::string& path, std::string* out) {
  return static_cast<bool>(qvp::ReadWholeFile(path, *out));
}

}  // namespace

// The first row of the kind wins, so kReportFilePicture gives 6. An unknown kind gives 0, the
// index of the body row, so the result does not tell whether the kind exists.
int FindReportFileEntry(int32_t kind) {
  for (int i = 0; i < 30; ++i) {
    if (kLinkReportFiles[i].kind == kind) return i;
  }
  return 0;
}

// Splits saveAsTarget according to saveAsKind. For FTP and mail the pages are built in the data
// folder and sent from there; for a file target they are built where they are to stay. False only
// for an unknown kind, after a message.
bool ResolveLinkReportTarget(LinkAnalysisDataStruct* record, LinkReportTarget* target) {
  *target = LinkReportTarget{};
  std::string text = record->saveAsTarget;
  // An empty target becomes a file in the data folder, and the record is changed too, so later
  // readers of it see the same target and kind 0.
  if (text.empty()) {
    text = std::string(record->dataFolder) + "TEMPLATE/LOADER.HTM";
    std::snprintf(record->saveAsTarget, sizeof record->saveAsTarget, "%s", text.c_str());
    record->saveAsKind = 0;
  }
  target->kind = record->saveAsKind;
  switch (record->saveAsKind) {
    case 0: {
      if (StartsWithNoCase(text, "file://")) text.erase(0, 7);
      // Separators are unified first because the tests below look only for a forward slash.
      for (char& c : text) {
        if (c == '\\') c = '/';
      }
      // A relative target lies in the link reports folder.
      if (text.empty() || text[0] != '/' || text.rfind("./", 0) == 0) {
        // "./site/a.htm" and "site/a.htm" both end up as "site/a.htm" under the link reports
        // folder.
        text = LinkReportsFolder(record) + (text.rfind("./", 0) == 0 ? text.substr(2) : text);
      }
      target->folder = FolderOf(text);
      target->fileName = FileNameOf(text);
      break;
    }
    case 1:
      if (StartsWithNoCase(text, "ftp://")) text.erase(0, 6);
      target->ftpTarget = text;
      target->folder = record->dataFolder;
      target->fileName = FileNameOf(text);
      break;
    case 3: {
      // The recipients run up to the first slash, or up to the first backslash when there is no
      // slash. Without either, the whole text is recipients and the file name stays empty.
      size_t cut = text.find('/');
      if (cut == std::string::npos) cut = text.find('\\');
      std::string recipients = text.substr(0, cut);
      if (StartsWithNoCase(recipients, "mailto:")) recipients.erase(0, 7);
      target->recipients = recipients;
      target->folder = record->dataFolder;
      target->fileName = cut == std::string::npos ? std::string() : FileNameOf(text.substr(cut + 1));
      break;
    }
    default: {
      const std::string message = "The report destination\r\n" + text +
                                  "\r\nis not a folder, an ftp:// address or a mailto: address.";
      LinkAnalyzerError(record, message.c_str());
      return false;
    }
  }
  // Covers a target that ends in a separator and a mail target without a file part.
  if (target->fileName.empty()) target->fileName = "LOADER.HTM";
  return true;
}

// Returns 32 paths in table order; entries 30 and 31 stay empty when the style has no logo or
// background, and users of the list must skip them. Only the main page keeps the case of the
// chosen name.
std::vector<std::string> LinkReportOutputs(const LinkAnalysisDataStruct*, const LinkReportTarget& target,
                                           const std::string& logo, const std::string& background) {
  const std::string base = WithoutExtension(target.fileName);
  std::vector<std::string> outputs(kRows);
  for (int i = 0; i < 30; ++i) {
    const LinkReportFileEntry& row = kLinkReportFiles[i];
    const std::string sourceName = FileNameOf(row.source);
    std::string name;
    switch (row.kind) {
      case kReportFileLoader: name = target.fileName; break;
      case kReportFileBody:
      case kReportFileThumbnails:
      case kReportFileSummary:
      // For the main page "Site.HTM", the source "TEMPLATE/SUMMARY.VAR" gives "site_summary.htm".
      // The prefix keeps reports with different names apart in one folder, while the pictures are
      // shared.
      case kReportFileIndex: name = qvp::ToLowerAscii(base + "_" + WithoutExtension(sourceName) + ".HTM"); break;
      default: name = qvp::ToLowerAscii(sourceName); break;
    }
    outputs[static_cast<size_t>(i)] = target.folder + name;
  }
  if (!logo.empty()) outputs[30] = target.folder + qvp::ToLowerAscii(FileNameOf(logo));
  if (!background.empty()) outputs[31] = target.folder + qvp::ToLowerAscii(FileNameOf(background));
  return outputs;
}

// Returns 1 when the folder exists or has been made, 0 when the user declines or making it fails.
// An unattended run skips the question and creates the folder directly.
int CheckReportDirectory(HWND window, LinkAnalysisDataStruct* record, const char* reportPath) {
  const std::string folder = FolderOf(reportPath);
  if (folder.empty() || folder == "/" || qvp::IsDirectory(folder)) return 1;
  if (record->unattended == 0) {
    const std::string question =
        "The report directory\r\n" + folder + "\r\ndoes not exist.\r\nDo you want to create it?";
    if (MessageBoxA(window, question.c_str(), "Rida Vidozizi", MB_YESNO | MB_ICONQUESTION) != IDYES) return 0;
  }
  if (!qvp::MakeDirs(folder)) {
    const std::string message = "The report directory " + folder + " could not be created!";
    LinkAnalyzerError(record, message.c_str());
    return 0;
  }
  return 1;
}

// Returns 1 when the report was delivered, else 0. A 0 after the commit means only the sending
// failed, and the pages are on disk. The progress control is advanced ten times: once for the
// copy, four times before the table of contents, once for it and four times after.
int WriteLinkReportFiles(LinkAnalysisDataStruct* record, HWND progress, HWND status) {
  LinkReportTarget target;
  if (!ResolveLinkReportTarget(record, &target)) return 0;
  const std::string mainPage = target.folder + target.fileName;
  if (CheckReportDirectory(record->dialog, record, mainPage.c_str()) == 0) return 0;

  const std::string styleFile = std::string(record->programFolder) + "Style.ini";
  ReportStyle style{};
  ReadReportStyle(&style, record->reportStyle, styleFile.c_str());
  const std::string logo = style.LogoFile;
  const std::string background = style.BackgroundPicture;
  const std::vector<std::string> outputs = LinkReportOutputs(record, target, logo, background);
  const std::string moduleFolder = record->moduleFolder;
  const std::string language = record->reportLanguage[0] != '\0' ? record->reportLanguage : "ENGLISH";
  const std::string rplPath = moduleFolder + "TEMPLATE/" + language + ".RPL";

  LinkReportPageNames names;
  names.bodyFile = FileNameOf(outputs[0]);
  // The pages beside the main page carry its name in lower case, and so do the links to them.
  names.prefix = qvp::ToLowerAscii(WithoutExtension(target.fileName));
  names.tocWidth = style.TocWidth;
  // Set before the pages are expanded, because CreateReportFile is given part paths, which are not
  // the final names.
  SetLinkReportPageNames(names);

  StagedSet staged;
  auto step = [&](const char* text) {
    ShowLinkReportStatus(status, text);
    return true;
  };
  // A false result ends the run, and the destructor of the staged set then removes the parts.
  auto advance = [&] { return AdvanceLinkReportStep(progress); };

  // Copies the set into its parts.
  for (int i = 0; i < kRows; ++i) {
    std::string source;
    if (i < 30) {
      // The index page is not copied from its template; its text is generated further down.
      if (kLinkReportFiles[i].kind == kReportFileIndex) continue;
      source = moduleFolder + kLinkReportFiles[i].source;
    } else {
      const std::string& name = i == 30 ? logo : background;
      if (name.empty()) continue;
      source = std::string(record->programFolder) + "Base/Images/" + name;
    }
    step(source.c_str());
    std::string bytes;
    // Staged before the write, so a part left by a failed write is also cleaned up.
    const std::string part = staged.Stage(outputs[static_cast<size_t>(i)]);
    if (!ReadFile(source, &bytes) || !qvp::ReplaceFileWhole(part, bytes)) {
      const std::string message = "Unable to copy\r\n" + source + "\r\nto " + outputs[static_cast<size_t>(i)] + ".";
      LinkAnalyzerError(record, message.c_str());
      return 0;
    }
  }
  if (!advance()) return 0;

  // These calls return the parts filled above, except for the index, which joins the set here and
  // is thereby committed with the rest.
  const std::string loader = staged.Stage(outputs[FindReportFileEntry(kReportFileLoader)]);
  const std::string body = staged.Stage(outputs[FindReportFileEntry(kReportFileBody)]);
  const std::string thumbs = staged.Stage(outputs[FindReportFileEntry(kReportFileThumbnails)]);
  const std::string summary = staged.Stage(outputs[FindReportFileEntry(kReportFileSummary)]);
  const std::string index = staged.Stage(outputs[FindReportFileEntry(kReportFileIndex)]);
  // One step over one page: its status text and its part file.
  struct PageStep {
    const char* text;
    const std::string* part;
  };
  const PageStep preprocess[] = {{"Pre-processing LOADER...", &loader},
                    {"Pre-processing BODY of report...", &body},
                    {"Pre-processing THUMBNAILS...", &thumbs},
                    {"Pre-processing SUMMARY...", &summary}};
  for (const auto& page : preprocess) {
    step(page.text);
    // Input and output are the same part, so each pass works on the result of the one before it.
    if (!QVUI_RplAndStyleReplacement(page.part->c_str(), rplPath.c_str(), record->reportStyle, styleFile.c_str(),
                                     page.part->c_str())) {
      return 0;
    }
    if (!advance()) return 0;
  }

  // The table of contents names the pages by their final names.
  step("Pre-processing TABLE-OF-CONTENTS...");
  {
    std::string texts[3];
    // This is the order in which the pages are handed to the table of contents: summary, body,
    // thumbnails. Their texts are read after the language and style replacement but before the
    // expansion below.
    const int rows[3] = {FindReportFileEntry(kReportFileSummary), FindReportFileEntry(kReportFileBody),
                         FindReportFileEntry(kReportFileThumbnails)};
    std::vector<qvui::TocPage> pages;
    const std::string names3[3] = {FileNameOf(outputs[rows[0]]), FileNameOf(outputs[rows[1]]),
                                   FileNameOf(outputs[rows[2]])};
    for (int i = 0; i < 3; ++i) {
      if (!ReadFile(staged.Stage(outputs[rows[i]]), &texts[i])) {
        LinkAnalyzerError(record, "Unable to create the HTML report output file.");
        return 0;
      }
      pages.push_back({texts[i], names3[i]});
    }
    const std::string toc = qvui::TocHtmlText(pages, "REPORT_FRAME", style);
    if (!qvp::ReplaceFileWhole(index, toc)) {
      LinkAnalyzerError(record, "Disk write failure.  Disk space may be low...");
      return 0;
    }
  }
  if (!advance()) return 0;

  const PageStep expand[] = {{"Post-processing BODY of report...", &body},
                {"Post-processing THUMBNAILS...", &thumbs},
                {"Post-processing LOADER...", &loader},
                {"Post-processing SUMMARY...", &summary}};
  // The index page is left out, as its text is already complete. The global cancel flag is passed
  // along so that a long expansion can be stopped.
  for (const auto& page : expand) {
    step(page.text);
    if (CreateReportFile(record->dialog, record, page.part->c_str(), page.part->c_str(), status, &g_linkReportCancel) ==
        0) {
      return 0;
    }
    if (!advance()) return 0;
  }

  std::string failedTarget;
  // Up to here only parts were written; this is the point where the new report replaces an older
  // one.
  if (!staged.Commit(&failedTarget)) {
    const std::string message = "Unable to create the HTML report output file.\r\n" + failedTarget;
    LinkAnalyzerError(record, message.c_str());
    return 0;
  }

  // The delivered list: rows 1 to 30, then the logo and the background without a gap.
  std::vector<const char*> paths;
  // With a background but no logo, the background directly follows the 30 table files. The
  // pointers refer to strings in outputs, which must stay unchanged until the sending is over.
  for (int i = 0; i < kRows; ++i) {
    if (!outputs[static_cast<size_t>(i)].empty()) paths.push_back(outputs[static_cast<size_t>(i)].c_str());
  }
  int delivered = 0;
  switch (target.kind) {
    case 0:
      // A scheduled run writes the pages and opens nothing; written is delivered.
      if (!record->HasFlag(kLinkScheduledRun) && record->unattended == 0) {
        step("Launching browser...");
        ShowTimedNotice(record->dialog, "Launching browser to view the report...");
        QVUI_ShowHTMDocument(record->dialog, mainPage.c_str());
      }
      delivered = 1;
      break;
    case 1:
      step("FTP upload...");
      // Only a result of 1 counts as delivered, whereas the mail call below fails only with -1.
      delivered = QVUI_FTPSendFiles(progress, target.ftpTarget.c_str(), static_cast<int>(paths.size()), paths.data(),
                                    record->saveAsUser, record->saveAsPassword) == 1
                      ? 1
                      : 0;
      break;
    case 3:
      step("e-Mail upload...");
      if (QVUI_SendMail(progress, target.recipients.c_str(), static_cast<int>(paths.size()), paths.data()) == -1) {
        LinkAnalyzerError(record, "e-Mail upload failed.");
      } else {
        delivered = 1;
      }
      break;
    default: break;
  }
  // The closing note of an unattended run goes through the same channel as the errors, so a
  // message there does not by itself mean failure.
  if (delivered != 0 && record->unattended != 0) LinkAnalyzerError(record, "Finished report");
  return delivered;
}
