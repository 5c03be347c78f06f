/*
 * Drives a socket through fake transport, pump and observer objects and checks what comes out at
 * both ends. The fixture tests swap in a parser that logs its calls, so they see how incoming
 * bytes are decoded, cut into pieces and handed over, and when parsers are replaced. The remaining
 * tests compare the observer's event list, return codes and written bytes for status changes,
 * failures, closes and stops. Several of them clear the events after connecting, so that the
 * comparison covers just the step under test. Component overrides have to be in place before the
 * step that creates the component.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SocketHarness.h"
#include "nsPlatformComponents.h"

namespace {

using Events = std::vector<std::string>;

// What the socket's parsers were given, and when they came and went.
struct ParserLog {
  // "created 1", "parse 1 begin", "parse 1 end", "destroyed 1".
  Events events;
  // The text of each Parse call in call order, shared by all parsers made while this log is
  // installed. It is recorded whether or not the text is forwarded.
  std::vector<nsString> pieces;
  // Hand everything on to a real parser, so that elements are built.
  bool forward = false;
  // Raised before each parser is built, so the first one is number 1. Clearing events leaves it
  // alone: a parser made after such a clear still gets the next number.
  int made = 0;
};

// Create is passed as a plain function and has no argument that could carry the log, so parsers
// reach it through this pointer. It must be set whenever a RecordingParser is created, fed or
// destroyed, as each of these writes through it unchecked.
ParserLog* gParserLog = nullptr;

// Takes the place of the platform's parser: records each piece it is fed
// and, when asked, passes it on to a real parser of its own.
class RecordingParser final : public nsIParser {
 public:
  NS_DECL_ISUPPORTS

  static nsresult Create(nsISupports*, const nsIID& aIID, void** aResult) {
    // Holds a reference while QueryInterface takes the caller's. If the interface is refused, the
    // parser is destroyed on return and "destroyed" is logged.
    nsCOMPtr<RecordingParser> parser = new RecordingParser(++gParserLog->made);
    parser->Log("created");
    return parser->QueryInterface(aIID, aResult);
  }

  // Without an inner parser the set-up calls report success, so the socket carries on as if it had
  // a working parser.
  nsresult SetContentSink(nsIContentSink* aSink) override {
    return mInner ? mInner->SetContentSink(aSink) : NS_OK;
  }
  nsresult SetDocumentCharset(const nsACString& aCharset, int32_t aSource) override {
    return mInner ? mInner->SetDocumentCharset(aCharset, aSource) : NS_OK;
  }
  nsresult Parse(const nsAString& aBuffer, void* aKey, const nsACString& aContentType,
                 PRBool aLastCall, int32_t aMode) override {
    gParserLog->pieces.push_back(aBuffer);
    // The two entries bracket the inner call, so whatever the parsed elements set off, such as the
    // creation of another parser, lands between them. "end" is logged for a failed parse too, and
    // reads mNumber, so this object must outlive the nested work.
    Log("parse", " begin");
    nsresult rv = mInner ? mInner->Parse(aBuffer, aKey, aContentType, aLastCall, aMode) : NS_OK;
    Log("parse", " end");
    return rv;
  }

 private:
  explicit RecordingParser(int aNumber) : mNumber(aNumber) {
    // Read once, at construction: forward has to be set before the connection creates its parser,
    // and changing it later affects new parsers only.
    if (gParserLog->forward) {
      NS_NewExpatParser(nullptr, NS_GET_IID(nsIParser), getter_AddRefs(mInner));
    }
  }
  ~RecordingParser() override { Log("destroyed"); }

  void Log(const char* aWhat, const char* aWhen = "") {
    gParserLog->events.push_back(std::string(aWhat) + " " + std::to_string(mNumber) + aWhen);
  }

  int mNumber;
  nsCOMPtr<nsIParser> mInner;
};
NS_IMPL_ISUPPORTS(RecordingParser, nsIParser)

// A connected socket whose parsers are RecordingParsers.
class TransportListenerPipeline : public testing::Test {
 protected:
  // Members are built before this body runs, so gParserLog is still null while the first
  // SocketHarness is constructed. No parser may be created until a test connects.
  TransportListenerPipeline() { gParserLog = &log; }
  ~TransportListenerPipeline() override {
    // The socket and its parsers go before the log they write to.
    h.reset();
    override.reset();
    // Cleared last because ~RecordingParser logs through it. Left to ordinary member destruction,
    // h would go after this body, when the pointer is already null.
    gParserLog = nullptr;
  }

  // A new socket for the next row of a table; the old one goes first, as
  // only one set of network fakes may be installed at a time.
  void Fresh() {
    // Assigning the new harness directly would construct it while the old one still exists. The
    // log is kept, so entries of earlier rows remain until the test clears them.
    h.reset();
    h = std::make_unique<SocketHarness>();
  }

  ParserLog log;
  std::unique_ptr<nsComponentOverride> override =
      std::make_unique<nsComponentOverride>(NS_PARSER_CID, &RecordingParser::Create);
  std::unique_ptr<SocketHarness> h = std::make_unique<SocketHarness>();
};

// Lengths are in UTF-16 units, so a character outside the BMP counts as 2.
std::vector<size_t> Lengths(const std::vector<nsString>& aPieces) {
  std::vector<size_t> lengths;
  for (const nsString& piece : aPieces) lengths.push_back(piece.size());
  return lengths;
}

// An unfinished sequence is held back until its remaining bytes arrive. With F0 9F first and 98 80
// second, the first notification yields no piece at all and the second yields U+1F600. Complete
// text before the split is not delayed: "a" arrives at once, and "z" comes with the finished
// character. A bad byte becomes one U+FFFD, and the "(" after a cut-off C3 survives.
TEST_F(TransportListenerPipeline, BytesAreDecodedAsUtf8AcrossNotifications) {
  struct Row {
    const char* name;
    std::vector<std::string> notifications;
    std::vector<nsString> pieces;
  };
  const Row rows[] = {
      {"four bytes split 1+3", {"\xF0", "\x9F\x98\x80"}, {u"\U0001F600"}},
      {"four bytes split 2+2", {"\xF0\x9F", "\x98\x80"}, {u"\U0001F600"}},
      {"four bytes split 3+1", {"\xF0\x9F\x98", "\x80"}, {u"\U0001F600"}},
      {"text around the split", {"a\xF0\x9F", "\x98\x80z"}, {u"a", u"\U0001F600z"}},
      {"invalid byte", {"<\xFF>"}, {u"<\uFFFD>"}},
      {"truncated sequence", {"a\xC3(b"}, {u"a\uFFFD(b"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    ASSERT_EQ(NS_OK, h->Connected());
    log.pieces.clear();

    for (const std::string& bytes : row.notifications) EXPECT_EQ(NS_OK, h->Deliver(bytes));

    EXPECT_EQ(row.pieces, log.pieces);
  }
}

// 2000 units make three pieces of 511 (1533) and a rest of 467. In the last row 510 units plus a
// surrogate pair would be 512, so the first piece ends one unit short and the pair travels whole
// in the second.
TEST_F(TransportListenerPipeline, TextReachesTheParserInPiecesOfAtMost511Units) {
  struct Row {
    const char* name;
    std::string bytes;
    std::vector<size_t> lengths;
  };
  const Row rows[] = {
      {"2000 ASCII bytes", std::string(2000, 'a'), {511, 511, 511, 467}},
      {"exactly one piece", std::string(511, 'a'), {511}},
      // A character of two units is never cut in half.
      {"pair at the boundary", std::string(510, 'a') + "\xF0\x9F\x98\x80", {510, 2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    ASSERT_EQ(NS_OK, h->Connected());
    log.pieces.clear();

    EXPECT_EQ(NS_OK, h->Deliver(row.bytes));

    EXPECT_EQ(row.lengths, Lengths(log.pieces));
    nsString joined;
    for (const nsString& piece : log.pieces) joined += piece;
    // Matching lengths alone would not show lost, repeated or reordered text.
    EXPECT_EQ(NS_ConvertUTF8toUTF16(row.bytes), joined);
  }
}

TEST_F(TransportListenerPipeline, RestartInsideDispatchKeepsTheOldParserUntilItReturns) {
  // The restart is triggered by the success element, so a real parser has to build elements here.
  log.forward = true;
  ASSERT_EQ(NS_OK, h->Connected());
  ASSERT_EQ(NS_OK, h->Deliver(std::string(SocketHarness::kServerHeader) +
                              "<stream:features><mechanisms "
                              "xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>PLAIN"
                              "</mechanism></mechanisms></stream:features>"));
  log.events.clear();

  // SASL success restarts the stream while its parser is still parsing.
  ASSERT_EQ(NS_OK, h->Deliver("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>"));

  // Parser 2 is created while parser 1 is still on the call stack. Parser 1 may be released only
  // after its Parse has returned, otherwise that call would go on in a destroyed object.
  EXPECT_EQ((Events{"parse 1 begin", "created 2", "parse 1 end", "destroyed 1"}), log.events);

  log.events.clear();
  ASSERT_EQ(NS_OK, h->Deliver(SocketHarness::kServerHeader));

  EXPECT_EQ((Events{"parse 2 begin", "parse 2 end"}), log.events);
  EXPECT_EQ(2u, h->observer->Matching("received 1 stream:stream").size());
  EXPECT_TRUE(h->observer->Matching("error").empty());
}

// Every notification a transport can still send to `aListener` (its sink
// and pump listener), with the server's header waiting in its input: each
// is refused.
void ExpectLateNotificationsRefused(nsITransportEventSink* aSink, nsIStreamListener* aListener,
                                    FakeTransport* aTransport, nsIRequest* aPump,
                                    nsresult aStopStatus) {
  // The input is reopened and filled so that a refusal can come only from the listener, not from a
  // closed or empty stream.
  aTransport->input->closed = false;
  aTransport->input->waiting = SocketHarness::kServerHeader;
  EXPECT_EQ(NS_ERROR_FAILURE,
            aSink->OnTransportStatus(aTransport, NS_NET_STATUS_CONNECTED_TO, 0, 0));
  EXPECT_EQ(NS_ERROR_FAILURE,
            aListener->OnDataAvailable(aPump, nullptr, aTransport->input, 0,
                                       static_cast<uint32_t>(aTransport->input->waiting.size())));
  EXPECT_EQ(NS_ERROR_FAILURE, aListener->OnStopRequest(aPump, nullptr, aStopStatus));
}

TEST(TransportListenerGone, NotificationsAfterTheSocketIsGoneTouchNothing) {
  SocketHarness h;
  ASSERT_EQ(NS_OK, h.Connected());
  // These references keep the listener, transport and sink alive once the socket is released, as a
  // transport with notifications still under way would.
  nsCOMPtr<nsIStreamListener> listener = h.Pump()->listener;
  nsCOMPtr<FakeTransport> transport = h.Transport();
  nsCOMPtr<nsITransportEventSink> sink = transport->sink;
  h.socket = nullptr;
  h.observer->events.clear();
  transport->output->written.clear();

  ExpectLateNotificationsRefused(sink, listener, transport, h.Pump(), NS_OK);

  EXPECT_EQ(SocketHarness::kServerHeader, transport->input->waiting);
  EXPECT_EQ(0u, transport->input->offset);
  EXPECT_FALSE(transport->input->closed);
  EXPECT_EQ("", transport->output->written);
  EXPECT_TRUE(h.observer->events.empty());
}

TEST(TransportListenerStale, ListenerOfAnEarlierConnectionIsIgnored) {
  SocketHarness h;
  ASSERT_EQ(NS_OK, h.Connected());
  nsCOMPtr<nsIStreamListener> old = h.Pump()->listener;
  nsCOMPtr<FakeTransport> oldTransport = h.Transport();
  nsCOMPtr<nsITransportEventSink> oldSink = oldTransport->sink;
  // Ends the first connection so that Connect can start a second. The old listener's notifications
  // must then leave the second one as it was: still connecting, with nothing written, until its
  // own transport reports.
  h.Pump()->Stop(NS_OK);
  ASSERT_EQ(NS_OK, h.socket->Connect());
  h.observer->events.clear();

  ExpectLateNotificationsRefused(oldSink, old, oldTransport, h.Pump(), NS_ERROR_NET_RESET);

  EXPECT_TRUE(h.observer->events.empty());
  EXPECT_EQ(SocketHarness::kServerHeader, oldTransport->input->waiting);
  PRBool connected = PR_TRUE;
  h.socket->GetConnected(&connected);
  EXPECT_FALSE(connected);
  EXPECT_EQ(IM_ERROR_CONNECT_IN_PROGRESS, h.socket->Connect());
  EXPECT_EQ("", h.Transport()->output->written);

  ASSERT_EQ(NS_OK, h.Transport()->Report(NS_NET_STATUS_CONNECTED_TO));
  h.socket->GetConnected(&connected);
  EXPECT_TRUE(connected);
}

// Factory for nsComponentOverride that makes creating the component fail.
nsresult FailToCreate(nsISupports*, const nsIID&, void** aResult) {
  *aResult = nullptr;
  return NS_ERROR_OUT_OF_MEMORY;
}

TEST(TransportListenerStatus, TransportStatusesMapToStates) {
  struct Row {
    const char* name;
    nsresult status;
    Events events;
  };
  // Statuses without a state of their own raise no event and leave the connection attempt in
  // progress, even when the value is a failure code: failures arrive through OnStopRequest.
  const Row rows[] = {
      {"resolving", NS_NET_STATUS_RESOLVING_HOST, {"state 2"}},
      {"connecting", NS_NET_STATUS_CONNECTING_TO, {"state 3"}},
      {"connected", NS_NET_STATUS_CONNECTED_TO, {"state 4", "sent 1 stream:stream internal"}},
      {"sending", NS_NET_STATUS_SENDING_TO, {}},
      {"receiving", NS_NET_STATUS_RECEIVING_FROM, {}},
      {"a failure code", NS_ERROR_NET_RESET, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SocketHarness h;
    h.listener->server = "xmpp.example.com";
    ASSERT_EQ(NS_OK, h.Open());
    ASSERT_EQ(NS_OK, h.socket->Connect());

    EXPECT_EQ(NS_OK, h.Transport()->Report(row.status));

    EXPECT_EQ(row.events, h.observer->events);
    const bool connected = row.status == NS_NET_STATUS_CONNECTED_TO;
    PRBool reported = PR_FALSE;
    h.socket->GetConnected(&reported);
    EXPECT_EQ(connected, static_cast<bool>(reported));
    EXPECT_EQ(connected ? IM_ERROR_ALREADY_CONNECTED : IM_ERROR_CONNECT_IN_PROGRESS,
              h.socket->Connect());
    EXPECT_EQ(connected, !h.TakeWritten().empty());
  }
}

// The pump stops the read with the failure, and the owner hears of the
// connection's end as for any stop the socket did not ask for.
TEST(TransportListenerInput, ConverterFailureStopsTheRead) {
  SocketHarness h;
  ASSERT_EQ(NS_OK, h.Connected());
  h.observer->events.clear();
  h.TakeWritten();
  // Installed after connecting, which still works because the converter is created when input
  // arrives.
  nsComponentOverride noConverter(NS_CONVERTERINPUTSTREAM_CONTRACTID, &FailToCreate);

  EXPECT_EQ(NS_ERROR_OUT_OF_MEMORY, h.Deliver(SocketHarness::kServerHeader));

  EXPECT_EQ((Events{"error 0x8007000e", "disconnected 0x8007000e", "state 0"}), h.observer->events);
  EXPECT_EQ("", h.TakeWritten());
  EXPECT_TRUE(h.Pump()->stopped);
}

TEST(TransportListenerStatus, ConnectedWithoutAParserDisconnects) {
  SocketHarness h;
  h.listener->server = "xmpp.example.com";
  ASSERT_EQ(NS_OK, h.Open());
  ASSERT_EQ(NS_OK, h.socket->Connect());
  // The parser is created when the connected status is handled, so the override can wait until
  // after Connect. The failure reaches the owner as an event, while Report itself returns NS_OK.
  nsComponentOverride noParser(NS_PARSER_CID, &FailToCreate);

  EXPECT_EQ(NS_OK, h.Transport()->Report(NS_NET_STATUS_CONNECTED_TO));

  EXPECT_EQ((Events{"state 4", "error 0x8007000e", "sent 2 stream:stream internal", "state 9"}),
            h.observer->events);
  // No stream header: only the close goes out.
  EXPECT_EQ("</stream:stream>", h.TakeWritten());
  EXPECT_TRUE(h.Transport()->output->closed);
}

TEST(TransportListenerInput, ParseFailureIsReportedAndDisconnects) {
  struct Row {
    const char* name;
    std::string bytes;
    nsresult failure;
  };
  std::string deep = SocketHarness::kServerHeader;
  for (int i = 0; i < 256; ++i) deep += "<a>";
  const Row rows[] = {
      {"malformed", std::string(SocketHarness::kServerHeader) + "<a></b>",
       NS_ERROR_XML_NOT_WELL_FORMED},
      {"nested too deep", deep, NS_ERROR_XML_LIMIT_EXCEEDED},
      {"root is not a stream", "<features xmlns='http://etherx.jabber.org/streams'>",
       IM_ERROR_NOT_A_STREAM},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SocketHarness h;
    ASSERT_EQ(NS_OK, h.Connected());
    h.observer->events.clear();
    h.TakeWritten();

    EXPECT_EQ(row.failure, h.Deliver(row.bytes));

    const Events tail{"error " + HexCode(row.failure), "sent 2 stream:stream internal", "state 9",
                      "disconnected " + HexCode(row.failure), "state 0"};
    const Events& events = h.observer->events;
    // Only the end is compared, as rows with a valid header first log its events. The size check
    // keeps the iterator subtraction below inside the vector.
    ASSERT_GE(events.size(), tail.size());
    EXPECT_EQ(tail, Events(events.end() - static_cast<std::ptrdiff_t>(tail.size()), events.end()));
    EXPECT_EQ(1u, h.observer->Matching("error").size());
    EXPECT_EQ("</stream:stream>", h.Transport()->output->written);
    EXPECT_TRUE(h.Pump()->stopped);
  }
}

// What cannot be parsed after the stream was closed, in the same piece
// (bytes a server sends after its stream end, the rest of a piece an owner
// disconnected in), is no failure of the connection: it ends as the close
// said, and the owner hears nothing after STATUS_DISCONNECTED.
TEST(TransportListenerInput, BytesAfterTheCloseAreNoFailure) {
  struct Row {
    const char* name;
    std::string bytes;
    bool ownerDisconnects;
  };
  const std::string header = SocketHarness::kServerHeader;
  const Row rows[] = {
      {"after the server's stream end", header + "</stream:stream>junk<", false},
      {"after the owner's Disconnect", header + "<message/><a></b>", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SocketHarness h;
    ASSERT_EQ(NS_OK, h.Connected());
    h.TakeWritten();
    if (row.ownerDisconnects) {
      // Runs inside the parse, so the malformed rest of the same piece is still to come when the
      // socket closes.
      h.observer->onEvent = [&](const std::string& aEvent) {
        if (aEvent == "received 3 message") h.socket->Disconnect();
      };
    }

    EXPECT_EQ(NS_OK, h.Deliver(row.bytes));
    h.observer->onEvent = nullptr;

    const Events& events = h.observer->events;
    EXPECT_TRUE(h.observer->Matching("error").empty()) << ::testing::PrintToString(events);
    ASSERT_FALSE(events.empty());
    // The stream is closing but the pump has not stopped, so neither "disconnected" nor "state 0"
    // has been raised yet.
    EXPECT_EQ("state 9", events.back());
    EXPECT_EQ("</stream:stream>", h.TakeWritten());
    EXPECT_TRUE(h.Transport()->output->closed);
  }
}

// An owner that disconnects from inside OnElementSent for the first
// stream header makes the header's write fail: that is its close, not a
// failure of the connection.
TEST(TransportListenerStatus, OwnerDisconnectingAtTheHeaderIsNoFailure) {
  SocketHarness h;
  h.observer->onEvent = [&](const std::string& aEvent) {
    if (aEvent == "sent 1 stream:stream internal") h.socket->Disconnect();
  };

  ASSERT_EQ(NS_OK, h.Connected());
  h.observer->onEvent = nullptr;

  EXPECT_EQ((Events{"state 4", "sent 1 stream:stream internal", "sent 2 stream:stream internal",
                    "state 9"}),
            h.observer->events);
  EXPECT_TRUE(h.Transport()->output->closed);
}

TEST(TransportListenerStop, StopLeavesTheSocketOpenAndIdle) {
  struct Row {
    const char* name;
    bool reportConnected;
    bool disconnect;
    // Unless the socket closed the connection, its end is an error.
    Events events;
  };
  const Row rows[] = {
      {"while connecting",
       false,
       false,
       {"detail 0x804b0014 xmpp.example.com:5222", "error 0x804b0014", "disconnected 0x804b0014",
        "state 0"}},
      {"while connected", true, false, {"error 0x804b0014", "disconnected 0x804b0014", "state 0"}},
      {"while closing", true, true, {"disconnected 0x804b0014", "state 0"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SocketHarness h;
    h.listener->server = "xmpp.example.com";
    ASSERT_EQ(NS_OK, h.Open());
    ASSERT_EQ(NS_OK, h.socket->Connect());
    if (row.reportConnected) {
      ASSERT_EQ(NS_OK, h.Transport()->Report(NS_NET_STATUS_CONNECTED_TO));
    }
    if (row.disconnect) {
      ASSERT_EQ(NS_OK, h.socket->Disconnect());
    }
    h.observer->events.clear();
    nsCOMPtr<nsIStreamListener> listener = h.Pump()->listener;

    EXPECT_EQ(NS_OK, listener->OnStopRequest(h.Pump(), nullptr, NS_ERROR_NET_RESET));

    EXPECT_EQ(row.events, h.observer->Take());
    PRBool connected = PR_TRUE;
    EXPECT_EQ(NS_OK, h.socket->GetConnected(&connected));
    EXPECT_EQ(PR_FALSE, connected);
    EXPECT_TRUE(h.Transport()->input->closed);
    // A second Disconnect finds no connection and raises no event, yet Connect works without
    // another Open and creates the second transport.
    EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, h.socket->Disconnect());
    EXPECT_TRUE(h.observer->events.empty());
    EXPECT_EQ(NS_OK, h.socket->Connect());
    EXPECT_EQ(2u, h.network.transportService->created.size());
  }
}

}  // namespace
