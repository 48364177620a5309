// What a proxy report's writing takes from its session: the report words read again, the
// chosen template sections locked while the report is written, and the writer's job. Shared by
// the summary report and the report of stored days.
#pragma once

#include <string>

#include "qvwin.h"
#include "relay_session_state.h"
#include "report_writer.h"

namespace relay {

// The report words read again (the report's language may have changed them since the set-up);
// when they cannot be read, the words loaded before stay.
void ReloadVocabulary(const ReportSession& session, AnalysisContext* context);

// The chosen template sections, locked while the report is written.
class LockedSections {
 public:
  explicit LockedSections(HGLOBAL handle)
      : handle_(handle), sections_(handle ? static_cast<const TemplateSectionInfo*>(GlobalLock(handle)) : nullptr) {}
  ~LockedSections() {
    if (sections_) GlobalUnlock(handle_);
  }
  LockedSections(const LockedSections&) = delete;
  LockedSections& operator=(const LockedSections&) = delete;
  const TemplateSectionInfo* get() const { return sections_; }

 private:
  HGLOBAL handle_;
  const TemplateSectionInfo* sections_;
};

// The writer's job of the session's report: its style, folders, language and chosen sections.
hitcore::ReportJob JobOf(const ReportSession& session, const std::string& moduleFolder,
                         const LockedSections& sections);

}  // namespace relay
