// The window system inside one process, for systems without Windows: the
// rules of nsWindowSystem.h on plain threads, mutexes and condition
// variables. Every window is a top-level window; window messages never leave
// the process.
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "nsWindowSystem.h"

namespace {

struct Queue;

// A message sent to a window of another thread, until it is answered.
struct Sent {
  nsWindowHandle window = 0;
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  // The receiver's copy of NS_WM_COPYDATA's data, which lParam then points
  // to instead of the sender's.
  std::vector<char> bytes;
  nsCopyData copy{};
  // The sender's queue, which is woken with the answer.
  std::shared_ptr<Queue> sender;
  // Guarded by the sender's mutex.
  intptr_t result = 0;
  bool answered = false;
};

struct Posted {
  nsWindowHandle window;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

// The messages of one thread.
struct Queue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::shared_ptr<Sent>> sent;
  std::deque<Posted> posted;
  bool quit = false;
  // The thread has ended: nothing more is queued for it.
  bool closed = false;
};

struct Window {
  std::string className;
  nsWindowProc procedure;
  std::shared_ptr<Queue> owner;
};

struct WindowClass {
  nsWindowProc procedure;
  nsProcessHandle instance;
};

struct Registry {
  std::mutex mutex;
  std::map<std::string, uint32_t> messages;
  // Windows numbers registered messages from here up to 0xFFFF.
  uint32_t nextMessage = 0xC000;
  std::map<std::string, WindowClass> classes;
  std::map<nsWindowHandle, Window> windows;
  // Handles are never reused, and never collide with small numbers.
  nsWindowHandle nextWindow = 0x10000;
};

// Never destroyed: threads may still use it while the process ends.
Registry& TheRegistry() {
  static auto* registry = new Registry;
  return *registry;
}

void Answer(Sent& aSent, intptr_t aResult) {
  std::lock_guard lock(aSent.sender->mutex);
  aSent.result = aResult;
  aSent.answered = true;
  aSent.sender->wake.notify_all();
}

// The calling thread's queue, made when the thread first needs one. When the
// thread ends, its windows go with it and every message still waiting for
// it is answered with 0.
class ThreadQueue {
 public:
  ~ThreadQueue() {
    if (!mQueue) return;
    {
      Registry& registry = TheRegistry();
      std::lock_guard lock(registry.mutex);
      std::erase_if(registry.windows,
                    [this](const auto& aEntry) { return aEntry.second.owner == mQueue; });
    }
    std::deque<std::shared_ptr<Sent>> unanswered;
    {
      std::lock_guard lock(mQueue->mutex);
      mQueue->closed = true;
      unanswered.swap(mQueue->sent);
    }
    for (auto& sent : unanswered) Answer(*sent, 0);
  }

  const std::shared_ptr<Queue>& Get() {
    if (!mQueue) mQueue = std::make_shared<Queue>();
    return mQueue;
  }

 private:
  std::shared_ptr<Queue> mQueue;
};

thread_local ThreadQueue tQueue;

nsWindowProc ProcedureOf(nsWindowHandle aWindow) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto found = registry.windows.find(aWindow);
  return found == registry.windows.end() ? nullptr : found->second.procedure;
}

std::shared_ptr<Queue> OwnerOf(nsWindowHandle aWindow) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto found = registry.windows.find(aWindow);
  return found == registry.windows.end() ? nullptr : found->second.owner;
}

// Runs on the receiving thread.
void Deliver(Sent& aSent) {
  nsWindowProc procedure = ProcedureOf(aSent.window);
  Answer(aSent, procedure ? procedure(aSent.window, aSent.message, aSent.wParam, aSent.lParam) : 0);
}

std::shared_ptr<Sent> MakeSent(nsWindowHandle aWindow, uint32_t aMessage, uintptr_t aWParam,
                               intptr_t aLParam) {
  auto sent = std::make_shared<Sent>();
  sent->window = aWindow;
  sent->message = aMessage;
  sent->wParam = aWParam;
  sent->lParam = aLParam;
  sent->sender = tQueue.Get();
  if (aMessage == NS_WM_COPYDATA && aLParam) {
    const auto* data = reinterpret_cast<const nsCopyData*>(aLParam);
    const auto* from = static_cast<const char*>(data->lpData);
    if (from) sent->bytes.assign(from, from + data->cbData);
    sent->copy = {data->dwData, static_cast<uint32_t>(sent->bytes.size()),
                  sent->bytes.empty() ? nullptr : sent->bytes.data()};
    sent->lParam = reinterpret_cast<intptr_t>(&sent->copy);
  }
  return sent;
}

// Without a deadline, waits for the answer however long it takes.
intptr_t Send(nsWindowHandle aWindow, uint32_t aMessage, uintptr_t aWParam, intptr_t aLParam,
              std::optional<std::chrono::steady_clock::time_point> aDeadline) {
  std::shared_ptr<Queue> owner = OwnerOf(aWindow);
  if (!owner) return 0;
  std::shared_ptr<Sent> sent = MakeSent(aWindow, aMessage, aWParam, aLParam);
  const std::shared_ptr<Queue>& self = sent->sender;
  if (owner == self) {
    Deliver(*sent);
    return sent->result;
  }
  {
    std::lock_guard lock(owner->mutex);
    if (owner->closed) return 0;
    owner->sent.push_back(sent);
    owner->wake.notify_all();
  }
  std::unique_lock lock(self->mutex);
  while (!sent->answered) {
    // A thread that waits for another one still answers what is sent to its
    // own windows, so that two threads sending to each other go on.
    if (!self->sent.empty()) {
      std::shared_ptr<Sent> incoming = std::move(self->sent.front());
      self->sent.pop_front();
      lock.unlock();
      Deliver(*incoming);
      lock.lock();
      continue;
    }
    if (!aDeadline) {
      self->wake.wait(lock);
    } else if (self->wake.wait_until(lock, *aDeadline) == std::cv_status::timeout &&
               !sent->answered) {
      // The receiver may still handle it later, on its own copy.
      return 0;
    }
  }
  return sent->result;
}

}  // namespace

uint32_t NS_RegisterWindowMessage(const char* aName) {
  if (!aName || !*aName) return 0;
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto found = registry.messages.find(aName);
  if (found != registry.messages.end()) return found->second;
  if (registry.nextMessage > 0xFFFF) return 0;
  registry.messages.emplace(aName, registry.nextMessage);
  return registry.nextMessage++;
}

bool NS_NewUuidText(std::string& aText) {
  std::random_device random;
  uint8_t bytes[16];
  for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
  // A random UUID: version 4, RFC 4122 variant.
  bytes[6] = (bytes[6] & 0x0F) | 0x40;
  bytes[8] = (bytes[8] & 0x3F) | 0x80;
  char text[37];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  aText = text;
  return true;
}

// The process is the only one there is, so every handle is the same token
// and closing it releases nothing.
nsProcessHandle NS_OpenOwnProcess() {
  static char process;
  return &process;
}

void NS_CloseProcess(nsProcessHandle) {}

bool NS_RegisterWindowClass(const char* aName, nsWindowProc aProcedure, nsProcessHandle aInstance) {
  if (!aName || !*aName || !aProcedure) return false;
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  return registry.classes.emplace(aName, WindowClass{aProcedure, aInstance}).second;
}

bool NS_UnregisterWindowClass(const char* aName, nsProcessHandle aInstance) {
  if (!aName) return false;
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto found = registry.classes.find(aName);
  if (found == registry.classes.end() || found->second.instance != aInstance) return false;
  for (const auto& [handle, window] : registry.windows) {
    if (window.className == aName) return false;
  }
  registry.classes.erase(found);
  return true;
}

nsWindowHandle NS_CreateHiddenWindow(const char* aClassName, nsProcessHandle aInstance) {
  if (!aClassName) return 0;
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto found = registry.classes.find(aClassName);
  if (found == registry.classes.end() || found->second.instance != aInstance) return 0;
  const nsWindowHandle handle = registry.nextWindow++;
  registry.windows.emplace(handle, Window{aClassName, found->second.procedure, tQueue.Get()});
  return handle;
}

bool NS_DestroyWindow(nsWindowHandle aWindow) {
  nsWindowProc procedure = nullptr;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    auto found = registry.windows.find(aWindow);
    if (found == registry.windows.end() || found->second.owner != tQueue.Get()) return false;
    procedure = found->second.procedure;
  }
  procedure(aWindow, NS_WM_DESTROY, 0, 0);
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.windows.erase(aWindow);
  return true;
}

bool NS_GetWindowClassName(nsWindowHandle aWindow, std::string& aName) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto found = registry.windows.find(aWindow);
  if (found == registry.windows.end()) return false;
  aName = found->second.className;
  return true;
}

intptr_t NS_SendMessage(nsWindowHandle aWindow, uint32_t aMessage, uintptr_t aWParam,
                        intptr_t aLParam) {
  return Send(aWindow, aMessage, aWParam, aLParam, std::nullopt);
}

void NS_BroadcastMessage(uint32_t aMessage, uintptr_t aWParam, intptr_t aLParam,
                         std::chrono::milliseconds aTimeout) {
  std::vector<nsWindowHandle> targets;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    for (const auto& [handle, window] : registry.windows) targets.push_back(handle);
  }
  for (nsWindowHandle target : targets) {
    Send(target, aMessage, aWParam, aLParam, std::chrono::steady_clock::now() + aTimeout);
  }
}

bool NS_PostMessage(nsWindowHandle aWindow, uint32_t aMessage, uintptr_t aWParam,
                    intptr_t aLParam) {
  std::shared_ptr<Queue> owner = OwnerOf(aWindow);
  if (!owner) return false;
  std::lock_guard lock(owner->mutex);
  if (owner->closed) return false;
  owner->posted.push_back({aWindow, aMessage, aWParam, aLParam});
  owner->wake.notify_all();
  return true;
}

void NS_RunMessageLoop() {
  const std::shared_ptr<Queue>& self = tQueue.Get();
  std::unique_lock lock(self->mutex);
  for (;;) {
    if (!self->sent.empty()) {
      std::shared_ptr<Sent> sent = std::move(self->sent.front());
      self->sent.pop_front();
      lock.unlock();
      Deliver(*sent);
      lock.lock();
    } else if (!self->posted.empty()) {
      const Posted posted = self->posted.front();
      self->posted.pop_front();
      lock.unlock();
      if (nsWindowProc procedure = ProcedureOf(posted.window)) {
        procedure(posted.window, posted.message, posted.wParam, posted.lParam);
      }
      lock.lock();
    } else if (self->quit) {
      self->quit = false;
      return;
    } else {
      self->wake.wait(lock);
    }
  }
}

void NS_PostQuitMessage() {
  const std::shared_ptr<Queue>& self = tQueue.Get();
  std::lock_guard lock(self->mutex);
  self->quit = true;
}

intptr_t NS_DefWindowProc(nsWindowHandle aWindow, uint32_t aMessage, uintptr_t, intptr_t) {
  if (aMessage == NS_WM_CLOSE) NS_DestroyWindow(aWindow);
  return 0;
}
