// An allocator for the small lists inside nodes (children, attributes): a
// list of exactly `Count` items takes its memory from, and gives it back
// to, a short list kept for each thread, the way node memory is recycled;
// any other size goes to the allocator. A stanza's elements get the same
// list sizes as the last one's.
#pragma once

#include <cstddef>
#include <new>

#include "nsDOMNodeRecycler.h"

template <class T, size_t Count>
class nsDOMRecyclingAllocator {
 public:
  using value_type = T;

  nsDOMRecyclingAllocator() = default;
  template <class U>
  nsDOMRecyclingAllocator(const nsDOMRecyclingAllocator<U, Count>&) {}  // NOLINT

  T* allocate(size_t aCount) {
    if (aCount == Count) return static_cast<T*>(Recycler::Take(sizeof(Block)));
    return static_cast<T*>(::operator new(aCount * sizeof(T)));
  }
  void deallocate(T* aMemory, size_t aCount) {
    if (aCount == Count) return Recycler::Give(aMemory, sizeof(Block));
    ::operator delete(aMemory);
  }

  template <class U>
  struct rebind {
    using other = nsDOMRecyclingAllocator<U, Count>;
  };

  friend bool operator==(const nsDOMRecyclingAllocator&, const nsDOMRecyclingAllocator&) {
    return true;
  }

 private:
  // The recycler keeps a pointer in each free block.
  static constexpr size_t kBytes =
      Count * sizeof(T) < sizeof(void*) ? sizeof(void*) : Count * sizeof(T);
  struct Block {
    alignas(T) alignas(void*) unsigned char mBytes[kBytes];
  };
  using Recycler = nsDOMNodeRecycler<Block>;
};
