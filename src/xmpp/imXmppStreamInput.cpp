// The socket's side of the input pipeline: the start of the stream when the
// transport reports the connection, and the parser of each stream.
#include "nsComponentManager.h"
#include "xmpp/imXmppSocket.h"

namespace {
constexpr char kDocumentCharset[] = "UTF-8";
}  // namespace

nsresult imXmppSocket::OnTransportConnected() {
  connecting = false;
  connected = true;
  if (tunnelPort != 0) {
    nsresult rv = WriteProxyRequest();
    if (NS_FAILED(rv)) {
      if (observer) observer->OnError(rv, 0);
      Disconnect();
    }
    return rv;
  }
  nsresult rv = CreateParser();
  if (NS_FAILED(rv)) {
    // Without a parser nothing the server says could be read.
    if (observer) observer->OnError(rv, 0);
    Disconnect();
    return rv;
  }
  return OpenStream(true);
}

nsresult imXmppSocket::CreateParser() {
  nsresult rv = NS_OK;
  parser = do_CreateInstance<nsIParser>(NS_PARSER_CID, &rv);
  if (NS_FAILED(rv)) return rv;
  parser->SetContentSink(&streamSink);
  parser->SetDocumentCharset(nsCString(kDocumentCharset), nsIParser::kCharsetFromOtherComponent);
  return NS_OK;
}
