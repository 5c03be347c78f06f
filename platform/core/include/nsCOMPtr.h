// The owning smart pointer for interface pointers.
#pragma once

#include <utility>

#include "nsISupports.h"

template <class T>
class nsCOMPtr {
 public:
  nsCOMPtr() = default;
  nsCOMPtr(std::nullptr_t) {}
  nsCOMPtr(T* aRaw) : mRaw(aRaw) {
    if (mRaw) mRaw->AddRef();
  }
  nsCOMPtr(const nsCOMPtr& aOther) : nsCOMPtr(aOther.mRaw) {}
  nsCOMPtr(nsCOMPtr&& aOther) noexcept : mRaw(std::exchange(aOther.mRaw, nullptr)) {}
  template <class U>
  nsCOMPtr(const nsCOMPtr<U>& aOther) : nsCOMPtr(aOther.get()) {}
  ~nsCOMPtr() {
    if (mRaw) mRaw->Release();
  }

  nsCOMPtr& operator=(const nsCOMPtr& aOther) { return *this = aOther.mRaw; }
  nsCOMPtr& operator=(nsCOMPtr&& aOther) noexcept {
    T* old = std::exchange(mRaw, std::exchange(aOther.mRaw, nullptr));
    if (old) old->Release();
    return *this;
  }
  nsCOMPtr& operator=(T* aRaw) {
    if (aRaw) aRaw->AddRef();
    T* old = std::exchange(mRaw, aRaw);
    if (old) old->Release();
    return *this;
  }
  template <class U>
  nsCOMPtr& operator=(const nsCOMPtr<U>& aOther) {
    return *this = static_cast<T*>(aOther.get());
  }
  nsCOMPtr& operator=(std::nullptr_t) { return *this = static_cast<T*>(nullptr); }

  T* get() const { return mRaw; }
  T* operator->() const { return mRaw; }
  T& operator*() const { return *mRaw; }
  operator T*() const { return mRaw; }
  explicit operator bool() const { return mRaw != nullptr; }

  // Hands the reference to the caller's out pointer and empties this one.
  void forget(T** aResult) { *aResult = std::exchange(mRaw, nullptr); }
  T* forget() { return std::exchange(mRaw, nullptr); }

  // Takes over a reference that the caller already owns.
  static nsCOMPtr dont_AddRef(T* aRaw) {
    nsCOMPtr result;
    result.mRaw = aRaw;
    return result;
  }

  // Drops the current pointer and gives the slot to an out parameter.
  T** StartAssignment() {
    T* old = std::exchange(mRaw, nullptr);
    if (old) old->Release();
    return &mRaw;
  }

 private:
  T* mRaw = nullptr;
};

template <class T>
class nsGetterAddRefs {
 public:
  explicit nsGetterAddRefs(nsCOMPtr<T>& aTarget) : mSlot(aTarget.StartAssignment()) {}
  operator T**() const { return mSlot; }
  operator void**() const { return reinterpret_cast<void**>(mSlot); }

 private:
  T** mSlot;
};

// Passes an nsCOMPtr as the out parameter of a getter.
template <class T>
nsGetterAddRefs<T> getter_AddRefs(nsCOMPtr<T>& aTarget) {
  return nsGetterAddRefs<T>(aTarget);
}

// Asks `aSource` for the interface T; null (and the failure in `aResult`)
// when it is not answered.
template <class T>
nsCOMPtr<T> do_QueryInterface(nsISupports* aSource, nsresult* aResult = nullptr) {
  nsCOMPtr<T> target;
  nsresult rv = aSource ? aSource->QueryInterface(NS_GET_IID(T), getter_AddRefs(target))
                        : NS_ERROR_NULL_POINTER;
  if (aResult) *aResult = rv;
  return target;
}
