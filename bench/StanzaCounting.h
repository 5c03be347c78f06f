// What the throughput benchmarks share: the recorded message stanza they
// stream, and an observer that counts the stanzas that arrive.
#pragma once

#include <chrono>
#include <string>

#include "imIXmppSocketObserver.h"

// About 220 bytes, with the usual attributes, an entity and non-ASCII text.
std::string MessageStanza(size_t aIndex);

double SecondsSince(std::chrono::steady_clock::time_point aStart);

// Counts top-level elements and notes the stop; any OnError ends the
// benchmark, since its figures would mean nothing.
class CountingObserver final : public imIXmppSocketObserver {
 public:
  NS_DECL_ISUPPORTS

  size_t stanzas = 0;
  bool closed = false;
  nsresult stopStatus = NS_OK;

  IM_DECL_IMIXMPPSOCKETOBSERVER

 private:
  ~CountingObserver() override = default;
};
