// What the socket puts on the wire: the stream header and close, and whole
// elements or parts of them, byte for byte as the server receives them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ElementFactory.h"
#include "SocketHarness.h"
#include "WireText.h"

namespace {

constexpr char16_t kClient[] = u"jabber:client";
constexpr char16_t kStreams[] = u"http://etherx.jabber.org/streams";
constexpr char16_t kTls[] = u"urn:ietf:params:xml:ns:xmpp-tls";
constexpr char16_t kSession[] = u"urn:ietf:params:xml:ns:xmpp-session";
constexpr char16_t kAuth[] = u"jabber:iq:auth";

constexpr char kHeaderStart[] =
    "<stream:stream xmlns:stream=\"http://etherx.jabber.org/streams\" xmlns=\"jabber:client\" "
    "to=\"";

nsIDOMDocument* DocumentOf(SocketHarness& aHarness) { return aHarness.socket->Document(); }

nsCOMPtr<nsIDOMElement> SessionRequest(nsIDOMDocument* aDocument) {
  return WithChildren(
      NewElement(aDocument, kClient, u"iq", {{u"id", u"session_1"}, {u"type", u"set"}}),
      {NewElement(aDocument, kSession, u"session", {{u"xmlns", kSession}})});
}

nsCOMPtr<nsIDOMElement> MessageWithBody(nsIDOMDocument* aDocument) {
  return WithChildren(
      NewElement(aDocument, kClient, u"message", {{u"to", u"b@example.com"}}),
      {WithChildren(NewElement(aDocument, kClient, u"body"), {NewText(aDocument, u"hi")})});
}

// A socket whose first stream header has gone out, with the written bytes
// taken so that a test sees only its own.
struct StreamOutputTest : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(NS_OK, h.Connected());
    h.TakeWritten();
    h.observer->Take();
    Output()->writes = 0;
  }
  FakeOutputStream* Output() { return h.Transport()->output.get(); }

  SocketHarness h;
};

struct HeaderCase {
  const char* name;
  PRBool useXmpp10;
  const char* domain;  // UTF-8, as the listener gives it
  std::string expected;
};

class StreamOutputHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(StreamOutputHeader, FirstHeaderIsDeclarationThenOpenStartTag) {
  SocketHarness h;
  h.listener->useXmpp10 = GetParam().useXmpp10;
  h.listener->domain = GetParam().domain;
  ASSERT_EQ(NS_OK, h.Connected());
  EXPECT_EQ(GetParam().expected, h.TakeWritten());
}

INSTANTIATE_TEST_SUITE_P(
    , StreamOutputHeader,
    ::testing::Values(HeaderCase{"WithVersion", PR_TRUE, "example.com",
                                 std::string(wire::kDeclaration) + kHeaderStart +
                                     "example.com\" version=\"1.0\">"},
                      HeaderCase{"WithoutVersion", PR_FALSE, "example.com",
                                 std::string(wire::kDeclaration) + kHeaderStart + "example.com\">"},
                      HeaderCase{
                          "EmptyDomain", PR_TRUE, "",
                          std::string(wire::kDeclaration) + kHeaderStart + "\" version=\"1.0\">"},
                      HeaderCase{"NonAsciiDomain", PR_FALSE, "b\u00fccher.\U0001F600.example",
                                 std::string(wire::kDeclaration) + kHeaderStart +
                                     "b\xC3\xBC\x63her.\xF0\x9F\x98\x80.example\">"},
                      HeaderCase{"DomainNeedingEscapes", PR_FALSE, "a\"b&c<d.example",
                                 std::string(wire::kDeclaration) + kHeaderStart +
                                     "a&quot;b&amp;c&lt;d.example\">"}),
    [](const auto& aInfo) { return aInfo.param.name; });

TEST_F(StreamOutputTest, RestartHeaderHasNoDeclaration) {
  EXPECT_EQ(NS_OK, h.socket->OpenStream(false));
  EXPECT_EQ(std::string(kHeaderStart) + "example.com\" version=\"1.0\">", h.TakeWritten());
}

TEST_F(StreamOutputTest, StreamCloseIsTheRootEndTag) {
  EXPECT_EQ(NS_OK, h.socket->CloseStream());
  const std::string written = h.TakeWritten();
  EXPECT_EQ("</stream:stream>", written);
  EXPECT_EQ(16u, written.size());
}

struct ElementCase {
  const char* name;
  std::function<nsCOMPtr<nsIDOMElement>(nsIDOMDocument*)> build;
  uint16_t kind;
  std::string expected;
};

class StreamOutputElement : public ::testing::TestWithParam<ElementCase> {};

// Every case runs on its own socket: an open start tag (kind 1) becomes the
// frame that later writes are declared against.
TEST_P(StreamOutputElement, WritesTheRequestedPartAfterTheHeader) {
  SocketHarness h;
  ASSERT_EQ(NS_OK, h.Connected());
  h.TakeWritten();
  nsCOMPtr<nsIDOMElement> element = GetParam().build(DocumentOf(h));
  ASSERT_TRUE(element);
  EXPECT_EQ(NS_OK, h.socket->SendElement(element, GetParam().kind));
  EXPECT_EQ(GetParam().expected, h.TakeWritten());
}

nsCOMPtr<nsIDOMElement> EmptyMessage(nsIDOMDocument* aDocument) {
  return NewElement(aDocument, kClient, u"message", {{u"to", u"b@example.com"}});
}

ElementCase WholeMessage(const char* aName, uint16_t aKind) {
  return {aName, MessageWithBody, aKind, "<message to=\"b@example.com\"><body>hi</body></message>"};
}

INSTANTIATE_TEST_SUITE_P(
    , StreamOutputElement,
    ::testing::Values(
        ElementCase{"StartTls",
                    [](nsIDOMDocument* aDocument) {
                      return NewElement(aDocument, kTls, u"starttls", {{u"xmlns", kTls}});
                    },
                    3, "<starttls xmlns=\"urn:ietf:params:xml:ns:xmpp-tls\"/>"},
        ElementCase{"SessionRequestUnderStreamDefault", SessionRequest, 3, wire::kSessionRequest},
        ElementCase{"NoChildrenIsEmptyElementTag", EmptyMessage, 3,
                    "<message to=\"b@example.com\"/>"},
        ElementCase{"EmptyTextChildGivesStartAndEndTag",
                    [](nsIDOMDocument* aDocument) {
                      return WithChildren(EmptyMessage(aDocument), {NewText(aDocument, u"")});
                    },
                    3, "<message to=\"b@example.com\"></message>"},
        ElementCase{"StartTagOnlyLeavesChildrenOut",
                    [](nsIDOMDocument* aDocument) {
                      return WithChildren(
                          NewElement(aDocument, kAuth, u"query", {{u"xmlns", kAuth}}),
                          {WithChildren(NewElement(aDocument, kAuth, u"username"),
                                        {NewText(aDocument, u"alice")})});
                    },
                    1, "<query xmlns=\"jabber:iq:auth\">"},
        ElementCase{"EndTagWithPrefix",
                    [](nsIDOMDocument* aDocument) {
                      return NewElement(aDocument, kStreams, u"stream:stream",
                                        {{u"xmlns:stream", kStreams}});
                    },
                    2, "</stream:stream>"},
        ElementCase{"EndTagWithoutPrefix", MessageWithBody, 2, "</message>"},
        WholeMessage("KindZero", 0), WholeMessage("KindTopLevel", 3), WholeMessage("KindFour", 4),
        WholeMessage("KindMax", 65535),
        ElementCase{"EscapedTextAndAttributes",
                    [](nsIDOMDocument* aDocument) {
                      return WithChildren(NewElement(aDocument, kClient, u"message",
                                                     {{u"to", u"say \"hi\" & <go>"}}),
                                          {NewText(aDocument, u"fish & chips <b> 5 > 4")});
                    },
                    3,
                    "<message to=\"say &quot;hi&quot; &amp; &lt;go&gt;\">fish &amp; chips "
                    "&lt;b&gt; 5 &gt; 4</message>"},
        ElementCase{"NonAsciiTextAsUtf8",
                    [](nsIDOMDocument* aDocument) {
                      return WithChildren(EmptyMessage(aDocument),
                                          {NewText(aDocument, u"h\u00e9 \u20ac \U0001D11E")});
                    },
                    3,
                    "<message to=\"b@example.com\">h\xC3\xA9 \xE2\x82\xAC "
                    "\xF0\x9D\x84\x9E</message>"}),
    [](const auto& aInfo) { return aInfo.param.name; });

// An element made with CreateElement, in no namespace, as an owner might
// make a stanza.
nsCOMPtr<nsIDOMElement> Unqualified(nsIDOMDocument* aDocument, const char16_t* aName,
                                    std::initializer_list<nsCOMPtr<nsIDOMNode>> aChildren = {}) {
  nsCOMPtr<nsIDOMElement> element;
  aDocument->CreateElement(nsString(aName), getter_AddRefs(element));
  return WithChildren(element, aChildren);
}

struct SendCase {
  const char* name;
  std::function<nsCOMPtr<nsIDOMElement>(nsIDOMDocument*)> build;
  // Empty: refused with NS_ERROR_ILLEGAL_VALUE, and nothing written.
  std::string expected;
};

void PrintTo(const SendCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class StreamOutputSend : public StreamOutputTest, public ::testing::WithParamInterface<SendCase> {};

// What the owner's Send puts on the stream: elements in no namespace take
// the stream's, where its default is in scope; text that XML cannot carry
// is refused before anything is written.
TEST_P(StreamOutputSend, WritesWhatTheServerCanRead) {
  const SendCase& row = GetParam();
  nsCOMPtr<nsIDOMElement> element = row.build(DocumentOf(h));
  ASSERT_TRUE(element);

  EXPECT_EQ(row.expected.empty() ? NS_ERROR_ILLEGAL_VALUE : NS_OK,
            h.socket->Send(element, ELEMENT_KIND_TOP_LEVEL));
  EXPECT_EQ(row.expected, h.TakeWritten());
  EXPECT_EQ(row.expected.empty() ? 0u : 1u, Output()->writes);
}

nsCOMPtr<nsIDOMElement> MessageWithText(nsIDOMDocument* aDocument, std::u16string_view aText) {
  return WithChildren(EmptyMessage(aDocument), {NewText(aDocument, aText)});
}

INSTANTIATE_TEST_SUITE_P(
    , StreamOutputSend,
    ::testing::Values(
        SendCase{"StanzaInNoNamespace",
                 [](nsIDOMDocument* aDocument) {
                   nsCOMPtr<nsIDOMElement> message =
                       Unqualified(aDocument, u"message",
                                   {Unqualified(aDocument, u"body", {NewText(aDocument, u"hi")})});
                   message->SetAttribute(u"to", u"b@example.com");
                   return message;
                 },
                 "<message to=\"b@example.com\"><body>hi</body></message>"},
        SendCase{"ChildInNoNamespace",
                 [](nsIDOMDocument* aDocument) {
                   return WithChildren(
                       EmptyMessage(aDocument),
                       {Unqualified(aDocument, u"body", {NewText(aDocument, u"hi")})});
                 },
                 "<message to=\"b@example.com\"><body>hi</body></message>"},
        // Under another default namespace, no namespace stays no namespace.
        SendCase{"NoNamespaceUnderAnotherDefault",
                 [](nsIDOMDocument* aDocument) {
                   return WithChildren(EmptyMessage(aDocument),
                                       {WithChildren(NewElement(aDocument, u"urn:example:x", u"x"),
                                                     {Unqualified(aDocument, u"y")})});
                 },
                 "<message to=\"b@example.com\"><x xmlns=\"urn:example:x\"><y "
                 "xmlns=\"\"/></x></message>"},
        SendCase{"PrefixedElementKeepsTheStreamDefault",
                 [](nsIDOMDocument* aDocument) {
                   return WithChildren(
                       EmptyMessage(aDocument),
                       {WithChildren(NewElement(aDocument, u"urn:example:x", u"e:x"),
                                     {Unqualified(aDocument, u"y")})});
                 },
                 "<message to=\"b@example.com\"><e:x xmlns:e=\"urn:example:x\"><y/></e:x>"
                 "</message>"},
        // An owner who declares no namespace itself gets what it declared.
        SendCase{"OwnDeclarationOfNoNamespace",
                 [](nsIDOMDocument* aDocument) {
                   return NewElement(aDocument, u"", u"message", {{u"xmlns", u""}});
                 },
                 "<message xmlns=\"\"/>"},
        SendCase{
            "TabLineFeedAndCarriageReturn",
            [](nsIDOMDocument* aDocument) { return MessageWithText(aDocument, u"a\tb\nc\rd"); },
            "<message to=\"b@example.com\">a\tb\nc&#xD;d</message>"},
        SendCase{"EdgesOfWhatXmlAllows",
                 [](nsIDOMDocument* aDocument) {
                   return MessageWithText(aDocument, u"\u007F\uD7FF\uE000\uFFFD\U0010FFFF");
                 },
                 "<message to=\"b@example.com\">\x7F\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD"
                 "\xF4\x8F\xBF\xBF</message>"},
        SendCase{"Escape",
                 [](nsIDOMDocument* aDocument) { return MessageWithText(aDocument, u"\x1B[31m"); },
                 ""},
        SendCase{"ZeroCharacter",
                 [](nsIDOMDocument* aDocument) {
                   return MessageWithText(aDocument, std::u16string_view(u"a\0b", 3));
                 },
                 ""},
        SendCase{
            "ControlInAnAttribute",
            [](nsIDOMDocument* aDocument) {
              return NewElement(aDocument, kClient, u"message", {{u"to", u"b\x01@example.com"}});
            },
            ""},
        SendCase{"ControlInADescendant",
                 [](nsIDOMDocument* aDocument) {
                   return WithChildren(EmptyMessage(aDocument),
                                       {WithChildren(NewElement(aDocument, kClient, u"body"),
                                                     {NewText(aDocument, u"bell \x07")})});
                 },
                 ""},
        SendCase{"LoneHighSurrogate",
                 [](nsIDOMDocument* aDocument) {
                   return MessageWithText(aDocument,
                                          u"a\xD83D"
                                          u"z");
                 },
                 ""},
        SendCase{"LoneLowSurrogate",
                 [](nsIDOMDocument* aDocument) { return MessageWithText(aDocument, u"a\xDE00"); },
                 ""},
        SendCase{"HighSurrogateAtTheEnd",
                 [](nsIDOMDocument* aDocument) { return MessageWithText(aDocument, u"a\xD83D"); },
                 ""},
        SendCase{"NonCharacterFFFE",
                 [](nsIDOMDocument* aDocument) { return MessageWithText(aDocument, u"\uFFFE"); },
                 ""},
        SendCase{"NonCharacterFFFF",
                 [](nsIDOMDocument* aDocument) { return MessageWithText(aDocument, u"\uFFFF"); },
                 ""}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

// The socket's own requests are held to the same: a user name the server
// could not read stops the login before anything of it is written.
TEST(StreamOutputOwnRequest, TextXmlCannotCarryEndsTheStep) {
  SocketHarness h;
  h.listener->useXmpp10 = PR_FALSE;
  h.listener->username = u"al\x1Bice";
  ASSERT_EQ(NS_OK, h.Connected());
  h.TakeWritten();

  EXPECT_EQ(NS_ERROR_ILLEGAL_VALUE, h.Deliver(SocketHarness::kServerHeader));
  EXPECT_EQ("</stream:stream>", h.TakeWritten());
}

TEST(StreamOutputScope, SessionRequestBeforeAnyHeaderDeclaresClientNamespace) {
  SocketHarness h;
  h.listener->server = "xmpp.example.com";
  ASSERT_EQ(NS_OK, h.Open());
  ASSERT_EQ(NS_OK, h.socket->Connect());
  EXPECT_EQ(NS_OK, h.socket->SendElement(SessionRequest(DocumentOf(h)), 3));
  EXPECT_EQ(
      "<iq id=\"session_1\" type=\"set\" xmlns=\"jabber:client\"><session "
      "xmlns=\"urn:ietf:params:xml:ns:xmpp-session\"/></iq>",
      h.TakeWritten());
}

// A node of another kind anywhere in the subtree abandons the whole write,
// the parts before it included.
class StreamOutputUnwritable
    : public StreamOutputTest,
      public ::testing::WithParamInterface<std::function<nsCOMPtr<nsIDOMNode>(nsIDOMDocument*)>> {};

TEST_P(StreamOutputUnwritable, FailsAndWritesNothing) {
  nsIDOMDocument* document = DocumentOf(h);
  nsCOMPtr<nsIDOMElement> message =
      WithChildren(EmptyMessage(document),
                   {NewText(document, u"before"),
                    WithChildren(NewElement(document, kClient, u"body"), {GetParam()(document)})});
  EXPECT_EQ(NS_ERROR_FAILURE, h.socket->SendElement(message, 3));
  EXPECT_EQ(0u, Output()->writes);
  EXPECT_EQ("", h.TakeWritten());
}

INSTANTIATE_TEST_SUITE_P(, StreamOutputUnwritable,
                         ::testing::Values(
                             [](nsIDOMDocument* aDocument) -> nsCOMPtr<nsIDOMNode> {
                               nsCOMPtr<nsIDOMComment> comment;
                               aDocument->CreateComment(u"note", getter_AddRefs(comment));
                               return comment;
                             },
                             [](nsIDOMDocument* aDocument) -> nsCOMPtr<nsIDOMNode> {
                               nsCOMPtr<nsIDOMCDATASection> section;
                               aDocument->CreateCDATASection(u"raw", getter_AddRefs(section));
                               return section;
                             }),
                         [](const auto& aInfo) { return aInfo.index == 0 ? "Comment" : "CData"; });

TEST_F(StreamOutputTest, StreamTakingOneByteAtATimeGetsEverythingInOrder) {
  Output()->maxPerWrite = 1;
  nsIDOMDocument* document = DocumentOf(h);
  nsCOMPtr<nsIDOMElement> message =
      WithChildren(EmptyMessage(document), {NewText(document, u"\u00e9\U0001D11E")});
  EXPECT_EQ(NS_OK, h.socket->SendElement(message, 3));
  const std::string expected = "<message to=\"b@example.com\">\xC3\xA9\xF0\x9D\x84\x9E</message>";
  EXPECT_EQ(expected, h.TakeWritten());
  EXPECT_EQ(expected.size(), Output()->writes);
}

TEST_F(StreamOutputTest, WriteBytesFailures) {
  // A failure comes back from the first Write; nothing is retried.
  Output()->failure = NS_ERROR_NET_RESET;
  EXPECT_EQ(NS_ERROR_NET_RESET, h.socket->WriteBytes("abc", 3));
  EXPECT_EQ(1u, Output()->writes);

  // A Write that succeeds without taking anything would never finish.
  Output()->failure = NS_OK;
  Output()->takesNothing = true;
  EXPECT_EQ(NS_ERROR_UNEXPECTED, h.socket->WriteBytes("abc", 3));

  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, imXmppSerializer::WriteBytes(nullptr, "abc", 3));
}

TEST_F(StreamOutputTest, EmptyWriteStillReachesTheStream) {
  EXPECT_EQ(NS_OK, h.socket->WriteBytes("", 0));
  EXPECT_EQ(1u, Output()->writes);
  EXPECT_EQ("", h.TakeWritten());
}

TEST(StreamOutputSentHeader, ObserverHearsOfTheStartTagOnly) {
  SocketHarness h;
  std::vector<std::string> writtenAtSent;
  h.observer->onEvent = [&](const std::string& aEvent) {
    if (aEvent.starts_with("sent ")) writtenAtSent.push_back(h.Transport()->output->written);
  };
  ASSERT_EQ(NS_OK, h.Connected());
  // Told once, of the root, after the declaration and before the tag.
  EXPECT_EQ(std::vector<std::string>{"sent 1 stream:stream internal"},
            h.observer->Matching("sent "));
  EXPECT_EQ(std::vector<std::string>{wire::kDeclaration}, writtenAtSent);
}

struct SentCase {
  const char* name;
  std::function<nsresult(SocketHarness&)> write;
  std::string event;
};

class StreamOutputSent : public ::testing::TestWithParam<std::tuple<SentCase, nsresult>> {};

// The observer hears of every element before its bytes are written, and
// also when the write then fails.
TEST_P(StreamOutputSent, ObserverHearsBeforeTheWrite) {
  const auto& [sentCase, writeFailure] = GetParam();
  SocketHarness h;
  ASSERT_EQ(NS_OK, h.Connected());
  h.TakeWritten();
  h.observer->Take();
  FakeOutputStream* output = h.Transport()->output.get();
  output->failure = writeFailure;
  std::vector<std::string> writtenAtSent;
  h.observer->onEvent = [&](const std::string&) { writtenAtSent.push_back(output->written); };

  EXPECT_EQ(writeFailure, sentCase.write(h));
  EXPECT_EQ(std::vector<std::string>{sentCase.event}, h.observer->events);
  EXPECT_EQ(std::vector<std::string>{""}, writtenAtSent);
  EXPECT_EQ(NS_SUCCEEDED(writeFailure), !h.TakeWritten().empty());
}

INSTANTIATE_TEST_SUITE_P(
    , StreamOutputSent,
    ::testing::Combine(
        ::testing::Values(
            SentCase{"RestartHeader",
                     [](SocketHarness& aHarness) { return aHarness.socket->OpenStream(false); },
                     "sent 1 stream:stream internal"},
            SentCase{"StreamClose",
                     [](SocketHarness& aHarness) { return aHarness.socket->CloseStream(); },
                     "sent 2 stream:stream internal"},
            SentCase{"OwnElement",
                     [](SocketHarness& aHarness) {
                       return aHarness.socket->SendElement(SessionRequest(DocumentOf(aHarness)), 3);
                     },
                     "sent 3 iq internal"},
            SentCase{"OwnersSend",
                     [](SocketHarness& aHarness) {
                       return aHarness.socket->Send(MessageWithBody(DocumentOf(aHarness)), 3);
                     },
                     "sent 3 message send"},
            SentCase{"OwnersSendOfAnEndTag",
                     [](SocketHarness& aHarness) {
                       return aHarness.socket->Send(MessageWithBody(DocumentOf(aHarness)), 2);
                     },
                     "sent 2 message send"}),
        ::testing::Values(NS_OK, NS_ERROR_NET_RESET)),
    [](const auto& aInfo) {
      return std::string(std::get<0>(aInfo.param).name) +
             (NS_SUCCEEDED(std::get<1>(aInfo.param)) ? "" : "WriteFails");
    });

TEST(StreamOutputUnopened, WritingBeforeOpenIsRefused) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIDOMDOMImplementation> implementation =
      do_CreateInstance<nsIDOMDOMImplementation>(NS_DOM_IMPLEMENTATION_CID, &rv);
  ASSERT_EQ(NS_OK, rv);
  nsCOMPtr<nsIDOMDocument> document;
  ASSERT_EQ(NS_OK, implementation->CreateDocument(u"", u"", nullptr, getter_AddRefs(document)));
  nsCOMPtr<nsIDOMElement> message = MessageWithBody(document);
  nsCOMPtr<FakeOutputStream> output = new FakeOutputStream;

  imXmppSerializer serializer;
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, serializer.WriteElement(message, 3, output));
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, serializer.WriteElement(message, 1, output));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, serializer.WriteElement(nullptr, 3, output));
  nsCOMPtr<imXmppSocket> socket = new imXmppSocket;
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, socket->SendElement(message, 3));
  EXPECT_EQ("", output->written);
}

}  // namespace
