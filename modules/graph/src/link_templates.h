// Link report templates: HTML pages with markers (a name between two pairs of percent signs)
// that the expander replaces by figures of the latest summary and the link database,
// repeating blocks over sets of links and pages and choosing between conditional branches.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "link_types.h"
#include "qvwin/types.h"

// The template variables, by number.
enum LinkReportVariable : int {
  kSdWebServerName = 1,
  kSdStartingUrl = 2,
  kSdUsername = 3,
  kSdCompanyName = 4,
  kSdDateAndTime = 5,
  kSdSiteSize = 6,
  kSdAnalysisTime = 7,
  kSdTransferRate = 8,
  kSdOkInternalPages = 9,
  kSdUniqueOkInternalLinks = 10,
  kSdTotalOkInternalLinks = 11,
  kSdUniqueOkExternalLinks = 13,
  kSdTotalOkExternalLinks = 14,
  kSd404InternalPages = 15,
  kSdUnique404InternalLinks = 16,
  kSdTotal404InternalLinks = 17,
  kSd404ExternalPages = 18,
  kSdUnique404ExternalLinks = 19,
  kSdTotal404ExternalLinks = 20,
  kSdOtherInternalPages = 21,
  kSdUniqueOtherInternalLinks = 22,
  kSdTotalOtherInternalLinks = 23,
  kSdOtherExternalPages = 24,
  kSdUniqueOtherExternalLinks = 25,
  kSdTotalOtherExternalLinks = 26,
  kSdUnverifiedInternalPages = 27,
  kSdUniqueUnverifiedInternalLinks = 28,
  kSdTotalUnverifiedInternalLinks = 29,
  kSdUnverifiedExternalPages = 30,
  kSdUniqueUnverifiedExternalLinks = 31,
  kSdTotalUnverifiedExternalLinks = 32,
  kSdRedirectedInternalPages = 33,
  kSdUniqueRedirectedInternalLinks = 34,
  kSdTotalRedirectedInternalLinks = 35,
  kSdRedirectedExternalPages = 36,
  kSdUniqueRedirectedExternalLinks = 37,
  kSdTotalRedirectedExternalLinks = 38,
  kSdInvalidEmailPages = 39,
  kSdInvalidEmailLinks = 40,
  kSdHtmlPages = 41,
  kSdHtmlSize = 42,
  kSdImages = 43,
  kSdImagesSize = 44,
  kSdBinaries = 45,
  kSdBinarySize = 46,
  kSdTextFiles = 47,
  kSdTextSize = 48,
  kSdJavas = 49,
  kSdJavaSize = 50,
  kSdDocuments = 51,
  kSdDocumentSize = 52,
  kSdDatabases = 53,
  kSdDatabaseSize = 54,
  kSdCompressed = 55,
  kSdCompressedSize = 56,
  kSdArchived = 57,
  kSdArchivedSize = 58,
  kSdAudio = 59,
  kSdAudioSize = 60,
  kSdVideo = 61,
  kSdVideoSize = 62,
  kSdFiles = 63,
  kSdEmail = 64,
  kSdFtp = 65,
  kSdTelnet = 66,
  kSdGopher = 67,
  kSdNews = 68,
  kSdSiteFiles = 69,
  kSdNewLink = 70,
  kSdNewPage = 71,
  kSdNewParent = 72,
  kSdNewChild = 73,
  kSdBeginRepeat = 74,
  kSdEndRepeat = 75,
  kSdInternalBrokenPage = 76,
  kSdInternalBrokenLink = 77,
  kSdInternalBrokenLinkParents = 78,
  kSdInternalBrokenLinkParent = 79,
  kSdInternalBrokenLinkInstances = 80,
  kSdInternalBrokenLinkReferences = 81,
  kSdExternalBrokenPage = 82,
  kSdExternalBrokenLink = 83,
  kSdExternalBrokenLinkParents = 84,
  kSdExternalBrokenLinkParent = 85,
  kSdExternalBrokenLinkInstances = 86,
  kSdExternalBrokenLinkReferences = 87,
  kSdInternalBrokenPageChildren = 88,
  kSdInternalBrokenPageChild = 89,
  kSdInternalBrokenPageTitle = 90,
  kSdActualDownloadSeconds = 91,
  kSdBiggestPage = 92,
  kSdBiggestPageTitle = 93,
  kSdBiggestPageChild = 94,
  kSdBiggestPageBytes = 95,
  kSdHttpPrefixOn = 96,
  kSdHttpPrefixOff = 97,
  kSdBiggestChildBytes = 98,
  kSdBiggestHtmlSize = 99,
  kSdOldestPageTitle = 100,
  kSdOldestPage = 101,
  kSdOldestPageDateTime = 102,
  kSdNewestPageTitle = 103,
  kSdNewestPage = 104,
  kSdNewestPageDateTime = 105,
  kSdGraphicsImage = 106,
  kSdGraphicsImageSize = 107,
  kIf = 108,
  kThen = 109,
  kElse = 110,
  kEndif = 111,
  kSdInternalOtherError = 112,
  kSdInternalOtherLink = 113,
  kSdInternalOtherReferences = 114,
  kSdInternalOtherParents = 115,
  kSdInternalOtherParent = 116,
  kSdExternalOtherError = 117,
  kSdExternalOtherLink = 118,
  kSdExternalOtherReferences = 119,
  kSdExternalOtherParents = 120,
  kSdExternalOtherParent = 121,
  kSdT1 = 122,
  kSdIsdn = 123,
  kSd288 = 124,
  kSdReportTitle = 125,
  kOddbgcolor = 126,
  kEvenbgcolor = 127,
  kOddtextcolor = 128,
  kEventextcolor = 129,
  kBgcolorchange = 130,
  kBgcolorkeep = 131,
  kTextcolorchange = 132,
  kTextcolorkeep = 133,
  kSdThumbnailImage = 134,
  kSdThumbnailSize = 135,
  kSdThumbnailFilename = 136,
  kSdNewThumbnail = 137,
  kSdReportFilename = 138,
  kSdNumShockwaves = 139,
  kSdShockwaveSize = 140,
  kSdNumMaps = 141,
  kSdTitleLogDescription = 142,
  kSdTocWidth = 143,
  kSdTotalBrokenLinks = 144,
  kSdUniqueBrokenLinks = 145,
  kSdTotalOtherErrors = 146,
  kSdUniqueOtherErrors = 147,
  kSdTotalSyntaxErrors = 148,
  kSdUniqueInvalidEmailLinks = 149,
  kSdExternalBrokenPageChildren = 150,
  kSdExternalBrokenPageChild = 151,
  kSdExternalBrokenPageTitle = 152,
  kSdSyntaxError = 153,
  kSdSyntaxLink = 154,
  kSdSyntaxParent = 155,
  kSdSyntaxReferences = 156,
  kSdHttpAsPercent = 159,
  kSdFtpAsPercent = 160,
  kSdEmailAsPercent = 161,
  kSdTelnetAsPercent = 162,
  kSdGopherAsPercent = 163,
  kSdNewsAsPercent = 164,
  kSdNumMapsAsPercent = 165,
  kSdTotalLinks = 166,
  kSdHtmlPagesAsPercent = 167,
  kSdImagesAsPercent = 168,
  kSdBinariesAsPercent = 169,
  kSdTextFilesAsPercent = 170,
  kSdJavasAsPercent = 171,
  kSdDocumentsAsPercent = 172,
  kSdDatabasesAsPercent = 173,
  kSdCompressedAsPercent = 174,
  kSdArchivedAsPercent = 175,
  kSdAudioAsPercent = 176,
  kSdNumShockwavesAsPercent = 177,
  kSdVideoAsPercent = 178,
  kSdHttp = 181,
  kSdUniqueLinks = 182,
  kSdNewProblem = 183,
  kSd404Pages = 184,
  kSd404PagesAsPercent = 185,
  kSdTimeout = 186,
  kSdDate = 188,
  kSdTime = 189,
  kSdOldestPage1DateTime = 190,
  kSdNewestPage1DateTime = 191,
  kSdNewestPage1 = 192,
  kSdFile = 193,
  kSdFileAsPercent = 194,
  kSdReportFileName = 195,
  kSdSuggestionPage = 196,
  kSdSuggestionTitle = 197,
  kSdSuggestionProblem = 199,
  kSdTotalSuggestionPages = 200,
  kSdNoconnect = 201,
  kSdNoconnectReason = 202,
  kSdMissingTitle = 203,
  kSdHttps = 204,
  kSdHttpsAsPercent = 205,
  kSdReportPrefix = 206,
  kSdInternalHtmlPages = 207,
  kSdUniqueOkEmailLinks = 208,
  kSdTotalOkEmailLinks = 209,
  kSdTotalOkEmailPages = 210,
  kSdFullWebsiteUrl = 211,
  kSdExistingInternalHtmlPages = 212,
  kSdBrokenChild = 213,
  kSdIsBrokenLink = 214,
  kSdOkExternalPages = 215,
  kSdInterrupt = 216,
  kSdRootRedirectError = 217,
  kSdRedirectedUrl = 218,
};

// The sets a repeat block walks.
enum LinkRepeatType : int {
  kRtInternalLink = 1000,
  kRtExternalLink = 1001,
  kRtParent = 1002,
  kRtInternalPage = 1003,
  kRtInternalChild = 1004,
  kRtExternalChild = 1005,
  kRtBiggestPages = 1006,
  kRtBiggestPageChildren = 1007,
  kRtNewestPages = 1008,
  kRtOldestPages = 1009,
  kRtGraphicsImages = 1010,
  kRtInternalOtherError = 1011,
  kRtExternalOtherError = 1012,
  kRtThumbnails = 1013,
  kRtSuggestionPages = 1014,
  kRtSuggestionProblems = 1016,
  kRtSyntax = 1017,
  kRtBrokenChildren = 1018,
};

struct LinkNamedNumber {
  int number;
  const char* name;
};
extern const LinkNamedNumber kLinkReportVariables[211];
extern const LinkNamedNumber kLinkRepeatTypes[18];

// The number of the variable whose name has exactly `text`'s length and equals it without
// regard to case; failing that, with `alsoRepeatTypes`, the repeat type so named; -1 when
// unknown.
int LookupReportVariable(std::string_view text, bool alsoRepeatTypes);
// Reads a repeat type name: with `requireBracket` first skips to the first "[" (null when
// *remaining runs out before), then blanks; the name runs up to "]", "%" or a blank. The
// position after the name with *number set, or null when the name is unknown.
const char* ParseRepeatType(const char* text, int* number, int* remaining, bool requireBracket);

// What the page variables name: the report body page's file name, the main page's name without
// its extension, and the style's table-of-contents width.
struct LinkReportPageNames {
  std::string bodyFile;
  std::string prefix;
  int tocWidth = 20;
};
void SetLinkReportPageNames(const LinkReportPageNames& names);

// Expands a whole template text into *out (the strip blocks left in). 1 when the text was
// expanded to its end; 0 when a failure was reported (or, unattended, silently stopped the
// file) or the run was cancelled; *out then holds what was expanded so far.
int ExpandLinkTemplateText(LinkAnalysisDataStruct* record, std::string_view text, std::string* out, HWND status);
// Expands the template file into the output file (replaced whole), strip blocks removed. 1 on
// success; failures are reported through LinkAnalyzerError.
int CreateReportFile(HWND parent, LinkAnalysisDataStruct* record, const char* templatePath, const char* outputPath,
                     HWND status, std::atomic<int>* cancel);

// The text without every part from "<!-- STRIP -->" through the next "<!-- END STRIP -->" (any
// case); a start without an end keeps the rest.
std::string RemoveStripBlocksText(std::string_view text);
// Every "<" as "&lt;" and every ">" as "&gt;".
std::string EscapeAngleBrackets(std::string_view text);

// At the start of every summary: full-URL flag on, the first newest and oldest texts emptied.
void ResetLinkTemplateSummaryState();
// The state the module starts with: row colours "#000000", both toggles at "even", marker
// count 0 (with the summary state above).
void ResetLinkTemplateModuleState();
// Frees the sorted set of the latest report.
void FreeLinkTemplateSets();
