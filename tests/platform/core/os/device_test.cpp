/*
 * Exercises the device layer through a fake device: registering paths under an interface GUID,
 * opening handles, blocking and overlapped calls, cancelling, removal and change notifications.
 * Calls go from a handle to the shared TestDevice, on the caller's thread when no Overlapped is
 * given and on a worker otherwise; the device records what reached it, and the tests compare that
 * with what the layer reported. The registry and its paths outlive a single test, so the tests
 * take their paths out again. Tests that need a call to be running wait for WaitBlocked before
 * they cancel or remove anything.
 */
#include "platform/core/device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A small device: control code 1 answers its input reversed, code 2 fails
// with a device error; reads block until data arrives or the call is
// cancelled; writes are kept.
class TestDevice : public plat::DeviceObject {
 public:
  static constexpr uint32_t kReverse = 1;
  static constexpr uint32_t kFail = 2;

  // The thread is recorded before the code is looked at, so failing calls show up in Threads() as
  // well. On the error paths *returned is left alone; the count is written on success.
  uint32_t IoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                     uint32_t* returned) override {
    std::lock_guard<std::mutex> lk(m_);
    threads_.push_back(std::this_thread::get_id());
    if (code == kFail) return plat::ERROR_GEN_FAILURE;
    if (code != kReverse) return plat::ERROR_INVALID_PARAMETER;
    // Checked before the copy, since the loop writes inSize bytes. Three bytes into a buffer of
    // two fail here and nothing is written.
    if (outSize < inSize) return plat::ERROR_INSUFFICIENT_BUFFER;
    auto* src = static_cast<const uint8_t*>(in);
    auto* dst = static_cast<uint8_t*>(out);
    for (uint32_t i = 0; i < inSize; ++i) dst[i] = src[inSize - 1 - i];
    *returned = inSize;
    return plat::ERROR_SUCCESS;
  }
  uint32_t Read(void* buf, uint32_t size, uint32_t* got) override {
    std::unique_lock<std::mutex> lk(m_);
    threads_.push_back(std::this_thread::get_id());
    // Remembering the generation at entry lets this read react to cancels that come after it
    // started. A cancel from before does not end it, and no flag has to be reset between reads.
    const uint64_t gen = cancelGen_;
    ++blocked_;
    // WaitBlocked sleeps on the same condition variable, so it has to be woken once blocked_ has
    // changed.
    cv_.notify_all();
    cv_.wait(lk, [&] { return !data_.empty() || cancelGen_ != gen; });
    --blocked_;
    // Data wins over a cancel: when both are present the read succeeds, and it reports an abort
    // just when there is nothing to hand out.
    if (data_.empty()) return plat::ERROR_OPERATION_ABORTED;
    // A short buffer takes the front of the data and the rest stays for the next read. With "page"
    // queued and room for 3, this read gets "pag" and the next one "e".
    const uint32_t n = std::min<uint32_t>(size, static_cast<uint32_t>(data_.size()));
    std::memcpy(buf, data_.data(), n);
    data_.erase(data_.begin(), data_.begin() + n);
    *got = n;
    return plat::ERROR_SUCCESS;
  }
  uint32_t Write(const void* buf, uint32_t size, uint32_t* written) override {
    std::lock_guard<std::mutex> lk(m_);
    auto* p = static_cast<const uint8_t*>(buf);
    writes_.emplace_back(p, p + size);
    *written = size;
    return plat::ERROR_SUCCESS;
  }
  // Moves the generation on, which ends the reads blocked at this moment. The separate count lets
  // a test see whether the layer called the device at all.
  void CancelPending() override {
    std::lock_guard<std::mutex> lk(m_);
    ++cancelGen_;
    ++cancels_;
    cv_.notify_all();
  }
  void Opened() override { ++opened; }
  void Closed() override { ++closed; }

  void Feed(const std::string& s) {
    std::lock_guard<std::mutex> lk(m_);
    data_.insert(data_.end(), s.begin(), s.end());
    cv_.notify_all();
  }
  // Waits until at least n reads are blocked inside the device. It gives up after five seconds and
  // returns false, so a call that never arrives fails the test instead of hanging it.
  bool WaitBlocked(int n) {
    std::unique_lock<std::mutex> lk(m_);
    return cv_.wait_for(lk, 5s, [&] { return blocked_ >= n; });
  }
  int Cancels() {
    std::lock_guard<std::mutex> lk(m_);
    return cancels_;
  }
  // Returns a copy made under the lock, as a worker may still be appending while the test looks at
  // the result.
  std::vector<std::vector<uint8_t>> Writes() {
    std::lock_guard<std::mutex> lk(m_);
    return writes_;
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard<std::mutex> lk(m_);
    return threads_;
  }

  // Atomic because Opened and Closed change the counters without taking m_, and the tests read
  // them directly.
  std::atomic<int> opened{0};
  std::atomic<int> closed{0};

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<uint8_t> data_;
  std::vector<std::vector<uint8_t>> writes_;
  std::vector<std::thread::id> threads_;
  uint64_t cancelGen_ = 0;
  int blocked_ = 0;
  int cancels_ = 0;
};

// Each test uses its own interface GUID and paths: the registry is global.
plat::Guid TestGuid(uint16_t n) {
  return plat::Guid{0x65D9B9AA, 0x9135, n, {0x8C, 0x36, 0xAE, 0x08, 0x8D, 0x96, 0x57, 0x68}};
}

TEST(Device, GuidText) {
  // The number passed to TestGuid becomes the third group. The first two of the eight trailing
  // bytes, 8C and 36, form the fourth group and the other six the last one; the hex digits are
  // upper case.
  EXPECT_EQ(plat::GuidToString(TestGuid(0x43EF)), "{65D9B9AA-9135-43EF-8C36-AE088D965768}");
  EXPECT_EQ(plat::GuidToString(plat::Guid{}), "{00000000-0000-0000-0000-000000000000}");
}

TEST(Device, EnumerateInRegistrationOrderPerInterface) {
  const auto a = TestGuid(1), b = TestGuid(2);
  plat::RegisterDeviceInterface(a, "/dev/sim/enum-a1", std::make_shared<TestDevice>());
  plat::RegisterDeviceInterface(b, "/dev/sim/enum-b1", std::make_shared<TestDevice>());
  // The second path for a comes after b's, so a list that mixed up the interfaces or lost the
  // order would show here.
  plat::RegisterDeviceInterface(a, "/dev/sim/enum-a2", std::make_shared<TestDevice>());
  EXPECT_EQ(plat::EnumerateDeviceInterfaces(a), (std::vector<std::string>{"/dev/sim/enum-a1", "/dev/sim/enum-a2"}));
  EXPECT_EQ(plat::EnumerateDeviceInterfaces(b), (std::vector<std::string>{"/dev/sim/enum-b1"}));
  plat::UnregisterDeviceInterface("/dev/sim/enum-a1");
  EXPECT_EQ(plat::EnumerateDeviceInterfaces(a), (std::vector<std::string>{"/dev/sim/enum-a2"}));
  plat::UnregisterDeviceInterface("/dev/sim/enum-a2");
  plat::UnregisterDeviceInterface("/dev/sim/enum-b1");
  plat::UnregisterDeviceInterface("/dev/sim/never-there");  // harmless
  EXPECT_TRUE(plat::EnumerateDeviceInterfaces(a).empty());
  EXPECT_TRUE(plat::EnumerateDeviceInterfaces(TestGuid(3)).empty());
}

TEST(Device, OpenCloseAndSynchronousCalls) {
  auto dev = std::make_shared<TestDevice>();
  plat::RegisterDeviceInterface(TestGuid(10), "/dev/sim/Sync-0", dev);

  EXPECT_EQ(plat::CreateFile("/dev/sim/none"), plat::kInvalidHandle);
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_FILE_NOT_FOUND);

  plat::HANDLE h1 = plat::CreateFile("/dev/sim/Sync-0");
  plat::HANDLE h2 = plat::CreateFile("/DEV/SIM/sync-0");  // device paths ignore case
  ASSERT_NE(h1, plat::kInvalidHandle);
  ASSERT_NE(h2, plat::kInvalidHandle);
  // Two opens of one path give two handles on the same object. Handle values must be positive and
  // fit in 31 bits, and Opened runs once per handle.
  EXPECT_NE(h1, h2);
  EXPECT_GT(h1, 0);
  EXPECT_LE(h1, 0x7FFFFFFF);
  EXPECT_EQ(dev->opened.load(), 2);
  EXPECT_EQ(plat::DeviceOfHandle(h1), dev);

  const uint8_t in[] = {1, 2, 3};
  uint8_t out[8] = {};
  // Starts at a value the call would not produce, so the 3 checked below must have been written by
  // it.
  uint32_t returned = 99;
  ASSERT_TRUE(plat::DeviceIoControl(h1, TestDevice::kReverse, in, 3, out, sizeof out, &returned, nullptr));
  EXPECT_EQ(returned, 3u);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[2], 1);
  EXPECT_EQ(dev->Threads().back(), std::this_thread::get_id());  // blocking call on the caller's thread

  EXPECT_FALSE(plat::DeviceIoControl(h1, TestDevice::kFail, nullptr, 0, out, sizeof out, &returned, nullptr));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_GEN_FAILURE);
  EXPECT_FALSE(plat::DeviceIoControl(h1, TestDevice::kReverse, in, 3, out, 2, &returned, nullptr));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_INSUFFICIENT_BUFFER);

  uint32_t written = 0;
  ASSERT_TRUE(plat::WriteFile(h2, "abc", 3, &written, nullptr));
  EXPECT_EQ(written, 3u);
  // The data has to be there before the read: this is a blocking call on the test's own thread,
  // and nobody else would feed the device while it waits.
  dev->Feed("xyz");
  char buf[8] = {};
  uint32_t got = 0;
  ASSERT_TRUE(plat::ReadFile(h2, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(std::string(buf, got), "xyz");

  EXPECT_TRUE(plat::CloseHandle(h1));
  // A handle is dead after its first close. The second close fails and does not reach the device,
  // which is why the closed count below is 2 after three calls on two handles.
  EXPECT_FALSE(plat::CloseHandle(h1));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_HANDLE);
  EXPECT_FALSE(plat::WriteFile(h1, "a", 1, &written, nullptr));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_HANDLE);
  EXPECT_EQ(plat::DeviceOfHandle(h1), nullptr);
  EXPECT_TRUE(plat::CloseHandle(h2));
  EXPECT_EQ(dev->closed.load(), 2);
  plat::UnregisterDeviceInterface("/dev/sim/Sync-0");
}

TEST(Device, CallsTheDeviceDoesNotImplementFail) {
  // A plain DeviceObject overrides nothing, so this shows the base class's answer to a read. The
  // count starts at 5 and must be set to 0 although the call fails.
  plat::RegisterDeviceInterface(TestGuid(11), "/dev/sim/bare", std::make_shared<plat::DeviceObject>());
  plat::HANDLE h = plat::CreateFile("/dev/sim/bare");
  char buf[4];
  uint32_t got = 5;
  EXPECT_FALSE(plat::ReadFile(h, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_FUNCTION);
  EXPECT_EQ(got, 0u);
  plat::CloseHandle(h);
  plat::UnregisterDeviceInterface("/dev/sim/bare");
}

TEST(Device, OverlappedCallRunsOnAWorkerAndSetsTheEvent) {
  auto dev = std::make_shared<TestDevice>();
  plat::RegisterDeviceInterface(TestGuid(12), "/dev/sim/ov", dev);
  plat::HANDLE h = plat::CreateFile("/dev/sim/ov");
  plat::Event done(true, true);  // starting the call resets it
  plat::Overlapped ov;
  ov.hEvent = &done;
  char buf[16] = {};
  uint32_t got = 0;
  EXPECT_FALSE(plat::ReadFile(h, buf, sizeof buf, &got, &ov));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_IO_PENDING);
  // From here the worker sits in Read with no data, so the call cannot finish before Feed, and the
  // checks for an unset event and an incomplete result do not race with it.
  ASSERT_TRUE(dev->WaitBlocked(1));
  EXPECT_FALSE(done.IsSet());
  uint32_t bytes = 0;
  EXPECT_FALSE(plat::GetOverlappedResult(h, &ov, &bytes, false));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_IO_INCOMPLETE);

  dev->Feed("page");
  EXPECT_EQ(done.Wait(5000), plat::kWaitObject0);
  ASSERT_TRUE(plat::GetOverlappedResult(h, &ov, &bytes, false));
  EXPECT_EQ(bytes, 4u);
  EXPECT_EQ(ov.bytesTransferred, 4u);
  EXPECT_EQ(std::string(buf, 4), "page");
  // The last recorded thread belongs to this read, and it must differ from the test's thread,
  // unlike in the synchronous case.
  EXPECT_NE(dev->Threads().back(), std::this_thread::get_id());

  // A control call, waited for by GetOverlappedResult itself.
  const uint8_t in[] = {9, 8};
  uint8_t out[2] = {};
  uint32_t returned = 0;
  EXPECT_FALSE(plat::DeviceIoControl(h, TestDevice::kReverse, in, 2, out, 2, &returned, &ov));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_IO_PENDING);
  ASSERT_TRUE(plat::GetOverlappedResult(h, &ov, &bytes, true));
  EXPECT_EQ(bytes, 2u);
  EXPECT_EQ(out[0], 8);
  // A failing one reports the device's error.
  EXPECT_FALSE(plat::DeviceIoControl(h, TestDevice::kFail, nullptr, 0, out, 2, &returned, &ov));
  // Starting an overlapped call returns false whether the device will succeed or fail. The
  // device's own error comes out here, once the call has finished.
  EXPECT_FALSE(plat::GetOverlappedResult(h, &ov, &bytes, true));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_GEN_FAILURE);

  // An Overlapped that no call was started with is refused at once. Waiting was asked for, but
  // nothing would ever complete it.
  plat::Overlapped unused;
  EXPECT_FALSE(plat::GetOverlappedResult(h, &unused, &bytes, true));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_PARAMETER);
  plat::CloseHandle(h);
  plat::UnregisterDeviceInterface("/dev/sim/ov");
}

TEST(Device, OverlappedCallsOfAHandleRunInOrder) {
  auto dev = std::make_shared<TestDevice>();
  plat::RegisterDeviceInterface(TestGuid(13), "/dev/sim/order", dev);
  plat::HANDLE h = plat::CreateFile("/dev/sim/order");
  constexpr int kCount = 20;
  // The three vectors get their full size up front, because the running calls hold pointers to
  // their elements. Growing one inside the loop could move the elements while a worker still uses
  // them.
  std::vector<plat::Event> events(kCount);
  std::vector<plat::Overlapped> ovs(kCount);
  std::vector<uint8_t> data(kCount);
  for (int i = 0; i < kCount; ++i) {
    data[i] = static_cast<uint8_t>(i);
    ovs[i].hEvent = &events[i];
    uint32_t w = 0;
    EXPECT_FALSE(plat::WriteFile(h, &data[i], 1, &w, &ovs[i]));
  }
  for (int i = 0; i < kCount; ++i) {
    uint32_t bytes = 0;
    ASSERT_TRUE(plat::GetOverlappedResult(h, &ovs[i], &bytes, true));
    EXPECT_EQ(bytes, 1u);
  }
  auto writes = dev->Writes();
  ASSERT_EQ(writes.size(), size_t{kCount});
  // Byte i was sent by call i, so the recorded writes must read 0, 1, 2 up to 19. A swapped pair
  // would show which calls overtook one another.
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(writes[i], std::vector<uint8_t>{uint8_t(i)});
  plat::CloseHandle(h);
  plat::UnregisterDeviceInterface("/dev/sim/order");
}

TEST(Device, CancelIoEndsTheRunningAndQueuedCalls) {
  auto dev = std::make_shared<TestDevice>();
  plat::RegisterDeviceInterface(TestGuid(14), "/dev/sim/cancel", dev);
  plat::HANDLE h = plat::CreateFile("/dev/sim/cancel");
  plat::Event e1, e2;
  plat::Overlapped ov1, ov2;
  ov1.hEvent = &e1;
  ov2.hEvent = &e2;
  char b1[4], b2[4];
  uint32_t got;
  plat::ReadFile(h, b1, 4, &got, &ov1);
  plat::ReadFile(h, b2, 4, &got, &ov2);  // queued behind the first
  // Waits for one blocked read and not two: calls of a handle run one after another, so the second
  // does not enter the device while the first is there.
  ASSERT_TRUE(dev->WaitBlocked(1));
  EXPECT_TRUE(plat::CancelIo(h));
  // Starts at 7 to show that an aborted call sets the count to 0.
  uint32_t bytes = 7;
  EXPECT_FALSE(plat::GetOverlappedResult(h, &ov1, &bytes, true));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_OPERATION_ABORTED);
  EXPECT_FALSE(plat::GetOverlappedResult(h, &ov2, &bytes, true));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_OPERATION_ABORTED);
  EXPECT_EQ(bytes, 0u);
  EXPECT_TRUE(e1.IsSet());
  EXPECT_TRUE(e2.IsSet());
  // Two calls were ended but the device was told once: the queued read had not reached it and was
  // aborted by the layer alone.
  EXPECT_EQ(dev->Cancels(), 1);
  // With nothing running the device is not bothered.
  EXPECT_TRUE(plat::CancelIo(h));
  EXPECT_EQ(dev->Cancels(), 1);
  EXPECT_FALSE(plat::CancelIo(12345678));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_HANDLE);

  // The handle still works after a cancel.
  dev->Feed("ok");
  // The Overlapped can be used again because its earlier call has finished and its result has been
  // collected.
  EXPECT_FALSE(plat::ReadFile(h, b1, 4, &got, &ov1));
  ASSERT_TRUE(plat::GetOverlappedResult(h, &ov1, &bytes, true));
  EXPECT_EQ(bytes, 2u);

  // Closing with a call running ends it first.
  plat::ReadFile(h, b1, 4, &got, &ov1);
  ASSERT_TRUE(dev->WaitBlocked(1));
  EXPECT_TRUE(plat::CloseHandle(h));
  // No wait is needed before this check: CloseHandle returns after the running call has ended. The
  // result can still be asked for with the closed handle.
  EXPECT_TRUE(e1.IsSet());
  EXPECT_FALSE(plat::GetOverlappedResult(h, &ov1, &bytes, false));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_OPERATION_ABORTED);
  plat::UnregisterDeviceInterface("/dev/sim/cancel");
}

TEST(Device, RemovedDeviceFailsItsOpenHandles) {
  auto dev = std::make_shared<TestDevice>();
  plat::RegisterDeviceInterface(TestGuid(15), "/dev/sim/removed", dev);
  plat::HANDLE h = plat::CreateFile("/dev/sim/removed");
  plat::HANDLE blocked = plat::CreateFile("/dev/sim/removed");
  plat::Event e;
  plat::Overlapped ov;
  ov.hEvent = &e;
  char buf[4];
  uint32_t got;
  plat::ReadFile(blocked, buf, 4, &got, &ov);
  ASSERT_TRUE(dev->WaitBlocked(1));

  plat::UnregisterDeviceInterface("/dev/sim/removed");
  uint32_t bytes;
  EXPECT_FALSE(plat::GetOverlappedResult(blocked, &ov, &bytes, true));
  // TestDevice's Read answers a cancel with ERROR_OPERATION_ABORTED. After a removal the layer
  // reports the missing device instead, so a caller can tell the two cases apart.
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_DEVICE_NOT_CONNECTED);
  uint32_t w;
  EXPECT_FALSE(plat::WriteFile(h, "a", 1, &w, nullptr));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_DEVICE_NOT_CONNECTED);
  // On a dead handle even an overlapped call fails immediately with the final error and does not
  // become pending.
  EXPECT_FALSE(plat::ReadFile(h, buf, 4, &got, &ov));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(plat::CreateFile("/dev/sim/removed"), plat::kInvalidHandle);
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_FILE_NOT_FOUND);

  // Plugged in again: a new handle works, the old ones stay dead.
  auto again = std::make_shared<TestDevice>();
  plat::RegisterDeviceInterface(TestGuid(15), "/dev/sim/removed", again);
  plat::HANDLE h2 = plat::CreateFile("/dev/sim/removed");
  ASSERT_NE(h2, plat::kInvalidHandle);
  EXPECT_NE(h2, h);
  EXPECT_TRUE(plat::WriteFile(h2, "b", 1, &w, nullptr));
  // The old handle stays bound to the object it was opened on and does not move over to the new
  // device registered under the same path.
  EXPECT_FALSE(plat::WriteFile(h, "a", 1, &w, nullptr));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_TRUE(plat::CloseHandle(h));
  EXPECT_TRUE(plat::CloseHandle(blocked));
  EXPECT_TRUE(plat::CloseHandle(h2));
  // Dead handles must still be closed, and the close still reaches the old device: two opens, two
  // closes. None of the failed writes got through to it.
  EXPECT_EQ(dev->closed.load(), 2);
  EXPECT_TRUE(dev->Writes().empty());
  plat::UnregisterDeviceInterface("/dev/sim/removed");
}

// The new thread starts with ERROR_SUCCESS, not with the value set by its creator, and the error
// it sets itself does not leak back.
TEST(Device, LastErrorIsPerThread) {
  plat::SetLastError(plat::ERROR_SEM_TIMEOUT);
  uint32_t other = 1;
  plat::Thread t;
  t.Start([&] {
    other = plat::GetLastError();
    plat::SetLastError(plat::ERROR_GEN_FAILURE);
    return 0u;
  });
  t.Join();
  EXPECT_EQ(other, plat::ERROR_SUCCESS);
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_SEM_TIMEOUT);
}

// Device-change notifications reach a target owned by a thread that pumps.
class NotifyThread {
 public:
  // Holds copies, because the broadcast that the message points to is read just while the handler
  // runs and the test looks at the results later.
  struct Seen {
    plat::WPARAM event;
    std::string path;
    plat::Guid guid;
    std::thread::id thread;
    bool hooked;
  };

  // The target is made on the new thread, as its handler runs on the thread that owns it. The
  // constructor waits for ready_, so notify_ and id_ are set before anyone can ask for them and
  // need no lock.
  explicit NotifyThread(const plat::Guid& guid) {
    t_.Start([this, guid] {
      plat::QueueTarget target([this](uint32_t msg, plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
        if (msg != plat::WM_DEVICECHANGE) return 0;
        auto* b = reinterpret_cast<const plat::DeviceBroadcast*>(l);
        std::lock_guard<std::mutex> lk(m_);
        seen_.push_back({w, b->path, b->interfaceGuid, std::this_thread::get_id(), hookedNow_});
        hookedNow_ = false;
        cv_.notify_all();
        return 1;
      });
      // The hook runs ahead of the handler on the same thread. It raises hookedNow_, which the
      // handler stores and clears, so each entry tells whether its own message passed through the
      // hook.
      plat::HHOOK hook = plat::SetCallWndProcHook([this](plat::HWND, uint32_t msg, plat::WPARAM, plat::LPARAM) {
        if (msg == plat::WM_DEVICECHANGE) hookedNow_ = true;
      });
      notify_ = plat::RegisterDeviceNotification(&target, guid);
      id_ = std::this_thread::get_id();
      ready_.Set();
      while (!stop_) target.PumpUntil([this] { return stop_.load(); }, 20ms);
      // The hook and the registration are withdrawn while the target still exists; it goes away
      // when this function returns.
      plat::UnhookCallWndProc(hook);
      if (notify_) plat::UnregisterDeviceNotification(notify_);
      return 0u;
    });
    ready_.Wait(plat::kInfinite);
  }
  // The pump loop looks at stop_ again after at most about 20 ms. Joining here keeps the members
  // alive until the thread has stopped using them.
  ~NotifyThread() {
    stop_ = true;
    t_.Join();
  }
  // After five seconds it returns whatever has arrived, so the caller has to check the size before
  // indexing.
  std::vector<Seen> WaitFor(size_t n) {
    std::unique_lock<std::mutex> lk(m_);
    cv_.wait_for(lk, 5s, [&] { return seen_.size() >= n; });
    return seen_;
  }
  plat::HDEVNOTIFY notify() const { return notify_; }
  std::thread::id id() const { return id_; }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Seen> seen_;
  bool hookedNow_ = false;
  plat::HDEVNOTIFY notify_ = 0;
  std::thread::id id_;
  plat::Event ready_;
  std::atomic<bool> stop_{false};
  plat::Thread t_;
};

TEST(DeviceNotification, ArrivalAndRemovalReachTheTargetOnItsThread) {
  const auto guid = TestGuid(20);
  NotifyThread watcher(guid);
  ASSERT_NE(watcher.notify(), 0u);
  plat::RegisterDeviceInterface(TestGuid(21), "/dev/sim/other-kind", std::make_shared<TestDevice>());
  plat::RegisterDeviceInterface(guid, "/dev/sim/notify-1", std::make_shared<TestDevice>());
  plat::UnregisterDeviceInterface("/dev/sim/notify-1");
  plat::UnregisterDeviceInterface("/dev/sim/other-kind");
  // Four changes were made but two are expected: those of the other interface GUID must be
  // filtered out.
  auto seen = watcher.WaitFor(2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].event, plat::DBT_DEVICEARRIVAL);
  EXPECT_EQ(seen[1].event, plat::DBT_DEVICEREMOVECOMPLETE);
  for (auto& s : seen) {
    EXPECT_EQ(s.path, "/dev/sim/notify-1");
    EXPECT_EQ(s.guid, guid);
    EXPECT_EQ(s.thread, watcher.id());
    EXPECT_TRUE(s.hooked);  // handled as a sent message: the thread's hook saw it
  }
}

TEST(DeviceNotification, NothingArrivesAfterUnregistering) {
  const auto guid = TestGuid(22);
  std::vector<plat::WPARAM> seen;
  plat::QueueTarget target([&](uint32_t msg, plat::WPARAM w, plat::LPARAM) -> plat::LRESULT {
    if (msg == plat::WM_DEVICECHANGE) seen.push_back(w);
    return 0;
  });
  plat::HDEVNOTIFY n = plat::RegisterDeviceNotification(&target, guid);
  ASSERT_NE(n, 0u);
  plat::RegisterDeviceInterface(guid, "/dev/sim/notify-2", std::make_shared<TestDevice>());
  EXPECT_TRUE(seen.empty());  // queued, not run inside the registering call
  // The target belongs to the test's own thread, so its handler has no chance to run until this
  // call. That makes the checks before and after it exact, with no waiting.
  target.Pump();
  EXPECT_EQ(seen, std::vector<plat::WPARAM>{plat::DBT_DEVICEARRIVAL});
  plat::UnregisterDeviceInterface("/dev/sim/notify-2");  // queued ...
  EXPECT_TRUE(plat::UnregisterDeviceNotification(n));    // ... and withdrawn
  EXPECT_FALSE(plat::UnregisterDeviceNotification(n));
  target.Pump();
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(plat::RegisterDeviceNotification(nullptr, guid), 0u);
}

TEST(DeviceNotification, ATargetMadeLaterAtTheSameAddressGetsNothing) {
  const auto guid = TestGuid(23);
  int calls = 0;
  auto handler = [&](uint32_t, plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
    ++calls;
    return 0;
  };
  // Raw storage puts both targets at the same address on purpose. A registration that remembered
  // just the pointer would deliver the first target's messages to the second.
  alignas(plat::QueueTarget) unsigned char storage[sizeof(plat::QueueTarget)];
  auto* first = new (storage) plat::QueueTarget(handler);
  plat::HDEVNOTIFY n = plat::RegisterDeviceNotification(first, guid);
  ASSERT_NE(n, 0u);
  first->~QueueTarget();
  auto* second = new (storage) plat::QueueTarget(handler);
  ASSERT_EQ(static_cast<plat::HWND>(second), static_cast<plat::HWND>(first));
  plat::RegisterDeviceInterface(guid, "/dev/sim/notify-3", std::make_shared<TestDevice>());
  second->Pump();
  EXPECT_EQ(calls, 0);
  // The registration itself stays valid until it is withdrawn.
  EXPECT_TRUE(plat::UnregisterDeviceNotification(n));
  // Objects built with placement new have to be destroyed by hand; the storage array would not do
  // it.
  second->~QueueTarget();
  plat::UnregisterDeviceInterface("/dev/sim/notify-3");
}

}  // namespace
