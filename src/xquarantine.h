// Quarantine of the process-wide allocator's freed memory, in a build with AddressSanitizer
// only (src/xasan.h: XASAN_POISONING); in every other build this header declares nothing
// and its callers compile their calls out.
//
// Freed pool chunks are otherwise handed out again at once (a page's free chunks are a
// stack) and an emptied page goes straight to the next pool, of any class, that needs one,
// so most uses after free would read memory that is live again. While the process-wide
// allocator runs, a chunk freed into a pool over one of the default page allocators (the
// default sets' pools, pools added to them, user pools over those allocators) is held here
// instead, poisoned, its tag already 0 (a second free does nothing, xchunk_get_class_size
// gives 0); it is freed into its pool for real only when it leaves the quarantine, first in,
// first out, once the held bytes exceed the budget (32 MiB of class sizes and page sizes;
// the environment variable TOKA_XQUARANTINE_MB, read at the start, changes it, 0 turning
// the quarantine off) or the held entries exceed 2^20. A page that such a release empties is
// held the same way before it goes back to its page allocator.
//
// Counting: a held chunk counts as in use by its pool, a held page as in use by its page
// allocator (neither is on a free list); the dumps stay consistent, and nothing held is
// reported as a leak: the stop releases everything first (xquarantine_close), and a pool's
// tear-down releases its held chunks first (xquarantine_forget_pool).
//
// Threads: one mutex guards the quarantine and is held for the whole of each call, while
// the pools and page allocators are called. Lock order: the process-wide init lock, then
// the quarantine's mutex, then pool mutex, then page allocator mutex. Nothing takes the
// quarantine's mutex while holding a pool or page allocator mutex: xpool_free calls in
// before it takes its pool's mutex. The fork handlers of src/xlabs take it after the init
// lock and before the pools.
#ifndef TOKA_SRC_XQUARANTINE_H
#define TOKA_SRC_XQUARANTINE_H

#include "src/xasan.h"

#if XASAN_POISONING

#include <cstddef>
#include <cstdint>

#include "src/xpool.h"

// From xpool_free, before it takes the pool's mutex: true when the chunk (whose tag was not
// 0) is now held, or was found free already; false when it is not the quarantine's (the
// caller frees it at once).
bool xquarantine_chunk(xpool* pool, void* chunk);
// From xpool_free under the pool's mutex, for a page that a free has just emptied: true when
// the quarantine took it (unlinked from the pool's chain; the caller gives it to nobody);
// false: the caller returns it to its page allocator.
bool xquarantine_page(void* page);
// Before a pool is torn down: releases the chunks of the pool that are held.
void xquarantine_forget_pool(xpool* pool);

// The start (after the default allocators are built) and the stop (before anything is torn
// down: releases everything held, in order) of the process-wide allocator, under its init
// lock.
void xquarantine_open();
void xquarantine_close();

// The fork handlers: take the mutex before fork, release it in parent and child.
void xquarantine_lock();
void xquarantine_unlock();

namespace xquarantine_detail {
// Test hook, null in normal runs: called by xquarantine_chunk before it takes the mutex
// (the caller has read the chunk's tag and found it not 0).
extern void (*hold_hook)();
}  // namespace xquarantine_detail

// What is held now: entries (chunks and pages) and their bytes (class and page sizes).
size_t xquarantine_held_entries();
uint64_t xquarantine_held_bytes();
uint64_t xquarantine_budget_bytes();

#endif  // XASAN_POISONING

#endif  // TOKA_SRC_XQUARANTINE_H
