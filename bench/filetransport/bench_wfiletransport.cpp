// Write throughput of WFileTransport at write capacities 0, 4 KiB and 64 KiB against raw
// write() of the same records and Thrift's TBufferedTransport over TSimpleFileTransport
// (4 KiB and 64 KiB buffers), for 100-byte and 4 KiB records, in the same run. Each
// contender writes the same records to a fresh file, then flushes and closes it; the best
// of a few rounds counts. System calls per MB come from getStat for WFileTransport, from a
// count of the file transport's calls for Thrift, and are one per record for raw write().
// Then read throughput the same way: each contender reads the file back in records with
// readAll (raw read() for the baseline) at read capacities 0, 4 KiB and 64 KiB, the file
// in the page cache, so that the figures are the transports' own cost.
//
// Usage: bench_wfiletransport [megabytes=64] [directory=/tmp]
#include <fcntl.h>
#include <unistd.h>

#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSimpleFileTransport.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Poco/Mutex.h>

#include "WFileTransport.h"
#include "bench/support/bench_timer.h"

namespace {

using apache::thrift::transport::TBufferedTransport;
using apache::thrift::transport::TSimpleFileTransport;

// Thrift's file transport with its write and read calls counted (each write writes all it
// is given, each read is one read call).
class CountingFile : public TSimpleFileTransport {
 public:
  CountingFile(const std::string& path, bool read, bool write)
      : TSimpleFileTransport(path, read, write) {}
  void write_virt(const uint8_t* buf, uint32_t len) override {
    ++writes;
    TSimpleFileTransport::write_virt(buf, len);
  }
  uint32_t read_virt(uint8_t* buf, uint32_t len) override {
    ++reads;
    return TSimpleFileTransport::read_virt(buf, len);
  }
  uint64_t writes = 0;
  uint64_t reads = 0;
};

struct Result {
  std::string name;
  double seconds = 1e30;
  uint64_t calls = 0;
};

// A contender: its name, and a run that returns the system calls it made.
typedef std::vector<std::pair<std::string, std::function<uint64_t()>>> Contenders;

// The best seconds of each contender over `rounds` rounds, the contenders in turn; `after`
// runs after each run.
std::vector<Result> measure(const Contenders& contenders, int rounds,
                            const std::function<void()>& after) {
  std::vector<Result> results(contenders.size());
  for (int r = 0; r < rounds; ++r) {
    for (size_t c = 0; c < contenders.size(); ++c) {
      uint64_t calls = 0;
      const double s = bench::time_once([&] { calls = contenders[c].second(); });
      after();
      results[c].name = contenders[c].first;
      results[c].calls = calls;
      results[c].seconds = std::min(results[c].seconds, s);
    }
  }
  return results;
}

// One line per contender: MB/s, system calls per MB and the speed against `base` seconds.
void print(const std::vector<Result>& results, size_t megabytes, double base) {
  for (const Result& res : results) {
    std::printf("  %-26s %10.1f %14.1f %17.2fx\n", res.name.c_str(), megabytes / res.seconds,
                double(res.calls) / megabytes, base / res.seconds);
  }
}

// The transport alone, for the before-and-after comparison (bench/compare.sh): 100-byte
// records through 64 KiB buffers, 16 MB written and read back, ns per record, the best of 9.
int rows() {
  const std::string path = "/tmp/bench_wfiletransport_rows." + std::to_string(::getpid());
  const size_t records = size_t(16) * 1048576 / 100;
  std::string rec(100, 'r');
  const uint8_t* data = reinterpret_cast<const uint8_t*>(rec.data());
  uint8_t buf[100];
  double write = 1e30, read = 1e30;
  for (int r = 0; r < 9; ++r) {
    write = std::min(write, bench::time_once([&] {
                       WFileTransport t;
                       t.openPath(path.c_str(), false, true, O_CREAT | O_TRUNC, true);
                       t.configBuffer(0, 65536, true);
                       for (size_t i = 0; i < records; ++i) t.write(data, 100);
                       t.close();
                     }));
    read = std::min(read, bench::time_once([&] {
                      WFileTransport t;
                      t.openPath(path.c_str(), true, false, 0, true);
                      t.configBuffer(65536, 0, true);
                      for (size_t i = 0; i < records; ++i) t.readAll(buf, 100);
                      t.close();
                    }));
  }
  ::unlink(path.c_str());
  std::printf("ROW ft.write.100b %.1f ns\nROW ft.read.100b %.1f ns\n",
              bench::ns_per_op(write, records), bench::ns_per_op(read, records));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "rows") return rows();
  const size_t megabytes = argc > 1 ? size_t(std::atol(argv[1])) : 64;
  const std::string dir = argc > 2 ? argv[2] : "/tmp";
  const std::string path = dir + "/bench_wfiletransport.dat";
  const int rounds = 3;
  std::printf("bench_wfiletransport: %zu MB per run, best of %d rounds, file %s\n", megabytes,
              rounds, path.c_str());

  for (size_t recordSize : {size_t(100), size_t(4096)}) {
    const size_t records = megabytes * 1048576 / recordSize;
    // 256 distinct records, written in turn.
    std::vector<std::string> data(256);
    for (size_t i = 0; i < data.size(); ++i) {
      data[i].resize(recordSize);
      for (size_t j = 0; j < recordSize; ++j) data[i][j] = char((i * 31 + j * 7) & 0xff);
    }
    auto rec = [&](size_t i) { return reinterpret_cast<const uint8_t*>(data[i & 255].data()); };
    const uint32_t len = uint32_t(recordSize);

    Contenders contenders;
    contenders.push_back({"raw write()", [&] {
                            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                            for (size_t i = 0; i < records; ++i) {
                              if (::write(fd, rec(i), len) != ssize_t(len)) std::abort();
                            }
                            ::close(fd);
                            return uint64_t(records);
                          }});
    for (uint32_t buf : {4096u, 65536u}) {
      contenders.push_back({"TBufferedTransport " + std::to_string(buf / 1024) + " KiB", [&, buf] {
                              ::unlink(path.c_str());
                              auto file = std::make_shared<CountingFile>(path, false, true);
                              TBufferedTransport t(file, buf, buf);
                              for (size_t i = 0; i < records; ++i) t.write(rec(i), len);
                              t.flush();
                              t.close();
                              return file->writes;
                            }});
    }
    for (uint32_t cap : {0u, 4096u, 65536u}) {
      contenders.push_back({"WFileTransport " + std::to_string(cap / 1024) + " KiB", [&, cap] {
                              WFileTransport t;
                              t.openPath(path.c_str(), false, true, O_CREAT | O_TRUNC, true);
                              t.configBuffer(0, cap, true);
                              for (size_t i = 0; i < records; ++i) t.write(rec(i), len);
                              t.close();
                              WFileTransport::Stat s;
                              t.getStat(s);
                              return s.writeCount;
                            }});
    }

    const std::vector<Result> results = measure(contenders, rounds,
                                                [&] { ::unlink(path.c_str()); });
    const double best = std::min({results[0].seconds, results[1].seconds, results[2].seconds});
    std::printf("\n%zu-byte records (%zu per run)\n", recordSize, records);
    std::printf("  %-26s %10s %14s %18s\n", "contender", "MB/s", "syscalls/MB", "vs best baseline");
    print(results, megabytes, best);
  }
  for (size_t recordSize : {size_t(100), size_t(4096)}) {
    const size_t records = megabytes * 1048576 / recordSize;
    const uint32_t len = uint32_t(recordSize);
    {
      std::vector<char> chunk(1048576, 'r');
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      for (size_t m = 0; m < megabytes; ++m) {
        if (::write(fd, chunk.data(), chunk.size()) != ssize_t(chunk.size())) std::abort();
      }
      ::close(fd);
    }
    std::vector<uint8_t> buf(recordSize);
    Contenders contenders;
    contenders.push_back({"raw read()", [&] {
                            int fd = ::open(path.c_str(), O_RDONLY);
                            for (size_t i = 0; i < records; ++i) {
                              if (::read(fd, buf.data(), len) != ssize_t(len)) std::abort();
                            }
                            ::close(fd);
                            return uint64_t(records);
                          }});
    for (uint32_t size : {4096u, 65536u}) {
      contenders.push_back(
          {"TBufferedTransport " + std::to_string(size / 1024) + " KiB", [&, size] {
             auto file = std::make_shared<CountingFile>(path, true, false);
             TBufferedTransport t(file, size, size);
             for (size_t i = 0; i < records; ++i) t.readAll(buf.data(), len);
             t.close();
             return file->reads;
           }});
    }
    for (uint32_t cap : {0u, 4096u, 65536u}) {
      contenders.push_back({"WFileTransport " + std::to_string(cap / 1024) + " KiB", [&, cap] {
                              WFileTransport t;
                              t.openPath(path.c_str(), true, false, 0, true);
                              t.configBuffer(cap, 0, true);
                              for (size_t i = 0; i < records; ++i) t.readAll(buf.data(), len);
                              WFileTransport::Stat s;
                              t.getStat(s);
                              t.close();
                              return s.readCount;
                            }});
    }
    const std::vector<Result> results = measure(contenders, rounds, [] {});
    ::unlink(path.c_str());
    std::printf("\nreading %zu-byte records (%zu per run)\n", recordSize, records);
    std::printf("  %-26s %10s %14s %18s\n", "contender", "MB/s", "syscalls/MB", "vs raw read()");
    print(results, megabytes, results[0].seconds);
  }
  // References for reading the 100-byte figures. A full 64 KiB buffer holds 655 records
  // (65500 bytes): the transport writes whole records out, so its writes are not page-sized,
  // where TBufferedTransport splits a record to write exactly 64 KiB. The same raw write()
  // loop at both sizes shows what that costs the kernel; the write mutex, taken once per
  // write, is the transport's other cost.
  std::printf("\nreferences (not contenders)\n");
  for (size_t chunk : {size_t(65536), size_t(65500)}) {
    std::vector<char> buf(chunk, 'x');
    const size_t writes = megabytes * 1048576 / chunk;
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
      best = std::min(best, bench::time_once([&] {
                        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                        for (size_t i = 0; i < writes; ++i) {
                          if (::write(fd, buf.data(), chunk) != ssize_t(chunk)) std::abort();
                        }
                        ::close(fd);
                      }));
      ::unlink(path.c_str());
    }
    std::printf("  raw write() of %zu-byte chunks: %.1f MB/s\n", chunk,
                double(writes * chunk) / 1048576 / best);
  }
  {
    Poco::FastMutex m;
    const size_t n = 20000000;
    const double s = bench::time_once([&] {
      for (size_t i = 0; i < n; ++i) {
        m.lock();
        m.unlock();
      }
    });
    std::printf("  Poco::FastMutex lock + unlock, uncontended: %.1f ns\n", bench::ns_per_op(s, n));
  }
  return 0;
}
