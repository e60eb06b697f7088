// BesideThread: runs a step on a thread of its own, for deterministic tests that place a
// thread inside a window: blocked() waits until the step has finished or sleeps in the kernel
// (the steps of such tests sleep only on the lock they are meant to wait for) and tells
// whether it still waits. The destructor joins the thread. Header only; Linux (/proc).
#ifndef TOKA_TESTS_SUPPORT_BESIDE_THREAD_H
#define TOKA_TESTS_SUPPORT_BESIDE_THREAD_H

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

class BesideThread {
 public:
  explicit BesideThread(std::function<void()> step) : _tid(0), _done(false) {
    _thread = std::thread([this, step] {
      _tid.store(pid_t(syscall(SYS_gettid)));
      step();
      _done.store(true);
    });
  }
  ~BesideThread() { _thread.join(); }
  BesideThread(const BesideThread&) = delete;
  BesideThread& operator=(const BesideThread&) = delete;

  // True once the step sleeps (twice in a row, 2 ms apart) without having finished; false
  // when it finished first or did not sleep within 5 s.
  bool blocked() {
    for (int i = 0; i < 5000 && !_done.load(); ++i) {
      if (_sleeping() && (usleep(2000), _sleeping()) && !_done.load()) return true;
      usleep(1000);
    }
    return false;
  }
  bool done() const { return _done.load(); }

 private:
  bool _sleeping() const {
    const pid_t tid = _tid.load();
    if (tid == 0) return false;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", int(tid));
    FILE* f = std::fopen(path, "r");
    if (f == nullptr) return false;
    char line[512] = {0};
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    const char* state = read ? std::strrchr(line, ')') : nullptr;
    return state != nullptr && state[1] == ' ' && state[2] == 'S';
  }

  std::atomic<pid_t> _tid;
  std::atomic<bool> _done;
  std::thread _thread;
};

#endif  // TOKA_TESTS_SUPPORT_BESIDE_THREAD_H
