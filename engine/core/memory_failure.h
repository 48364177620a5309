// Runs that ran out of memory. The shortage is met on whatever thread allocates (a worker, a
// chart thread, the caller's); the failure reaches the caller as the call's failure value, and
// this note tells the caller that the reason was memory (CVX_TakeMemoryFailure).
#pragma once

namespace hitcore {

// Notes that an allocation of the run failed (any thread).
void NoteMemoryFailure();
// Whether memory ran out since the last call; the note is cleared.
bool TakeMemoryFailure();

}  // namespace hitcore
