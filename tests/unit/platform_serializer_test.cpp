#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nsComponentManager.h"
#include "nsIContentSerializer.h"
#include "nsIDOMDocument.h"
#include "nsPlatformComponents.h"

namespace {

constexpr char16_t kXMLNS[] = u"http://www.w3.org/2000/xmlns/";
constexpr char16_t kXML[] = u"http://www.w3.org/XML/1998/namespace";
constexpr char16_t kStreams[] = u"http://etherx.jabber.org/streams";
constexpr char16_t kClient[] = u"jabber:client";
constexpr char16_t kSession[] = u"urn:ietf:params:xml:ns:xmpp-session";
constexpr char16_t kTls[] = u"urn:ietf:params:xml:ns:xmpp-tls";

std::string U8(std::u16string_view aText) { return NS_ConvertUTF16toUTF8(aText); }

struct Attr {
  std::u16string ns;  // empty: set with SetAttribute
  std::u16string name;
  std::u16string value;
};

// Writes elements the way the socket's serializer does: start tags through
// the content serializer, end tags by hand.
class SerializerTest : public ::testing::Test {
 protected:
  SerializerTest() {
    nsCOMPtr<nsIDOMDOMImplementation> implementation =
        do_CreateInstance<nsIDOMDOMImplementation>(NS_DOM_IMPLEMENTATION_CID);
    implementation->CreateDocument(u"", u"", nullptr, getter_AddRefs(mDocument));
    nsresult rv = NS_OK;
    mSerializer = do_CreateInstance<nsIContentSerializer>(NS_CONTENTSERIALIZER_XML_CONTRACTID, &rv);
    EXPECT_EQ(NS_OK, rv);
    EXPECT_EQ(NS_OK, mSerializer->Init(0, 0, "utf-8", PR_TRUE));
    mDummy = El(u"", u"a", {}, {El(u"", u"b")});
  }

  nsCOMPtr<nsIDOMElement> El(std::u16string_view aNamespaceURI, std::u16string_view aQualifiedName,
                             std::vector<Attr> aAttributes = {},
                             std::vector<nsCOMPtr<nsIDOMNode>> aChildren = {}) {
    nsCOMPtr<nsIDOMElement> element;
    EXPECT_EQ(NS_OK,
              mDocument->CreateElementNS(std::u16string(aNamespaceURI),
                                         std::u16string(aQualifiedName), getter_AddRefs(element)));
    for (const Attr& attr : aAttributes) {
      EXPECT_EQ(NS_OK, attr.ns.empty() ? element->SetAttribute(attr.name, attr.value)
                                       : element->SetAttributeNS(attr.ns, attr.name, attr.value));
    }
    for (nsIDOMNode* child : aChildren) EXPECT_EQ(NS_OK, element->AppendChild(child, nullptr));
    return element;
  }
  nsCOMPtr<nsIDOMNode> Text(std::u16string_view aData) {
    nsCOMPtr<nsIDOMText> text;
    EXPECT_EQ(NS_OK, mDocument->CreateTextNode(std::u16string(aData), getter_AddRefs(text)));
    return text;
  }
  static Attr Declare(std::u16string_view aName, std::u16string_view aNamespaceURI) {
    return {kXMLNS, std::u16string(aName), std::u16string(aNamespaceURI)};
  }

  void AppendNode(nsIDOMNode* aNode, std::u16string& aOut) {
    uint16_t type = 0;
    aNode->GetNodeType(&type);
    if (type == nsIDOMNode::TEXT_NODE) {
      nsCOMPtr<nsIDOMText> text = do_QueryInterface<nsIDOMText>(aNode);
      EXPECT_EQ(NS_OK, mSerializer->AppendText(text, 0, -1, aOut));
      return;
    }
    nsCOMPtr<nsIDOMElement> element = do_QueryInterface<nsIDOMElement>(aNode);
    EXPECT_EQ(NS_OK, mSerializer->AppendElementStart(element, element, aOut));
    nsCOMPtr<nsIDOMNodeList> children;
    aNode->GetChildNodes(getter_AddRefs(children));
    uint32_t length = 0;
    children->GetLength(&length);
    if (length == 0) return;
    for (uint32_t i = 0; i < length; ++i) {
      nsCOMPtr<nsIDOMNode> child;
      children->Item(i, getter_AddRefs(child));
      AppendNode(child, aOut);
    }
    std::u16string prefix, local;
    aNode->GetPrefix(prefix);
    aNode->GetLocalName(local);
    aOut += u"</" + (prefix.empty() ? u"" : prefix + u":") + local + u">";
  }
  std::string Write(nsIDOMNode* aNode) {
    std::u16string out;
    AppendNode(aNode, out);
    return U8(out);
  }
  std::string WriteOpen(nsIDOMElement* aElement) {
    std::u16string out;
    EXPECT_EQ(NS_OK, mSerializer->AppendElementStart(aElement, mDummy, out));
    return U8(out);
  }
  nsCOMPtr<nsIDOMElement> StreamRoot(std::u16string_view aDefault) {
    return El(kStreams, u"stream:stream",
              {Declare(u"xmlns:stream", kStreams),
               Declare(u"xmlns", aDefault),
               {u"", u"to", u"example.com"},
               {u"", u"version", u"1.0"}});
  }
  nsCOMPtr<nsIDOMElement> SessionRequest() {
    return El(kClient, u"iq", {{u"", u"id", u"session_1"}, {u"", u"type", u"set"}},
              {El(kSession, u"session", {Declare(u"xmlns", kSession)})});
  }

  nsCOMPtr<nsIDOMDocument> mDocument;
  nsCOMPtr<nsIContentSerializer> mSerializer;
  nsCOMPtr<nsIDOMElement> mDummy;
};

TEST_F(SerializerTest, WritesWholeElements) {
  struct Case {
    const char* what;
    nsCOMPtr<nsIDOMNode> node;
    std::string expected;
  };
  const Case cases[] = {
      {"empty element", El(u"", u"a"), "<a/>"},
      {"only child an empty text", El(u"", u"a", {}, {Text(u"")}), "<a></a>"},
      {"attributes in set order", El(u"", u"a", {{u"", u"z", u"1"}, {u"", u"b", u"2"}}),
       R"(<a z="1" b="2"/>)"},
      {"STARTTLS request", El(kTls, u"starttls", {Declare(u"xmlns", kTls)}),
       R"(<starttls xmlns="urn:ietf:params:xml:ns:xmpp-tls"/>)"},
      {"default namespace added", El(u"urn:x", u"a"), R"(<a xmlns="urn:x"/>)"},
      {"prefix added", El(u"urn:x", u"p:a"), R"(<p:a xmlns:p="urn:x"/>)"},
      {"added after the attributes", El(u"urn:x", u"a", {{u"", u"id", u"1"}}),
       R"(<a id="1" xmlns="urn:x"/>)"},
      {"child in its parent's namespace", El(u"urn:x", u"a", {}, {El(u"urn:x", u"b")}),
       R"(<a xmlns="urn:x"><b/></a>)"},
      {"child in another namespace", El(u"urn:x", u"a", {}, {El(u"urn:y", u"b")}),
       R"(<a xmlns="urn:x"><b xmlns="urn:y"/></a>)"},
      {"child in no namespace under a default", El(u"urn:x", u"a", {}, {El(u"", u"b")}),
       R"(<a xmlns="urn:x"><b xmlns=""/></a>)"},
      {"no namespace anywhere", El(u"", u"a", {}, {El(u"", u"b")}), "<a><b/></a>"},
      {"prefix declared by an ancestor",
       El(kStreams, u"stream:features", {Declare(u"xmlns:stream", kStreams)},
          {El(kStreams, u"stream:x")}),
       R"(<stream:features xmlns:stream="http://etherx.jabber.org/streams"><stream:x/></stream:features>)"},
      {"prefixed child under a default namespace",
       El(u"urn:x", u"a", {}, {El(u"urn:y", u"p:b", {}, {El(u"urn:x", u"c")})}),
       R"(<a xmlns="urn:x"><p:b xmlns:p="urn:y"><c/></p:b></a>)"},
      {"a declaration against the element's own namespace gives way",
       El(u"urn:x", u"a", {Declare(u"xmlns", u"urn:y"), Declare(u"xmlns:q", u"urn:q")}),
       R"(<a xmlns:q="urn:q" xmlns="urn:x"/>)"},
      {"namespaced attribute's prefix declared",
       El(u"", u"a", {{u"urn:z", u"z:v", u"1"}, {u"urn:z", u"z:w", u"2"}}),
       R"(<a z:v="1" z:w="2" xmlns:z="urn:z"/>)"},
      {"xml prefix never declared", El(u"", u"a", {{kXML, u"xml:lang", u"en"}}),
       R"(<a xml:lang="en"/>)"},
      {"text escaped", El(u"", u"a", {}, {Text(u"a&b<c>d\"e'f\r\ng\th]]>")}),
       "<a>a&amp;b&lt;c&gt;d\"e'f&#xD;\ng\th]]&gt;</a>"},
      {"attribute value escaped", El(u"", u"a", {{u"", u"v", u"&<>\"'\t\n\r x"}}),
       R"(<a v="&amp;&lt;&gt;&quot;'&#x9;&#xA;&#xD; x"/>)"},
      {"namespace value escaped", El(u"a&b", u"a"), R"(<a xmlns="a&amp;b"/>)"},
      {"text outside ASCII", El(u"", u"a", {}, {Text(u"h\u00e9 \u20ac \U0001D11E")}),
       "<a>h\u00e9 \u20ac \U0001D11E</a>"},
      {"mixed content",
       El(kClient, u"message", {{u"", u"to", u"a@b"}},
          {El(kClient, u"body", {}, {Text(u"hi"), El(u"", u"br"), Text(u"there")})}),
       R"(<message to="a@b" xmlns="jabber:client"><body>hi<br xmlns=""/>there</body></message>)"},
      {"session request", SessionRequest(),
       R"(<iq id="session_1" type="set" xmlns="jabber:client"><session xmlns="urn:ietf:params:xml:ns:xmpp-session"/></iq>)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, Write(c.node)) << c.what;
  EXPECT_EQ(51u, Write(cases[3].node).size());
}

TEST_F(SerializerTest, OpenStartTagSetsTheScopeOfLaterElements) {
  nsCOMPtr<nsIDOMElement> root = StreamRoot(kClient);
  const std::string header =
      R"(<stream:stream xmlns:stream="http://etherx.jabber.org/streams" xmlns="jabber:client" to="example.com" version="1.0">)";
  EXPECT_EQ(header, WriteOpen(root));
  EXPECT_EQ(
      R"(<iq id="session_1" type="set"><session xmlns="urn:ietf:params:xml:ns:xmpp-session"/></iq>)",
      Write(SessionRequest()));
  EXPECT_EQ(R"(<stream:error><x xmlns="urn:x"/></stream:error>)",
            Write(El(kStreams, u"stream:error", {}, {El(u"urn:x", u"x")})));
  EXPECT_EQ(R"(<a xmlns=""/>)", Write(El(u"", u"a")));
  // An element with children written whole does not change the scope.
  EXPECT_EQ(R"(<a xmlns="urn:x"><b/></a>)", Write(El(u"urn:x", u"a", {}, {El(u"urn:x", u"b")})));
  EXPECT_EQ(R"(<iq/>)", Write(El(kClient, u"iq")));
  // Nor does a start tag whose ending element has no children: it is closed.
  std::u16string out;
  nsCOMPtr<nsIDOMElement> closed = El(u"urn:x", u"a");
  ASSERT_EQ(NS_OK, mSerializer->AppendElementStart(closed, El(u"", u"c"), out));
  EXPECT_EQ(R"(<a xmlns="urn:x"/>)", U8(out));
  EXPECT_EQ(R"(<stream:stream xmlns:stream="http://etherx.jabber.org/streams"/>)",
            Write(El(kStreams, u"stream:stream", {Declare(u"xmlns:stream", kStreams)})));
  EXPECT_EQ(R"(<iq/>)", Write(El(kClient, u"iq")));

  // Every restart writes the same header and leaves the same scope.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(header, WriteOpen(StreamRoot(kClient)));
    EXPECT_EQ(R"(<iq/>)", Write(El(kClient, u"iq")));
  }
  // Another open tag replaces the scope: the old default is gone, and the
  // new tag does not rely on it either.
  EXPECT_EQ(
      R"(<stream:stream xmlns:stream="http://etherx.jabber.org/streams" xmlns="jabber:server" to="example.com" version="1.0">)",
      WriteOpen(StreamRoot(u"jabber:server")));
  EXPECT_EQ(R"(<iq xmlns="jabber:client"/>)", Write(El(kClient, u"iq")));
  EXPECT_EQ(R"(<root xmlns="jabber:server">)", WriteOpen(El(u"jabber:server", u"root")));
  EXPECT_EQ(R"(<iq/>)", Write(El(u"jabber:server", u"iq")));
  EXPECT_EQ(R"(<stream:x xmlns:stream="http://etherx.jabber.org/streams"/>)",
            Write(El(kStreams, u"stream:x")));
  // Init starts afresh.
  ASSERT_EQ(NS_OK, mSerializer->Init(0, 0, "utf-8", PR_TRUE));
  EXPECT_EQ(R"(<iq xmlns="jabber:server"/>)", Write(El(u"jabber:server", u"iq")));
}

TEST_F(SerializerTest, StartTagSeesTheDeclarationsOfItsAncestors) {
  nsCOMPtr<nsIDOMElement> session = El(kClient, u"session");
  nsCOMPtr<nsIDOMElement> plain = El(u"", u"plain");
  nsCOMPtr<nsIDOMElement> prefixed = El(u"urn:p", u"p:x");
  nsCOMPtr<nsIDOMElement> iq = El(kClient, u"iq", {Declare(u"xmlns:p", u"urn:p")},
                                  {El(u"urn:other", u"wrapper", {}, {session}), plain, prefixed});
  struct Case {
    nsIDOMElement* element;
    std::string expected;
  };
  const Case cases[] = {
      {session, R"(<session xmlns="jabber:client"/>)"},
      {plain, R"(<plain xmlns=""/>)"},
      {prefixed, R"(<p:x/>)"},
  };
  for (const Case& c : cases) {
    std::u16string out;
    ASSERT_EQ(NS_OK, mSerializer->AppendElementStart(c.element, c.element, out));
    EXPECT_EQ(c.expected, U8(out));
  }
}

TEST_F(SerializerTest, AppendTextTakesClampedBounds) {
  nsCOMPtr<nsIDOMText> text = do_QueryInterface<nsIDOMText>(Text(u"a<b&c"));
  struct Case {
    int32_t start;
    int32_t end;
    std::string expected;
  };
  const Case cases[] = {
      {0, -1, "a&lt;b&amp;c"},
      {1, 3, "&lt;b"},
      {-5, 2, "a&lt;"},
      {2, 100, "b&amp;c"},
      {4, 2, ""},
      {0, 0, ""},
      {9, -1, ""},
  };
  for (const Case& c : cases) {
    std::u16string out = u"kept|";
    ASSERT_EQ(NS_OK, mSerializer->AppendText(text, c.start, c.end, out));
    EXPECT_EQ("kept|" + c.expected, U8(out)) << c.start << ".." << c.end;
  }
}

TEST_F(SerializerTest, AppendsToTheCallersStringAndRefusesNull) {
  nsCOMPtr<nsIDOMElement> element = El(u"", u"a", {{u"", u"v", u"1"}});
  std::u16string out = u"<x>";
  ASSERT_EQ(NS_OK, mSerializer->AppendElementStart(element, element, out));
  EXPECT_EQ(R"(<x><a v="1"/>)", U8(out));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, mSerializer->AppendElementStart(nullptr, element, out));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, mSerializer->AppendElementStart(element, nullptr, out));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, mSerializer->AppendText(nullptr, 0, -1, out));
  EXPECT_EQ(R"(<x><a v="1"/>)", U8(out));

  nsCOMPtr<nsIContentSerializer> aggregated;
  EXPECT_EQ(NS_ERROR_NO_AGGREGATION,
            NS_NewXMLContentSerializer(mSerializer, NS_GET_IID(nsIContentSerializer),
                                       getter_AddRefs(aggregated)));
  EXPECT_FALSE(aggregated);
}

}  // namespace
