#include "nsIWeakReference.h"

// The weak reference handed out by an nsSupportsWeakReference. Its holders
// own it; the referent only points at it, and clears the pointer back when
// it is destroyed.
class nsSupportsWeakReference::Proxy final : public nsIWeakReference {
 public:
  explicit Proxy(nsSupportsWeakReference* aReferent) : mReferent(aReferent) {}

  NS_DECL_ISUPPORTS

  nsresult QueryReferent(const nsIID& aIID, void** aResult) override {
    if (!mReferent) {
      if (aResult) *aResult = nullptr;
      return NS_ERROR_NULL_POINTER;
    }
    return mReferent->QueryInterface(aIID, aResult);
  }

  void NoticeReferentGone() { mReferent = nullptr; }

 private:
  ~Proxy() override {
    if (mReferent) mReferent->mProxy = nullptr;
  }

  nsSupportsWeakReference* mReferent;
};

NS_IMPL_ISUPPORTS(nsSupportsWeakReference::Proxy, nsIWeakReference)

nsresult nsSupportsWeakReference::GetWeakReference(nsIWeakReference** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  if (!mProxy) mProxy = new Proxy(this);
  mProxy->AddRef();
  *aResult = mProxy;
  return NS_OK;
}

void nsSupportsWeakReference::ClearWeakReferences() {
  if (mProxy) {
    mProxy->NoticeReferentGone();
    mProxy = nullptr;
  }
}
