// The link database: records entered during a crawl, their parent and child lists and texts,
// the operations that read and write them (on memory during a crawl, on the files afterwards)
// and the three files ZIROVEDA.DAT, .REF and .DYD (layout in link_db_codec.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link_types.h"
#include "url_tools.h"

// What AddFoundLink hands over for one new record.
struct LinkAppendRequest {
  const LinkDatabaseItem* parent;
  const ParsedUrl* url;
  uint32_t hash;
  int32_t redirectCount;
  uint32_t attributeFlags;
  int32_t tagType;
  std::string_view rawText;  // the link as found in the page, for a record entered with a status
  int32_t status;            // 0, or the status the record is entered with
};

// Starts an empty database for a crawl: one block of 1000 records and reference entries.
// False (memory-failure flag set) when memory ran out.
bool AllocateLinkDatabase(LinkAnalysisDataStruct* record);
// Frees the arrays and texts of the database in memory; the item count stays.
void FreeLinkDatabase(LinkAnalysisDataStruct* record);
// Enters one new record (caller holds "DatabaseMutex"); its index, or -1 when memory ran out
// (memory-failure flag set) or the run was stopped.
int32_t AppendDatabaseItem(LinkAnalysisDataStruct* record, const LinkAppendRequest& request);
// Counts `other` once more in the parent (0) or child (1) list of record `index`. 1, or 0 when
// memory ran out or the run was stopped.
int AddItemReference(LinkAnalysisDataStruct* record, int32_t index, int32_t other, int list);

// A text of a record: from the text store during a crawl, else from ZIROVEDA.DYD.
std::string ReadLinkText(LinkAnalysisDataStruct* record, const LinkDatabaseItem& item, LinkTextField field);
// Replaces a text of a record held in memory (at most 511 characters kept).
void SetLinkText(LinkAnalysisDataStruct* record, LinkDatabaseItem* item, LinkTextField field, std::string_view text);

// Copies record `index` into `buffer`: the buffer, or null for a null buffer, an index outside
// 0 to count - 1, a stopped run or a file that cannot be read.
LinkDatabaseItem* QVLA_ReadDatabaseItem(LinkAnalysisDataStruct* record, int32_t index, LinkDatabaseItem* buffer);
// Stores `item` as record `index`; 1, or 0 in the same cases.
int QVLA_WriteDatabaseItem(LinkAnalysisDataStruct* record, int32_t index, const LinkDatabaseItem* item);
// A worker's write-back of its copy: keeps the larger redirect count and a "Too many
// redirects" status that other workers set meanwhile. `evenWhenStopped`: waits for the lock
// after a stop too (the last write-back of a record a worker still holds).
int WriteBackDatabaseItem(LinkAnalysisDataStruct* record, int32_t index, const LinkDatabaseItem* item,
                          bool evenWhenStopped = false);
// 1 when ZIROVEDA.DAT exists with a header of version 2.0; always 0 unless asked for (2, 0).
int QVLA_CheckDatabaseVersion(LinkAnalysisDataStruct* record, int version, int subVersion);
// The parent (0) or child (1) list of a record; empty with *count 0 when it has none or it
// cannot be read.
std::vector<LinkReferenceEntry> QVLA_ReadReferenceList(LinkAnalysisDataStruct* record, const LinkDatabaseItem& item,
                                                       int list, int* count);
std::vector<LinkReferenceEntry> ReadParentList(LinkAnalysisDataStruct* record, const LinkDatabaseItem& item, int* count);
std::vector<LinkReferenceEntry> ReadChildList(LinkAnalysisDataStruct* record, const LinkDatabaseItem& item, int* count);
// The text at `offset` of ZIROVEDA.DYD into `buffer` (512 bytes); 0 for offset 0, a damaged
// entry or a missing file.
int QVLA_GetDynamicData(LinkAnalysisDataStruct* record, uint32_t offset, char* buffer);
// The page's title into `out` (128 bytes), or the text saying why there is none.
void QVLA_GetPageTitle(LinkAnalysisDataStruct* record, const LinkDatabaseItem& item, char* out);
// The n-th parent of `item`, read into `buffer`, with its display text; null when there is none.
LinkDatabaseItem* QVLA_GetPageParent(LinkAnalysisDataStruct* record, const LinkDatabaseItem& item, std::string* display,
                                     int n, int full, LinkDatabaseItem* buffer);
// The n-th child of `item` with status `status` (any for -1), as above.
LinkDatabaseItem* QVLA_GetPageChild(LinkAnalysisDataStruct* record, const LinkDatabaseItem& item, std::string* display,
                                    int n, int status, int full, LinkDatabaseItem* buffer);

// Writes the three files at the end of a crawl, each replacing the old one only when all were
// written, and frees the arrays (the item count stays). 1 when all were written.
int SaveDatabaseFiles(LinkAnalysisDataStruct* record);
// Loads ZIROVEDA.DAT whole into the item array after checking it; a damaged or cut file is
// refused with a message naming it. 1 when loaded.
int LoadLinkDatabase(LinkAnalysisDataStruct* record);
// Writes the loaded item array back to ZIROVEDA.DAT whole. 1 when written.
int WriteLinkDatabaseItems(LinkAnalysisDataStruct* record);

// Report flags the summary sets on records, read by the selectors below.
enum : uint32_t {
  kReportHtmlPage = 0x1,
  kReportAnswered200 = 0x2,
  kReportAllChildrenOk = 0x4,
  kReportBroken = 0x8,
  kReportHoldsBroken = 0x10,
  kReportOtherError = 0x20,
  kReportHoldsOtherError = 0x40,
  kReportSyntaxError = 0x80,
  kReportHoldsSyntaxError = 0x100,
  kReportImageLacksAttributes = 0x200,
  kReportHoldsImageProblem = 0x400,
  kReportUnchecked = 0x800,
  kReportHoldsUnchecked = 0x1000,
  kReportRedirected = 0x2000,
  kReportHoldsRedirected = 0x4000,
  kReportBadEmail = 0x8000,
  kReportHoldsBadEmail = 0x10000,
  kReportImageOk = 0x20000,
  kReportImageFailed = 0x40000,
  kReportImage = 0x80000,
};

// The n-th record (from 0) of a kind over the loaded item array, with its display text when
// `display` is given; null when there are fewer.
const LinkDatabaseItem* GetNthBrokenLink(LinkAnalysisDataStruct* record, int n, bool outside, std::string* display);
const LinkDatabaseItem* GetNthOtherErrorLink(LinkAnalysisDataStruct* record, int n, bool outside, std::string* display);
const LinkDatabaseItem* GetNthPageWithBrokenLinks(LinkAnalysisDataStruct* record, int n, std::string* display);
const LinkDatabaseItem* GetNthSyntaxError(LinkAnalysisDataStruct* record, int n, std::string* display);
const LinkDatabaseItem* GetNthSuggestionPage(LinkAnalysisDataStruct* record, int n, std::string* display);
// The n-th child of `page` whose image reference lacks ALT, WIDTH or HEIGHT, read into `buffer`.
LinkDatabaseItem* GetNthImageProblemChild(LinkAnalysisDataStruct* record, const LinkDatabaseItem& page, int n,
                                          std::string* display, LinkDatabaseItem* buffer);

// The address of a link as the reports show it (`full`: always the whole address).
std::string FormatUrlForDisplay(const LinkDatabaseItem& item, int full);
// Reports a failure of the run: a message box in an interactive run, a scheduler-log entry in
// an unattended one.
void LinkAnalyzerError(LinkAnalysisDataStruct* record, const char* text);
