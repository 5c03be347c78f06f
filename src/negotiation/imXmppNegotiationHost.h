// What the negotiation may do to the connection it runs on. The socket is
// the host; the negotiation reaches nothing else of it, and its failures go
// back as results, which the socket turns into OnError and a disconnect.
#pragma once

#include "nsIDOMElement.h"
#include "nsISocketTransport.h"

class imXmppNegotiationHost {
 public:
  // Writes one of the negotiation's requests whole; the observer hears of
  // it first.
  virtual nsresult SendElement(nsIDOMElement* aElement, uint16_t aKind) = 0;
  // A fresh parser for the stream that follows, then the stream header
  // again, without the XML declaration.
  virtual nsresult RestartStream() = 0;
  // The same restart with the transport switched to TLS in between: what
  // the server sent in the clear after its consent is never read.
  // IM_ERROR_TLS_FAILED when TLS cannot start; any other failure is the new
  // header's, written over TLS.
  virtual nsresult StartTls() = 0;
  // The transport under the stream, for the TLS connection's channel
  // binding data; null when there is none.
  virtual nsISocketTransport* Transport() const = 0;
  // The session is ready, and the owner is about to hear it: the socket
  // starts what it does on a ready connection of its own accord (the
  // keep-alive an owner asks for). A failure ends the negotiation.
  virtual nsresult OnSessionReady() = 0;
  // The connection is still up: the owner may close it from inside any of
  // the observer's calls.
  virtual bool StreamOpen() const = 0;

 protected:
  ~imXmppNegotiationHost() = default;
};
