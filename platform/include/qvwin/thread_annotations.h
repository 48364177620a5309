// Clang thread-safety annotations: which mutex guards which state, and which functions take,
// release or need it. `-Wthread-safety` checks them; other compilers see nothing.
#pragma once

#if defined(__clang__)
#define QV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QV_THREAD_ANNOTATION(x)
#endif

// A type that is a lock (a mutex).
#define CAPABILITY(x) QV_THREAD_ANNOTATION(capability(x))
// A type whose objects take a lock for their lifetime.
#define SCOPED_CAPABILITY QV_THREAD_ANNOTATION(scoped_lockable)
// Data read or written only while holding `x`.
#define GUARDED_BY(x) QV_THREAD_ANNOTATION(guarded_by(x))
// Data a pointer points to, read or written only while holding `x`.
#define PT_GUARDED_BY(x) QV_THREAD_ANNOTATION(pt_guarded_by(x))
// Lock ordering.
#define ACQUIRED_BEFORE(...) QV_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) QV_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
// The caller must hold (or must not hold) the locks.
#define REQUIRES(...) QV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) QV_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define EXCLUDES(...) QV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// The function takes or releases the locks.
#define ACQUIRE(...) QV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) QV_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) QV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) QV_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) QV_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// The function returns a reference to the lock `x`.
#define RETURN_CAPABILITY(x) QV_THREAD_ANNOTATION(lock_returned(x))
// Tells the analysis the lock is held here (checked at run time by the lock itself, if at all).
#define ASSERT_CAPABILITY(x) QV_THREAD_ANNOTATION(assert_capability(x))
// The analysis does not look into this function (say why where it is used).
#define NO_THREAD_SAFETY_ANALYSIS QV_THREAD_ANNOTATION(no_thread_safety_analysis)
