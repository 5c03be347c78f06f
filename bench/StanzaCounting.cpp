#include "StanzaCounting.h"

#include <cstdio>
#include <cstdlib>

#include "imIXmppSocket.h"

std::string MessageStanza(size_t aIndex) {
  char text[320];
  std::snprintf(text, sizeof text,
                "<message from='juliet@example.com/balcony' to='romeo@example.net' "
                "type='chat' id='m%06zu' xml:lang='en'><body>Art thou not Romeo, &amp; a "
                "Montague? Neither, fair saint, if either thee dislike. \xC3\xA9t\xC3\xA9 "
                "%zu</body></message>",
                aIndex, aIndex);
  return text;
}

double SecondsSince(std::chrono::steady_clock::time_point aStart) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - aStart).count();
}

NS_IMPL_ISUPPORTS(CountingObserver, imIXmppSocketObserver)

nsresult CountingObserver::OnReady() { return NS_OK; }
nsresult CountingObserver::OnDisconnected(nsresult aStatus) {
  stopStatus = aStatus;
  return NS_OK;
}
nsresult CountingObserver::OnError(nsresult aError, uint32_t) {
  std::fprintf(stderr, "error 0x%x\n", aError);
  std::exit(1);
}
nsresult CountingObserver::OnResourceBound(const nsAString&) { return NS_OK; }
nsresult CountingObserver::OnElementReceived(nsIDOMElement*, uint16_t aKind) {
  if (aKind == ELEMENT_KIND_TOP_LEVEL) ++stanzas;
  return NS_OK;
}
nsresult CountingObserver::OnElementSent(nsIDOMElement*, uint16_t, PRBool) { return NS_OK; }
nsresult CountingObserver::OnStateChange(uint32_t aState) {
  if (aState == STATUS_CLOSED) closed = true;
  return NS_OK;
}
