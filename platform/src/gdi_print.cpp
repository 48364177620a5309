// Printer DCs: a print job is a PDF file of 300-dpi Letter pages, written through a temporary
// file that EndDoc renames into place and AbortDoc removes. A DC made with a mode of several
// copies emits each page that many times in a row (uncollated).
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "cairo_calls.h"
#include "gdi_internal.h"
#include "qvwin/qvfault.h"
#include "qvwin/qvpath.h"

namespace qvp::gdi {

namespace {

// Runs a print job from StartDocA to EndDoc or AbortDoc, with StartPage and EndPage around each
// page. The DC owns the job, and its canvas points at the job's page only while a page is open.
// Cairo hands PDF bytes to WritePdf, which records the first failure in the job; later calls read
// it from there. FinishJob is the one way out: it closes the file and either renames or removes
// it. The default output path lives on the heap, is not destroyed at exit, and is guarded by the
// GDI lock.
std::string& OutputPath() {
  static auto* p = new std::string;
  return *p;
}

cairo_status_t WritePdf(void* closure, const unsigned char* data, unsigned int length) {
  auto* job = static_cast<PrintJob*>(closure);
  // The first error sticks: later chunks are refused, so the error reported is the one that broke
  // the file.
  if (job->err) return CAIRO_STATUS_WRITE_ERROR;
  if (int e = CheckFault(FaultPoint::Write, job->tmp)) {
    job->err = e;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  if (std::fwrite(data, 1, length, job->f) != length) {
    // A short write may leave errno at zero, which would read as success, hence EIO.
    job->err = errno ? errno : EIO;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

// Emits the page its copies' times; the last emission clears it for the next page.
void ShowPage(PrintJob& job) {
  // Starts at 1 because show_page below emits the last one: 3 copies are two copy_page calls and
  // one show_page.
  for (int i = 1; i < job.copies; ++i) cairo_surface_copy_page(job.page->surface);
  cairo_surface_show_page(job.page->surface);
}

int JobError(const PrintJob& job) { return job.err == ENOSPC ? SP_OUTOFDISK : SP_ERROR; }

std::shared_ptr<Dc> PrinterDc(HDC hdc) {
  auto dc = GetDc(hdc);
  if (dc && dc->dcKind != DcKind::Printer) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return dc;
}

}  // namespace

// Finishes the PDF; renames it into place unless aborting or failed. False when it failed.
bool FinishJob(Dc& dc, bool abort) {
  // Taking the job out of the DC first leaves the DC ready for a new StartDocA, whatever happens
  // below.
  std::unique_ptr<PrintJob> job = std::move(dc.job);
  if (!job) return false;
  dc.canvas = nullptr;
  // Finishing writes the rest of the PDF through WritePdf, so the job and its open file must still
  // exist here.
  cairo_surface_finish(job->page->surface);
  if (!job->err && cairo_surface_status(job->page->surface) != CAIRO_STATUS_SUCCESS) job->err = EIO;
  job->page.reset();
  // The stdio buffer has to reach the kernel before fsync can put it on disk.
  if (!job->err && std::fflush(job->f) != 0) job->err = errno;
  if (!abort && !job->err) {
    if (int e = CheckFault(FaultPoint::Fsync, job->tmp))
      job->err = e;
    else if (fsync(fileno(job->f)) != 0)
      job->err = errno;
  }
  // Closed on every path, aborts included; an earlier error is kept over one from closing.
  if (std::fclose(job->f) != 0 && !job->err) job->err = errno;
  // The rename comes after the data is synced and the file closed, so the target name does not
  // show a half-written PDF.
  if (!abort && !job->err) {
    if (int e = CheckFault(FaultPoint::Rename, job->target))
      job->err = e;
    else if (std::rename(job->tmp.c_str(), job->target.c_str()) != 0)
      job->err = errno;
  }
  if (abort || job->err) std::remove(job->tmp.c_str());
  if (job->err) {
    SetLastErrorFromErrno(job->err);
    dc.job.reset();
    return false;
  }
  return !abort;
}

// For callers that need no result; a failure is still left in the last error.
void EndJob(Dc& dc, bool abort) { FinishJob(dc, abort); }

}  // namespace qvp::gdi

using namespace qvp;
using namespace qvp::gdi;

namespace qvp {
// Affects later StartDocA calls only, since a running job has already fixed its target.
void SetPrinterOutput(const std::string& pdfPath) {
  GDI_LOCK;
  gdi::OutputPath() = pdfPath;
}
std::string PrinterOutput() {
  GDI_LOCK;
  return gdi::OutputPath();
}
}  // namespace qvp

extern "C" {

int WINAPI StartDocA(HDC hdc, const DOCINFOA* doc) {
  GDI_LOCK;
  // Job numbers are shared by all DCs under the GDI lock and are used up only by jobs that start.
  static int jobs = 0;
  auto dc = PrinterDc(hdc);
  if (!dc) return SP_ERROR;
  if (dc->job) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  // The caller's output name wins, then the DC's own, then the process-wide default.
  std::string path = doc && doc->lpszOutput && *doc->lpszOutput ? doc->lpszOutput
                     : !dc->output.empty()                     ? dc->output
                                                               : OutputPath();
  if (path.empty()) {
    SetLastError(ERROR_NOT_SUPPORTED);  // no printer output is configured
    return SP_ERROR;
  }
  auto job = std::make_unique<PrintJob>();
  job->target = ResolveForCreate(path);
  // Beside the target, so that the final rename stays within one directory.
  job->tmp = job->target + ".qvtmp";
  int err = CheckFault(FaultPoint::Open, job->tmp);
  job->f = err ? nullptr : std::fopen(job->tmp.c_str(), "wb");
  if (!job->f) {
    SetLastErrorFromErrno(err ? err : errno);
    return SP_ERROR;
  }
  // Points per device unit: at 300 dpi this is 0.24, so 300 units make 72 points, one inch.
  const double pt = 72.0 / kPrinterDpi;
  cairo_surface_t* pdf =
      qvp::cairo_pdf_surface_create_for_stream(WritePdf, job.get(), kPrinterPageWidth * pt, kPrinterPageHeight * pt);
  if (doc && doc->lpszDocName) qvp::cairo_pdf_surface_set_metadata(pdf, CAIRO_PDF_METADATA_TITLE, doc->lpszDocName);
  job->page = std::make_shared<Canvas>();
  job->page->surface = pdf;
  job->page->raster = false;
  job->page->scale = pt;
  job->page->width = kPrinterPageWidth;
  job->page->height = kPrinterPageHeight;
  job->copies = dc->copies;
  dc->job = std::move(job);
  return ++jobs;
}

int WINAPI StartPage(HDC hdc) {
  GDI_LOCK;
  auto dc = PrinterDc(hdc);
  if (!dc) return SP_ERROR;
  if (!dc->job || dc->job->inPage) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  dc->job->inPage = true;
  // Pages share one canvas, as showing a page clears it for the next.
  dc->canvas = dc->job->page;
  return 1;
}

int WINAPI EndPage(HDC hdc) {
  ABORTPROC abortProc = nullptr;
  {
    GDI_LOCK;
    auto dc = PrinterDc(hdc);
    if (!dc) return SP_ERROR;
    if (!dc->job || !dc->job->inPage) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return SP_ERROR;
    }
    abortProc = dc->abortProc;
  }
  // The abort procedure handles messages (painting, other threads' sends): never under the lock.
  const bool go = !abortProc || abortProc(hdc, 0);
  GDI_LOCK;
  auto dc = PrinterDc(hdc);
  if (!dc) return SP_ERROR;
  // Checked again because the abort procedure ran unlocked and may have ended the job or the page.
  if (!dc->job || !dc->job->inPage) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  if (!go) {
    FinishJob(*dc, true);
    // Set after FinishJob, which may store an error of its own.
    SetLastError(ERROR_CANCELLED);
    return SP_APPABORT;
  }
  PrintJob& job = *dc->job;
  ShowPage(job);
  job.inPage = false;
  dc->canvas = nullptr;
  if (job.err) {
    // Read before FinishJob, which destroys the job that the reference names.
    int code = JobError(job);
    FinishJob(*dc, true);
    return code;
  }
  return 1;
}

int WINAPI EndDoc(HDC hdc) {
  GDI_LOCK;
  auto dc = PrinterDc(hdc);
  if (!dc) return SP_ERROR;
  if (!dc->job) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  // A page still open is emitted rather than lost.
  if (dc->job->inPage) ShowPage(*dc->job);
  int code = JobError(*dc->job);
  return FinishJob(*dc, false) ? 1 : code;
}

int WINAPI AbortDoc(HDC hdc) {
  GDI_LOCK;
  auto dc = PrinterDc(hdc);
  if (!dc) return SP_ERROR;
  if (!dc->job) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  FinishJob(*dc, true);
  return 1;
}

int WINAPI SetAbortProc(HDC hdc, ABORTPROC proc) {
  GDI_LOCK;
  auto dc = PrinterDc(hdc);
  if (!dc) return SP_ERROR;
  // Null removes the procedure, and EndPage then goes on without asking.
  dc->abortProc = proc;
  return 1;
}

}  // extern "C"
