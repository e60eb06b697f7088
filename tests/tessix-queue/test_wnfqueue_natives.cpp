// The WNfQueueJNI natives against a fake VM: a delete that begins while a call is inside
// the native, before the call reaches the queue (copying its payload out of the VM, or
// making its result), waits for that call, and the call then answers as a call on a queue
// being deleted does. Run under AddressSanitizer, a call not counted from the native's entry
// is a use of freed memory here.
#include <gtest/gtest.h>

#include <jni.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "WNfQueue_impl.h"
#include "com_olm_toka_jni_wnfqueue_WNfQueueJNI.h"

using wnfqueue::WNfQueueGeneric;

namespace {

// A VM of plain heap objects: byte arrays and strings (ASCII) as the test makes them, results
// as the natives make them. A step set by the test runs once, on the thread that next copies
// a payload out of the VM or makes a result, before it does so.
class FakeVm {
 public:
  struct Object {
    virtual ~Object() = default;
  };
  struct Bytes : Object {
    std::string bytes;
  };
  struct Text : Object {
    std::string text;
  };

  FakeVm() {
    std::memset(&_table, 0, sizeof(_table));
    _table.GetArrayLength = [](JNIEnv*, jarray a) -> jsize {
      return static_cast<jsize>(as<Bytes>(a).bytes.size());
    };
    _table.GetByteArrayRegion = [](JNIEnv*, jbyteArray a, jsize start, jsize n, jbyte* out) {
      runStep();
      std::memcpy(out, as<Bytes>(a).bytes.data() + start, static_cast<size_t>(n));
    };
    _table.ExceptionCheck = [](JNIEnv*) -> jboolean { return JNI_FALSE; };
    _table.GetStringLength = [](JNIEnv*, jstring s) -> jsize {
      return static_cast<jsize>(as<Text>(s).text.size());
    };
    _table.GetStringUTFRegion = [](JNIEnv*, jstring s, jsize start, jsize n, char* out) {
      runStep();
      std::memcpy(out, as<Text>(s).text.data() + start, static_cast<size_t>(n));
    };
    _table.GetStringUTFChars = [](JNIEnv*, jstring s, jboolean*) -> const char* {
      runStep();
      return as<Text>(s).text.c_str();
    };
    _table.ReleaseStringUTFChars = [](JNIEnv*, jstring, const char*) {};
    _table.NewByteArray = [](JNIEnv*, jsize n) -> jbyteArray {
      runStep();
      Bytes* b = new Bytes;
      b->bytes.resize(static_cast<size_t>(n));
      return reinterpret_cast<jbyteArray>(static_cast<Object*>(b));
    };
    _table.SetByteArrayRegion = [](JNIEnv*, jbyteArray a, jsize start, jsize n, const jbyte* in) {
      std::memcpy(&as<Bytes>(a).bytes[static_cast<size_t>(start)], in, static_cast<size_t>(n));
    };
    _table.NewStringUTF = [](JNIEnv*, const char* s) -> jstring {
      runStep();
      Text* t = new Text;
      t->text = s;
      return reinterpret_cast<jstring>(static_cast<Object*>(t));
    };
    _env.functions = &_table;
  }
  JNIEnv* env() { return &_env; }

  static std::unique_ptr<Object> array(const std::string& bytes) {
    std::unique_ptr<Bytes> b(new Bytes);
    b->bytes = bytes;
    return std::unique_ptr<Object>(b.release());
  }
  static std::unique_ptr<Object> string(const std::string& text) {
    std::unique_ptr<Text> t(new Text);
    t->text = text;
    return std::unique_ptr<Object>(t.release());
  }
  // The bytes or text of a result (taken over), "<null>" for none.
  static std::string take(jobject o) {
    std::unique_ptr<Object> p(reinterpret_cast<Object*>(o));
    if (!p) return "<null>";
    if (Bytes* b = dynamic_cast<Bytes*>(p.get())) return b->bytes;
    return dynamic_cast<Text&>(*p).text;
  }

  static std::function<void()>& step() {
    static std::function<void()> f;
    return f;
  }

 private:
  template <class T>
  static T& as(jobject o) {
    return dynamic_cast<T&>(*reinterpret_cast<Object*>(o));
  }
  static void runStep() {
    std::function<void()> f;
    f.swap(step());
    if (f) f();
  }

  JNINativeInterface_ _table;
  JNIEnv _env;
};

jlong newQueue(JNIEnv* env) {
  return Java_com_olm_toka_jni_wnfqueue_WNfQueueJNI_new_1WNfQueueGeneric(env, nullptr);
}

// Starts the delete of the queue behind handle on a thread of its own and returns once the
// delete has begun and waits for the calls inside (or, should it not wait, once it is done:
// deleted is then true and the test fails).
std::thread deleteBegun(JNIEnv* env, jlong handle, std::atomic<bool>& deleted) {
  std::thread deleter([env, handle, &deleted] {
    Java_com_olm_toka_jni_wnfqueue_WNfQueueJNI_delete_1WNfQueueGeneric(env, nullptr, handle);
    deleted = true;
  });
  WNfQueueGeneric::Queue& q = reinterpret_cast<WNfQueueGeneric*>(handle)->queue();
  while (!deleted.load() && !q.closing())
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  EXPECT_FALSE(deleted.load()) << "the delete did not wait for the call inside the native";
  return deleter;
}

TEST(WNfQueueJNI, DeleteWaitsForAnEnqueueCopyingItsPayload) {
  struct Case {
    const char* what;
    bool asString;
    size_t size;  // of the payload; strings above 85 characters come from GetStringUTFChars
    bool urgent;
  };
  const Case cases[] = {
      {"array, 100 B", false, 100, false},
      {"array, 64 KiB", false, 64 << 10, false},
      {"array, 8 MiB, urgent", false, 8 << 20, true},
      {"string, 20 characters", true, 20, false},
      {"string, 4000 characters, urgent", true, 4000, true},
  };
  FakeVm vm;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const jlong handle = newQueue(vm.env());
    ASSERT_NE(handle, 0);
    // Stored before the delete begins: released with the queue.
    ASSERT_TRUE(Java_com_olm_toka_jni_wnfqueue_WNfQueueJNI_WNfQueueGeneric_1enqueue(
        vm.env(), nullptr, handle, reinterpret_cast<jbyteArray>(FakeVm::array("kept").get()), 0, -1,
        JNI_FALSE));
    std::unique_ptr<FakeVm::Object> payload = c.asString ? FakeVm::string(std::string(c.size, 's'))
                                                         : FakeVm::array(std::string(c.size, 'b'));
    std::atomic<bool> deleted{false};
    std::thread deleter;
    FakeVm::step() = [&] { deleter = deleteBegun(vm.env(), handle, deleted); };
    const jboolean stored =
        c.asString ? Java_com_olm_toka_jni_wnfqueue_WNfQueueJNI_WNfQueueGeneric_1enqueueString(
                         vm.env(), nullptr, handle, reinterpret_cast<jstring>(payload.get()),
                         c.urgent ? JNI_TRUE : JNI_FALSE)
                   : Java_com_olm_toka_jni_wnfqueue_WNfQueueJNI_WNfQueueGeneric_1enqueue(
                         vm.env(), nullptr, handle, reinterpret_cast<jbyteArray>(payload.get()), 0,
                         -1, c.urgent ? JNI_TRUE : JNI_FALSE);
    EXPECT_FALSE(FakeVm::step());  // the delete began inside the copy
    EXPECT_EQ(stored, JNI_FALSE);
    ASSERT_TRUE(deleter.joinable());
    deleter.join();
    EXPECT_TRUE(deleted.load());
  }
}

// A consumer that took its payload before the delete began keeps it: the delete waits while
// the native makes its result.
TEST(WNfQueueJNI, DeleteWaitsForADequeueMakingItsResult) {
  struct Case {
    const char* what;
    bool wait;
    bool asString;
  };
  const Case cases[] = {
      {"dequeue", false, false},
      {"dequeueAsString", false, true},
      {"waitDequeue", true, false},
      {"waitDequeueAsString", true, true},
  };
  FakeVm vm;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const jlong handle = newQueue(vm.env());
    ASSERT_NE(handle, 0);
    ASSERT_TRUE(Java_com_olm_toka_jni_wnfqueue_WNfQueueJNI_WNfQueueGeneric_1enqueue(
        vm.env(), nullptr, handle, reinterpret_cast<jbyteArray>(FakeVm::array("taken").get()), 0,
        -1, JNI_FALSE));
    std::atomic<bool> deleted{false};
    std::thread deleter;
    FakeVm::step() = [&] { deleter = deleteBegun(vm.env(), handle, deleted); };
    jobject got;
    if (c.wait && c.asString) {
      got = Java_com_olm_toka_jni_wnfqueue_WNfQueueJNI_WNfQueueGeneric_1waitDequeueAsString(
          vm.env(), nullptr, handle, -1);
    } else if (c.wait) {
      got = Java_com_olm_toka_jni_wnfqueue_WNfQueueJNI_WNfQueueGeneric_1waitDequeue(
          vm.env(), nullptr, handle, -1);
    } else if (c.asString) {
      got = Java_com_olm_toka_jni_wnfqueue_WNfQueueJNI_WNfQueueGeneric_1dequeueAsString(
          vm.env(), nullptr, handle);
    } else {
      got = Java_com_olm_toka_jni_wnfqueue_WNfQueueJNI_WNfQueueGeneric_1dequeue(vm.env(), nullptr,
                                                                                handle);
    }
    EXPECT_FALSE(FakeVm::step());
    EXPECT_EQ(FakeVm::take(got), "taken");
    ASSERT_TRUE(deleter.joinable());
    deleter.join();
    EXPECT_TRUE(deleted.load());
  }
}

}  // namespace
