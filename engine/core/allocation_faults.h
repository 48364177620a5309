// Allocation failures made on purpose in test builds (QV_TEST_HOOKS), where a limit on the
// address space cannot be set (the sanitizers reserve more than any limit leaves): the
// environment's QV_TEST_FAIL_ALLOCATION="<where>:<n>" makes the n-th allocation point of that
// kind in each analysis throw std::bad_alloc, as a real shortage would there.
//   worker:<n>    the n-th record counted on an analysis worker's thread
//   analysis:<n>  the n-th record counted, on any thread
//   report:<n>    the n-th marker of the report template written
//   line:<n>      the n-th log line copied into its record once an analysis is set up (the
//                 copy fails as a failed malloc does, without an exception)
// Other builds compile the checks to nothing.
#pragma once

namespace hitcore {

enum class AllocationPoint { WorkerRecord, SessionRecord, ReportMarker, LogLine };

#ifdef QV_TEST_HOOKS
// Whether the allocation at `point` is to fail now (the hook names it and its count is reached).
bool AllocationFails(AllocationPoint point);
// Throws std::bad_alloc when AllocationFails(point).
void CheckAllocationFault(AllocationPoint point);
// A new analysis counts its points from the start.
void RestartAllocationFaults();
#else
inline bool AllocationFails(AllocationPoint) { return false; }
inline void CheckAllocationFault(AllocationPoint) {}
inline void RestartAllocationFaults() {}
#endif

}  // namespace hitcore
