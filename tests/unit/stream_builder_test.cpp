// The element builder: the server's stream, as the parser reports it, turned
// into the root event, one event per complete stanza and the end event.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NodeText.h"
#include "SocketHarness.h"
#include "xml/imXmppStreamSink.h"

namespace {

constexpr char16_t kStreamRootName[] = u"http://etherx.jabber.org/streams\uFFFFstream\uFFFFstream";
constexpr char16_t kStreamErrorName[] = u"http://etherx.jabber.org/streams\uFFFFerror\uFFFFstream";
constexpr char16_t kMessageName[] = u"jabber:client\uFFFFmessage";

constexpr char kRootEvent[] =
    "1 <{http://etherx.jabber.org/streams}stream:stream id=\"s1\" from=\"example.com\" "
    "version=\"1.0\"/>";

// The element events the observer hears, each written down as it arrives:
// the kind and the element's whole content at that moment. The end event
// only says whether it carries the root of the start event.
class ReceivedLog {
 public:
  explicit ReceivedLog(SocketHarness& aHarness) : mObserver(aHarness.observer) {
    mObserver->onEvent = [this](const std::string& aEvent) {
      if (!aEvent.starts_with("received ")) return;
      nsIDOMElement* element = mObserver->received.back();
      const std::string kind = aEvent.substr(9, aEvent.find(' ', 9) - 9);
      if (kind == "2" && element == mRoot.get()) {
        entries.push_back("2 same root");
      } else {
        entries.push_back(kind + " " + DescribeNode(element));
      }
      if (kind == "1") mRoot = element;
    };
  }
  ~ReceivedLog() { mObserver->onEvent = nullptr; }

  std::vector<std::string> entries;

 private:
  nsCOMPtr<FakeObserver> mObserver;
  nsCOMPtr<nsIDOMElement> mRoot;
};

// A server's stream from its header to its end, with a stanza of each kind,
// escapes and characters of two, three and four bytes. It has no features:
// the stream start ends at the XMPP 1.0 check, so nothing else is sent.
const std::string kRecordedStream =
    "<?xml version='1.0'?>\n"
    "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "id='c2s_42' from='example.com' version='1.0'>\n"
    "<message from='bob@example.com/pda' to='alice@example.com' type='chat' id='m1'>"
    "<body>Fish &amp; chips, caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80</body></message>\n  \n"
    "<presence from='bob@example.com/pda'><show>away</show>"
    "<e:status xmlns:e='urn:example:status' e:mood='calm'>out</e:status></presence>\n"
    "<iq type='get' id='ping_7' from='example.com'><ping xmlns='urn:xmpp:ping'/></iq>\n"
    "</stream:stream>";

const std::vector<std::string> kRecordedEvents = {
    "1 <{http://etherx.jabber.org/streams}stream:stream id=\"c2s_42\" from=\"example.com\" "
    "version=\"1.0\"/>",
    "3 <{jabber:client}message from=\"bob@example.com/pda\" to=\"alice@example.com\" "
    "type=\"chat\" id=\"m1\"><{jabber:client}body>\"Fish & chips, caf\xC3\xA9 \xE2\x82\xAC "
    "\xF0\x9F\x98\x80\"</body></message>",
    "3 <{jabber:client}presence from=\"bob@example.com/pda\"><{jabber:client}show>\"away\"</show>"
    "<{urn:example:status}e:status {urn:example:status}e:mood=\"calm\">\"out\"</e:status>"
    "</presence>",
    "3 <{jabber:client}iq type=\"get\" id=\"ping_7\" from=\"example.com\"><{urn:xmpp:ping}ping/>"
    "</iq>",
    "2 same root",
};

struct Outcome {
  std::vector<std::string> received;
  std::vector<std::string> events;
};

Outcome Feed(const std::vector<std::string>& aPieces) {
  SocketHarness h;
  ReceivedLog log(h);
  EXPECT_EQ(NS_OK, h.Connected());
  for (const auto& piece : aPieces) EXPECT_EQ(NS_OK, h.Deliver(piece));
  return {log.entries, h.observer->events};
}

TEST(StreamBuilderRecorded, InOnePiece) {
  const Outcome outcome = Feed({kRecordedStream});
  EXPECT_EQ(kRecordedEvents, outcome.received);
  // The server's end closes our side too.
  EXPECT_EQ(std::vector<std::string>({"sent 2 stream:stream internal", "state 9"}),
            std::vector<std::string>(outcome.events.end() - 2, outcome.events.end()));
}

TEST(StreamBuilderRecorded, ByteByByte) {
  std::vector<std::string> bytes;
  for (const char c : kRecordedStream) bytes.emplace_back(1, c);
  const Outcome whole = Feed({kRecordedStream});
  const Outcome outcome = Feed(bytes);
  EXPECT_EQ(kRecordedEvents, outcome.received);
  EXPECT_EQ(whole.events, outcome.events);
}

TEST(StreamBuilderRecorded, SplitAtEveryPosition) {
  const Outcome whole = Feed({kRecordedStream});
  for (size_t at = 1; at < kRecordedStream.size() && !HasFailure(); ++at) {
    const Outcome outcome = Feed({kRecordedStream.substr(0, at), kRecordedStream.substr(at)});
    EXPECT_EQ(kRecordedEvents, outcome.received) << "split at " << at;
    EXPECT_EQ(whole.events, outcome.events) << "split at " << at;
  }
}

struct BuilderCase {
  const char* name;
  std::string afterHeader;
  std::vector<std::string> received;
};

class StreamBuilderEvents : public ::testing::TestWithParam<BuilderCase> {};

TEST_P(StreamBuilderEvents, ObserverReceives) {
  SocketHarness h;
  ReceivedLog log(h);
  ASSERT_EQ(NS_OK, h.Connected());
  EXPECT_EQ(NS_OK, h.Deliver(SocketHarness::kServerHeader + GetParam().afterHeader));
  std::vector<std::string> expected{kRootEvent};
  expected.insert(expected.end(), GetParam().received.begin(), GetParam().received.end());
  EXPECT_EQ(expected, log.entries);
  EXPECT_EQ(std::vector<std::string>{}, h.observer->Matching("error"));
}

INSTANTIATE_TEST_SUITE_P(
    , StreamBuilderEvents,
    ::testing::Values(
        BuilderCase{"RootAtOnceWithAttributesOnly", "", {}},
        BuilderCase{"StanzaOnceWithItsSubtree",
                    "<message><body>hi</body></message>",
                    {"3 <{jabber:client}message><{jabber:client}body>\"hi\"</body></message>"}},
        BuilderCase{"TextAroundReferencesIsOneNode",
                    "<message><body>a &amp; b &lt;c&gt; &#x263A; d</body></message>",
                    {"3 <{jabber:client}message><{jabber:client}body>\"a & b <c> \xE2\x98\xBA "
                     "d\"</body></message>"}},
        BuilderCase{"TextUnderRootIsNotHandedOn",
                    "hello <message/> world ",
                    {"3 <{jabber:client}message/>"}},
        BuilderCase{"CDataOnlyElementHasNoText",
                    "<message><body><![CDATA[secret <b>]]></body></message>",
                    {"3 <{jabber:client}message><{jabber:client}body/></message>"}},
        BuilderCase{"CDataDroppedFromSurroundingText",
                    "<message><body>a<![CDATA[b]]>c</body></message>",
                    {"3 <{jabber:client}message><{jabber:client}body>\"ac\"</body></message>"}},
        BuilderCase{
            "PrefixedAndUnqualifiedNames",
            "<p:x xmlns:p='urn:u' p:a='1' b='2'><p:y/><z xmlns=''/></p:x>"
            "<plain xmlns=''/>",
            {"3 <{urn:u}p:x {urn:u}p:a=\"1\" b=\"2\"><{urn:u}p:y/><z/></p:x>", "3 <plain/>"}},
        // Each depth's element name and each position's attribute name is
        // remembered from the last tag; names that start or end like the
        // last one at their place, or differ only in namespace or prefix.
        BuilderCase{
            "NamesThatResembleTheLastAtTheirPlace",
            "<m to='1' t='2'><b/></m><mm top='3' to='4'><bb/></mm>"
            "<m xmlns='urn:o' t='5'><b xmlns=''/></m>"
            "<p:m xmlns:p='urn:o' p:to='6' xmlns:q='urn:q' q:to='7'/><m to='8'/>",
            {"3 <{jabber:client}m to=\"1\" t=\"2\"><{jabber:client}b/></m>",
             "3 <{jabber:client}mm top=\"3\" to=\"4\"><{jabber:client}bb/></mm>",
             "3 <{urn:o}m t=\"5\"><b/></m>", "3 <{urn:o}p:m {urn:o}p:to=\"6\" {urn:q}q:to=\"7\"/>",
             "3 <{jabber:client}m to=\"8\"/>"}},
        BuilderCase{"CommentsAreIgnored",
                    "<!-- between --><message><!-- inside --><body>h<!-- mid -->i</body>"
                    "</message><!-- after -->",
                    {"3 <{jabber:client}message><{jabber:client}body>\"hi\"</body></message>"}},
        BuilderCase{"ProcessingInstructionsAreIgnored",
                    "<?note data?><message><?note?></message>",
                    {"3 <{jabber:client}message/>"}},
        BuilderCase{"StreamEndHandsOnTheRoot",
                    "<message/></stream:stream>",
                    {"3 <{jabber:client}message/>", "2 same root"}}),
    [](const auto& aInfo) { return aInfo.param.name; });

TEST(StreamBuilderTree, StanzaWaitsForItsEndTagAndLeavesTheTree) {
  SocketHarness h;
  ReceivedLog log(h);
  ASSERT_EQ(NS_OK, h.Connected());
  EXPECT_EQ(NS_OK,
            h.Deliver(std::string(SocketHarness::kServerHeader) + "<message><body>hi</body>"));
  EXPECT_EQ(std::vector<std::string>{kRootEvent}, log.entries);
  EXPECT_EQ(NS_OK, h.Deliver("</message>"));
  ASSERT_EQ(2u, h.observer->received.size());

  nsCOMPtr<nsIDOMNode> parent;
  h.observer->received[1]->GetParentNode(getter_AddRefs(parent));
  EXPECT_FALSE(parent);
  EXPECT_EQ(
      "<{http://etherx.jabber.org/streams}stream:stream id=\"s1\" from=\"example.com\" "
      "version=\"1.0\"/>",
      DescribeNode(h.observer->received[0]));
}

TEST(StreamBuilderTree, RootEndLeavesTheDocumentEmpty) {
  SocketHarness h;
  ASSERT_EQ(NS_OK, h.Connected());
  EXPECT_EQ(NS_OK, h.Deliver(std::string(SocketHarness::kServerHeader) + "<message/>"));
  nsCOMPtr<nsIDOMNode> child;
  h.socket->Document()->GetFirstChild(getter_AddRefs(child));
  EXPECT_EQ(static_cast<nsIDOMNode*>(h.observer->received[0].get()), child.get());

  EXPECT_EQ(NS_OK, h.Deliver("</stream:stream>"));
  h.socket->Document()->GetFirstChild(getter_AddRefs(child));
  EXPECT_FALSE(child);
}

TEST(StreamBuilderTree, NewParserStartsFromAnEmptyDocument) {
  SocketHarness h;
  ReceivedLog log(h);
  ASSERT_EQ(NS_OK, h.Connected());
  EXPECT_EQ(NS_OK, h.Deliver(std::string(SocketHarness::kServerHeader) +
                             "<stream:features><mechanisms "
                             "xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>PLAIN</mechanism>"
                             "</mechanisms></stream:features>"));
  // SASL success restarts the stream: the half-read stanza after it is
  // forgotten.
  EXPECT_EQ(NS_OK,
            h.Deliver("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/><message><body>ha"));
  EXPECT_EQ(NS_OK, h.Deliver("<stream:stream xmlns='jabber:client' "
                             "xmlns:stream='http://etherx.jabber.org/streams' id='s2' "
                             "version='1.0'><presence/>"));
  EXPECT_EQ(
      std::vector<std::string>(
          {kRootEvent,
           "3 <{http://etherx.jabber.org/streams}stream:features><{urn:ietf:params:xml:ns:xmpp-"
           "sasl}mechanisms><{urn:ietf:params:xml:ns:xmpp-sasl}mechanism>\"PLAIN\"</mechanism>"
           "</mechanisms></stream:features>",
           "3 <{urn:ietf:params:xml:ns:xmpp-sasl}success/>",
           "1 <{http://etherx.jabber.org/streams}stream:stream id=\"s2\" version=\"1.0\"/>",
           "3 <{jabber:client}presence/>"}),
      log.entries);
  nsCOMPtr<nsIDOMNode> child;
  h.socket->Document()->GetFirstChild(getter_AddRefs(child));
  EXPECT_EQ(static_cast<nsIDOMNode*>(h.observer->received[3].get()), child.get());
  nsCOMPtr<nsIDOMNode> sibling;
  child->GetNextSibling(getter_AddRefs(sibling));
  EXPECT_FALSE(sibling);
}

// Hears what the sink hands on, as the socket does, and refuses a stream
// error as the negotiation does.
class RecordingHandler final : public imXmppElementHandler {
 public:
  nsresult DispatchElement(nsIDOMElement* aElement, uint16_t aKind) override {
    nsString localName;
    aElement->GetLocalName(localName);
    events.push_back(std::to_string(aKind) + " " + NS_ConvertUTF16toUTF8(localName));
    received.push_back(aElement);
    return localName == u"error" ? IM_ERROR_UNEXPECTED_ELEMENT : NS_OK;
  }

  std::vector<std::string> events;
  std::vector<nsCOMPtr<nsIDOMElement>> received;
};

// The sink driven directly, as the parser drives it.
class StreamBuilderSink : public ::testing::Test {
 protected:
  void SetUp() override {
    mSink.AddRef();
    ASSERT_EQ(NS_OK, mSink.Setup(&handler));
    ASSERT_EQ(NS_OK, mSink.WillBuildModel());
  }
  void TearDown() override { mSink.Teardown(); }
  imXmppStreamSink& Sink() { return mSink; }
  nsresult StartRoot() {
    const char16_t* attributes[] = {u"id", u"s1", u"version", u"1.0", nullptr};
    return Sink().HandleStartElement(kStreamRootName, attributes, 4, -1, 1);
  }
  nsresult Start(const char16_t* aName) {
    const char16_t* attributes[] = {nullptr};
    return Sink().HandleStartElement(aName, attributes, 0, -1, 1);
  }

  RecordingHandler handler;

 private:
  imXmppStreamSink mSink;
};

TEST_F(StreamBuilderSink, TextOutsideStanzasIsNotKept) {
  EXPECT_EQ(NS_OK, Sink().HandleCharacterData(u"junk", 4));
  EXPECT_EQ(NS_OK, StartRoot());
  ASSERT_EQ(1u, handler.received.size());
  EXPECT_EQ("<{http://etherx.jabber.org/streams}stream:stream id=\"s1\" version=\"1.0\"/>",
            DescribeNode(handler.received[0]));
  // Whitespace between stanzas, as keep-alives bring it, is not kept under
  // the root either; text inside a stanza is.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(NS_OK, Sink().HandleCharacterData(u" ", 1));
    EXPECT_EQ(NS_OK, Start(kMessageName));
    EXPECT_EQ(NS_OK, Sink().HandleCharacterData(u"hi", 2));
    EXPECT_EQ(NS_OK, Sink().HandleEndElement(kMessageName));
  }
  EXPECT_EQ(NS_OK, Sink().HandleCharacterData(u"\n", 1));
  EXPECT_EQ("<{http://etherx.jabber.org/streams}stream:stream id=\"s1\" version=\"1.0\"/>",
            DescribeNode(handler.received[0]));
  EXPECT_EQ("<{jabber:client}message>\"hi\"</message>", DescribeNode(handler.received[3]));
}

TEST_F(StreamBuilderSink, StanzaTheHandlerRefusesStaysUnderTheRoot) {
  ASSERT_EQ(NS_OK, StartRoot());
  ASSERT_EQ(NS_OK, Start(kStreamErrorName));
  EXPECT_EQ(IM_ERROR_UNEXPECTED_ELEMENT, Sink().HandleEndElement(kStreamErrorName));
  // What comes next nests inside the refused element.
  EXPECT_EQ(NS_OK, Start(kMessageName));
  EXPECT_EQ(NS_OK, Sink().HandleEndElement(kMessageName));

  EXPECT_EQ(std::vector<std::string>({"1 stream", "3 error"}), handler.events);
  EXPECT_EQ(
      "<{http://etherx.jabber.org/streams}stream:stream id=\"s1\" version=\"1.0\">"
      "<{http://etherx.jabber.org/streams}stream:error><{jabber:client}message/></stream:error>"
      "</stream:stream>",
      DescribeNode(handler.received[0]));
}

TEST(StreamBuilderSetup, RefusesNoHandlerAndASecondSetup) {
  imXmppStreamSink sink;
  sink.AddRef();
  EXPECT_EQ(NS_ERROR_NULL_POINTER, sink.Setup(nullptr));
  EXPECT_FALSE(sink.Document());

  RecordingHandler handler;
  ASSERT_EQ(NS_OK, sink.Setup(&handler));
  nsIDOMDocument* document = sink.Document();
  ASSERT_TRUE(document);
  EXPECT_EQ(NS_ERROR_ALREADY_INITIALIZED, sink.Setup(&handler));
  EXPECT_EQ(document, sink.Document());
  sink.Teardown();
}

}  // namespace
