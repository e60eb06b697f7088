#include "src/xquarantine.h"

#if XASAN_POISONING

#include <pthread.h>

#include <atomic>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "src/xcheck.h"
#include "src/xlock.h"
#include "src/xpage.h"

namespace {

const uint64_t kDefaultBudgetMiB = 32;
const size_t kMaxEntries = size_t(1) << 20;
const size_t kSlots = kMaxEntries + 4;  // room for a push while the oldest is released

enum kind : uint32_t { kDead, kChunk, kPage };
struct entry {
  void* mem;     // a chunk, or a page's user area
  uint32_t tag;  // a chunk's tag while it is held (the chunk's own reads 0)
  uint32_t what;
};

// What the calling thread is doing inside the quarantine: a held chunk's free into its
// pool re-enters xpool_free, which must then free it for real, and the page that free may
// empty is held too while the quarantine runs (kRelease), not while it empties itself
// (kDrain: at the stop and at a pool's tear-down).
// Only the thread that holds s_lock gives entries back, so the mode lives beside the lock:
// s_releaser names that thread while it is inside xpool_free for a held chunk, and other
// threads, which never find themselves named there, read kNone. (No thread_local: a
// dlopen'ed module's dynamic TLS trips LeakSanitizer's scan of it at exit.)
enum mode { kNone, kRelease, kDrain };
std::atomic<pthread_t> s_releaser{pthread_t()};
mode s_release_mode = kNone;  // written by the releasing thread, read only by it

inline mode caller_mode() {
  return pthread_equal(s_releaser.load(std::memory_order_relaxed), pthread_self()) ? s_release_mode
                                                                                   : kNone;
}

pthread_mutex_t s_lock = PTHREAD_MUTEX_INITIALIZER;
bool s_open = false;
uint64_t s_budget = 0;
entry* s_ring = nullptr;  // kSlots entries, from the system allocator at the first hold
size_t s_head = 0;        // oldest
size_t s_count = 0;       // entries between head and tail, dead ones included
size_t s_live = 0;
uint64_t s_bytes = 0;

inline uint32_t load_tag(const void* chunk) {
  uint32_t tag;
  std::memcpy(&tag, static_cast<const char*>(chunk) - 4, 4);
  return tag;
}
inline void store_tag(void* chunk, uint32_t tag) {
  std::memcpy(static_cast<char*>(chunk) - 4, &tag, 4);
}
inline xpool* pool_of(const entry& e) {
  const char* page = static_cast<const char*>(e.mem) - 4 - e.tag;
  return reinterpret_cast<const xpage_in_pool*>(page)->pool;
}
inline xpage_allocator* allocator_of_page(void* page) {
  return reinterpret_cast<xpage*>(static_cast<char*>(page) - sizeof(xpage))->page_allocator;
}

// One of the copies of the three default page allocators.
bool is_default(const xpage_allocator* a) {
  for (xpage_allocator* d :
       {default_xpage_allocator, default_xbigpage_allocator, default_xhugepage_allocator})
    for (; d != nullptr; d = d->stripe_next)
      if (d == a) return true;
  return false;
}

// Gives a held entry back: a chunk to its pool (its tag restored), a page to its allocator.
void release(entry& e, mode m) {
  if (e.what == kChunk) {
    s_bytes -= pool_of(e)->class_size;
    store_tag(e.mem, e.tag);
    s_release_mode = m;
    s_releaser.store(pthread_self(), std::memory_order_relaxed);
    xpool_free(e.mem);
    s_releaser.store(pthread_t(), std::memory_order_relaxed);
    s_release_mode = kNone;
  } else if (e.what == kPage) {
    s_bytes -= allocator_of_page(e.mem)->page_size;
    delete_xpage(e.mem);
  }
  if (e.what != kDead) --s_live;
  e.what = kDead;
}

void pop_oldest(mode m) {
  entry e = s_ring[s_head];
  s_head = (s_head + 1) % kSlots;
  --s_count;
  release(e, m);  // may hold the page it empties, at the tail
}

// Appends at the tail; the caller has made room. A release frees the slot of the entry it
// releases before it may append the page that entry emptied, so this never has to release
// anything itself (which, called from xpool_free under a pool's mutex, it must not).
void append(void* mem, uint32_t tag, kind what, uint64_t bytes) {
  XCHECK(s_count < kSlots, "quarantine ring has room");
  s_ring[(s_head + s_count) % kSlots] = {mem, tag, what};
  ++s_count;
  ++s_live;
  s_bytes += bytes;
}

void trim() {
  while (s_count > 0 && (s_bytes > s_budget || s_live > kMaxEntries || s_count > kMaxEntries))
    pop_oldest(kRelease);
}

bool ensure_ring() {
  if (s_ring == nullptr) s_ring = static_cast<entry*>(std::malloc(kSlots * sizeof(entry)));
  return s_ring != nullptr;
}

}  // namespace

void (*xquarantine_detail::hold_hook)() = nullptr;

bool xquarantine_chunk(xpool* p, void* chunk) {
  if (caller_mode() != kNone) return false;
  if (xquarantine_detail::hold_hook != nullptr) xquarantine_detail::hold_hook();
  pthread_mutex_lock(&s_lock);
  if (!s_open || !is_default(p->page_allocator) || !ensure_ring()) {
    pthread_mutex_unlock(&s_lock);
    return false;
  }
  xlock_acquire(&p->mutex);
  const uint32_t tag = load_tag(chunk);
  if (tag != 0) {
    store_tag(chunk, 0);
    xasan_poison(chunk, p->class_size);
  }
  xlock_release(&p->mutex);
  if (tag != 0) {
    while (s_count > kSlots - 2) pop_oldest(kRelease);
    append(chunk, tag, kChunk, p->class_size);
    trim();
  }
  pthread_mutex_unlock(&s_lock);
  return true;
}

bool xquarantine_page(void* page) {
  if (caller_mode() != kRelease) return false;
  detach_xpage(page);
  append(page, 0, kPage, allocator_of_page(page)->page_size);
  return true;
}

void xquarantine_forget_pool(xpool* p) {
  pthread_mutex_lock(&s_lock);
  const size_t n = s_open && is_default(p->page_allocator) ? s_count : 0;
  for (size_t i = 0; i < n; ++i) {
    entry& e = s_ring[(s_head + i) % kSlots];
    if (e.what == kChunk && pool_of(e) == p) release(e, kDrain);
  }
  pthread_mutex_unlock(&s_lock);
}

void xquarantine_open() {
  pthread_mutex_lock(&s_lock);
  uint64_t mib = kDefaultBudgetMiB;
  if (const char* env = std::getenv("TOKA_XQUARANTINE_MB")) mib = std::strtoull(env, nullptr, 10);
  s_budget = mib << 20;
  s_open = mib > 0;
  pthread_mutex_unlock(&s_lock);
}

void xquarantine_close() {
  pthread_mutex_lock(&s_lock);
  s_open = false;
  while (s_count > 0) pop_oldest(kDrain);
  std::free(s_ring);
  s_ring = nullptr;
  s_head = 0;
  pthread_mutex_unlock(&s_lock);
}

void xquarantine_lock() { pthread_mutex_lock(&s_lock); }
void xquarantine_unlock() { pthread_mutex_unlock(&s_lock); }

size_t xquarantine_held_entries() {
  pthread_mutex_lock(&s_lock);
  const size_t n = s_live;
  pthread_mutex_unlock(&s_lock);
  return n;
}

uint64_t xquarantine_held_bytes() {
  pthread_mutex_lock(&s_lock);
  const uint64_t n = s_bytes;
  pthread_mutex_unlock(&s_lock);
  return n;
}

uint64_t xquarantine_budget_bytes() {
  pthread_mutex_lock(&s_lock);
  const uint64_t n = s_budget;
  pthread_mutex_unlock(&s_lock);
  return n;
}

#endif  // XASAN_POISONING
