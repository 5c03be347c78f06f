/// @file
/// The owning smart pointer for interface pointers.
#pragma once

#include <utility>

#include "nsISupports.h"

template <class T>
/// A strong reference to an interface pointer: adds a reference when it
/// takes a pointer and releases it when it lets go.
class nsCOMPtr {
 public:
  nsCOMPtr() = default;
  /// Holds nothing.
  nsCOMPtr(std::nullptr_t) {}
  /// Holds `aRaw` (may be null), with a reference added.
  nsCOMPtr(T* aRaw) : mRaw(aRaw) {
    if (mRaw) mRaw->AddRef();
  }
  /// Shares the pointer of `aOther`.
  nsCOMPtr(const nsCOMPtr& aOther) : nsCOMPtr(aOther.mRaw) {}
  /// Takes the reference of `aOther`, which is left empty.
  nsCOMPtr(nsCOMPtr&& aOther) noexcept : mRaw(std::exchange(aOther.mRaw, nullptr)) {}
  template <class U>
  /// Shares the pointer of a reference to a derived interface.
  nsCOMPtr(const nsCOMPtr<U>& aOther) : nsCOMPtr(aOther.get()) {}
  ~nsCOMPtr() {
    if (mRaw) mRaw->Release();
  }

  /// Shares the pointer of `aOther`, releasing the one held.
  nsCOMPtr& operator=(const nsCOMPtr& aOther) { return *this = aOther.mRaw; }
  /// Takes the reference of `aOther`, releasing the one held.
  nsCOMPtr& operator=(nsCOMPtr&& aOther) noexcept {
    T* old = std::exchange(mRaw, std::exchange(aOther.mRaw, nullptr));
    if (old) old->Release();
    return *this;
  }
  /// Holds `aRaw` (may be null), releasing the one held.
  nsCOMPtr& operator=(T* aRaw) {
    if (aRaw) aRaw->AddRef();
    T* old = std::exchange(mRaw, aRaw);
    if (old) old->Release();
    return *this;
  }
  template <class U>
  /// Shares the pointer of a reference to a derived interface.
  nsCOMPtr& operator=(const nsCOMPtr<U>& aOther) {
    return *this = static_cast<T*>(aOther.get());
  }
  /// Releases the pointer held.
  nsCOMPtr& operator=(std::nullptr_t) { return *this = static_cast<T*>(nullptr); }

  /// The pointer, without a reference added; null when empty.
  T* get() const { return mRaw; }
  /// Calls through the pointer.
  T* operator->() const { return mRaw; }
  /// The object pointed to.
  T& operator*() const { return *mRaw; }
  /// The pointer, for calls that take a raw one.
  operator T*() const { return mRaw; }
  /// True unless empty.
  explicit operator bool() const { return mRaw != nullptr; }

  /// Hands the reference to the caller's out pointer and empties this one.
  void forget(T** aResult) { *aResult = std::exchange(mRaw, nullptr); }
  /// Hands the reference to the caller and empties this one.
  T* forget() { return std::exchange(mRaw, nullptr); }

  /// Takes over a reference that the caller already owns.
  static nsCOMPtr dont_AddRef(T* aRaw) {
    nsCOMPtr result;
    result.mRaw = aRaw;
    return result;
  }

  /// Drops the current pointer and gives the slot to an out parameter.
  T** StartAssignment() {
    T* old = std::exchange(mRaw, nullptr);
    if (old) old->Release();
    return &mRaw;
  }

 private:
  T* mRaw = nullptr;
};

template <class T>
/// What getter_AddRefs makes: the out parameter of a getter.
class nsGetterAddRefs {
 public:
  /// Empties `aTarget` and lends its slot.
  explicit nsGetterAddRefs(nsCOMPtr<T>& aTarget) : mSlot(aTarget.StartAssignment()) {}
  /// The slot, for a typed out parameter.
  operator T**() const { return mSlot; }
  /// The slot, for a `void**` out parameter.
  operator void**() const { return reinterpret_cast<void**>(mSlot); }

 private:
  T** mSlot;
};

/// Passes an nsCOMPtr as the out parameter of a getter.
template <class T>
nsGetterAddRefs<T> getter_AddRefs(nsCOMPtr<T>& aTarget) {
  return nsGetterAddRefs<T>(aTarget);
}

/// Asks `aSource` for the interface T; null (and the failure in `aResult`)
/// when it is not answered.
template <class T>
nsCOMPtr<T> do_QueryInterface(nsISupports* aSource, nsresult* aResult = nullptr) {
  nsCOMPtr<T> target;
  nsresult rv = aSource ? aSource->QueryInterface(NS_GET_IID(T), getter_AddRefs(target))
                        : NS_ERROR_NULL_POINTER;
  if (aResult) *aResult = rv;
  return target;
}
