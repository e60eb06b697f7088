// Lock of the pools and page allocators, kept in the first three words of their records'
// POSIX mutex storage (pthread_mutex_init zeroes them): word 0 is the lock (0 free, 1
// held), word 1 counts the takers that are on their way to sleep or asleep (a counted
// taker stays counted until it holds the lock), word 2 is the release mode (below).
//
// Taking it is one compare-and-swap when free; a contended taker spins briefly, then
// counts itself in word 1 and sleeps on word 0 (futex wait while it is 1). Releasing it
// clears word 0 and, when word 1 is not 0, wakes one sleeper.
//
// The release's "clear, then read the count" needs the clear to be visible before the
// read. A locked exchange costs as much as the compare-and-swap on every uncontended
// operation, so where the kernel offers it the release is a plain store and the order is
// enforced from the sleeper's side: a process-wide barrier (membarrier, private expedited)
// orders every other running thread's earlier store before the caller's later load.
// Without membarrier the release is an exchange and no barrier is needed. The choice is
// made once, when the library is loaded (src/xlock.cpp).
//
// Only the taker that counts itself first (the count was 0) may owe the barrier, once,
// before it first sleeps. Why no wake-up is lost: suppose a taker sleeps for ever on a free
// lock. Take the last release R; it woke nobody (a woken sleeper, or one that checks the
// word after that wake, would take the lock again), so its read of the count found 0, and
// every taker still counted counted itself after that read. The first taker to count
// itself after that read found the count 0, so before any sleep it made sure that R's
// earlier clear is visible before its next check of the word (below): it cannot sleep on
// R's 1 for ever, takes the lock (after R, as R's 1 stood until then) and releases it
// after R - a contradiction. Later takers, counted while another one is, need no barrier.
//
// Contended locks fence their releases instead. Word 2 holds the lock's release mode: 0
// plain; 1 switching; 2 + 4k fenced (k counts fenced releases). A plain release reads the
// mode after its store; when it is not 0, it fences (a locked instruction) before reading
// the count, as an exchange would. A first counted taker that finds the mode fenced needs
// no barrier: a release that read 0 read it before the switch 0 -> 1, whose barrier ran
// before the switch 1 -> 2 the taker read, so that release's earlier clear is visible to
// the taker; a release that read the mode after the taker did (0 after a decay) also reads
// the count after the taker's add; any other release fenced. Otherwise the taker switches
// the mode (0 -> 1), issues the barrier, and completes the switch (1 -> 2); a taker that
// finds 1 issues its own barrier and leaves the switch to the one that began it (so a 2
// always follows a barrier issued after the latest 0 -> 1). After fenced_releases fenced
// releases the mode goes back to 0 (only from 2, never from 1), so a lock that is no longer
// contended soon releases with plain stores again, and a contended one pays one barrier
// per that many releases where it paid one per slow acquisition at two or three threads.
//
// The argument relies on x86-64: the count's add, the compare-and-swap (acquire only) and
// the exchange (followed by a relaxed read of the count) are locked instructions there,
// which are full fences; other targets stop the build.
//
// Every sleep is bounded by a long backstop (50 ms) that costs nothing while wake-ups
// work: a barrier that reports success without running (a sandbox answering membarrier
// with 0) cannot leave a taker asleep for ever. Should a barrier report failure, the sleeps
// of that taker are bounded at 1 ms instead, and the lock's mode stays 1 (fenced releases).
//
// Fork: the handlers in src/xlabs take every allocator lock before fork and release them
// in the parent with xlock_release and in the child with xlock_release_in_child, which
// also clears the count of sleepers that exist only in the parent.
#ifndef TOKA_SRC_XLOCK_H
#define TOKA_SRC_XLOCK_H

#if !defined(__x86_64__)
#error \
    "xlock relies on x86-64: locked instructions (its compare-and-swap, add, exchange) are full fences"
#endif

#include <pthread.h>
#include <time.h>

#include <cstdint>

namespace xlock_detail {

// True once membarrier is registered for the process: releases may be plain stores.
extern bool plain_release;

// Test hooks, null in normal runs: called by a taker of the slow path at the named points
// (point_counted: counted, before anything else; point_woken: its futex wait returned), and
// in place of the membarrier call (its result is taken as the call's).
enum slow_point { point_counted, point_woken };
extern void (*slow_hook)(slow_point point);
extern long (*barrier_hook)();
// The bound of every sleep (50 ms); tests that must see a lost wake-up as a hang lengthen
// it while no thread sleeps.
extern struct timespec backstop;

inline uint32_t* word(pthread_mutex_t* m) { return reinterpret_cast<uint32_t*>(m); }

// A lock's releases go back to plain stores after this many fenced ones (see above): 65536;
// stress tests lower it while no thread uses a lock, so that modes switch often.
extern uint32_t fenced_releases;

void acquire_slow(uint32_t* w);
void wake_one(uint32_t* w);
// The rest of a plain release that found the mode not 0: fence, count, wake.
void release_fenced(uint32_t* w);

}  // namespace xlock_detail

inline void xlock_acquire(pthread_mutex_t* m) {
  uint32_t* w = xlock_detail::word(m);
  uint32_t expected = 0;
  if (__builtin_expect(
          __atomic_compare_exchange_n(w, &expected, 1u, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED),
          1))
    return;
  xlock_detail::acquire_slow(w);
}

// Takes the lock when it is free, without waiting; true when taken.
inline bool xlock_try_acquire(pthread_mutex_t* m) {
  uint32_t* w = xlock_detail::word(m);
  uint32_t expected = 0;
  return __atomic_load_n(w, __ATOMIC_RELAXED) == 0 &&
         __atomic_compare_exchange_n(w, &expected, 1u, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

inline void xlock_release(pthread_mutex_t* m) {
  uint32_t* w = xlock_detail::word(m);
  if (__builtin_expect(xlock_detail::plain_release, 1)) {
    __atomic_store_n(w, 0u, __ATOMIC_RELEASE);
    __atomic_signal_fence(__ATOMIC_SEQ_CST);  // the mode is read after the store
    if (__builtin_expect(__atomic_load_n(w + 2, __ATOMIC_RELAXED) != 0, 0)) {
      xlock_detail::release_fenced(w);
      return;
    }
  } else {
    __atomic_exchange_n(w, 0u, __ATOMIC_SEQ_CST);
  }
  if (__builtin_expect(__atomic_load_n(w + 1, __ATOMIC_RELAXED) != 0, 0)) xlock_detail::wake_one(w);
}

// In a forked child, by the thread that forked, before anything else: renews the
// membarrier registration for the child's own process (or falls back to exchange releases).
void xlock_child_after_fork();

// In a forked child, by the thread that forked: the lock is free, nobody sleeps on it, and
// its releases are plain (a switch of the mode may have stopped half way with its thread).
inline void xlock_release_in_child(pthread_mutex_t* m) {
  uint32_t* w = xlock_detail::word(m);
  __atomic_store_n(w + 1, 0u, __ATOMIC_RELAXED);
  __atomic_store_n(w + 2, 0u, __ATOMIC_RELAXED);
  __atomic_store_n(w, 0u, __ATOMIC_RELEASE);
}

#endif  // TOKA_SRC_XLOCK_H
