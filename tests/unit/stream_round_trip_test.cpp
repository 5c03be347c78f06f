// What one socket sends, read by another socket's parser, holds the same
// text and attribute values: characters a parser normalizes (CR and CRLF to
// LF in text, TAB, LF and CR to spaces in attribute values, XML 1.0 2.11
// and 3.3.3) arrive as they were sent.
#include <gtest/gtest.h>

#include <string>

#include "ElementFactory.h"
#include "SocketHarness.h"

namespace {

constexpr char16_t kClient[] = u"jabber:client";

// Every text child of `aElement`, joined: a long text may arrive in pieces.
std::u16string TextOf(nsIDOMElement* aElement) {
  std::u16string text;
  nsCOMPtr<nsIDOMNode> child;
  aElement->GetFirstChild(getter_AddRefs(child));
  while (child) {
    uint16_t type = 0;
    child->GetNodeType(&type);
    if (type == nsIDOMNode::TEXT_NODE) {
      nsString piece;
      child->GetNodeValue(piece);
      text += piece;
    }
    nsCOMPtr<nsIDOMNode> next;
    child->GetNextSibling(getter_AddRefs(next));
    child = next;
  }
  return text;
}

TEST(StreamRoundTrip, TextAndAttributeValuesArriveUnchanged) {
  struct Case {
    const char* name;
    std::u16string value;
  };
  // Long enough that the receiver's parser takes it in several pieces,
  // with a CR LF across the first boundary.
  const std::u16string longText = std::u16string(509, u'a') + u"\r\n\r" + std::u16string(600, u'b');
  const Case cases[] = {
      {"carriage return", u"a\rb"},
      {"CR LF", u"line one\r\nline two\r\n"},
      {"CR CR LF and LF CR", u"\r\r\n\n\r"},
      {"only a CR", u"\r"},
      {"line feed", u"a\nb"},
      {"tab", u"a\tb"},
      {"leading, trailing and repeated spaces", u"  a   b  "},
      {"markup characters", u"<a href=\"x\">&amp; 'q' ]]></a>"},
      {"outside ASCII", u"h\u00e9 \u20ac \U0001D11E\r\n"},
      {"long, in pieces", longText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocketHarness sender;
    ASSERT_EQ(NS_OK, sender.Connected());
    sender.TakeWritten();
    nsIDOMDocument* document = sender.socket->Document();
    nsCOMPtr<nsIDOMElement> message =
        NewElement(document, kClient, u"message", {{u"to", u"b@example.com"}, {u"v", c.value}});
    ASSERT_TRUE(message);
    message = WithChildren(message, {WithChildren(NewElement(document, kClient, u"body"),
                                                  {NewText(document, c.value)})});
    ASSERT_EQ(NS_OK, sender.socket->Send(message, ELEMENT_KIND_TOP_LEVEL));
    const std::string bytes = sender.TakeWritten();

    SocketHarness receiver;
    ASSERT_EQ(NS_OK, receiver.Connected());
    ASSERT_EQ(NS_OK, receiver.Deliver(SocketHarness::kServerHeader));
    ASSERT_EQ(NS_OK, receiver.Deliver(bytes));
    ASSERT_EQ(2u, receiver.observer->received.size()) << bytes;
    nsIDOMElement* received = receiver.observer->received[1];
    nsString attribute;
    received->GetAttribute(u"v", attribute);
    EXPECT_EQ(c.value, attribute) << bytes;
    nsCOMPtr<nsIDOMNode> body;
    received->GetFirstChild(getter_AddRefs(body));
    nsCOMPtr<nsIDOMElement> bodyElement = do_QueryInterface<nsIDOMElement>(body);
    ASSERT_TRUE(bodyElement);
    EXPECT_EQ(c.value, TextOf(bodyElement)) << bytes;
  }
}

}  // namespace
