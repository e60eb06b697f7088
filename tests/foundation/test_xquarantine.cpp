// The quarantine of freed pooled memory in the AddressSanitizer build: a use after free
// through the process-wide allocator is reported even when the same sizes are allocated
// meanwhile, what is held is bounded and leaves first in, first out, the figures stay
// consistent, the stop and a pool's tear-down release what is held, and a double free that
// races into the quarantine holds the chunk once. In other builds a freed chunk is handed
// out again at once, as before.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "src/xasan.h"
#include "src/xlabs.h"
#include "src/xpool.h"
#include "src/xquarantine.h"
#include "src/xstring.h"

namespace {

void start() {
  testing::internal::CaptureStdout();
  init_xallocator();
  testing::internal::GetCapturedStdout();
}

// Runs body in a freshly started copy of this test binary, where the allocator has not run.
void in_fresh_process(const std::function<void()>& body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        body();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

#define CHILD_CHECK(cond)                                                          \
  do {                                                                             \
    if (!(cond)) {                                                                 \
      std::fprintf(stderr, "child check failed: %s (line %d)\n", #cond, __LINE__); \
      std::exit(1);                                                                \
    }                                                                              \
  } while (0)

#if !XASAN_POISONING

// Without AddressSanitizer nothing is held: the chunk freed last is the next one handed out.
TEST(XQuarantine, OtherBuildsHandAFreedChunkOutAgainAtOnce) {
  start();
  for (size_t size : {1, 24, 1880, 5000}) {
    void* keep = xa_malloc(size);  // its page stays
    void* a = xa_malloc(size);
    xa_free(a);
    EXPECT_EQ(xa_malloc(size), a) << size;
    xa_free(a);
    xa_free(keep);
  }
}

#else

typedef std::vector<int, basic_xal<int, auto_xlabs_getter> > pooled_ints;

int read_int(const int* p) { return *static_cast<const volatile int*>(p); }
char read_char(const void* p) { return *static_cast<const volatile char*>(p); }

// Uses after free that a stack of free chunks and a page reused at once by another class
// would hide: each is reported.
TEST(XQuarantineDeath, UsesAfterFreeAreReported) {
  start();
  struct Case {
    const char* what;
    void (*run)();
  } cases[] = {
      {"read after a malloc of the same size",
       [] {
         char* a = static_cast<char*>(xa_malloc(24));
         xa_free(a);
         void* b = xa_malloc(24);
         (void)b;
         read_char(a);
       }},
      {"element kept across the growth of a pooled vector",
       [] {
         pooled_ints v;
         v.reserve(4);
         v.push_back(7);
         const int* first = &v[0];
         // Two moves: 16 bytes, then 32 and 64; the emptied page of the first block would
         // serve the third, with a live chunk where the first one was.
         while (v.capacity() < 16) v.push_back(1);
         read_int(first);
       }},
      {"pooled string's old buffer after it grew",
       [] {
         xstring s(std::string(100, 'x'));
         const char* old = s.data();
         s.append(std::string(300, 'y'));
         xstring t(std::string(100, 'z'));
         read_char(old);
       }},
      {"chunk of a user pool over a default page allocator",
       [] {
         xpool* pool = new_xpool(64, default_xpage_allocator);
         char* a = static_cast<char*>(xpool_alloc(pool));
         xpool_free(a);
         xpool_alloc(pool);
         read_char(a + 10);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DEATH(c.run(), "use-after-poison");
  }
}

// A freed chunk stays held, poisoned and reads as free while thousands of chunks of its
// class are allocated and freed; a second free of it changes nothing.
TEST(XQuarantine, FreedChunkStaysPoisonedAfterManyAllocationsOfItsSize) {
  start();
  const int kAllocations = 2000;
  for (size_t size : {1, 24, 200, 1880, 5000}) {
    SCOPED_TRACE(size);
    char* a = static_cast<char*>(xa_malloc(size));
    xa_free(a);
    const size_t held = xquarantine_held_entries();
    xa_free(a);
    EXPECT_EQ(xquarantine_held_entries(), held);
    int reused = 0;
    for (int i = 0; i < kAllocations; ++i) {
      void* m = xa_malloc(size);
      reused += m == a;
      xa_free(m);
    }
    EXPECT_EQ(reused, 0);
    EXPECT_TRUE(__asan_address_is_poisoned(a));
    EXPECT_EQ(xchunk_get_class_size(a), 0u);
  }
}

// What is held never exceeds the budget, and leaves first in, first out: a freed chunk is
// handed out again only after about a budget's worth of its class was freed after it.
TEST(XQuarantine, BoundedAndFirstInFirstOut) {
  in_fresh_process([] {
    start();
    const uint64_t budget = xquarantine_budget_bytes();
    CHILD_CHECK(budget == 32ull << 20);
    const uint64_t held_at_most = budget / 1880;  // the 1880-byte class
    void* a = xa_malloc(1800);
    xa_free(a);
    uint64_t k = 0;
    for (; k < 3 * held_at_most; ++k) {
      void* m = xa_malloc(1800);
      CHILD_CHECK(xquarantine_held_bytes() <= budget);
      if (m == a) break;
      xa_free(m);
    }
    CHILD_CHECK(k + 1 >= held_at_most);  // not before it was the oldest
    CHILD_CHECK(k <= held_at_most + 2);  // and soon after
  });
}

// A held chunk counts as in use by its pool and a held page as taken from its page
// allocator; the pool's dump stays consistent, and the stop releases everything held before
// the pools report their leaks.
TEST(XQuarantine, FiguresStayConsistentAndTheStopReleasesEverything) {
  in_fresh_process([] {
    start();
    std::vector<void*> chunks;
    for (int i = 0; i < 100; ++i) chunks.push_back(xa_malloc(24));
    for (void* m : chunks) xa_free(m);
    CHILD_CHECK(xquarantine_held_entries() == 100);
    struct Figures {
      uint64_t total = 0, free = 0;
      bool diff = false;
    } f;
    xpool_dump_info(
        xlabs_get_pool(default_xlabs, 24),
        [](void* ctx, const char* k, const char* v) {
          Figures* f = static_cast<Figures*>(ctx);
          if (std::string(k) == "total_chunks") f->total = std::stoull(v);
          if (std::string(k) == "free_chunks") f->free = std::stoull(v);
          if (std::string(k) == "diff_free_chunks") f->diff = true;
        },
        &f);
    CHILD_CHECK(f.total - f.free == 100);
    CHILD_CHECK(!f.diff);
    testing::internal::CaptureStdout();
    uninit_xallocator();
    const std::string out = testing::internal::GetCapturedStdout();
    CHILD_CHECK(out.find("leak") == std::string::npos);
    CHILD_CHECK(xquarantine_held_entries() == 0);
    CHILD_CHECK(xquarantine_held_bytes() == 0);
  });
}

// A user pool over a default page allocator torn down while chunks of it are held: they are
// released first (no leak reported), and later releases never touch the pool again (the
// sanitizer would report the freed record).
TEST(XQuarantine, TearDownOfAPoolReleasesItsHeldChunks) {
  start();
  xpool* pool = new_xpool(40, default_xpage_allocator);
  std::vector<void*> chunks;
  for (int i = 0; i < 500; ++i) chunks.push_back(xpool_alloc(pool));
  const size_t held = xquarantine_held_entries();
  for (void* m : chunks) xpool_free(m);
  EXPECT_EQ(xquarantine_held_entries(), held + 500);
  testing::internal::CaptureStdout();
  delete_xpool(pool);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(xquarantine_held_entries(), held);
  for (int i = 0; i < 20000; ++i) xa_free(xa_malloc(1880));  // the oldest entries leave
}

// Two frees of one chunk that both read its tag before either reaches the quarantine: the
// hook holds the first at that point until the second has read the tag too, so both wait
// for the mutex with the tag read: the chunk is held once (held twice, it would be freed into
// its page twice and handed out to two callers).
std::atomic<int> g_at_window{0};
TEST(XQuarantine, DoubleFreeRacingIntoTheQuarantineHoldsTheChunkOnce) {
  start();
  void* keep = xa_malloc(56);
  void* a = xa_malloc(56);
  const size_t held = xquarantine_held_entries();
  g_at_window = 0;
  xquarantine_detail::hold_hook = [] {
    g_at_window.fetch_add(1);
    while (g_at_window.load() < 2) std::this_thread::yield();
  };
  std::thread t1([a] { xa_free(a); });
  std::thread t2([a] { xa_free(a); });
  t1.join();
  t2.join();
  xquarantine_detail::hold_hook = nullptr;
  EXPECT_EQ(g_at_window.load(), 2);
  EXPECT_EQ(xquarantine_held_entries(), held + 1);
  EXPECT_EQ(xchunk_get_class_size(a), 0u);
  xa_free(keep);
}

// A fork while another thread is inside the quarantine: the fork handlers take its mutex
// too, so the fork waits, and the child, whose only thread is the forking one, finds it
// free and can free into the quarantine (without that, the child would wait for ever).
TEST(XQuarantine, ForkWhileAnotherThreadIsInsideTheQuarantine) {
  start();
  void* keep = xa_malloc(16);
  xa_free(xa_malloc(16));  // the quarantine holds something, its ring exists
  std::atomic<bool> held{false};
  std::thread holder([&] {
    xquarantine_lock();
    held.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    xquarantine_unlock();
  });
  while (!held.load()) std::this_thread::yield();
  std::fflush(stdout);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    void* m = xa_malloc(16);
    xa_free(m);
    const int code = m != nullptr && xchunk_get_class_size(m) == 0 ? 0 : 2;
    syscall(SYS_exit_group, code);  // no exit handlers, no sanitizer's thread checks
    _exit(code);
  }
  holder.join();
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  pid_t r = 0;
  while ((r = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (r != pid) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the child hung on the quarantine's mutex";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  xa_free(keep);
}

#endif  // XASAN_POISONING

}  // namespace
