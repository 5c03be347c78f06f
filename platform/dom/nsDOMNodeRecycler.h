// The memory of freed nodes of one kind, kept on a short list for each
// thread: a stream frees a stanza's nodes just before it makes the next
// one's, which then take that memory back without going to the allocator.
// The list holds a few dozen blocks at most; beyond that they go back.
// Under AddressSanitizer nothing is kept, so that a node used after it was
// freed is still caught.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define NS_DOM_RECYCLE_NODES 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NS_DOM_RECYCLE_NODES 0
#endif
#endif
#ifndef NS_DOM_RECYCLE_NODES
#define NS_DOM_RECYCLE_NODES 1
#endif

template <class Node>
class nsDOMNodeRecycler {
 public:
  static void* Take(size_t aSize) {
    List& list = Local();
    if (aSize == sizeof(Node) && list.head) {
      Block* block = list.head;
      list.head = block->next;
      --list.count;
      return block;
    }
    return ::operator new(aSize);
  }

  static void Give(void* aMemory, size_t aSize) {
    List& list = Local();
    if (aSize == sizeof(Node) && list.count < kKept) {
      auto* block = static_cast<Block*>(aMemory);
      block->next = list.head;
      list.head = block;
      ++list.count;
      return;
    }
    ::operator delete(aMemory);
  }

 private:
  static constexpr size_t kKept = NS_DOM_RECYCLE_NODES ? 32 : 0;

  struct Block {
    Block* next;
  };
  struct List {
    Block* head = nullptr;
    size_t count = 0;
    ~List() {
      while (head) ::operator delete(std::exchange(head, head->next));
    }
  };
  // A function's own thread_local, not a static member: MinGW-w64 defines
  // a member's TLS init function in every object that uses the template,
  // and the link then fails on the duplicates.
  static List& Local() {
    static thread_local List list;
    return list;
  }
};
