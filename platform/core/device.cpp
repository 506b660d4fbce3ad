/*
 * Keeps an in-memory table of devices registered by path and runs control, read and write calls on
 * them in the manner of Win32 handles and overlapped I/O. CreateFile ties a handle to one
 * registration; DeviceIoControl, ReadFile and WriteFile go through Run, which calls the device on
 * the caller's thread or queues the call for the handle's own worker. A queued call ends in
 * Finish, where GetOverlappedResult picks up its status. Closing, cancelling and unregistering
 * empty the queue under the handle's lock, then finish the taken calls. The registry lock and a
 * handle's lock are never held together, and device methods run with neither held.
 */
#include "platform/core/device.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <unordered_map>

#include "platform/core/message_internal.h"

namespace plat {

namespace {

// Per thread, so a status met on a worker does not show up here for the caller; it travels in
// OpState and is set by GetOverlappedResult on the thread that asks.
thread_local uint32_t t_lastError = ERROR_SUCCESS;

// Folds only A to Z, independent of locale; other bytes must match exactly. The size test comes
// first because std::equal reads b for the full length of a.
bool SameAsciiNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
           return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
         });
}

// One registration of a device. Open handles share it, so the device object outlives its removal
// from the registry. removed is never cleared: registering the path again makes a new Instance,
// and handles on the old one stay disconnected.
struct Instance {
  Guid guid;
  std::string path;
  std::shared_ptr<DeviceObject> dev;
  std::atomic<bool> removed{false};
};

// One overlapped call.
struct OpState {
  // Holds the caller's buffers as plain pointers, so they must stay valid until the call is done.
  std::function<uint32_t(uint32_t*)> call;
  Event* ev = nullptr;
  Overlapped* ov = nullptr;
  // Read by the worker only before it starts the call. A call already inside the device can be
  // stopped only through CancelPending.
  std::atomic<bool> cancelled{false};
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  uint32_t status = ERROR_IO_PENDING;
  uint32_t bytes = 0;
};

// Runs once per call, by whoever took it off the queue: the worker, or a closing, cancelling or
// unregistering thread. It writes into the caller's Overlapped, which therefore must live until
// then.
void Finish(OpState& op, uint32_t status, uint32_t bytes) {
  {
    std::lock_guard<std::mutex> lk(op.m);
    op.status = status;
    op.bytes = bytes;
    if (op.ov) {
      op.ov->internalStatus = status;
      op.ov->bytesTransferred = bytes;
    }
    op.done = true;
    // Under the lock: whoever sees the call done sees the event set, and
    // whoever woke on the event finds the result ready.
    if (op.ev) op.ev->Set();
  }
  op.cv.notify_all();
}

// State of one open handle; m guards the queue, current, syncCalls and closing. The worker holds a
// reference to this state, so once a worker has started, the state is released only after
// CloseHandle ends the loop.
struct HandleState {
  HANDLE h = kInvalidHandle;
  std::shared_ptr<Instance> inst;
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::shared_ptr<OpState>> queue;
  std::shared_ptr<OpState> current;  // running on the worker
  int syncCalls = 0;                 // blocking calls running
  bool closing = false;
  std::thread worker;

  // Takes the queued calls and tells whether a call runs; with hs.m held.
  std::deque<std::shared_ptr<OpState>> TakeQueuedLocked(bool* running) {
    // The calls are handed back rather than finished here, so that Finish, which sets events and
    // wakes waiters, runs after hs.m is released.
    std::deque<std::shared_ptr<OpState>> taken;
    taken.swap(queue);
    if (current) current->cancelled = true;
    *running = current != nullptr || syncCalls > 0;
    return taken;
  }
};

struct Notification {
  HDEVNOTIFY id;
  detail::TargetRef target;  // not the HWND: a later target at its address is another window
  Guid guid;
};

struct DevRegistry {
  std::mutex m;
  std::vector<std::shared_ptr<Instance>> devices;  // present, in registration order
  std::unordered_map<HANDLE, std::shared_ptr<HandleState>> handles;
  HANDLE nextHandle = 1;
  std::vector<Notification> notifications;
  HDEVNOTIFY nextNotification = 1;
};

// Never destroyed: worker threads may still run during static destruction.
DevRegistry& Reg() {
  static DevRegistry* r = new DevRegistry;
  return *r;
}

// With r.m held.
std::vector<std::shared_ptr<Instance>>::iterator FindPathLocked(DevRegistry& r, const std::string& path) {
  // An exact spelling wins over one that differs only in case; among the latter, the earliest
  // registered is taken.
  auto it = std::find_if(r.devices.begin(), r.devices.end(), [&](auto& d) { return d->path == path; });
  if (it != r.devices.end()) return it;
  return std::find_if(r.devices.begin(), r.devices.end(), [&](auto& d) { return SameAsciiNoCase(d->path, path); });
}

std::shared_ptr<HandleState> FindHandle(HANDLE h) {
  DevRegistry& r = Reg();
  std::lock_guard<std::mutex> lk(r.m);
  auto it = r.handles.find(h);
  return it == r.handles.end() ? nullptr : it->second;
}

void Broadcast(const Guid& guid, const std::string& path, uintptr_t event) {
  // Targets are copied so that NotifyMessage runs without r.m. The check passed to it locks r.m
  // itself and would deadlock if it ran on a thread already holding it.
  std::vector<Notification> targets;
  {
    DevRegistry& r = Reg();
    std::lock_guard<std::mutex> lk(r.m);
    for (auto& n : r.notifications)
      if (n.guid == guid) targets.push_back(n);
  }
  for (auto& n : targets) {
    // lParam carries only a raw pointer, so the shared_ptr is passed along with it to own the
    // payload.
    auto b = std::make_shared<DeviceBroadcast>(DeviceBroadcast{guid, path});
    const HDEVNOTIFY id = n.id;
    detail::NotifyMessage(n.target, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(b.get()), b, [id] {
      DevRegistry& r = Reg();
      std::lock_guard<std::mutex> lk(r.m);
      return std::any_of(r.notifications.begin(), r.notifications.end(),
                         [id](const Notification& x) { return x.id == id; });
    });
  }
}

// A failure of a device that went away meanwhile reads as "not connected".
uint32_t MapRemoved(const Instance& inst, uint32_t status) {
  // A call that succeeded keeps its success even if the device was removed while it ran.
  if (status != ERROR_SUCCESS && inst.removed.load()) return ERROR_DEVICE_NOT_CONNECTED;
  return status;
}

void WorkerLoop(std::shared_ptr<HandleState> hs) {
  for (;;) {
    std::shared_ptr<OpState> op;
    {
      std::unique_lock<std::mutex> lk(hs->m);
      hs->cv.wait(lk, [&] { return hs->closing || !hs->queue.empty(); });
      // CloseHandle empties the queue in the same locked step that sets closing, and Run refuses
      // calls after that, so no call is left behind here.
      if (hs->queue.empty()) return;  // closing
      op = std::move(hs->queue.front());
      hs->queue.pop_front();
      hs->current = op;
    }
    uint32_t bytes = 0;
    uint32_t status;
    // Tested before cancelled because unregistering sets both, and the caller should then see "not
    // connected" rather than "aborted". It also catches a call queued just after
    // UnregisterDeviceInterface had emptied the queue.
    if (hs->inst->removed.load())
      status = ERROR_DEVICE_NOT_CONNECTED;
    else if (op->cancelled.load())
      status = ERROR_OPERATION_ABORTED;
    else
      status = MapRemoved(*hs->inst, op->call(&bytes));
    {
      std::lock_guard<std::mutex> lk(hs->m);
      // Cleared before Finish, so once a waiter sees the result, a later CancelIo no longer counts
      // this call as running and does not disturb the device for it.
      hs->current.reset();
    }
    Finish(*op, status, bytes);
  }
}

void AbortAll(std::deque<std::shared_ptr<OpState>>& ops, uint32_t status) {
  for (auto& op : ops) Finish(*op, status, 0);
  ops.clear();
}

// Runs a device call on the handle: blocking with ov null, else queued on the
// handle's worker.
bool Run(HANDLE h, Overlapped* ov, uint32_t* count, std::function<uint32_t(DeviceObject&, uint32_t*)> call) {
  auto hs = FindHandle(h);
  if (!hs) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // For a queued call the count stays 0 here; the real one comes from GetOverlappedResult.
  if (count) *count = 0;
  if (hs->inst->removed.load()) {
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return false;
  }
  std::shared_ptr<DeviceObject> dev = hs->inst->dev;
  if (!ov) {
    {
      std::lock_guard<std::mutex> lk(hs->m);
      // Counted so that another thread closing, cancelling or unregistering knows a blocking call
      // is in the device and calls CancelPending.
      ++hs->syncCalls;
    }
    uint32_t n = 0;
    uint32_t status = call(*dev, &n);
    {
      std::lock_guard<std::mutex> lk(hs->m);
      --hs->syncCalls;
    }
    status = MapRemoved(*hs->inst, status);
    if (count) *count = n;
    if (status != ERROR_SUCCESS) {
      SetLastError(status);
      return false;
    }
    return true;
  }

  auto op = std::make_shared<OpState>();
  op->call = [dev, call = std::move(call)](uint32_t* n) { return call(*dev, n); };
  op->ev = ov->hEvent;
  op->ov = ov;
  // The event and the Overlapped fields are reset before the call is queued. The worker may finish
  // it before Run returns, and a later reset would wipe out the signal and leave a waiter hanging.
  if (ov->hEvent) ov->hEvent->Reset();
  ov->internalStatus = ERROR_IO_PENDING;
  ov->bytesTransferred = 0;
  ov->op = op;
  {
    std::lock_guard<std::mutex> lk(hs->m);
    // The handle may have been closed since FindHandle returned it; a call queued now would have
    // no worker to run it.
    if (hs->closing) {
      ov->op.reset();
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    // The worker starts with the first overlapped call, so handles used only for blocking calls
    // have no thread. Testing under hs->m keeps two callers from starting one each.
    if (!hs->worker.joinable()) {
      try {
        hs->worker = std::thread(WorkerLoop, hs);
      } catch (const std::system_error&) {
        ov->op.reset();
        SetLastError(ERROR_GEN_FAILURE);
        return false;
      }
    }
    hs->queue.push_back(op);
  }
  hs->cv.notify_all();
  // Reported even if the worker has already finished the call: false with ERROR_IO_PENDING means
  // accepted, and the outcome is read from the Overlapped.
  SetLastError(ERROR_IO_PENDING);
  return false;
}

}  // namespace

std::string GuidToString(const Guid& g) {
  // The text is 38 characters: 32 hex digits, 4 dashes and 2 braces. With the terminator it needs
  // 39 bytes.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1, g.data2, g.data3,
                g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return buf;
}

uint32_t GetLastError() { return t_lastError; }
void SetLastError(uint32_t code) { t_lastError = code; }

DeviceObject::~DeviceObject() = default;
// Base answer for a device that does not support the operation: zero bytes and
// ERROR_INVALID_FUNCTION. Read and Write follow the same pattern.
uint32_t DeviceObject::IoControl(uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t* returned) {
  if (returned) *returned = 0;
  return ERROR_INVALID_FUNCTION;
}
uint32_t DeviceObject::Read(void*, uint32_t, uint32_t* got) {
  if (got) *got = 0;
  return ERROR_INVALID_FUNCTION;
}
uint32_t DeviceObject::Write(const void*, uint32_t, uint32_t* written) {
  if (written) *written = 0;
  return ERROR_INVALID_FUNCTION;
}
// A device whose calls can block for long should override this, since CloseHandle joins the worker
// and so waits for its current call to return.
void DeviceObject::CancelPending() {}

void RegisterDeviceInterface(const Guid& guid, const std::string& path, std::shared_ptr<DeviceObject> dev) {
  if (path.empty() || !dev) return;
  // A path registered again replaces the old device (which goes away first).
  bool present;
  {
    DevRegistry& r = Reg();
    std::lock_guard<std::mutex> lk(r.m);
    present = FindPathLocked(r, path) != r.devices.end();
  }
  // Called after the lock is released because it takes the same non-recursive mutex. The match
  // ignores case: registering "DEV1" while "dev1" is present removes "dev1", and listeners are
  // sent the removal before the arrival.
  if (present) UnregisterDeviceInterface(path);
  auto inst = std::make_shared<Instance>();
  inst->guid = guid;
  inst->path = path;
  inst->dev = std::move(dev);
  {
    DevRegistry& r = Reg();
    std::lock_guard<std::mutex> lk(r.m);
    r.devices.push_back(inst);
  }
  Broadcast(guid, path, DBT_DEVICEARRIVAL);
}

void UnregisterDeviceInterface(const std::string& path) {
  std::shared_ptr<Instance> inst;
  std::vector<std::shared_ptr<HandleState>> open;
  {
    DevRegistry& r = Reg();
    std::lock_guard<std::mutex> lk(r.m);
    auto it = FindPathLocked(r, path);
    if (it == r.devices.end()) return;
    inst = *it;
    r.devices.erase(it);
    // Set before the queues are emptied, so a call that slips in afterwards still meets the flag
    // in the worker. The handles themselves stay in the table until their owners close them.
    inst->removed = true;
    for (auto& [h, hs] : r.handles)
      if (hs->inst == inst) open.push_back(hs);
  }
  bool running = false;
  for (auto& hs : open) {
    bool r = false;
    std::deque<std::shared_ptr<OpState>> queued;
    {
      std::lock_guard<std::mutex> lk(hs->m);
      queued = hs->TakeQueuedLocked(&r);
    }
    AbortAll(queued, ERROR_DEVICE_NOT_CONNECTED);
    running = running || r;
  }
  // Called once for the device, however many of its handles had a call running.
  if (running) inst->dev->CancelPending();
  Broadcast(inst->guid, inst->path, DBT_DEVICEREMOVECOMPLETE);
}

std::vector<std::string> EnumerateDeviceInterfaces(const Guid& guid) {
  std::vector<std::string> paths;
  DevRegistry& r = Reg();
  std::lock_guard<std::mutex> lk(r.m);
  for (auto& d : r.devices)
    if (d->guid == guid) paths.push_back(d->path);
  return paths;
}

HANDLE CreateFile(const std::string& path) {
  std::shared_ptr<HandleState> hs;
  {
    DevRegistry& r = Reg();
    std::lock_guard<std::mutex> lk(r.m);
    auto it = FindPathLocked(r, path);
    if (it == r.devices.end()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return kInvalidHandle;
    }
    // Next free number; handles are not reused at once, so a stale handle
    // does not reach a new device.
    HANDLE h = r.nextHandle;
    while (r.handles.count(h)) h = h >= 0x7FFFFFFF ? 1 : h + 1;
    // Numbers wrap from 0x7FFFFFFF to 1, skipping those still open and never giving 0. If
    // 0x7FFFFFFF is handed out now, the next search starts at 1, and takes 2 if 1 is still open.
    r.nextHandle = h >= 0x7FFFFFFF ? 1 : h + 1;
    hs = std::make_shared<HandleState>();
    hs->h = h;
    hs->inst = *it;
    r.handles.emplace(h, hs);
  }
  hs->inst->dev->Opened();
  return hs->h;
}

bool CloseHandle(HANDLE h) {
  std::shared_ptr<HandleState> hs;
  {
    DevRegistry& r = Reg();
    std::lock_guard<std::mutex> lk(r.m);
    auto it = r.handles.find(h);
    if (it == r.handles.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    hs = std::move(it->second);
    // Erased under the lock, so of two threads closing the same handle one goes on and the other
    // gets ERROR_INVALID_HANDLE.
    r.handles.erase(it);
  }
  bool running = false;
  std::deque<std::shared_ptr<OpState>> queued;
  {
    std::lock_guard<std::mutex> lk(hs->m);
    hs->closing = true;
    queued = hs->TakeQueuedLocked(&running);
  }
  hs->cv.notify_all();
  AbortAll(queued, ERROR_OPERATION_ABORTED);
  if (running) hs->inst->dev->CancelPending();
  // Can be read without hs->m, because Run starts no worker once closing is set. The join ensures
  // that no queued call is still in the device when Closed is called.
  if (hs->worker.joinable()) {
    // The handle can be closed from its own worker, for example within a device call. Joining
    // itself would fail, so the thread is detached and leaves the loop later, kept valid by its
    // own reference to the state.
    if (hs->worker.get_id() == std::this_thread::get_id())
      hs->worker.detach();
    else
      hs->worker.join();
  }
  hs->inst->dev->Closed();
  return true;
}

bool DeviceIoControl(HANDLE h, uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                     uint32_t* returned, Overlapped* ov) {
  return Run(h, ov, returned,
             [=](DeviceObject& d, uint32_t* n) { return d.IoControl(code, in, inSize, out, outSize, n); });
}

bool ReadFile(HANDLE h, void* buf, uint32_t size, uint32_t* got, Overlapped* ov) {
  return Run(h, ov, got, [=](DeviceObject& d, uint32_t* n) { return d.Read(buf, size, n); });
}

bool WriteFile(HANDLE h, const void* buf, uint32_t size, uint32_t* written, Overlapped* ov) {
  return Run(h, ov, written, [=](DeviceObject& d, uint32_t* n) { return d.Write(buf, size, n); });
}

bool GetOverlappedResult(HANDLE, Overlapped* ov, uint32_t* bytes, bool wait) {
  if (!ov || !ov->op) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // The result comes from the Overlapped alone, so it can still be read after the handle is
  // closed. The local reference keeps the state alive during the wait.
  auto op = std::static_pointer_cast<OpState>(ov->op);
  std::unique_lock<std::mutex> lk(op->m);
  if (!op->done) {
    if (!wait) {
      SetLastError(ERROR_IO_INCOMPLETE);
      return false;
    }
    op->cv.wait(lk, [&] { return op->done; });
  }
  // The byte count is handed out for failed calls too.
  if (bytes) *bytes = op->bytes;
  if (op->status != ERROR_SUCCESS) {
    SetLastError(op->status);
    return false;
  }
  return true;
}

// Cancels the handle's calls from all threads, not just the caller's, and does not wait for a
// running one. That call ends with whatever status the device returns.
bool CancelIo(HANDLE h) {
  auto hs = FindHandle(h);
  if (!hs) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  bool running = false;
  std::deque<std::shared_ptr<OpState>> queued;
  {
    std::lock_guard<std::mutex> lk(hs->m);
    queued = hs->TakeQueuedLocked(&running);
  }
  AbortAll(queued, ERROR_OPERATION_ABORTED);
  if (running) hs->inst->dev->CancelPending();
  return true;
}

// Still gives the device after it was unregistered, as long as the handle is open. An unknown
// handle yields null without setting the last error.
std::shared_ptr<DeviceObject> DeviceOfHandle(HANDLE h) {
  auto hs = FindHandle(h);
  return hs ? hs->inst->dev : nullptr;
}

HDEVNOTIFY RegisterDeviceNotification(HWND target, const Guid& guid) {
  detail::TargetRef ref = detail::RefOf(target);
  if (ref.expired()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  DevRegistry& r = Reg();
  std::lock_guard<std::mutex> lk(r.m);
  HDEVNOTIFY id = r.nextNotification++;
  r.notifications.push_back({id, std::move(ref), guid});
  return id;
}

bool UnregisterDeviceNotification(HDEVNOTIFY h) {
  DevRegistry& r = Reg();
  std::lock_guard<std::mutex> lk(r.m);
  auto it =
      std::find_if(r.notifications.begin(), r.notifications.end(), [h](const Notification& n) { return n.id == h; });
  if (it == r.notifications.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // From here on, the check that Broadcast attached to its messages returns false for this id.
  r.notifications.erase(it);
  return true;
}

}  // namespace plat
