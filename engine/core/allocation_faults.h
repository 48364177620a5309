// Allocation failures made on purpose in test builds (QV_TEST_HOOKS), where a limit on the
// address space cannot be set (the sanitizers reserve more than any limit leaves): the
// environment's QV_TEST_FAIL_ALLOCATION="<where>:<n>" makes the n-th allocation point of that
// kind in each analysis throw std::bad_alloc, as a real shortage would there.
//   worker:<n>    the n-th record counted on an analysis worker's thread
//   analysis:<n>  the n-th record counted, on any thread
//   report:<n>    the n-th marker of the report template written
// Other builds compile the checks to nothing.
#pragma once

namespace hitcore {

enum class AllocationPoint { WorkerRecord, SessionRecord, ReportMarker };

#ifdef QV_TEST_HOOKS
// Throws std::bad_alloc when the hook names this point and its count is reached.
void CheckAllocationFault(AllocationPoint point);
// A new analysis counts its points from the start.
void RestartAllocationFaults();
#else
inline void CheckAllocationFault(AllocationPoint) {}
inline void RestartAllocationFaults() {}
#endif

}  // namespace hitcore
