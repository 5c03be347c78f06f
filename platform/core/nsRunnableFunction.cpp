// NS_NewRunnableFunction, the same on every main-thread loop.
#include <atomic>

#include "nsIThread.h"

namespace {

// Runnables cross threads, so their count is atomic.
class FunctionRunnable final : public nsIRunnable {
 public:
  explicit FunctionRunnable(std::function<void()> aFunction) : mFunction(std::move(aFunction)) {}

  nsresult QueryInterface(const nsIID& aIID, void** aResult) override {
    return NS_TableQueryInterface<nsIRunnable>(this, aIID, aResult);
  }
  uint32_t AddRef() override { return ++mRefCnt; }
  uint32_t Release() override {
    const uint32_t count = --mRefCnt;
    if (count == 0) delete this;
    return count;
  }
  nsresult Run() override {
    mFunction();
    return NS_OK;
  }

 private:
  std::atomic<uint32_t> mRefCnt{0};
  std::function<void()> mFunction;
};

}  // namespace

nsCOMPtr<nsIRunnable> NS_NewRunnableFunction(std::function<void()> aFunction) {
  return new FunctionRunnable(std::move(aFunction));
}
