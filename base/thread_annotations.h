// Clang's thread-safety annotations, so that the compiler checks which lock
// guards which field (-Wthread-safety; see the top-level CMakeLists.txt).
// On a compiler without them (g++) every macro expands to nothing.
//
//   GUARDED_BY(mu)      a field read or written only with `mu` held
//   PT_GUARDED_BY(mu)   what a pointer field points to, likewise
//   REQUIRES(mu)        a function called with `mu` held (it stays held)
//   EXCLUDES(mu)        a function called without `mu` (it takes it itself)
//   ACQUIRE(mu) / RELEASE(mu)  a function that takes / gives up `mu`
//   CAPABILITY("mutex") a class that is a lock
//   SCOPED_CAPABILITY   a class that holds a lock for as long as it lives
//
// The standard library's mutexes carry no annotations under libstdc++: locks
// that guard annotated fields are orvell::Mutex (base/mutex.h).
#pragma once

#if defined(__has_attribute)
#if __has_attribute(guarded_by)
#define ORVELL_THREAD_ANNOTATION(x) __attribute__((x))
#endif
#endif
#ifndef ORVELL_THREAD_ANNOTATION
#define ORVELL_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) ORVELL_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY ORVELL_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) ORVELL_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) ORVELL_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) ORVELL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) ORVELL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) ORVELL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) ORVELL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) ORVELL_THREAD_ANNOTATION(assert_capability(x))
#define NO_THREAD_SAFETY_ANALYSIS ORVELL_THREAD_ANNOTATION(no_thread_safety_analysis)
