// Threads that allocate and free on the default sets, with frees on other threads, while
// another thread keeps building, using and tearing down pools of its own over the default
// page allocators: in the AddressSanitizer build the quarantine holds what they free and
// releases it into pools that the others use, and a tear-down releases the pool's held
// chunks while other threads' frees release the oldest entries. Blocks stay intact, no
// freed pool record is touched, and the stop reports no leak. Bounded by iteration counts.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "src/xlabs.h"
#include "src/xpool.h"

namespace {

struct Block {
  unsigned char* mem;
  size_t size;
  unsigned char fill;
};

bool intact(const Block& b) {
  for (size_t i = 0; i < b.size; ++i)
    if (b.mem[i] != b.fill) return false;
  return true;
}

TEST(StressXQuarantine, FreesAcrossThreadsWhilePoolsComeAndGo) {
  testing::internal::CaptureStdout();
  init_xallocator();
  testing::internal::GetCapturedStdout();
  const int kThreads = 6, kIters = 60000, kLive = 48, kPoolRounds = 1000;
  std::mutex mu;
  std::vector<Block> exchange;
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(77 + t);
      std::vector<Block> live;
      for (int i = 0; i < kIters; ++i) {
        const uint32_t r = rng();
        const size_t size = r % 8 == 0 ? 1881 + (r >> 8) % 30000 : 1 + (r >> 8) % 600;
        Block b{static_cast<unsigned char*>(xa_malloc(size)), size,
                static_cast<unsigned char>(r >> 3)};
        if (b.mem == nullptr) {
          ++bad;
          continue;
        }
        std::memset(b.mem, b.fill, b.size);
        live.push_back(b);
        if (live.size() < kLive) continue;
        const size_t k = rng() % live.size();
        Block theirs{nullptr, 0, 0};
        {
          std::lock_guard<std::mutex> lock(mu);
          exchange.push_back(live[k]);
          if (exchange.size() > 24) {
            const size_t j = rng() % exchange.size();
            theirs = exchange[j];
            exchange[j] = exchange.back();
            exchange.pop_back();
          }
        }
        live[k] = live.back();
        live.pop_back();
        if (theirs.mem != nullptr) {
          if (!intact(theirs)) ++bad;
          xa_free(theirs.mem);
        }
      }
      for (const Block& b : live) {
        if (!intact(b)) ++bad;
        xa_free(b.mem);
      }
    });
  }
  threads.emplace_back([&] {
    xpage_allocator* allocators[2] = {default_xpage_allocator, default_xbigpage_allocator};
    for (int round = 0; round < kPoolRounds; ++round) {
      xpool* pool = new_xpool(round % 2 == 0 ? 48 : 3000, allocators[round % 2]);
      std::vector<uint32_t*> chunks;
      for (int i = 0; i < 200; ++i) {
        uint32_t* m = static_cast<uint32_t*>(xpool_alloc(pool));
        m[0] = static_cast<uint32_t>(i);
        chunks.push_back(m);
      }
      for (int i = 0; i < 200; ++i) {
        if (chunks[i][0] != static_cast<uint32_t>(i)) ++bad;
        if (i % 4 != 0) xpool_free(chunks[i]);  // the rest go with the pool
      }
      testing::internal::CaptureStdout();
      delete_xpool(pool);
      const std::string out = testing::internal::GetCapturedStdout();
      if (out.find("causes leak 50 chunks") == std::string::npos) ++bad;
    }
  });
  for (auto& th : threads) th.join();
  for (const Block& b : exchange) {
    if (!intact(b)) ++bad;
    xa_free(b.mem);
  }
  EXPECT_EQ(bad.load(), 0);
  testing::internal::CaptureStdout();
  uninit_xallocator();
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("leak"), std::string::npos);
}

}  // namespace
