// Filter evaluation. Runs once per record and filter, so it works on views and allocates nothing.
#include "filter_eval.h"

#include <cassert>
#include <cstring>

#include "qvwin/qvpath.h"

namespace {

bool MatchPattern(std::string_view pattern, std::string_view text, bool whole) {
  // Tested before `whole` is looked at, because an anywhere search would otherwise look for a
  // literal star.
  if (pattern == "*") return true;
  // A pattern searched anywhere counts as enclosed in stars; the added stars are the ones
  // removed below, so a star the pattern itself begins or ends with stays literal.
  bool leading = !whole, trailing = !whole;
  if (whole) {
    if (!pattern.empty() && pattern.front() == '*') {
      leading = true;
      pattern.remove_prefix(1);
    }
    if (!pattern.empty() && pattern.back() == '*') {
      trailing = true;
      pattern.remove_suffix(1);
    }
  }
  if (leading && trailing) return qvp::ContainsNoCase(text, pattern);
  if (leading) return qvp::EndsNoCase(text, pattern);
  if (trailing) return qvp::StartsNoCase(text, pattern);
  return qvp::EqualNoCase(text, pattern);
}

// One name part (base name or extension) against its pattern part: "*rest" matches a name
// ending with rest, "head*..." a name beginning with head, anything else the same name.
bool MatchNamePart(std::string_view pattern, std::string_view name) {
  // Only the first star acts as a wildcard here; a further one in the rest is compared literally.
  if (!pattern.empty() && pattern.front() == '*') return qvp::EndsNoCase(name, pattern.substr(1));
  size_t star = pattern.find('*');
  if (star != std::string_view::npos) return qvp::StartsNoCase(name, pattern.substr(0, star));
  return qvp::EqualNoCase(name, pattern);
}

// A string_view must not be built from a null pointer, so a missing text is read as an empty one.
std::string_view TextOf(const char* text) { return text ? std::string_view(text) : std::string_view(); }

bool IsRootPattern(std::string_view p) { return p.empty() || p == "/" || p == "\\"; }

bool IsSlash(char c) { return c == '/' || c == '\\'; }

// The folder pattern of a directory list, its leading "/" dropped.
std::string_view DirectoryPattern(const FilterStringList* directories) {
  // The list must not be null. Only its first entry is used as the folder; later entries are not
  // looked at.
  std::string_view pattern = TextOf(directories->Text);
  if (!pattern.empty() && pattern.front() == '/') pattern.remove_prefix(1);
  return pattern;
}

// `pattern` as DirectoryPattern gives it.
bool DirectoryPasses(std::string_view pattern, std::string_view directory, bool subDirs) {
  // For the root pattern, a record passes without subfolders only if its URL has no folder part.
  if (IsRootPattern(pattern)) return subDirs || directory.empty();
  if (!qvp::StartsNoCase(directory, pattern)) return false;
  if (!subDirs) return directory.size() == pattern.size();
  if (directory.size() == pattern.size()) return true;
  // The match must end at a folder boundary: "docs" accepts "docs/a" but not "docs2/a". If the
  // pattern ends in a slash, that slash is the boundary, hence the step back by one. The index is
  // in range because the directory is longer than the pattern here.
  size_t at = IsSlash(pattern.back()) ? pattern.size() - 1 : pattern.size();
  return IsSlash(directory[at]);
}

int Referrer(const FilterStringList* list, std::string_view referrer) {
  if (!list) return 0;
  // This special text selects records with an empty referrer. It is recognised only in the first
  // entry, and the rest of the list is then not tried.
  if (list->Text && qvp::EqualNoCase(list->Text, "(No Referrer)")) return referrer.empty();
  return MatchWildcardList(list, referrer, 1);
}

}  // namespace

int MatchReturnCode(const FilterStruct* filter, int32_t code) {
  // A first code of 0 means no codes were given, which accepts every status just as
  // FILTER_ANY_CODE does.
  if (filter->ReturnCodes[0] == 0 || filter->ReturnCodes[0] == FILTER_ANY_CODE) return 1;
  // A full list has no closing 0, so the count bounds the loop as well.
  for (int n = 0; n < FILTER_MAX_CODES && filter->ReturnCodes[n] != 0; ++n)
    if (filter->ReturnCodes[n] == code) return 1;
  return 0;
}

int MatchWildcardPattern(std::string_view pattern, std::string_view text) { return MatchPattern(pattern, text, true); }

// One matching entry is enough. A null list matches nothing, so a caller that treats it as "no
// restriction" must test for it first.
int MatchWildcardList(const FilterStringList* list, std::string_view text, int whole) {
  for (; list; list = list->Next)
    if (MatchPattern(TextOf(list->Text), text, whole != 0)) return 1;
  return 0;
}

// Both the folder and the file criterion must hold; a null list sets no condition. Folders are
// compared without their leading "/", matching how the URL is trimmed below.
int MatchDirectoryAndFiles(const FilterStringList* directories, const FilterStringList* files, int includeSubDirs,
                           std::string_view url) {
  const std::string_view folder = directories ? DirectoryPattern(directories) : std::string_view();
  const bool everyFile = !files || TextOf(files->Text) == "*.*" || TextOf(files->Text) == "*";
  // The root folder with its subfolders and every file: any URL passes, not taken apart.
  if (everyFile && (!directories || (IsRootPattern(folder) && includeSubDirs != 0))) return 1;
  if (!url.empty() && url.front() == '/') url.remove_prefix(1);
  url = url.substr(0, 299);
  // The query goes before the URL is split, so that a slash or dot inside it is not taken for a
  // folder or extension: "a.cgi?x=/b/c.gif" becomes "a.cgi".
  url = url.substr(0, url.find('?'));
  if (size_t hash = url.rfind('#'); hash != std::string_view::npos) url = url.substr(0, hash);
  if (qvp::StartsNoCase(url, "http://")) url.remove_prefix(7);

  // A URL at the site root ("/index.html") lies in the empty directory; all of it is the file.
  size_t slash = url.rfind('/');
  std::string_view directory = slash == std::string_view::npos ? std::string_view() : url.substr(0, slash);
  std::string_view file = slash == std::string_view::npos ? url : url.substr(slash + 1);
  // The last dot divides the name: "docs/a.tar.gz" gives directory "docs", base "a.tar" and
  // extension "gz".
  size_t dot = file.rfind('.');
  bool hasParts = dot != std::string_view::npos;
  std::string_view base = hasParts ? file.substr(0, dot) : std::string_view();
  std::string_view extension = hasParts ? file.substr(dot + 1) : std::string_view();

  if (directories && !DirectoryPasses(folder, directory, includeSubDirs != 0)) return 0;

  if (everyFile) return 1;
  for (; files; files = files->Next) {
    std::string_view pattern = TextOf(files->Text);
    size_t patternDot = pattern.rfind('.');
    // Without a dot, rfind gives npos and the whole pattern becomes the base pattern, so "index"
    // accepts index.html and index.asp alike.
    std::string_view basePattern = pattern.substr(0, patternDot);
    bool hasExtensionPattern = patternDot != std::string_view::npos;
    std::string_view extensionPattern = hasExtensionPattern ? pattern.substr(patternDot + 1) : std::string_view();
    // A file name with no dot has no parts to compare, so neither test rejects it and the first
    // pattern accepts it.
    if (basePattern != "*" && hasParts && !MatchNamePart(basePattern, base)) continue;
    if (hasExtensionPattern && extensionPattern != "*" && hasParts && !MatchNamePart(extensionPattern, extension))
      continue;
    return 1;
  }
  return 0;
}

// Kinds of criteria combine with "and", entries within one list with "or". The referrer list is
// not examined here; the referrer functions below judge it separately.
int FilterMatchesRecord(const FilterStruct* filter, const HitRecord* record) {
  if (!MatchReturnCode(filter, record->status)) return 0;
  if (filter->Users && !FilterListMatches(filter->Users, record->clientHost, 1)) return 0;
  if (filter->MultiHomeDomain && !FilterListMatches(filter->MultiHomeDomain, record->serverHost, 1)) return 0;
  // The parser measured the URL (0: not measured).
  assert(record->urlLength == 0 || (record->urlText && std::strlen(record->urlText) == record->urlLength));
  const std::string_view url =
      record->urlLength ? std::string_view(record->urlText, record->urlLength) : TextOf(record->urlText);
  if ((filter->Directory || filter->Files) &&
      !MatchDirectoryAndFiles(filter->Directory, filter->Files, filter->IncludeSubDirs, url))
    return 0;
  // The two ad lists form one condition: a match in either suffices. They are searched for
  // anywhere in the full URL, query included.
  if (filter->AdClick || filter->AdView) {
    const bool ad = (filter->AdClick && FilterListMatches(filter->AdClick, url, 0)) ||
                    (filter->AdView && FilterListMatches(filter->AdView, url, 0));
    if (!ad) return 0;
  }
  // Unlike the ad lists, these patterns must cover the whole URL, so a keyword in the middle needs
  // stars around it.
  if (filter->SearchKeywords && !FilterListMatches(filter->SearchKeywords, url, 1)) return 0;
  return 1;
}

// A filter holding only a referrer list counts as having no criteria, so the record filters pass
// over it.
int FilterHasCriteria(const FilterStruct* f) {
  return f->ReturnCodes[0] != 0 || f->Users || f->MultiHomeDomain || f->Directory || f->Files || f->AdView ||
         f->AdClick || f->Spare || f->SearchKeywords;
}

// The first matching include filter decides. An empty chain, or one whose filters all lack
// criteria, lets every record pass.
int PassesIncludeFilters(const FilterStruct* chain, const HitRecord* record) {
  bool anyCriteria = false;
  for (const FilterStruct* f = chain; f; f = f->Next) {
    if (!FilterHasCriteria(f)) continue;
    anyCriteria = true;
    if (f->FilterType == FILTER_INCLUDE && FilterMatchesRecord(f, record)) return 1;
  }
  return anyCriteria ? 0 : 1;
}

int MatchesExcludeFilter(const FilterStruct* chain, const HitRecord* record) {
  // The criteria test is essential: FilterMatchesRecord accepts everything for an empty filter, so
  // an empty exclude filter would otherwise drop every record.
  for (const FilterStruct* f = chain; f; f = f->Next)
    if (f->FilterType == FILTER_EXCLUDE && FilterHasCriteria(f) && FilterMatchesRecord(f, record)) return 1;
  return 0;
}

// Exclusion wins: a record matched by both an include and an exclude filter is rejected.
int PassesFilters(const FilterStruct* chain, const HitRecord* record) {
  return PassesIncludeFilters(chain, record) && !MatchesExcludeFilter(chain, record);
}

// Works like PassesIncludeFilters but looks only at referrer lists, so a chain without any passes
// every record.
int PassesIncludeReferrerFilters(const FilterStruct* chain, const HitRecord* record) {
  bool anyList = false;
  for (const FilterStruct* f = chain; f; f = f->Next) {
    if (!f->Referrer) continue;
    anyList = true;
    if (f->FilterType == FILTER_INCLUDE && Referrer(f->Referrer, TextOf(record->referrerText))) return 1;
  }
  return anyList ? 0 : 1;
}

int MatchesExcludeReferrerFilter(const FilterStruct* chain, const HitRecord* record) {
  // No separate test for a missing list is needed, as Referrer answers 0 for null and the filter
  // then excludes nothing.
  for (const FilterStruct* f = chain; f; f = f->Next)
    if (f->FilterType == FILTER_EXCLUDE && Referrer(f->Referrer, TextOf(record->referrerText))) return 1;
  return 0;
}

// As with PassesFilters, an exclude match overrides an include match.
int PassesReferrerFilters(const FilterStruct* chain, const HitRecord* record) {
  return PassesIncludeReferrerFilters(chain, record) && !MatchesExcludeReferrerFilter(chain, record);
}
