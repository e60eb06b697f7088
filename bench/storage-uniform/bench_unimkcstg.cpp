// Get/put throughput of the uniform store (8 partitions) against one raw Kyoto Cabinet
// hash database holding the same records with the same total bucket count, single-thread
// and 8 threads, in one run. After the first fill (insert), each measurement overwrites or
// reads every record; the rounds alternate the two sides and the best round is kept.
//
// Usage: bench_unimkcstg [records=200000] [value bytes=100] [rounds=5] [dir=/tmp]
#include <kchashdb.h>
#include <kcpolydb.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <libhashkit-1.0/hashkit.h>

#include "bench/support/bench_timer.h"
#include "src/wdb/kc/SKV_UniMKCStg.h"
#include "src/wdb/kc/fileutil.h"

namespace {

const unsigned PARTITIONS = 8;
const unsigned THREADS = 8;

struct Setup {
  std::vector<std::string> keys;  // shuffled
  std::string value;
  int64_t bucketsPerPartition;
  int64_t mapPerPartition;
};

// Runs op(begin, end) over the keys on `threads` threads; returns operations per second.
template <typename Op>
double run(const Setup& st, unsigned threads, Op op) {
  const size_t n = st.keys.size();
  const double secs = bench::time_once([&] {
    bench::split_over_threads(threads, n, [&op](unsigned, size_t b, size_t e) { op(b, e); });
  });
  return bench::per_second(static_cast<double>(n), secs);
}

// The two sides, both open at once so that their measurements can alternate.
class Side {
 public:
  virtual ~Side() {}
  virtual void put(const Setup& st, size_t b, size_t e) = 0;
  virtual void get(const Setup& st, size_t b, size_t e) = 0;
};

volatile size_t sink;

class StoreSide : public Side {
 public:
  StoreSide(const Setup& st, const std::string& dir) {
    s.setDBHome(xstring(dir));
    s.setDBName("bench");
    s.setPartitions(PARTITIONS);
    char tune[128];
    std::snprintf(tune, sizeof tune, "#buckets=%lld#map=%lld#options=l",
                  static_cast<long long>(st.bucketsPerPartition),
                  static_cast<long long>(st.mapPerPartition));
    s.setTuneOptions(xstring(tune));
    // The open's listing lines would disturb the table: send them away for the open.
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) ::dup2(devnull, 1);
    const int rc = s.open(kyotocabinet::PolyDB::OWRITER | kyotocabinet::PolyDB::OCREATE |
                          kyotocabinet::PolyDB::OTRUNCATE);
    std::fflush(stdout);
    if (saved >= 0) ::dup2(saved, 1);
    if (saved >= 0) ::close(saved);
    if (devnull >= 0) ::close(devnull);
    if (rc != 0) {
      std::fprintf(stderr, "store open failed: %d\n", rc);
      std::exit(1);
    }
  }
  void put(const Setup& st, size_t b, size_t e) override {
    for (size_t i = b; i < e; ++i) {
      const std::string& k = st.keys[i];
      if (s.putTx0(nullptr, k.data(), k.size(), st.value.data(), st.value.size(),
                   mopra::PutPolicy::ADD_OR_UDP) != 0)
        std::abort();
    }
  }
  void get(const Setup& st, size_t b, size_t e) override {
    size_t total = 0;
    for (size_t i = e; i-- > b;) {
      const std::string& k = st.keys[i];
      wdb::ValueBuffer buf(s);
      if (s.getTx0(nullptr, buf.out(), buf.outLength(), k.data(), k.size()) != 0) std::abort();
      total += buf.length();
    }
    sink = total;
  }

 private:
  wdb::SKV_UniMKCStg s;
};

class RawSide : public Side {
 public:
  RawSide(const Setup& st, const std::string& dir) {
    db.tune_buckets(st.bucketsPerPartition * PARTITIONS);
    db.tune_map(st.mapPerPartition * PARTITIONS);
    db.tune_options(kyotocabinet::HashDB::TLINEAR);
    if (!db.open(dir + "/raw.kch", kyotocabinet::HashDB::OWRITER | kyotocabinet::HashDB::OCREATE |
                                       kyotocabinet::HashDB::OTRUNCATE)) {
      std::fprintf(stderr, "raw open failed: %s\n", db.error().message());
      std::exit(1);
    }
  }
  ~RawSide() override { db.close(); }
  void put(const Setup& st, size_t b, size_t e) override {
    for (size_t i = b; i < e; ++i) {
      const std::string& k = st.keys[i];
      if (!db.set(k.data(), k.size(), st.value.data(), st.value.size())) std::abort();
    }
  }
  void get(const Setup& st, size_t b, size_t e) override {
    size_t total = 0;
    for (size_t i = e; i-- > b;) {
      const std::string& k = st.keys[i];
      size_t len = 0;
      char* v = db.get(k.data(), k.size(), &len);
      if (v == nullptr) std::abort();
      total += len;
      delete[] v;
    }
    sink = total;
  }

 private:
  kyotocabinet::HashDB db;
};

// For reference: eight raw hash databases of the partitions' size, routed by the same
// Jenkins hash with no lock and no copy into pooled buffers. The gap to one raw database is
// the cost of the partition layout itself; the gap to the store is the store's own cost.
class SplitSide : public Side {
 public:
  SplitSide(const Setup& st, const std::string& dir) {
    for (unsigned i = 0; i < PARTITIONS; ++i) {
      dbs[i].tune_buckets(st.bucketsPerPartition);
      dbs[i].tune_map(st.mapPerPartition);
      dbs[i].tune_options(kyotocabinet::HashDB::TLINEAR);
      if (!dbs[i].open(dir + "/split-" + std::to_string(i) + ".kch",
                       kyotocabinet::HashDB::OWRITER | kyotocabinet::HashDB::OCREATE |
                           kyotocabinet::HashDB::OTRUNCATE)) {
        std::fprintf(stderr, "split open failed: %s\n", dbs[i].error().message());
        std::exit(1);
      }
    }
  }
  ~SplitSide() override {
    for (unsigned i = 0; i < PARTITIONS; ++i) dbs[i].close();
  }
  void put(const Setup& st, size_t b, size_t e) override {
    for (size_t i = b; i < e; ++i) {
      const std::string& k = st.keys[i];
      if (!route(k).set(k.data(), k.size(), st.value.data(), st.value.size())) std::abort();
    }
  }
  void get(const Setup& st, size_t b, size_t e) override {
    size_t total = 0;
    for (size_t i = e; i-- > b;) {
      const std::string& k = st.keys[i];
      size_t len = 0;
      char* v = route(k).get(k.data(), k.size(), &len);
      if (v == nullptr) std::abort();
      total += len;
      delete[] v;
    }
    sink = total;
  }

 private:
  kyotocabinet::HashDB& route(const std::string& k) {
    return dbs[libhashkit_jenkins(k.data(), k.size()) % PARTITIONS];
  }
  kyotocabinet::HashDB dbs[PARTITIONS];
};

enum { INSERT1, PUT1, GET1, PUT8, GET8, METRICS };
const char* const METRIC_NAMES[METRICS] = {"insert 1 thread", "put 1 thread", "get 1 thread",
                                           "put 8 threads", "get 8 threads"};

double measure(const Setup& st, Side& side, int metric) {
  const unsigned threads = metric == PUT8 || metric == GET8 ? THREADS : 1;
  const bool isGet = metric == GET1 || metric == GET8;
  return run(st, threads, [&](size_t b, size_t e) {
    if (isGet)
      side.get(st, b, e);
    else
      side.put(st, b, e);
  });
}

std::string make_dir(const std::string& base) {
  std::string tmpl = base + "/bench-uni-XXXXXX";
  if (mkdtemp(&tmpl[0]) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return tmpl;
}

Setup make_setup(size_t records, size_t valueBytes) {
  Setup st;
  st.keys.reserve(records);
  for (size_t i = 0; i < records; ++i) st.keys.push_back("key-" + std::to_string(i * 2654435761u));
  std::shuffle(st.keys.begin(), st.keys.end(), std::mt19937(42));
  st.value.assign(valueBytes, 'v');
  // About two buckets per record in total, and a map that holds the whole file.
  st.bucketsPerPartition = static_cast<int64_t>(records * 2 / PARTITIONS) + 1;
  st.mapPerPartition = static_cast<int64_t>((records * (valueBytes + 64) * 2) / PARTITIONS) +
                       (8 << 20);
  return st;
}

// The store alone, for the before-and-after comparison (bench/compare.sh): 50,000 records of
// 100 bytes, the best of nine rounds of overwrites and reads at 1 and 8 threads.
int rows() {
  const Setup st = make_setup(50000, 100);
  const std::string dir = make_dir("/tmp");
  double best[METRICS] = {0};
  {
    StoreSide side(st, dir);
    measure(st, side, INSERT1);
    for (int r = 0; r < 9; ++r)
      for (int m = PUT1; m < METRICS; ++m) best[m] = std::max(best[m], measure(st, side, m));
  }
  deleteFile(dir);
  const char* const names[METRICS] = {"", "put.t1", "get.t1", "put.t8", "get.t8"};
  for (int m = PUT1; m < METRICS; ++m)
    std::printf("ROW store.uni.%s %.0f ops/s\n", names[m], best[m]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "rows") return rows();
  const size_t records = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200000;
  const size_t valueBytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  const std::string base = argc > 4 ? argv[4] : "/tmp";

  const std::string dir = make_dir(base);
  const Setup st = make_setup(records, valueBytes);

  double best[3][METRICS] = {{0}};  // store, raw, split
  {
    StoreSide storeSide(st, dir);
    RawSide rawSide(st, dir);
    SplitSide splitSide(st, dir);
    Side* sides[3] = {&storeSide, &rawSide, &splitSide};
    // The first fill of each, then rounds of overwrites and reads; the sides alternate
    // within each round (in an order that rotates between rounds), the best round is kept.
    for (int i = 0; i < 3; ++i) best[i][INSERT1] = measure(st, *sides[i], INSERT1);
    for (int r = 0; r < rounds; ++r) {
      for (int m = PUT1; m < METRICS; ++m) {
        for (int j = 0; j < 3; ++j) {
          const int i = (j + r) % 3;
          best[i][m] = std::max(best[i][m], measure(st, *sides[i], m));
        }
      }
    }
  }
  deleteFile(dir);

  std::printf(
      "records %zu, value %zu bytes, %u partitions x %lld buckets vs 1 x %lld, "
      "best of %d rounds\n",
      records, valueBytes, PARTITIONS, static_cast<long long>(st.bucketsPerPartition),
      static_cast<long long>(st.bucketsPerPartition * PARTITIONS), rounds);
  std::printf("%-16s %12s %12s %7s %14s %7s\n", "operation", "store ops/s", "raw ops/s", "ratio",
              "8 raw dbs ops/s", "ratio");
  for (int m = 0; m < METRICS; ++m)
    std::printf("%-16s %12.0f %12.0f %7.2f %14.0f %7.2f\n", METRIC_NAMES[m], best[0][m], best[1][m],
                best[0][m] / best[1][m], best[2][m], best[2][m] / best[1][m]);
  return 0;
}
