// The owner's side of a socket as a host writes it, for the benchmarks that
// hold many connections or compare with other clients: fixed settings, and
// an observer that notes readiness, the end, failures and the stanzas that
// arrive once the session is ready. Small on purpose, so that what a
// connection costs is the library's.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "imIXmppSocketListener.h"
#include "imIXmppSocketObserver.h"

class HostAccount final : public imIXmppSocketListener {
 public:
  NS_DECL_ISUPPORTS

  HostAccount(uint16_t aPort, bool aDirectTls) : mPort(aPort), mDirectTls(aDirectTls) {}

  IM_DECL_IMIXMPPSOCKETLISTENER

 private:
  ~HostAccount() override = default;

  const uint16_t mPort;
  const bool mDirectTls;
};

class HostObserver final : public imIXmppSocketObserver {
 public:
  NS_DECL_ISUPPORTS

  bool ready = false;
  bool closed = false;
  nsresult error = NS_OK;
  // Top-level elements after OnReady, and when the session became ready
  // and the `expected`-th of them came.
  size_t stanzas = 0;
  size_t expected = 0;
  std::chrono::steady_clock::time_point readyAt;
  std::chrono::steady_clock::time_point lastAt;

  IM_DECL_IMIXMPPSOCKETOBSERVER

 private:
  ~HostObserver() override = default;
};
