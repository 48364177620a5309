// Setting up the analysis of a summary report, and the look-ups it keeps for the counting and
// the report: organisation names by domain, intranet address ranges, country and state names.
//
// Files read at set-up (all optional; a missing one means its built-in defaults or nothing):
//   module folder: REPORT.INI and Template/<language>.RPL (the vocabulary), the module settings
//     ([Defaults] DocumentTypes, DownloadTypes, USDomains, FetchTitleTypes, <type>_OrgType,
//     MaxTopCount, MaxCachedCount, CachedTime); main settings [Language] Country;
//   set folder: the profile (description, home page);
//   program folder: COMPANY.BIG or COMPANY.SML (organisation names, scrambled), QVINTRA.TXT
//     (intranet list), ADVIEWS.TXT (ads).
// Organisation-name files: lines sorted by domain without case, "domain,organisation,city,
// state,country" (the organisation may hold commas), CR and/or LF ends; every byte above 13 is
// scrambled (ScrambleOrganizationByte).
// QVINTRA.TXT: "domain,organisation,city,state,country,pattern" per line; the pattern is a
// dotted address whose parts may begin or end with "*" (10.1.*.*).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "hitcore/analysis.h"
#include "hitcore/client.h"  // UpdateStatusProc
#include "hitcore/vocabulary.h"
#include "qvwin/types.h"

// What the set-up takes from its report session.
struct AnalysisSetupInputs {
  const char* programFolder = "";    // organisation files, QVINTRA.TXT
  const char* moduleFolder = "";     // REPORT.INI, Template/<language>.RPL
  const char* setFolder = "";        // profile folder; base of a relative home page
  const char* profileFileName = "";  // the profile's file in the set folder
  const char* languageName = "";     // report language (its .RPL placeholders)
  DWORD rangeStart = 0;              // report range, engine time
  DWORD rangeEnd = 0;
  IntervalLayout layout = IntervalLayout::ByRange;
  const char* sessionTemplatePath = "";
  // Builds the report writer's working files (image page path, working template) into the
  // context; its result is not used. Null: no working template, so no table is needed.
  BOOL (*prepareWorkingFiles)(AnalysisContext* context, void* user) = nullptr;
  void* user = nullptr;
};

// ---- Set-up ----

// Creates the context of a report: vocabulary, type lists and suffixes, country, interval
// layout, profile texts, working files and needed tables, limits, organisation file, ads,
// intranet list and, with `withTables`, the 41 report tables and the VisitorTable. 1 with the
// handle and the locked context stored; 0 with everything freed and both cleared.
BOOL SetupAnalysis(const AnalysisSetupInputs& inputs, BOOL withTables, HGLOBAL* handle, AnalysisContext** locked);
// A second context with the set-up of `source` (a copied vocabulary without search engines,
// lists, layout, texts, image page path, limits, ads, intranet list, the tables the source's
// template asks for, none of them counted yet; the organisation file opened
// again from `inputs.programFolder`); counts, generated-on and range texts stay zero, and the
// working template path stays empty (the template belongs to `source`). 1 / 0 as SetupAnalysis.
BOOL CopyAnalysisSetup(const AnalysisSetupInputs& inputs, const AnalysisContext* source, BOOL withTables,
                       HGLOBAL* handle, AnalysisContext** locked);
// Releases the vocabulary, unlocks (when `*locked` is set) and destroys the context (its working
// template file deleted); clears both. Returns 1.
BOOL FreeAnalysisContext(HGLOBAL* handle, AnalysisContext** locked);

// Splits `value` at blanks, semicolons and commas and appends each item to the context's
// suffix texts with `label` (not copied); 0 when memory runs out.
BOOL AddDomainTypeSuffixes(const char* label, AnalysisContext* context, const char* value);
// The current local time with the vocabulary's ReportGeneratedOnTimeFmt into the generated-on text.
void SetGeneratedOnText(AnalysisContext* context);
// "%s - %s" of the report start and end, each "%D %T" with no zone, into the range text.
void SetReportRangeText(AnalysisContext* context);
// The site root of a home page: behind its scheme ("http://", "ftp://", "file:///"), cut at
// the last "/" or "\" (dropped) or ":" (kept); the scheme alone when none follows it.
void ComputeSiteRoot(const char* homePage, char* out, size_t size);
// The text behind the last "/", "\" or ":" of the home page; empty when it ends in one or has none.
void ComputeHomePageFile(const char* homePage, char* out, size_t size);

// ---- Set-up pieces of any engine's context ----

// The four type lists from the module settings' [Defaults] (DocumentTypes, DownloadTypes,
// USDomains, FetchTitleTypes, with their defaults); 0 when memory runs out.
BOOL ReadTypeLists(TextList* documentTypes, TextList* downloadTypes, TextList* usDomains, TextList* fetchTitleTypes);
// The list holding `items` (at most 65535); false when memory runs out.
bool FillTextList(TextList* list, const std::vector<std::string>& items);
// A copy of every text of `source`; false when memory runs out.
bool CopyTextList(TextList* target, const TextList& source);
// Splits `value` at blanks, semicolons and commas and appends each item to the suffix table
// (`count` entries of owned texts and of labels, the label not copied); 0 when memory runs out.
BOOL AppendDomainTypeSuffixes(const char* label, WORD* count, char*** texts, const char*** labels, const char* value);
// The suffix table from the module settings' gov_OrgType ... com_OrgType, each word labelled with
// the vocabulary's Suffixes text of its key; 0 when memory runs out.
BOOL ReadDomainTypeSuffixes(const VocabularyWords& vocabulary, WORD* count, char*** texts, const char*** labels);
// A copy of a suffix table whose labels are `sourceWords`' texts, labelled with the same words
// of `targetWords`; 0 when memory runs out.
BOOL CopyDomainTypeSuffixes(const VocabularyWords& sourceWords, const VocabularyWords& targetWords, WORD sourceCount,
                            char* const* sourceTexts, const char* const* sourceLabels, WORD* count, char*** texts,
                            const char*** labels);
// Appends the entries of QVINTRA.TXT in the program folder (missing file: none); a line with
// its five commas but no pattern is kept, with a pattern of no parts, when `keepEmptyPattern`.
// 0 when memory runs out.
BOOL ReadIntranetListInto(const char* programFolder, WORD* count, IntranetPattern*** list, bool keepEmptyPattern);
// Appends a copy of every entry of `source`; 0 when memory runs out.
BOOL CopyIntranetList(WORD* count, IntranetPattern*** list, const IntranetPattern* const* source, WORD sourceCount);
// Opens COMPANY.BIG, else COMPANY.SML, of the program folder for reading: the handle, its size and
// 1 (large) or 0 (small); nothing is written when neither opens.
void OpenOrganisationFileInto(const char* programFolder, HANDLE* file, DWORD* size, LONG* kind);
// The interval layout of one context copied into another (any engine's contexts).
template <class To, class From>
void CopyIntervalLayout(To& to, const From& from) {
  to.intervalCount = from.intervalCount;
  to.intervalScale = from.intervalScale;
  to.intervalSeconds = from.intervalSeconds;
  to.reportStart = from.reportStart;
  to.intervalOrigin = from.intervalOrigin;
  to.reportEnd = from.reportEnd;
  to.intervalLayout = from.intervalLayout;
}
// [Defaults] `key` of the module settings as a number; `defaultValue` when missing or empty.
DWORD ReadLimit(const char* key, DWORD defaultValue);
// "Now" as an engine time broken down: the local wall clock counted with no zone.
struct tm LocalNow();

// ---- Names ----

// The name of the first [Countries] / [US States] entry whose code equals `code` (no case),
// else `code` itself (null: ""); valid while the context's vocabulary and `code` are.
const char* GetCountryName(const AnalysisContext* context, const char* code);
const char* GetStateName(const AnalysisContext* context, const char* code);

// ---- Intranet ----

// Makes the name's owned copy of `text` with every "." a zero byte; count = 1 for a non-empty
// text plus 1 per dot. 0 when memory runs out.
[[nodiscard]] BOOL SplitDottedName(SplitName* name, const char* text);
// Copies the parts and the count; 0 when memory runs out.
BOOL CopySplitName(SplitName* target, const SplitName& source);
// Whether a dotted address matches a split pattern part by part ("*x" ends with x, "x*"
// begins with x, else equal; no case) with as many parts as the pattern.
bool MatchDottedPattern(const SplitName& pattern, const char* address);
// The first intranet pattern that matches `address` copies its domain into `domain` (a buffer
// of `size` bytes): 1; else 0 with `domain` unchanged.
BOOL MatchIntranetAddress(const AnalysisContext* context, const char* address, char* domain, size_t size);

// ---- Organisation names ----

// What LookupOrganization finds for a domain.
struct OrganizationRecord {
  WORD reserved1;
  WORD nameOffset;  // where the organisation name starts in `line`
  WORD reserved2;
  char city[50];
  char state[30];
  char country[40];
  char line[300];  // the domain (ended at its comma) then the organisation; intranet: the name only
};
// The organisation name of a found record.
inline const char* OrganizationName(const OrganizationRecord& record) { return record.line + record.nameOffset; }

// The stored form of a text byte of an organisation-name file and back; bytes up to 13 stay.
uint8_t ScrambleOrganizationByte(uint8_t text);
uint8_t UnscrambleOrganizationByte(uint8_t stored);
// Looks `domain` up: an intranet entry with that domain (no case) first, then a binary search
// of the organisation file (`fileSize` bytes). 1 with `record` filled; 0 when not found.
BOOL LookupOrganization(const AnalysisContext* context, DWORD fileSize, const char* domain, OrganizationRecord* record);
// The same with the intranet list and the organisation file (null or invalid: none) given.
BOOL LookupOrganizationIn(const IntranetPattern* const* intranet, WORD intranetCount, HANDLE file, DWORD fileSize,
                          const char* domain, OrganizationRecord* record);
// Parses one unscrambled line of `length` bytes into `record`: 1 with `*next` behind its line end
// (or at `length` when the text ends first); 0 when a line end comes before the first comma.
[[nodiscard]] BOOL ParseOrganizationLine(const char* text, size_t length, OrganizationRecord* record, size_t* next);
// Upper-cases the first letter, letters behind a blank, ",", "-" or "&", and the letter before
// a "." that has another "." two characters on ("u.s.a."); text beginning "Vorn" keeps its
// first letter and abbreviations as they are.
void CapitalizeOrganizationName(char* text);
// Walks the organisation file and looks every domain up, reporting "Looking for: %s of %ld"
// through `status` (0, text, 0) when given; the number of domains not found is shown once at
// the end through the registered error display. 0 without an organisation file, else 1.
BOOL VerifyOrganizationFile(const AnalysisContext* context, UpdateStatusProc status);
