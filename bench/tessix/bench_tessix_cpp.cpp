// The C++ side of the TessiX benchmark: the same gets and puts of 100-byte values as
// TessiBench.java (90% hits, 1, 2, 4 and 8 threads), through TessiGeneric without the JVM. The
// results go to a stand-in JNIEnv that copies each value into a per-thread buffer, so the
// figures hold the cache's work and one copy of the value; TessiJNI's figures minus these
// are the binding's cost.
// Pop mode: one thread pops one key that 1 or 3 writers put back to back (100 B values, and
// 64 KiB values stored compressed); pops/s and the results each pop made, mean and max (the
// stand-in counts them), so the cost of being overtaken by writers shows.
// Rows mode: one "ROW <name> <value> Mops/s" line per row (aggregate over the threads, per
// second of CPU time at one thread and of wall time at 8; the median of three short rounds): cache.cpp.{get,put,pop}.{10k,100k}.t{1,8}; and
// cache.cpp.pop.writer in ns per pop call, one popper against one writer of its key.
// Calls mode: one thread, 10k items, n calls of get, put or pop (each pop followed by a put of
// the key), keys drawn by a fixed sequence: for counting instructions per call under a
// simulator (the difference between n and 0 calls, divided by n).
// usage: bench_tessix_cpp [items] [ops per thread] [rounds]
//        bench_tessix_cpp pop [pops per case] [seconds per case at most]
//        bench_tessix_cpp rows
//        bench_tessix_cpp calls get|put|pop n
#include <jni.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_timer.h"
#include "src/TessiX_impl.h"

namespace {

thread_local std::vector<jbyte> t_result;
thread_local long t_made = 0;  // results made on this thread

jbyteArray JNICALL newByteArray(JNIEnv*, jsize n) {
  ++t_made;
  t_result.resize(static_cast<size_t>(n));
  return reinterpret_cast<jbyteArray>(&t_result);
}
void JNICALL deleteLocalRef(JNIEnv*, jobject) {}
void JNICALL setByteArrayRegion(JNIEnv*, jbyteArray a, jsize start, jsize len, const jbyte* buf) {
  std::memcpy(reinterpret_cast<std::vector<jbyte>*>(a)->data() + start, buf,
              static_cast<size_t>(len));
}

struct Env {
  JNINativeInterface_ table;
  JNIEnv env;
  Env() {
    std::memset(&table, 0, sizeof(table));
    table.NewByteArray = &newByteArray;
    table.SetByteArrayRegion = &setByteArrayRegion;
    table.DeleteLocalRef = &deleteLocalRef;
    env.functions = &table;
  }
};

std::vector<std::string> keys;
std::vector<std::vector<uint32_t>> draws;

double run(tessi::TessiGeneric& c, int threads, long ops, bool puts, const std::string& value) {
  std::atomic<int> ready(0);
  std::atomic<bool> go(false);
  std::atomic<long> sink(0);
  std::vector<std::thread> ts;
  for (int t = 0; t < threads; ++t) {
    ts.emplace_back([&, t]() {
      Env e;
      const std::vector<uint32_t>& d = draws[size_t(t)];
      ++ready;
      while (!go.load()) {
      }
      long local = 0;
      for (long i = 0; i < ops; ++i) {
        const std::string& k = keys[d[size_t(i) % d.size()]];
        if (puts) {
          c.put(k.data(), int(k.size()), value.data(), int(value.size()), true, 0, 3);
        } else if (c.get(&e.env, k.data(), int(k.size()), false) != nullptr) {
          local += t_result[0];
        }
      }
      sink += local;
    });
  }
  while (ready.load() < threads) {
  }
  const double seconds = bench::time_once([&] {
    go = true;
    for (std::thread& t : ts) t.join();
  });
  return bench::per_second(double(threads) * double(ops), seconds);
}

// One popper against writers of its key: pops/s of the pops that found it, and the results
// made per pop (mean over those pops, max over all). Stops after pops pops or the time limit.
void popUnderWriters(int writers, size_t size, int pops, double limitSeconds) {
  tessi::TessiGeneric c(1024, 64);
  c.setCompressMed(1);  // 100 B stays under the threshold; 64 KiB is stored compressed
  std::atomic<bool> stop(false);
  std::atomic<int> started(0);
  std::vector<std::thread> ws;
  for (int w = 0; w < writers; ++w) {
    ws.emplace_back([&, w]() {
      std::vector<std::string> values;
      for (int n = 0; n < 4; ++n) {
        std::string v(size, 'a');
        for (size_t i = 0; i < size; ++i) v[i] = char('a' + (w * 7 + n + int(i / 1024)) % 26);
        values.push_back(v);
      }
      ++started;
      for (size_t n = 0; !stop.load(std::memory_order_relaxed); ++n) {
        const std::string& v = values[n % values.size()];
        c.put("k", 1, v.data(), int(v.size()), true, 0, 3);
      }
    });
  }
  while (started.load() < writers) {
  }
  Env e;
  long made = 0, most = 0;
  int popped = 0;
  const int64_t t0 = bench::now_ns();
  const int64_t end = t0 + int64_t(limitSeconds * 1e9);
  while (popped < pops && bench::now_ns() < end) {
    const long before = t_made;
    const bool found = c.pop(&e.env, "k", 1, false) != nullptr;
    const long m = t_made - before;
    most = std::max(most, m);
    if (found) {
      ++popped;
      made += m;
    }
  }
  const double seconds = double(bench::now_ns() - t0) / 1e9;
  stop = true;
  for (std::thread& t : ws) t.join();
  std::printf(
      "RESULT pop writers %d value %zu%s %.0f pops/s results per pop mean %.2f max %ld (%d pops)\n",
      writers, size, size > 128 ? " compressed" : "", popped / seconds,
      popped ? double(made) / popped : 0.0, most, popped);
}

// ---- rows ------------------------------------------------------------------------------

const double kRoundSeconds = 0.1;

double median3(double a, double b, double c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

void row(const std::string& name, double opsPerSecond) {
  std::printf("ROW %s %.4f Mops/s\n", name.c_str(), opsPerSecond / 1e6);
  std::fflush(stdout);
}

// Keys "key-%012d" over items / 0.9 (90% of the draws hit), each thread's draws from its seed.
struct Workload {
  std::vector<std::string> keys;
  std::vector<std::vector<uint32_t>> draws;
  std::string value;
  explicit Workload(int items) : draws(8), value(100, 'a') {
    const int space = int(items / 0.9);
    char buf[32];
    for (int i = 0; i < space; ++i) {
      std::snprintf(buf, sizeof buf, "key-%012d", i);
      keys.push_back(buf);
    }
    for (int t = 0; t < 8; ++t) {
      std::mt19937 rng(static_cast<unsigned>(t));
      draws[size_t(t)].resize(1 << 18);
      for (uint32_t& d : draws[size_t(t)]) d = rng() % uint32_t(space);
    }
    for (size_t i = 0; i < value.size(); ++i) value[i] = char('a' + i % 26);
  }
  void fill(tessi::TessiGeneric& c, int items) const {
    for (int i = 0; i < items; ++i) {
      const std::string& k = keys[size_t(i)];
      c.put(k.data(), int(k.size()), value.data(), int(value.size()), true, 0, 3);
    }
  }
};

// Gets or puts of drawn keys on `threads` threads until a deadline: ops/s of the round. One
// thread's rate is per second of its CPU time, so that time spent waiting for a core on a
// shared machine does not count; several threads' is per wall second.
double timedRound(tessi::TessiGeneric& c, const Workload& w, int threads, bool puts) {
  std::atomic<int> ready(0);
  std::atomic<bool> go(false);
  std::atomic<long> total(0), sink(0);
  std::atomic<int64_t> deadline(0);
  std::atomic<double> cpu(0);
  std::vector<std::thread> ts;
  for (int t = 0; t < threads; ++t) {
    ts.emplace_back([&, t]() {
      Env e;
      const std::vector<uint32_t>& d = w.draws[size_t(t)];
      ++ready;
      while (!go.load()) {
      }
      const int64_t end = deadline.load();
      const double cpu0 = bench::cpu_now();
      long i = 0, local = 0;
      do {
        for (int n = 0; n < 64; ++n, ++i) {
          const std::string& k = w.keys[d[size_t(i) % d.size()]];
          if (puts) {
            c.put(k.data(), int(k.size()), w.value.data(), int(w.value.size()), true, 0, 3);
          } else if (c.get(&e.env, k.data(), int(k.size()), false) != nullptr) {
            local += t_result[0];
          }
        }
      } while (bench::now_ns() < end);
      total += i;
      sink += local;
      cpu = bench::cpu_now() - cpu0;
    });
  }
  while (ready.load() < threads) {
  }
  const int64_t t0 = bench::now_ns();
  deadline = t0 + int64_t(kRoundSeconds * 1e9);
  go = true;
  for (std::thread& t : ts) t.join();
  const double seconds = threads == 1 ? cpu.load() : double(bench::now_ns() - t0) / 1e9;
  return double(total.load()) / seconds;
}

// Every item popped once per round, each thread popping its share in its own shuffled order;
// the table is filled again between rounds (not timed). ops/s over the timed rounds (one
// thread: over its CPU time).
double popRounds(int items, int threads, const Workload& w) {
  tessi::TessiGeneric c(int64_t(items) * 2, items);
  std::vector<std::vector<uint32_t>> order(static_cast<size_t>(threads));
  for (int i = 0; i < items; ++i) order[size_t(i % threads)].push_back(uint32_t(i));
  for (int t = 0; t < threads; ++t) {
    std::mt19937 rng(static_cast<unsigned>(t + 100));
    std::shuffle(order[size_t(t)].begin(), order[size_t(t)].end(), rng);
  }
  std::atomic<int> round(0), done(0);
  std::atomic<bool> stop(false);
  std::atomic<double> cpu(0);  // thread 0's, when it is the only one
  std::vector<std::thread> ts;
  for (int t = 0; t < threads; ++t) {
    ts.emplace_back([&, t]() {
      Env e;
      for (int r = 1;; ++r) {
        while (round.load() < r && !stop.load()) std::this_thread::yield();
        if (stop.load()) return;
        const double cpu0 = bench::cpu_now();
        for (uint32_t i : order[size_t(t)]) {
          const std::string& k = w.keys[i];
          c.pop(&e.env, k.data(), int(k.size()), false);
        }
        cpu = cpu.load() + (bench::cpu_now() - cpu0);  // read by the main thread after done
        ++done;
      }
    });
  }
  double timed = 0;
  long ops = 0;
  for (int r = 1; r <= 400 && timed < kRoundSeconds * 3; ++r) {
    w.fill(c, items);
    const int64_t t0 = bench::now_ns();
    round = r;
    while (done.load() < r * threads) {
    }
    timed += double(bench::now_ns() - t0) / 1e9;
    ops += items;
  }
  stop = true;
  for (std::thread& t : ts) t.join();
  return double(ops) / (threads == 1 ? cpu.load() : timed);
}

// One popper against one writer of its key (100 B values): nanoseconds of the popper's CPU
// time per pop call (found or not).
double popWriterRound() {
  tessi::TessiGeneric c(1024, 64);
  std::string v(100, 'w');
  std::atomic<bool> stop(false), started(false);
  std::thread writer([&]() {
    started = true;
    while (!stop.load(std::memory_order_relaxed))
      c.put("k", 1, v.data(), int(v.size()), true, 0, 3);
  });
  while (!started.load()) {
  }
  Env e;
  long calls = 0;
  const int64_t t0 = bench::now_ns(), end = t0 + int64_t(kRoundSeconds * 1e9);
  const double cpu0 = bench::cpu_now();
  do {
    for (int n = 0; n < 16; ++n, ++calls) c.pop(&e.env, "k", 1, false);
  } while (bench::now_ns() < end);
  const double ns = (bench::cpu_now() - cpu0) * 1e9 / double(calls);
  stop = true;
  writer.join();
  return ns;
}

void calls(const std::string& op, long n) {
  const int items = 10000;
  const Workload w(items);
  tessi::TessiGeneric c(items * 2, items);
  w.fill(c, items);
  Env e;
  unsigned x = 1;
  long found = 0;
  for (long i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    const std::string& k = w.keys[(x >> 8) % items];
    const int kl = int(k.size());
    if (op == "get") {
      found += c.get(&e.env, k.data(), kl, false) != nullptr;
    } else {
      if (op == "pop") found += c.pop(&e.env, k.data(), kl, false) != nullptr;
      c.put(k.data(), kl, w.value.data(), int(w.value.size()), true, 0, 3);
    }
  }
  std::printf("calls %s %ld found %ld\n", op.c_str(), n, found);
}

void rows() {
  for (int items : {10000, 100000}) {
    const Workload w(items);
    const std::string size = items == 10000 ? "10k" : "100k";
    for (int threads : {1, 8}) {
      const std::string at = size + ".t" + std::to_string(threads);
      tessi::TessiGeneric c(int64_t(items) * 2, items);
      w.fill(c, items);
      timedRound(c, w, threads, false);  // warm-up
      double g[3], p[3];
      for (int r = 0; r < 3; ++r) g[r] = timedRound(c, w, threads, false);
      for (int r = 0; r < 3; ++r) p[r] = timedRound(c, w, threads, true);
      row("cache.cpp.get." + at, median3(g[0], g[1], g[2]));
      row("cache.cpp.put." + at, median3(p[0], p[1], p[2]));
      row("cache.cpp.pop." + at, popRounds(items, threads, w));
    }
  }
  const double a = popWriterRound(), b = popWriterRound(), c = popWriterRound();
  std::printf("ROW cache.cpp.pop.writer %.1f ns\n", median3(a, b, c));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && std::string(argv[1]) == "calls") {
    calls(argv[2], std::atol(argv[3]));
    return 0;
  }
  if (argc > 1 && std::string(argv[1]) == "rows") {
    rows();
    return 0;
  }
  if (argc > 1 && std::string(argv[1]) == "pop") {
    const int pops = argc > 2 ? std::atoi(argv[2]) : 2000;
    const double limit = argc > 3 ? std::atof(argv[3]) : 20;
    for (size_t size : {size_t(100), size_t(64 << 10)}) {
      for (int writers : {1, 3}) popUnderWriters(writers, size, pops, limit);
    }
    return 0;
  }
  const int items = argc > 1 ? std::atoi(argv[1]) : 100000;
  const long ops = argc > 2 ? std::atol(argv[2]) : 2000000;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  const int space = int(items / 0.9);
  char buf[32];
  for (int i = 0; i < space; ++i) {
    std::snprintf(buf, sizeof buf, "key-%012d", i);
    keys.push_back(buf);
  }
  draws.resize(8);
  for (int t = 0; t < 8; ++t) {
    std::mt19937 rng(static_cast<unsigned>(t));
    draws[size_t(t)].resize(1 << 20);
    for (uint32_t& d : draws[size_t(t)]) d = rng() % uint32_t(space);
  }
  std::string value(100, 'a');
  for (size_t i = 0; i < value.size(); ++i) value[i] = char('a' + i % 26);
  for (int threads : {1, 2, 4, 8}) {
    tessi::TessiGeneric c(int64_t(items) * 2, items);
    for (int i = 0; i < items; ++i) {
      c.put(keys[size_t(i)].data(), int(keys[size_t(i)].size()), value.data(), int(value.size()),
            true, 0, 3);
    }
    run(c, threads, ops / 4, false, value);  // warm-up
    double get = 0, put = 0;
    for (int r = 0; r < rounds; ++r) get = std::max(get, run(c, threads, ops, false, value));
    for (int r = 0; r < rounds; ++r) put = std::max(put, run(c, threads, ops / 2, true, value));
    std::printf("RESULT cpp threads %d get %.0f ops/s %.1f ns/op put %.0f ops/s %.1f ns/op\n",
                threads, get, 1e9 * threads / get, put, 1e9 * threads / put);
  }
  return 0;
}
