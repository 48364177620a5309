/*
 * Turns a loaded link database into report tallies and per-item marks, then has the report files
 * written when the record asks for them. QVLA_GenerateLinkAnalysisSummary drives it: load,
 * summarize, write the items back, report, clean up. SummarizeLinkItems makes two passes, and the
 * second, over pages, reads the status and marks the first one set on their children. The cancel
 * flags, the step counter and the tallies are shared by the whole program, so only one summary may
 * run at a time.
 */
#include "link_summary.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "link_database.h"
#include "link_report_files.h"
#include "link_settings.h"
#include "link_templates.h"
#include "qvshell/progress.h"
#include "qvshell/winhelpers.h"

// Once set it stays set until the next summary clears it, so each later check in the same run also
// stops.
std::atomic<int> g_linkReportCancel{0};

namespace {

// The bar's range. AdvanceLinkReportStep sends its step count as the position, so adding or
// removing a step means changing this too.
constexpr int kSummarySteps = 11;

bool IsWeb(int32_t urlType) { return urlType == kUrlHttp || urlType == kUrlHttps; }
bool IsOutside(const LinkDatabaseItem& item) { return (item.crawlFlags & kCrawlOutside) != 0; }
bool InRange(int32_t status, int32_t low, int32_t high) { return status >= low && status <= high; }
bool IsRedirectStatus(int32_t status) { return InRange(status, 301, 303); }
bool IsSyntaxStatus(int32_t status) { return InRange(status, kStatusNoEquals, kStatusUrlTooLong); }
bool IsNoConnectStatus(int32_t status) {
  return InRange(status, kStatusResolveError, kStatusReceiveError) || status == kStatusTooManyRedirects ||
         InRange(status, kTimeoutDisconnect, kTimeoutResolve);
}

// The file-name part of a path, for the status line.
const char* FileNameOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// A path's error marker ("/QV_ERROR" and the eight digits after it) taken out.
void RemoveErrorMarker(char* path) {
  char* marker = std::strstr(path, "/QV_ERROR");
  if (marker == nullptr) return;
  const size_t cut = std::min<size_t>(9 + 8, std::strlen(marker));
  std::memmove(marker, marker + cut, std::strlen(marker + cut) + 1);
}

// Set by the Cancel button of the summary's own progress window.
int g_windowCancelled = 0;
// The bar position of the summary running now.
int g_reportStep = 0;

// The window's own flag is folded into g_linkReportCancel, so both ways of cancelling end in the
// one flag the rest reads.
bool Cancelled() {
  QVUI_MyPeekMessage();
  if (g_windowCancelled != 0) g_linkReportCancel = 1;
  return g_linkReportCancel.load() != 0;
}

// First pass, one item. Its count is rebuilt from the parent list: two pages holding the link 3
// times and once give 4, and that 4 goes into each tally the item belongs to.
void SummarizeItem(LinkAnalysisDataStruct* record, LinkDatabaseItem& item, LinkReportTallies* t) {
  RemoveErrorMarker(item.path);
  int count = 0;
  item.timesFound = 0;
  for (const LinkReferenceEntry& parent : ReadParentList(record, item, &count)) item.timesFound += parent.occurrences;
  const int side = IsOutside(item) ? kOutside : kInside;
  const int32_t found = item.timesFound;
  t->links[side].Add(found);
  t->allLinks.Add(found);

  // Marks are built up with |= below and in SummarizePage, so those of an earlier summary have to
  // go first. Of the attribute bits only kAttrNoTitle is worked out again; the image ones are
  // kept, as they are read further down.
  item.reportFlags = 0;
  item.attributeFlags &= ~kAttrNoTitle;
  if (IsWeb(item.urlType) && item.fileType == kFileHtml) {
    item.reportFlags |= kReportHtmlPage;
    if (side == kInside) {
      ++t->insideHtmlPages;
      if (item.lastModified != 0) ++t->datedPages;
      if (item.title == 0) item.attributeFlags |= kAttrNoTitle;
    }
    ++t->htmlPages;
  }
  // A redirect that ended well counts as redirected; one that ended in an error (a missing
  // page, a loop) is that error, or the report would hide it.
  if (item.redirectSource != 0 && item.status == kStatusOk) item.status = item.firstStatus;

  // Read after the redirect step above, which changes the item itself: one with firstStatus 302
  // that ended well counts as redirected here, and its parent pages see 302 in the second pass.
  const int32_t status = item.status;
  if (status == kStatusOk) {
    t->ok[side].Add(found);
    item.reportFlags |= kReportAnswered200;
  } else if (status == 0) {
    t->unverified[side].Add(found);
    item.reportFlags |= kReportUnchecked;
  } else if (status == kStatusBroken) {
    t->broken[side].Add(found);
    item.reportFlags |= kReportBroken;
  } else if (IsRedirectStatus(status)) {
    t->redirected[side].Add(found);
    item.reportFlags |= kReportRedirected;
  } else if (status == kStatusBadEmail) {
    t->invalidEmail.Add(found);
    item.reportFlags |= kReportBadEmail;
  } else if (IsSyntaxStatus(status)) {
    t->syntax.Add(found);
    item.reportFlags |= kReportSyntaxError;
  } else {
    // A failed connection inside the site is counted twice on purpose of the branch, in noConnect
    // and in other, so the two must not be added together.
    if (side == kInside && IsNoConnectStatus(status)) t->noConnect.Add(found);
    t->other[side].Add(found);
    item.reportFlags |= kReportOtherError;
  }

  // A type outside 0 to 14 gets no row, though the link totals above have already counted it.
  if (item.fileType >= 0 && item.fileType < 15) {
    LinkFileTypeRow& row = t->fileTypes[item.fileType];
    ++row.unique;
    row.total += found;
    row.bytes += item.size;
  }
  if (item.urlType >= 0 && item.urlType < 9) t->schemes[item.urlType].Add(found);
  // An address not yet checked (status 0) counts here as well as in unverified.
  if (item.urlType == kUrlMailto && (status == kStatusOk || status == 0)) t->okEmail.Add(found);
  if (side == kInside) {
    // One per item, however often it is linked, unlike the tallies that take `found`.
    ++t->siteFiles;
    t->siteBytes += item.size;
  }
  if (item.fileType == kFileImage) {
    t->images.Add(found);
    item.reportFlags |= kReportImage | (status == kStatusOk ? kReportImageOk : kReportImageFailed);
  }
  // Counted once per item even if several attributes are missing. SummarizePage reads the mark to
  // find the pages that hold such an image.
  if ((item.attributeFlags & (kAttrNoAlt | kAttrNoWidth | kAttrNoHeight)) != 0) {
    item.reportFlags |= kReportImageLacksAttributes;
    ++t->imageProblems;
  }
}

// Counts a page at most once a side in each page tally.
class PageMarks {
 public:
  // A page with three broken inside links and one broken outside adds 1 to each side, not 3 and 1.
  // Each tally needs its own `kind`, 0 to 6; a new one means a larger seen_.
  void Mark(LinkPageTally* tally, int kind, int side) {
    if (seen_[kind][side]) return;
    seen_[kind][side] = true;
    (side == kInside ? tally->inside : tally->outside) += 1;
  }

 private:
  bool seen_[7][2] = {};
};

// Second pass, one page. The weight and counters are reset before the HTML check, so other items
// do not keep old values. A 10000-byte page with images of 4000 and 1000 bytes weighs 15000.
void SummarizePage(LinkAnalysisDataStruct* record, LinkDatabaseItem& page, LinkReportTallies* t) {
  page.pageWeight = page.size;
  for (int i = 0; i < 3; ++i) page.insideCounters[i] = page.outsideCounters[i] = 0;
  if ((page.reportFlags & kReportHtmlPage) == 0) return;
  const bool insidePage = !IsOutside(page);
  bool imageProblem = false;
  bool clean = true;
  PageMarks marks;
  int count = 0;
  for (const LinkReferenceEntry& entry : ReadChildList(record, page, &count)) {
    // Indexes come from the stored child list, and one outside the loaded items would read past
    // them.
    if (entry.index < 0 || entry.index >= record->items.count()) continue;
    const LinkDatabaseItem& child = record->items[entry.index];
    if (child.fileType == kFileImage) page.pageWeight += child.size;
    if ((child.reportFlags & kReportImageLacksAttributes) != 0) imageProblem = true;
    // Any status but kStatusOk spoils it, unchecked children included; a page without children
    // stays clean.
    if (child.status != kStatusOk) clean = false;
    // Pages outside the site still get their weight, image check and clean mark, but what they
    // link to enters no page tally.
    if (!insidePage) continue;
    const int side = IsOutside(child) ? kOutside : kInside;
    const int32_t status = child.status;
    if (status == kStatusBadEmail) {
      marks.Mark(&t->invalidEmailPages, 0, side);
      page.reportFlags |= kReportHoldsBadEmail;
    } else if (status == kStatusBroken) {
      marks.Mark(&t->brokenPages, 1, side);
      // Unlike the tally, this counts every broken entry of the page.
      ++(side == kInside ? page.insideCounters[0] : page.outsideCounters[0]);
      page.reportFlags |= kReportHoldsBroken;
    } else if (IsRedirectStatus(status)) {
      marks.Mark(&t->redirectedPages, 2, side);
      page.reportFlags |= kReportHoldsRedirected;
    } else if (IsSyntaxStatus(status)) {
      page.reportFlags |= kReportHoldsSyntaxError;
    } else if (status == kStatusOk) {
      marks.Mark(&t->okPages, 3, side);
    } else if (status == 0) {
      marks.Mark(&t->unverifiedPages, 4, side);
      page.reportFlags |= kReportHoldsUnchecked;
    } else {
      marks.Mark(&t->otherPages, 5, side);
      page.reportFlags |= kReportHoldsOtherError;
    }
    if (child.urlType == kUrlMailto && (status == kStatusOk || status == 0)) marks.Mark(&t->okEmailPages, 6, side);
  }
  if (imageProblem || (page.attributeFlags & kAttrNoTitle) != 0) {
    ++t->suggestionPages;
    if (imageProblem) page.reportFlags |= kReportHoldsImageProblem;
  }
  if (clean) {
    page.reportFlags |= kReportAllChildrenOk;
    if (insidePage) ++t->cleanPages;
  }
}

}  // namespace

// The tallies last after the summary ends, until SummarizeLinkItems resets them.
LinkReportTallies& LinkSummaryTallies() {
  static LinkReportTallies tallies;
  return tallies;
}

void ShowLinkReportStatus(HWND status, const char* text) {
  if (status != nullptr) SetWindowTextA(status, text);
}

bool LinkReportCancelled() { return Cancelled(); }

// The step is counted even without a progress window; false means the run was cancelled.
bool AdvanceLinkReportStep(HWND progress) {
  ++g_reportStep;
  if (progress != nullptr) SendMessageA(progress, PBAR_SETPOS, static_cast<WPARAM>(g_reportStep), 0);
  return !Cancelled();
}

bool SummarizeLinkItems(LinkAnalysisDataStruct* record, LinkReportTallies* tallies, HWND status) {
  *tallies = LinkReportTallies{};
  const int32_t count = record->items.count();
  char text[600];
  // The passes cannot be merged: a page may stand before its children in the list, and their
  // status and marks must be final when it reads them.
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t i = 0; i < count; ++i) {
      if (Cancelled()) return false;
      LinkDatabaseItem& item = record->items[i];
      if (status != nullptr) {
        std::snprintf(text, sizeof text, "Summarizing %s...", FileNameOf(item.path));
        ShowLinkReportStatus(status, text);
      }
      if (pass == 0) SummarizeItem(record, item, tallies);
      else SummarizePage(record, item, tallies);
    }
  }
  return true;
}

int CountImageChildren(LinkAnalysisDataStruct* record, const LinkDatabaseItem* page) {
  if (page == nullptr) return 0;
  int count = 0;
  int images = 0;
  for (const LinkReferenceEntry& entry : ReadChildList(record, *page, &count)) {
    if (entry.index >= 0 && entry.index < record->items.count() && record->items[entry.index].fileType == kFileImage) {
      ++images;
    }
  }
  return images;
}

// The result stays 0 on every early exit and when kLinkWriteReport is not set; otherwise it is
// what WriteLinkReportFiles returned.
int QVLA_GenerateLinkAnalysisSummary(HWND parent, LinkAnalysisDataStruct* record, HWND progress, HWND status) {
  record->dialog = parent;
  HWND ownWindow = nullptr;
  // Cleared before the window receives its address, so a cancel from the last run does not stop
  // this one.
  g_windowCancelled = 0;
  if (progress == nullptr) {
    ownWindow =
        QVUI_OpenProgressBar(parent, "Rida Vidozizi", "Creating report...", "%d%%", SW_SHOW, &g_windowCancelled);
    progress = ownWindow;
  }
  g_linkReportCancel = 0;
  g_reportStep = 0;
  if (progress != nullptr) SendMessageA(progress, PBAR_SETRANGE, kSummarySteps, 0);
  int delivered = 0;
  // Every exit goes through here, even those before the database is loaded. Only a window opened
  // here is closed; a progress control passed in stays with the caller.
  auto finish = [&] {
    ShowLinkReportStatus(status, "Final cleanup...");
    FreeLinkDatabase(record);
    FreeLinkTemplateSets();
    if (ownWindow != nullptr) QVUI_DestroyModeless(parent, &ownWindow);
    return delivered;
  };
  auto cancelledNow = [&] { return !AdvanceLinkReportStep(progress); };

  if (record->itemCount.load() == 0 || record->databaseFile[0] == '\0') {
    QVLA_GetLinkAnalysisDataStruct(record, record->profileFile, true);
  }
  if (QVLA_CheckDatabaseVersion(record, 2, 0) == 0) {
    LinkAnalyzerError(record, "Invalid or out-of-date database version.");
    return finish();
  }
  if (record->itemCount.load() == 0) {
    LinkAnalyzerError(record, "Couldn't find any links on the specified URL...");
    return finish();
  }
  if (LoadLinkDatabase(record) == 0) return finish();
  if (record->items.count() == 0) {
    LinkAnalyzerError(record, "No data found inside the database file.");
    return finish();
  }
  ResetLinkTemplateSummaryState();
  if (cancelledNow()) return finish();
  if (!SummarizeLinkItems(record, &LinkSummaryTallies(), status)) return finish();
  // Reached only after both passes finished, so a cancelled summary does not write half-marked
  // items back. A failed write also ends the run without a report.
  if (WriteLinkDatabaseItems(record) == 0) return finish();
  if (cancelledNow()) return finish();
  if (record->HasFlag(kLinkWriteReport)) delivered = WriteLinkReportFiles(record, progress, status);
  return finish();
}
