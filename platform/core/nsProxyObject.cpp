#include "nsProxyObject.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// Where a waiting caller hears that its call has run. Shared, because the
// event that runs the call may be released after the caller has gone on.
struct PendingCall {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  nsresult result = NS_OK;
};

bool IsOn(nsIEventTarget* aTarget) {
  PRBool here = PR_FALSE;
  return NS_SUCCEEDED(aTarget->IsOnCurrentThread(&here)) && here;
}

}  // namespace

nsresult NS_InvokeSync(nsIEventTarget* aTarget, const std::function<nsresult()>& aCall) {
  if (!aTarget) return NS_ERROR_NULL_POINTER;
  if (IsOn(aTarget)) return aCall();
  auto pending = std::make_shared<PendingCall>();
  nsresult rv = aTarget->Dispatch(NS_NewRunnableFunction([pending, &aCall] {
                                    const nsresult result = aCall();
                                    std::lock_guard lock(pending->mutex);
                                    pending->result = result;
                                    pending->finished = true;
                                    pending->done.notify_all();
                                  }),
                                  nsIEventTarget::DISPATCH_NORMAL);
  if (NS_FAILED(rv)) return rv;
  std::unique_lock lock(pending->mutex);
  pending->done.wait(lock, [&] { return pending->finished; });
  return pending->result;
}

void NS_ReleaseOnTarget(nsIEventTarget* aTarget, nsISupports* aObject) {
  if (!aObject) return;
  if (!aTarget || IsOn(aTarget)) {
    aObject->Release();
    return;
  }
  // An object that cannot be released on its own thread is kept rather than
  // released on the wrong one.
  aTarget->Dispatch(NS_NewRunnableFunction([aObject] { aObject->Release(); }),
                    nsIEventTarget::DISPATCH_NORMAL);
}
