// The files of a remote log and what is known of their local copies, and the listing state
// file that keeps that knowledge between runs.
//
// Listing state file "<set folder>/<base>.dir" (text, CR LF lines, mode 0600, replaced
// atomically under an advisory lock):
//   line 1        the log path the list was built for (date macros expanded)
//   then per item three lines: local file (full path inside "<base>.ftp/"), remote name
//                 (FTP: directory "/" file; HTTP: host followed by the path), listing line
//                 (FTP: the file's long-listing line; HTTP: "HTTP"; empty: never fetched whole)
// A reader counts an item only when its remote-name line is not empty, and keeps a local name
// only when it lies inside the profile's download folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hitcore {

// Download modes (the profile's IncrementalUpdate for a remote log).
constexpr int kDownloadAlways = 0;
constexpr int kDownloadDetect = 1;
constexpr int kDownloadOnce = 2;
constexpr int kDownloadNothing = -1;

struct DownloadItem {
  bool skip = false;   // the local copy is up to date: not fetched
  std::string local;   // full path of the local copy ("" until assigned)
  std::string remote;  // FTP: directory "/" name; HTTP: host + path
  std::string listing;
};

struct DownloadList {
  std::string logPath;
  std::vector<DownloadItem> items;
};

// The folders and files of one profile's downloads, from the set folder and the profile file
// name ("0000001A.wlp" gives base "0000001A").
struct DownloadPaths {
  std::string folder;      // "<set>/<base>.ftp/" : the complete local copies the report reads
  std::string partFolder;  // "<set>/<base>.part/": copies being fetched, never read by a report
  std::string stateFile;   // "<set>/<base>.dir"
};
DownloadPaths DownloadPathsFor(std::string_view setFolder, std::string_view profileFile);

// `name` reduced to one safe path component: "/", "\", ":" and control bytes become "_";
// "" for an empty name, "." or "..".
std::string SafeComponent(std::string_view name);
// True when `path` names a file directly inside `folder` (which ends with "/").
bool InsideFolder(std::string_view path, std::string_view folder);
// The fetch-in-progress path of a local copy: the same name in the part folder.
std::string PartPathOf(const DownloadPaths& paths, std::string_view local);

// The parts of a log path: split at '|' and blanks, empty parts dropped.
std::vector<std::string> SplitLogPathParts(std::string_view text);

// The file size a long-listing line gives: the DOS form ("-" at 2 and 5, ":" at 12, "M" at 16)
// has it after the second run of blanks, the UNIX form after the fourth. 0 when there is no
// number there.
uint64_t ListingLineSize(std::string_view line);

// The file name a listing line gives, as its last path component whatever path the server
// echoes: the name field of a UNIX long line (a link's " -> target" cut) or of a DOS long
// line, else the whole line (a short listing line).
std::string ListingFileName(std::string_view line);
// The line of `longLines` that lists the file `name`, or "".
std::string ListingLineFor(const std::vector<std::string>& longLines, std::string_view name);
// True when the last part of a log path is a name pattern (holds "*", "?" or "[").
bool IsNamePattern(std::string_view name);
// Adds an item for each file of a short listing (`names`) that the long listing also names:
// remote name `dir` "/" file, with the file's long line. Files whose names hold control bytes
// (NUL, ESC, DEL ...) and repeats of listed remote names are left out; control bytes elsewhere
// in a long line become "?", so no such byte reaches the state file.
void AddListedItems(DownloadList& list, const std::string& dir, const std::vector<std::string>& names,
                    const std::vector<std::string>& longLines);
// The remote name of file `name` in `dir` (the current folder when `dir` is empty).
std::string RemoteNameIn(const std::string& dir, const std::string& name);

// Gives every item without a local name "<folder><name8>.<ext3>" from its remote file name,
// or "<folder><name4><counter>.<ext3>" (counter from 0000 up) while another item holds that
// name (compared without case).
void AssignLocalFileNames(DownloadList& list, std::string_view folder);

// Carries the previous run's knowledge into a new list: an item whose remote name was known
// keeps its local name and, in Detect mode, is skipped when its listing line is unchanged and
// its local copy exists (`skipUnchanged`). Local copies of items that are gone are deleted
// (only inside `folder`).
void MergePreviousList(DownloadList& list, const DownloadList& previous, std::string_view folder, bool skipUnchanged);

// Text of the state file, and the list it holds (items with an empty remote line dropped;
// local names outside `folder` forgotten).
std::string EncodeDownloadList(const DownloadList& list);
DownloadList DecodeDownloadList(std::string_view text, std::string_view folder);
// Reads / replaces the state file. Reading a missing file gives an empty list.
DownloadList ReadDownloadList(const std::string& path, std::string_view folder);
[[nodiscard]] bool WriteDownloadList(const std::string& path, const DownloadList& list);

// Deletes the local copies a state file names (inside its download folder only), the state
// file, and the download and part folders when they are left empty.
void DeleteFTPListingFiles(const std::string& stateFile);

}  // namespace hitcore
