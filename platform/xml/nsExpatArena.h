// Expat's memory for one parser, in one block of pages of its own while it
// fits: a parser freed between stanzas then gives those pages back to the
// system, rather than leaving dozens of small holes among the connection's
// other objects that the heap could reuse but not return. What does not
// fit, and what the arena is not asked for, comes from the heap as usual.
#pragma once

#include <expat.h>

#include <cstddef>

class nsExpatArena {
 public:
  nsExpatArena() = default;
  ~nsExpatArena();
  nsExpatArena(const nsExpatArena&) = delete;
  nsExpatArena& operator=(const nsExpatArena&) = delete;

  // A namespace-aware Expat parser whose memory comes from this arena while
  // a Scope for it lives; null without memory.
  XML_Parser CreateParser(const XML_Char* aEncoding, XML_Char aSeparator);
  // Frees the parser (made by CreateParser), then the arena's block.
  void FreeParser(XML_Parser aParser);

  // While one lives, what Expat allocates on this thread comes from the
  // arena; scopes nest, the innermost wins.
  class Scope {
   public:
    explicit Scope(nsExpatArena& aArena);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    nsExpatArena* mOuter;
  };

 private:
  struct Header;

  static void* Allocate(size_t aSize);
  static void* Reallocate(void* aBlock, size_t aSize);
  static void Free(void* aBlock);

  Header* Take(size_t aSize);
  void Drop(Header* aHeader);

  char* mBlock = nullptr;
  size_t mUsed = 0;
  // Where the last block taken starts, while it is still in use; a free or
  // a growth of that block is done in place.
  Header* mLast = nullptr;
};
