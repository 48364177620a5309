// Listing texts of FTP servers: the file name of a listing line and filtering by a name pattern.
#pragma once

#include <string>
#include <string_view>

namespace ftp {

// True when the last path part holds a pattern character (* ? [).
bool HasPattern(std::string_view name);
// The file name a listing line names: the last part of a short line; the text after the
// eighth field of a UNIX line (without a link's " -> target"); after the third of a DOS line.
std::string ListingName(std::string_view line, bool longForm);
// The lines of `listing` (any line ends) whose name matches `pattern` (fnmatch rules), or all
// lines when `pattern` is empty; short lines are cut to their last part. Each line ends in CR LF.
std::string FilterListing(std::string_view listing, std::string_view pattern, bool longForm);

// `path` taken from `folder` when relative, with "." and ".." resolved; always absolute.
std::string JoinPath(std::string_view folder, std::string_view path);
// The folder part of an absolute path ("/" for a name at the root) and its last part.
std::string FolderOf(std::string_view path);
std::string LastPart(std::string_view path);

}  // namespace ftp
