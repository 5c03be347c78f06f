// An XMPP client connection.
#pragma once

#include "imIXmppSocketListener.h"
#include "imIXmppSocketObserver.h"
#include "nsIDOMElement.h"
#include "nsIInterfaceRequestor.h"

// Which part of an element an event or a write concerns.
constexpr uint16_t ELEMENT_KIND_STREAM_START = 1;  // the start tag, left open
constexpr uint16_t ELEMENT_KIND_STREAM_END = 2;    // the end tag
constexpr uint16_t ELEMENT_KIND_TOP_LEVEL = 3;     // the whole element

// The module's own result codes.
constexpr nsresult IM_ERROR_PROXY_REFUSED = 0x807B0004;
constexpr nsresult IM_ERROR_BAD_DATA = 0x807B0005;
constexpr nsresult IM_ERROR_TLS_FAILED = 0x807B0006;
constexpr nsresult IM_ERROR_AUTH_FAILED = 0x807B0007;
constexpr nsresult IM_ERROR_ALREADY_CONNECTED = 0x807B0008;
constexpr nsresult IM_ERROR_CONNECT_IN_PROGRESS = 0x807B0009;
constexpr nsresult IM_ERROR_UNEXPECTED_ELEMENT = 0x807B000A;
constexpr nsresult IM_ERROR_NOT_A_STREAM = 0x807B000B;
constexpr nsresult IM_ERROR_SESSION_SETUP_FAILED = 0x807B000D;
constexpr nsresult IM_ERROR_NOT_CONNECTED = 0x807B000F;

class imIXmppSocket : public nsISupports {
 public:
  NS_DECLARE_IID("fa01f1e5-887f-45b8-b7f2-2a1ae03f56ec");

  virtual nsresult GetConnected(PRBool* aConnected) = 0;
  virtual nsresult GetTlsStarted(PRBool* aTlsStarted) = 0;
  virtual nsresult GetXmpp10Stream(PRBool* aXmpp10Stream) = 0;
  virtual nsresult GetSecurityCallbacks(nsIInterfaceRequestor** aCallbacks) = 0;
  // Takes effect at the next connection.
  virtual nsresult SetSecurityCallbacks(nsIInterfaceRequestor* aCallbacks) = 0;
  virtual nsresult GetPeerAddress(nsACString& aAddress) = 0;
  virtual nsresult GetLocalAddress(nsACString& aAddress) = 0;
  virtual nsresult Open(imIXmppSocketListener* aListener, imIXmppSocketObserver* aObserver) = 0;
  virtual nsresult Connect() = 0;
  virtual nsresult Disconnect() = 0;
  // Writes the part of `aElement` that `aKind` names (ELEMENT_KIND_TOP_LEVEL
  // for a stanza). An element in no namespace (made with CreateElement), and
  // its descendants in no namespace, are written in the stream's default
  // namespace, jabber:client, as a server expects of a stanza. Text that XML
  // cannot carry (control characters other than TAB, LF and CR, unpaired
  // surrogates, U+FFFE, U+FFFF) anywhere in the element makes Send fail
  // with NS_ERROR_ILLEGAL_VALUE, and nothing is written.
  // IM_ERROR_NOT_CONNECTED before the connection is up.
  virtual nsresult Send(nsIDOMElement* aElement, uint16_t aKind) = 0;
};

constexpr const char* IM_XMPPSOCKET_CONTRACTID = "@orvalen/xmppsocket;1";
constexpr nsCID IM_XMPPSOCKET_CID = nsID::Parse("2c9c157c-aa81-4496-b3d3-d626fd868441");
