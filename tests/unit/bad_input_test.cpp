// What a broken or hostile server can send, through the whole input path:
// every case ends the connection with a clear code and nothing after the
// fault reaches the owner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IdleParsers.h"
#include "NodeText.h"
#include "SocketHarness.h"
#include "nsExpatIdle.h"

namespace {

constexpr char kRootStartTag[] =
    "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'";
// Sent right after the fault in the same notification: it must not come
// through.
constexpr char kLateStanza[] = "<message><body>late</body></message></stream:stream>";

std::string Header() { return SocketHarness::kServerHeader; }

// ` a0='' a1='' ...`
std::string Attributes(size_t aCount) {
  std::string text;
  for (size_t i = 0; i < aCount; ++i) text += " a" + std::to_string(i) + "=''";
  return text;
}

std::string Nested(size_t aDepth) {
  std::string text;
  for (size_t i = 0; i < aDepth; ++i) text += "<a>";
  for (size_t i = 0; i < aDepth; ++i) text += "</a>";
  return text;
}

// A document type whose entities make a million characters of a few bytes:
// the stream must end before any of them is expanded.
std::string DoctypeWithEntities() {
  std::string doctype = "<!DOCTYPE stream:stream [<!ENTITY a0 '" + std::string(100, 'a') + "'>";
  for (int level = 1; level <= 4; ++level) {
    doctype += "<!ENTITY a" + std::to_string(level) + " '";
    for (int i = 0; i < 10; ++i) doctype += "&a" + std::to_string(level - 1) + ";";
    doctype += "'>";
  }
  return doctype + "]>";
}

std::string Utf16(const std::string& aAscii, bool aLittleEndian) {
  std::string bytes;
  for (const char c : aAscii) {
    bytes += aLittleEndian ? c : '\0';
    bytes += aLittleEndian ? '\0' : c;
  }
  return bytes;
}

struct BadInputCase {
  const char* name;
  std::string bytes;
  // The element events that come through before the fault.
  std::vector<std::string> receivedFirst;
  nsresult error;
};

class BadInput : public ::testing::TestWithParam<BadInputCase> {};

// The connection has ended on the row's fault, and nothing after it has
// reached the owner, even in a notification that comes late.
void ExpectEndedOn(SocketHarness& aHarness, const BadInputCase& aRow,
                   nsIStreamListener* aTransportListener) {
  std::vector<std::string> expected = aRow.receivedFirst;
  const std::string code = HexCode(aRow.error);
  for (const char* event :
       {"error ", "sent 2 stream:stream internal", "state 9", "disconnected ", "state 0"}) {
    const std::string line = event;
    expected.push_back(line.ends_with(' ') ? line + code : line);
  }
  EXPECT_EQ(expected, aHarness.observer->events);
  EXPECT_EQ("</stream:stream>", aHarness.TakeWritten());
  EXPECT_TRUE(aHarness.Pump()->stopped);
  PRBool connected = PR_TRUE;
  aHarness.socket->GetConnected(&connected);
  EXPECT_FALSE(connected);

  nsCOMPtr<FakeInputStream> late = new FakeInputStream;
  late->waiting = kLateStanza;
  aTransportListener->OnDataAvailable(aHarness.Pump(), nullptr, late, 0,
                                      static_cast<uint32_t>(late->waiting.size()));
  EXPECT_EQ(aRow.receivedFirst, aHarness.observer->Matching("received "));
}

TEST_P(BadInput, EndsTheConnectionWithItsCode) {
  const BadInputCase& row = GetParam();
  SocketHarness h;
  ASSERT_EQ(NS_OK, h.Connected());
  h.TakeWritten();
  h.observer->Take();
  const nsCOMPtr<nsIStreamListener> transportListener = h.Pump()->listener;

  EXPECT_EQ(row.error, h.Deliver(row.bytes + kLateStanza));
  ExpectEndedOn(h, row, transportListener);
}

// The same when the parser has let go of Expat's parser after the stream
// header and the rest comes byte by byte, the parser freeing its state
// again wherever it is between stanzas.
TEST_P(BadInput, EndsTheConnectionTheSameAfterTheParserWasIdle) {
  const BadInputCase& row = GetParam();
  IdleParsersAtOnce idle;
  SocketHarness h;
  ASSERT_EQ(NS_OK, h.Connected());
  h.TakeWritten();
  h.observer->Take();
  const nsCOMPtr<nsIStreamListener> transportListener = h.Pump()->listener;

  const std::string bytes = row.bytes + kLateStanza;
  size_t at = 0;
  nsresult rv = NS_OK;
  if (bytes.starts_with(Header())) {
    at = Header().size();
    rv = h.Deliver(bytes.substr(0, at));
    EXPECT_TRUE(NS_ExpatParserIsIdle(h.socket->Parser()));
  }
  // Long faults: byte by byte at first, then in pieces of seven.
  for (; at < bytes.size() && NS_SUCCEEDED(rv); at += at < 4096 ? 1 : 7) {
    rv = h.Deliver(bytes.substr(at, at < 4096 ? 1 : 7));
  }
  EXPECT_EQ(row.error, rv);
  ExpectEndedOn(h, row, transportListener);
}

INSTANTIATE_TEST_SUITE_P(
    , BadInput,
    ::testing::Values(
        BadInputCase{"MismatchedEndTag",
                     Header() + "<message><body>hi</message>",
                     {"received 1 stream:stream"},
                     NS_ERROR_XML_NOT_WELL_FORMED},
        BadInputCase{"UnboundPrefix",
                     Header() + "<q:x/>",
                     {"received 1 stream:stream"},
                     NS_ERROR_XML_NOT_WELL_FORMED},
        BadInputCase{"UndefinedEntity",
                     Header() + "<message>&nope;</message>",
                     {"received 1 stream:stream"},
                     NS_ERROR_XML_NOT_WELL_FORMED},
        BadInputCase{"DuplicateAttribute",
                     Header() + "<message a='1' a='2'/>",
                     {"received 1 stream:stream"},
                     NS_ERROR_XML_NOT_WELL_FORMED},
        BadInputCase{"TextBeforeTheRoot", "hello " + Header(), {}, NS_ERROR_XML_NOT_WELL_FORMED},
        BadInputCase{"RootThatIsNotAStream",
                     "<?xml version='1.0'?><html xmlns='http://www.w3.org/1999/xhtml'>",
                     {"received 1 html"},
                     IM_ERROR_NOT_A_STREAM},
        BadInputCase{"StreamErrorFromTheServer",
                     Header() + "<stream:error><conflict "
                                "xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>",
                     {"received 1 stream:stream", "received 3 stream:error"},
                     IM_ERROR_UNEXPECTED_ELEMENT},
        BadInputCase{"Utf16WithByteOrderMark",
                     "\xFF\xFE" + Utf16(Header(), true),
                     {},
                     NS_ERROR_XML_NOT_WELL_FORMED},
        BadInputCase{
            "Utf16WithoutByteOrderMark", Utf16(Header(), true), {}, NS_ERROR_XML_NOT_WELL_FORMED},
        BadInputCase{"Utf16BigEndianWithoutByteOrderMark",
                     Utf16(Header(), false),
                     {},
                     NS_ERROR_XML_NOT_WELL_FORMED},
        BadInputCase{"AttributeStorm",
                     Header() + "<message" + Attributes(100000) + "/>",
                     {"received 1 stream:stream"},
                     NS_ERROR_XML_LIMIT_EXCEEDED},
        BadInputCase{"StanzaNestedTenThousandDeep",
                     Header() + Nested(10000),
                     {"received 1 stream:stream"},
                     NS_ERROR_XML_LIMIT_EXCEEDED},
        // With the root, 257 levels.
        BadInputCase{"StanzaOneLevelTooDeep",
                     Header() + Nested(256),
                     {"received 1 stream:stream"},
                     NS_ERROR_XML_LIMIT_EXCEEDED},
        BadInputCase{"OneAttributeTooMany",
                     Header() + "<message" + Attributes(257) + "/>",
                     {"received 1 stream:stream"},
                     NS_ERROR_XML_LIMIT_EXCEEDED},
        BadInputCase{"DoctypeWithEntities",
                     "<?xml version='1.0'?>" + DoctypeWithEntities() + kRootStartTag +
                         "><message><body>&a4;</body></message>",
                     {},
                     NS_ERROR_XML_NOT_WELL_FORMED},
        BadInputCase{"DoctypeWithoutSubset",
                     "<!DOCTYPE stream:stream>" + Header().substr(21),
                     {},
                     NS_ERROR_XML_NOT_WELL_FORMED},
        BadInputCase{"DoctypeWithExternalSubset",
                     "<?xml version='1.0'?><!DOCTYPE stream:stream SYSTEM "
                     "'http://127.0.0.1:9/s.dtd'>" +
                         Header().substr(21),
                     {},
                     NS_ERROR_XML_NOT_WELL_FORMED},
        BadInputCase{"RootWithTenThousandAttributes",
                     kRootStartTag + Attributes(10000) + ">",
                     {},
                     NS_ERROR_XML_LIMIT_EXCEEDED}),
    [](const auto& aInfo) { return aInfo.param.name; });

// How the builder shows a stanza of Nested(aDepth), in the stream's namespace.
std::string DescribedNested(size_t aDepth) {
  std::string text;
  for (size_t i = 1; i < aDepth; ++i) text += "<{jabber:client}a>";
  text += "<{jabber:client}a/>";
  for (size_t i = 1; i < aDepth; ++i) text += "</a>";
  return text;
}

std::string DescribedAttributes(size_t aCount) {
  std::string text;
  for (size_t i = 0; i < aCount; ++i) text += " a" + std::to_string(i) + "=\"\"";
  return text;
}

struct ToleratedCase {
  const char* name;
  std::string stanza;
  std::string received;
};

class BadInputTolerated : public ::testing::TestWithParam<ToleratedCase> {};

// Input that looks wrong but is read: bytes that are not UTF-8 inside text,
// and elements right at the limits.
TEST_P(BadInputTolerated, StanzaComesThrough) {
  SocketHarness h;
  ASSERT_EQ(NS_OK, h.Connected());
  EXPECT_EQ(NS_OK, h.Deliver(Header() + GetParam().stanza));
  EXPECT_EQ(std::vector<std::string>{}, h.observer->Matching("error"));
  ASSERT_EQ(2u, h.observer->received.size());
  EXPECT_EQ(GetParam().received, DescribeNode(h.observer->received[1]));
}

INSTANTIATE_TEST_SUITE_P(
    , BadInputTolerated,
    ::testing::Values(
        ToleratedCase{"InvalidUtf8InText",
                      "<message><body>caf\xE9 \xFF\xC0\xAF ok</body></message>",
                      "<{jabber:client}message><{jabber:client}body>\"caf\xEF\xBF\xBD "
                      "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD ok\"</body></message>"},
        // With the root, 256 levels.
        ToleratedCase{"NestingAtTheLimit", Nested(255), DescribedNested(255)},
        ToleratedCase{"AttributesAtTheLimit", "<message" + Attributes(256) + "/>",
                      "<{jabber:client}message" + DescribedAttributes(256) + "/>"}),
    [](const auto& aInfo) { return aInfo.param.name; });

}  // namespace
