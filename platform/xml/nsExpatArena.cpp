#include "nsExpatArena.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if !defined(_WIN32)
#include <sys/mman.h>
#endif

namespace {

// Expat's parser with a stream's root and a few stanzas read takes about
// 11 KiB in some forty blocks, its input buffer included; a bigger stanza's
// buffer and what comes later go to the heap. Three pages.
constexpr size_t kArenaBytes = 12 * 1024;
constexpr size_t kAlignment = 16;

constexpr size_t Rounded(size_t aSize) { return (aSize + kAlignment - 1) & ~(kAlignment - 1); }

thread_local nsExpatArena* tCurrent = nullptr;

// The arena's block is pages of its own where the system has mappings, so
// that a freed parser's memory goes back to the system at once, whatever
// the heap around it holds; elsewhere it comes from the heap. Null without
// memory, or past the system's limit on mappings: Expat then takes all it
// needs from the heap.
char* MapBlock() {
#if defined(_WIN32)
  return static_cast<char*>(std::malloc(kArenaBytes));
#else
  void* block =
      mmap(nullptr, kArenaBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : static_cast<char*>(block);
#endif
}

void UnmapBlock(char* aBlock) {
#if defined(_WIN32)
  std::free(aBlock);
#else
  munmap(aBlock, kArenaBytes);
#endif
}

// A few freed blocks are kept for the thread's next parsers: a stream
// restart makes a parser just before the old one goes, and a connection
// that closes is often followed by one that opens, which then cost no
// mapping and no page faults. Beyond these the pages go back.
constexpr size_t kKeptBlocks = 4;

struct KeptBlocks {
  char* blocks[kKeptBlocks] = {};
  size_t count = 0;
  ~KeptBlocks() {
    while (count > 0) UnmapBlock(blocks[--count]);
  }
};

thread_local KeptBlocks tKept;

char* NewBlock() {
  KeptBlocks& kept = tKept;
  return kept.count > 0 ? kept.blocks[--kept.count] : MapBlock();
}

void FreeBlock(char* aBlock) {
  if (!aBlock) return;
  KeptBlocks& kept = tKept;
  if (kept.count < kKeptBlocks) {
    kept.blocks[kept.count++] = aBlock;
  } else {
    UnmapBlock(aBlock);
  }
}

}  // namespace

// Before every block: its size, and its arena (null for a block of the
// heap's own).
struct alignas(kAlignment) nsExpatArena::Header {
  size_t size;
  nsExpatArena* arena;
};

nsExpatArena::~nsExpatArena() { FreeBlock(mBlock); }

XML_Parser nsExpatArena::CreateParser(const XML_Char* aEncoding, XML_Char aSeparator) {
  static const XML_Memory_Handling_Suite suite = {Allocate, Reallocate, Free};
  const XML_Char separator[] = {aSeparator, '\0'};
  Scope scope(*this);
  return XML_ParserCreate_MM(aEncoding, &suite, separator);
}

void nsExpatArena::FreeParser(XML_Parser aParser) {
  XML_ParserFree(aParser);
  FreeBlock(mBlock);
  mBlock = nullptr;
  mUsed = 0;
  mLast = nullptr;
}

nsExpatArena::Scope::Scope(nsExpatArena& aArena) : mOuter(tCurrent) { tCurrent = &aArena; }
nsExpatArena::Scope::~Scope() { tCurrent = mOuter; }

nsExpatArena::Header* nsExpatArena::Take(size_t aSize) {
  static_assert(sizeof(Header) == kAlignment);
  const size_t needed = sizeof(Header) + Rounded(aSize);
  if (!mBlock) {
    mBlock = NewBlock();
    if (!mBlock) return nullptr;
  }
  if (needed > kArenaBytes - mUsed) return nullptr;
  auto* header = reinterpret_cast<Header*>(mBlock + mUsed);
  mUsed += needed;
  header->size = aSize;
  header->arena = this;
  mLast = header;
  return header;
}

void nsExpatArena::Drop(Header* aHeader) {
  // Room inside the arena is taken back only at its end; the rest stays
  // until the parser goes.
  if (aHeader != mLast) return;
  mUsed = static_cast<size_t>(reinterpret_cast<char*>(aHeader) - mBlock);
  mLast = nullptr;
}

void* nsExpatArena::Allocate(size_t aSize) {
  Header* header = tCurrent ? tCurrent->Take(aSize) : nullptr;
  if (!header) {
    header = static_cast<Header*>(std::malloc(sizeof(Header) + aSize));
    if (!header) return nullptr;
    header->size = aSize;
    header->arena = nullptr;
  }
  return header + 1;
}

void* nsExpatArena::Reallocate(void* aBlock, size_t aSize) {
  if (!aBlock) return Allocate(aSize);
  Header* header = static_cast<Header*>(aBlock) - 1;
  nsExpatArena* arena = header->arena;
  if (!arena) {
    auto* grown = static_cast<Header*>(std::realloc(header, sizeof(Header) + aSize));
    if (!grown) return nullptr;
    grown->size = aSize;
    return grown + 1;
  }
  // The last block grows or shrinks where it is, while the arena has room.
  if (header == arena->mLast) {
    const size_t start = static_cast<size_t>(reinterpret_cast<char*>(header) - arena->mBlock);
    const size_t needed = sizeof(Header) + Rounded(aSize);
    if (needed <= kArenaBytes - start) {
      arena->mUsed = start + needed;
      header->size = aSize;
      return aBlock;
    }
  }
  void* moved = Allocate(aSize);
  if (!moved) return nullptr;
  std::memcpy(moved, aBlock, std::min(header->size, aSize));
  Free(aBlock);
  return moved;
}

void nsExpatArena::Free(void* aBlock) {
  if (!aBlock) return;
  Header* header = static_cast<Header*>(aBlock) - 1;
  if (header->arena) {
    header->arena->Drop(header);
  } else {
    std::free(header);
  }
}
