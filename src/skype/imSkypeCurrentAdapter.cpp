#include "skype/imSkypeCurrentAdapter.h"

#include <mutex>
#include <utility>

#include "skype/imSkypeListenerSlot.h"

namespace {

struct Current {
  std::mutex mutex;
  // Not owned: only compared, never called.
  imSkypeAdapter* adapter = nullptr;
  std::shared_ptr<imSkypeListenerSlot> listener;
};

// Never destroyed: transport threads may still ask for it while the
// process ends.
Current& TheCurrent() {
  static auto* current = new Current;
  return *current;
}

}  // namespace

void imSkypeCurrentAdapter::Set(imSkypeAdapter* aAdapter,
                                std::shared_ptr<imSkypeListenerSlot> aListener) {
  Current& current = TheCurrent();
  std::lock_guard lock(current.mutex);
  current.adapter = aAdapter;
  // The previous listener goes when this returns, after the lock.
  std::swap(current.listener, aListener);
}

void imSkypeCurrentAdapter::Clear(imSkypeAdapter* aAdapter) {
  // Declared first, so that it goes after the lock.
  std::shared_ptr<imSkypeListenerSlot> dropped;
  Current& current = TheCurrent();
  std::lock_guard lock(current.mutex);
  if (current.adapter != aAdapter) return;
  current.adapter = nullptr;
  dropped = std::move(current.listener);
}

void imSkypeCurrentAdapter::Notify(const nsACString& aText) {
  std::shared_ptr<imSkypeListenerSlot> listener;
  {
    Current& current = TheCurrent();
    std::lock_guard lock(current.mutex);
    listener = current.listener;
  }
  if (listener) listener->Notify(aText);
}
