#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nsComponentManager.h"
#include "nsIDOMDocument.h"
#include "nsPlatformComponents.h"

namespace {

constexpr char16_t kXMLNS[] = u"http://www.w3.org/2000/xmlns/";
constexpr char16_t kXML[] = u"http://www.w3.org/XML/1998/namespace";
constexpr char16_t kStreams[] = u"http://etherx.jabber.org/streams";
constexpr char16_t kClient[] = u"jabber:client";

std::string U8(std::u16string_view aText) { return NS_ConvertUTF16toUTF8(aText); }

nsCOMPtr<nsIDOMDocument> NewDocument() {
  nsresult rv = NS_OK;
  auto implementation = do_CreateInstance<nsIDOMDOMImplementation>(NS_DOM_IMPLEMENTATION_CID, &rv);
  EXPECT_EQ(NS_OK, rv);
  nsCOMPtr<nsIDOMDocument> document;
  EXPECT_EQ(NS_OK, implementation->CreateDocument(u"", u"", nullptr, getter_AddRefs(document)));
  return document;
}

class DomTest : public ::testing::Test {
 protected:
  nsCOMPtr<nsIDOMElement> Element(std::u16string_view aNamespaceURI,
                                  std::u16string_view aQualifiedName) {
    nsCOMPtr<nsIDOMElement> element;
    EXPECT_EQ(NS_OK,
              mDocument->CreateElementNS(std::u16string(aNamespaceURI),
                                         std::u16string(aQualifiedName), getter_AddRefs(element)));
    return element;
  }
  nsCOMPtr<nsIDOMText> Text(std::u16string_view aData) {
    nsCOMPtr<nsIDOMText> text;
    EXPECT_EQ(NS_OK, mDocument->CreateTextNode(std::u16string(aData), getter_AddRefs(text)));
    return text;
  }
  static void Append(nsIDOMNode* aParent, nsIDOMNode* aChild) {
    ASSERT_EQ(NS_OK, aParent->AppendChild(aChild, nullptr));
  }

  nsCOMPtr<nsIDOMDocument> mDocument = NewDocument();
};

// The attributes as "ns|name=value" in their order.
std::vector<std::string> Attributes(nsIDOMElement* aElement) {
  std::vector<std::string> result;
  uint32_t count = 0;
  EXPECT_EQ(NS_OK, aElement->GetAttributeCount(&count));
  for (uint32_t i = 0; i < count; ++i) {
    std::u16string ns, name, value;
    EXPECT_EQ(NS_OK, aElement->GetAttributeAt(i, ns, name, value));
    result.push_back((ns.empty() ? "" : U8(ns) + "|") + U8(name) + "=" + U8(value));
  }
  std::u16string ns, name, value;
  EXPECT_EQ(NS_ERROR_INVALID_ARG, aElement->GetAttributeAt(count, ns, name, value));
  return result;
}

// The node names of the children, in order, through the child list.
std::vector<std::string> ChildNames(nsIDOMNode* aNode) {
  std::vector<std::string> result;
  nsCOMPtr<nsIDOMNodeList> children;
  EXPECT_EQ(NS_OK, aNode->GetChildNodes(getter_AddRefs(children)));
  uint32_t length = 0;
  EXPECT_EQ(NS_OK, children->GetLength(&length));
  for (uint32_t i = 0; i < length; ++i) {
    nsCOMPtr<nsIDOMNode> child;
    EXPECT_EQ(NS_OK, children->Item(i, getter_AddRefs(child)));
    std::u16string name;
    child->GetNodeName(name);
    result.push_back(U8(name));
  }
  return result;
}

nsCOMPtr<nsIDOMNode> Parent(nsIDOMNode* aNode) {
  nsCOMPtr<nsIDOMNode> parent;
  EXPECT_EQ(NS_OK, aNode->GetParentNode(getter_AddRefs(parent)));
  return parent;
}

TEST(DomImplementation, CreatesDocumentsAndRefusesAggregation) {
  nsCOMPtr<nsIDOMDocument> document = NewDocument();
  uint16_t type = 0;
  ASSERT_EQ(NS_OK, document->GetNodeType(&type));
  EXPECT_EQ(nsIDOMNode::DOCUMENT_NODE, type);
  PRBool hasChildren = PR_TRUE;
  ASSERT_EQ(NS_OK, document->HasChildNodes(&hasChildren));
  EXPECT_FALSE(hasChildren);
  nsCOMPtr<nsIDOMElement> root;
  ASSERT_EQ(NS_OK, document->GetDocumentElement(getter_AddRefs(root)));
  EXPECT_FALSE(root);
  nsCOMPtr<nsIDOMDocument> owner;
  ASSERT_EQ(NS_OK, document->GetOwnerDocument(getter_AddRefs(owner)));
  EXPECT_FALSE(owner);

  nsCOMPtr<nsIDOMDOMImplementation> implementation;
  ASSERT_EQ(NS_OK, NS_NewDOMImplementation(nullptr, NS_GET_IID(nsIDOMDOMImplementation),
                                           getter_AddRefs(implementation)));
  ASSERT_EQ(NS_OK, implementation->CreateDocument(kStreams, u"stream:stream", nullptr,
                                                  getter_AddRefs(document)));
  ASSERT_EQ(NS_OK, document->GetDocumentElement(getter_AddRefs(root)));
  ASSERT_TRUE(root);
  std::u16string name;
  root->GetTagName(name);
  EXPECT_EQ("stream:stream", U8(name));

  nsCOMPtr<nsIDOMDOMImplementation> aggregated;
  EXPECT_EQ(NS_ERROR_NO_AGGREGATION,
            NS_NewDOMImplementation(document, NS_GET_IID(nsIDOMDOMImplementation),
                                    getter_AddRefs(aggregated)));
  EXPECT_FALSE(aggregated);
}

TEST_F(DomTest, QueryInterfaceAnswersEachKindsInterfaces) {
  nsCOMPtr<nsIDOMElement> element = Element(kClient, u"iq");
  nsCOMPtr<nsIDOMText> text = Text(u"t");
  nsCOMPtr<nsIDOMCDATASection> cdata;
  ASSERT_EQ(NS_OK, mDocument->CreateCDATASection(u"c", getter_AddRefs(cdata)));
  nsCOMPtr<nsIDOMComment> comment;
  ASSERT_EQ(NS_OK, mDocument->CreateComment(u"c", getter_AddRefs(comment)));

  const nsIID kSupports = NS_GET_IID(nsISupports), kNode = NS_GET_IID(nsIDOMNode),
              kElement = NS_GET_IID(nsIDOMElement), kData = NS_GET_IID(nsIDOMCharacterData),
              kText = NS_GET_IID(nsIDOMText), kCData = NS_GET_IID(nsIDOMCDATASection),
              kComment = NS_GET_IID(nsIDOMComment), kDocument = NS_GET_IID(nsIDOMDocument);
  struct Case {
    const char* kind;
    nsIDOMNode* node;
    uint16_t type;
    const char* name;
    std::vector<nsIID> answered;
    std::vector<nsIID> refused;
  };
  const Case cases[] = {
      {"element",
       element,
       nsIDOMNode::ELEMENT_NODE,
       "iq",
       {kSupports, kNode, kElement},
       {kData, kText, kDocument}},
      {"text",
       text,
       nsIDOMNode::TEXT_NODE,
       "#text",
       {kSupports, kNode, kData, kText},
       {kElement, kCData, kComment}},
      {"cdata",
       cdata,
       nsIDOMNode::CDATA_SECTION_NODE,
       "#cdata-section",
       {kSupports, kNode, kData, kText, kCData},
       {kElement, kComment}},
      {"comment",
       comment,
       nsIDOMNode::COMMENT_NODE,
       "#comment",
       {kSupports, kNode, kData, kComment},
       {kText, kElement}},
      {"document",
       mDocument,
       nsIDOMNode::DOCUMENT_NODE,
       "#document",
       {kSupports, kNode, kDocument},
       {kElement, kText}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    uint16_t type = 0;
    ASSERT_EQ(NS_OK, c.node->GetNodeType(&type));
    EXPECT_EQ(c.type, type);
    std::u16string name;
    c.node->GetNodeName(name);
    EXPECT_EQ(c.name, U8(name));
    for (const nsIID& iid : c.answered) {
      nsCOMPtr<nsISupports> answer;
      EXPECT_EQ(NS_OK, c.node->QueryInterface(iid, getter_AddRefs(answer))) << iid.ToString();
      EXPECT_TRUE(answer);
    }
    for (const nsIID& iid : c.refused) {
      void* answer = &name;
      EXPECT_EQ(NS_ERROR_NO_INTERFACE, c.node->QueryInterface(iid, &answer)) << iid.ToString();
      EXPECT_EQ(nullptr, answer);
    }
  }
}

TEST_F(DomTest, CreateElementNSSplitsAndChecksQualifiedNames) {
  struct Case {
    std::u16string ns;
    std::u16string qname;
    nsresult rv;
    const char* prefix = "";
    const char* local = "";
  };
  const Case cases[] = {
      {kClient, u"message", NS_OK, "", "message"},
      {kStreams, u"stream:stream", NS_OK, "stream", "stream"},
      {u"", u"iq", NS_OK, "", "iq"},
      {u"urn:x", u"_a-b.c9", NS_OK, "", "_a-b.c9"},
      {u"urn:x", u"\u00e9l\u00e8ve", NS_OK, "", "\u00e9l\u00e8ve"},
      {u"urn:x", u"a\u00b7\u0301", NS_OK, "", "a\u00b7\u0301"},
      {u"urn:x", u"\U00010000", NS_OK, "", "\U00010000"},
      {u"urn:x", u"\u00e9:\u00e8", NS_OK, "\u00e9", "\u00e8"},
      {kXML, u"xml:x", NS_OK, "xml", "x"},
      {u"", u"p:x", NS_ERROR_INVALID_ARG},
      {u"urn:x", u"", NS_ERROR_INVALID_ARG},
      {u"urn:x", u":x", NS_ERROR_INVALID_ARG},
      {u"urn:x", u"x:", NS_ERROR_INVALID_ARG},
      {u"urn:x", u"a:b:c", NS_ERROR_INVALID_ARG},
      {u"urn:x", u"a:-b", NS_ERROR_INVALID_ARG},
      {u"urn:x", u"1a", NS_ERROR_INVALID_ARG},
      {u"urn:x", u"a b", NS_ERROR_INVALID_ARG},
      {u"urn:x", u"a>", NS_ERROR_INVALID_ARG},
      {u"urn:x", u"\u00b7a", NS_ERROR_INVALID_ARG},
      {u"urn:x", u"a:\u00b7", NS_ERROR_INVALID_ARG},
      {u"urn:x", u"a\xD800", NS_ERROR_INVALID_ARG},
      {u"urn:x", u"xml:x", NS_ERROR_INVALID_ARG},
      {u"urn:x", u"xmlns:x", NS_ERROR_INVALID_ARG},
      {u"urn:x", u"xmlns", NS_ERROR_INVALID_ARG},
      {kXMLNS, u"x", NS_ERROR_INVALID_ARG},
  };
  // Twice, and the second time also in a new document: names checked once
  // are remembered, which must neither let a refused one through nor give
  // a remembered one another namespace or split.
  nsCOMPtr<nsIDOMDocument> second = NewDocument();
  for (nsIDOMDocument* document : {mDocument.get(), mDocument.get(), second.get()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(U8(c.ns) + " " + U8(c.qname));
      nsCOMPtr<nsIDOMElement> element;
      ASSERT_EQ(c.rv, document->CreateElementNS(c.ns, c.qname, getter_AddRefs(element)));
      if (NS_FAILED(c.rv)) {
        EXPECT_FALSE(element);
        continue;
      }
      std::u16string ns, prefix, local, tag, node;
      element->GetNamespaceURI(ns);
      element->GetPrefix(prefix);
      element->GetLocalName(local);
      element->GetTagName(tag);
      element->GetNodeName(node);
      EXPECT_EQ(c.ns, ns);
      EXPECT_EQ(c.prefix, U8(prefix));
      EXPECT_EQ(c.local, U8(local));
      EXPECT_EQ(c.qname, tag);
      EXPECT_EQ(c.qname, node);
    }
  }

  nsCOMPtr<nsIDOMElement> plain;
  ASSERT_EQ(NS_OK, mDocument->CreateElement(u"a", getter_AddRefs(plain)));
  std::u16string ns = u"-", prefix = u"-", local;
  plain->GetNamespaceURI(ns);
  plain->GetPrefix(prefix);
  plain->GetLocalName(local);
  EXPECT_EQ(u"", ns);
  EXPECT_EQ(u"", prefix);
  EXPECT_EQ(u"a", local);
  EXPECT_EQ(NS_ERROR_INVALID_ARG, mDocument->CreateElement(u"1a", getter_AddRefs(plain)));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, mDocument->CreateElement(u"a", nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, mDocument->CreateElementNS(u"", u"a", nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, mDocument->CreateTextNode(u"", nullptr));
}

TEST_F(DomTest, AttributesKeepTheOrderInWhichTheyWereFirstSet) {
  nsCOMPtr<nsIDOMElement> iq = Element(kClient, u"iq");
  ASSERT_EQ(NS_OK, iq->SetAttribute(u"id", u"bind_1"));
  ASSERT_EQ(NS_OK, iq->SetAttribute(u"type", u"get"));
  ASSERT_EQ(NS_OK, iq->SetAttributeNS(u"", u"to", u"example.com"));
  ASSERT_EQ(NS_OK, iq->SetAttribute(u"type", u"set"));
  ASSERT_EQ(NS_OK, iq->SetAttributeNS(kXML, u"xml:lang", u"en"));
  EXPECT_EQ((std::vector<std::string>{"id=bind_1", "type=set", "to=example.com",
                                      "http://www.w3.org/XML/1998/namespace|xml:lang=en"}),
            Attributes(iq));

  std::u16string value = u"stale";
  iq->GetAttribute(u"type", value);
  EXPECT_EQ(u"set", value);
  iq->GetAttribute(u"from", value);
  EXPECT_EQ(u"", value);
  // The namespaced attribute is not one in no namespace.
  iq->GetAttribute(u"xml:lang", value);
  EXPECT_EQ(u"", value);
  iq->GetAttributeNS(kXML, u"lang", value);
  EXPECT_EQ(u"en", value);
  PRBool has = PR_FALSE;
  ASSERT_EQ(NS_OK, iq->HasAttribute(u"to", &has));
  EXPECT_TRUE(has);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, iq->HasAttribute(u"to", nullptr));

  ASSERT_EQ(NS_OK, iq->RemoveAttribute(u"id"));
  ASSERT_EQ(NS_OK, iq->RemoveAttribute(u"absent"));
  ASSERT_EQ(NS_OK, iq->SetAttribute(u"id", u"bind_2"));
  EXPECT_EQ(
      (std::vector<std::string>{"type=set", "to=example.com",
                                "http://www.w3.org/XML/1998/namespace|xml:lang=en", "id=bind_2"}),
      Attributes(iq));
}

// Short names and values are kept inside the attribute, longer ones apart:
// values that cross between the two on replacement, a namespaced name whose
// new prefix changes the length, more attributes than the list first holds,
// and a removal that moves the rest keep every attribute's text.
TEST_F(DomTest, AttributeTextsOfAnyLengthSurviveReplacementGrowthAndRemoval) {
  const std::u16string longValue(1000, u'v');
  const std::u16string edge(36, u'e');  // with a four-unit name: 40 units
  struct Case {
    std::u16string name, first, second;
  };
  const std::vector<Case> cases = {
      {u"from", u"juliet@example.com/balcony", longValue},
      {u"to0a", edge, edge + u"x"},
      {u"to1a", edge + u"x", edge},
      {u"type", longValue, u"chat"},
      {u"id", u"", u"m000001"},
      {std::u16string(50, u'n'), u"a", u"b"},
      {u"lang", u"en", u""},
      {u"last", edge + edge, longValue + u"!"},
  };
  nsCOMPtr<nsIDOMElement> message = Element(kClient, u"message");
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    ASSERT_EQ(NS_OK, message->SetAttribute(c.name, c.first));
    expected.push_back(U8(c.name) + "=" + U8(c.first));
  }
  EXPECT_EQ(expected, Attributes(message));
  expected.clear();
  for (const Case& c : cases) {
    ASSERT_EQ(NS_OK, message->SetAttribute(c.name, c.second));
    expected.push_back(U8(c.name) + "=" + U8(c.second));
  }
  EXPECT_EQ(expected, Attributes(message));

  ASSERT_EQ(NS_OK, message->SetAttributeNS(kXML, u"xml:lang", u"en"));
  ASSERT_EQ(NS_OK, message->SetAttributeNS(kXML, u"a-much-longer-prefix:lang", longValue));
  expected.push_back(U8(kXML) + "|a-much-longer-prefix:lang=" + U8(longValue));
  EXPECT_EQ(expected, Attributes(message));
  std::u16string value;
  message->GetAttributeNS(kXML, u"lang", value);
  EXPECT_EQ(longValue, value);

  ASSERT_EQ(NS_OK, message->RemoveAttribute(u"from"));
  expected.erase(expected.begin());
  EXPECT_EQ(expected, Attributes(message));
  message->GetAttribute(u"last", value);
  EXPECT_EQ(longValue + u"!", value);
}

TEST_F(DomTest, NamespaceDeclarationsAreAttributesInTheirNamespace) {
  nsCOMPtr<nsIDOMElement> root = Element(kStreams, u"stream:stream");
  ASSERT_EQ(NS_OK, root->SetAttributeNS(kXMLNS, u"xmlns:stream", kStreams));
  ASSERT_EQ(NS_OK, root->SetAttributeNS(kXMLNS, u"xmlns", u"jabber:server"));
  ASSERT_EQ(NS_OK, root->SetAttribute(u"to", u"example.com"));
  // Replacing keeps the place; the name follows the latest prefix.
  ASSERT_EQ(NS_OK, root->SetAttributeNS(kXMLNS, u"xmlns", kClient));
  ASSERT_EQ(NS_OK, root->SetAttributeNS(u"urn:x", u"a:v", u"1"));
  ASSERT_EQ(NS_OK, root->SetAttributeNS(u"urn:x", u"b:v", u"2"));
  EXPECT_EQ(
      (std::vector<std::string>{
          "http://www.w3.org/2000/xmlns/|xmlns:stream=http://etherx.jabber.org/streams",
          "http://www.w3.org/2000/xmlns/|xmlns=jabber:client", "to=example.com", "urn:x|b:v=2"}),
      Attributes(root));
  std::u16string value;
  root->GetAttributeNS(kXMLNS, u"stream", value);
  EXPECT_EQ(kStreams, value);
  root->GetAttribute(u"xmlns", value);
  EXPECT_EQ(u"", value);
}

TEST_F(DomTest, AttributeNamesAreChecked) {
  nsCOMPtr<nsIDOMElement> element = Element(u"", u"a");
  struct Case {
    std::u16string ns;
    std::u16string name;
    nsresult rv;
  };
  const Case namespaced[] = {
      {kXMLNS, u"xmlns:p", NS_OK},
      {kXMLNS, u"xmlns", NS_OK},
      {u"urn:x", u"p:a", NS_OK},
      {u"", u"p:a", NS_ERROR_INVALID_ARG},
      {u"", u"xmlns", NS_ERROR_INVALID_ARG},
      {u"urn:x", u"xmlns:p", NS_ERROR_INVALID_ARG},
      {kXMLNS, u"p", NS_ERROR_INVALID_ARG},
      {kXMLNS, u"p:q", NS_ERROR_INVALID_ARG},
      {u"urn:x", u"xml:a", NS_ERROR_INVALID_ARG},
      {u"urn:x", u"a=b", NS_ERROR_INVALID_ARG},
  };
  for (const Case& c : namespaced) {
    EXPECT_EQ(c.rv, element->SetAttributeNS(c.ns, c.name, u"v")) << U8(c.ns) << " " << U8(c.name);
  }
  const Case plain[] = {
      {u"", u"to", NS_OK},
      {u"", u"xmlns", NS_ERROR_INVALID_ARG},
      {u"", u"xmlns:p", NS_ERROR_INVALID_ARG},
      {u"", u"1x", NS_ERROR_INVALID_ARG},
      {u"", u"", NS_ERROR_INVALID_ARG},
  };
  for (const Case& c : plain) {
    EXPECT_EQ(c.rv, element->SetAttribute(c.name, u"v")) << U8(c.name);
  }
  uint32_t count = 0;
  ASSERT_EQ(NS_OK, element->GetAttributeCount(&count));
  EXPECT_EQ(4u, count);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, element->GetAttributeCount(nullptr));
}

TEST_F(DomTest, AppendRemoveAndReparent) {
  nsCOMPtr<nsIDOMElement> a = Element(u"", u"a"), b = Element(u"", u"b"), c = Element(u"", u"c");
  nsCOMPtr<nsIDOMText> text = Text(u"t");
  nsCOMPtr<nsIDOMNode> result;
  ASSERT_EQ(NS_OK, a->AppendChild(b, getter_AddRefs(result)));
  EXPECT_EQ(static_cast<nsIDOMNode*>(b), result.get());
  Append(a, text);
  Append(a, c);
  EXPECT_EQ((std::vector<std::string>{"b", "#text", "c"}), ChildNames(a));
  EXPECT_EQ(static_cast<nsIDOMNode*>(a), Parent(c).get());

  nsCOMPtr<nsIDOMNode> node;
  ASSERT_EQ(NS_OK, a->GetFirstChild(getter_AddRefs(node)));
  EXPECT_EQ(static_cast<nsIDOMNode*>(b), node.get());
  ASSERT_EQ(NS_OK, b->GetNextSibling(getter_AddRefs(node)));
  EXPECT_EQ(static_cast<nsIDOMNode*>(text), node.get());
  ASSERT_EQ(NS_OK, c->GetNextSibling(getter_AddRefs(node)));
  EXPECT_FALSE(node);
  ASSERT_EQ(NS_OK, b->GetPreviousSibling(getter_AddRefs(node)));
  EXPECT_FALSE(node);
  ASSERT_EQ(NS_OK, a->GetLastChild(getter_AddRefs(node)));
  EXPECT_EQ(static_cast<nsIDOMNode*>(c), node.get());
  ASSERT_EQ(NS_OK, a->GetNextSibling(getter_AddRefs(node)));
  EXPECT_FALSE(node);
  ASSERT_EQ(NS_OK, c->GetFirstChild(getter_AddRefs(node)));
  EXPECT_FALSE(node);

  // Appending moves: from another parent, or to the end of the same one.
  Append(b, c);
  EXPECT_EQ((std::vector<std::string>{"b", "#text"}), ChildNames(a));
  EXPECT_EQ((std::vector<std::string>{"c"}), ChildNames(b));
  EXPECT_EQ(static_cast<nsIDOMNode*>(b), Parent(c).get());
  Append(a, b);
  EXPECT_EQ((std::vector<std::string>{"#text", "b"}), ChildNames(a));

  ASSERT_EQ(NS_OK, a->RemoveChild(text, getter_AddRefs(result)));
  EXPECT_EQ(static_cast<nsIDOMNode*>(text), result.get());
  EXPECT_FALSE(Parent(text));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, a->RemoveChild(text, nullptr));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, a->RemoveChild(c, nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, a->RemoveChild(nullptr, nullptr));
  ASSERT_EQ(NS_OK, a->RemoveChild(b, nullptr));
  EXPECT_EQ((std::vector<std::string>{}), ChildNames(a));
  // The detached subtree stays whole and usable.
  EXPECT_EQ((std::vector<std::string>{"c"}), ChildNames(b));
  std::u16string data;
  text->GetData(data);
  EXPECT_EQ(u"t", data);
}

TEST_F(DomTest, AppendRefusesWhatCannotBeAChild) {
  nsCOMPtr<nsIDOMElement> a = Element(u"", u"a"), b = Element(u"", u"b");
  Append(a, b);
  nsCOMPtr<nsIDOMDocument> other = NewDocument();
  nsCOMPtr<nsIDOMElement> foreign;
  ASSERT_EQ(NS_OK, other->CreateElement(u"f", getter_AddRefs(foreign)));
  nsCOMPtr<nsIDOMText> text = Text(u"t"), text2 = Text(u"u");
  nsCOMPtr<nsIDOMComment> comment;
  ASSERT_EQ(NS_OK, mDocument->CreateComment(u"c", getter_AddRefs(comment)));
  nsCOMPtr<nsIDOMCDATASection> cdata;
  ASSERT_EQ(NS_OK, mDocument->CreateCDATASection(u"c", getter_AddRefs(cdata)));
  nsCOMPtr<nsIDOMElement> root = Element(u"", u"root"), second = Element(u"", u"second");
  Append(mDocument, root);

  struct Case {
    const char* what;
    nsIDOMNode* parent;
    nsIDOMNode* child;
    nsresult rv;
  };
  const Case cases[] = {
      {"null", a, nullptr, NS_ERROR_NULL_POINTER},
      {"a document", a, mDocument, NS_ERROR_INVALID_ARG},
      {"a node of another document", a, foreign, NS_ERROR_INVALID_ARG},
      {"itself", a, a, NS_ERROR_INVALID_ARG},
      {"an ancestor", b, a, NS_ERROR_INVALID_ARG},
      {"the document to its child", root, mDocument, NS_ERROR_INVALID_ARG},
      {"under text", text, text2, NS_ERROR_FAILURE},
      {"under a comment", comment, b, NS_ERROR_FAILURE},
      {"under CDATA", cdata, text2, NS_ERROR_FAILURE},
      {"text under the document", mDocument, text2, NS_ERROR_FAILURE},
      {"a second document element", mDocument, second, NS_ERROR_FAILURE},
  };
  for (const Case& c : cases) {
    nsCOMPtr<nsIDOMNode> result = b;
    EXPECT_EQ(c.rv, c.parent->AppendChild(c.child, getter_AddRefs(result))) << c.what;
    EXPECT_FALSE(result) << c.what;
  }
  // Nothing moved.
  EXPECT_EQ((std::vector<std::string>{"b"}), ChildNames(a));
  EXPECT_EQ((std::vector<std::string>{"root"}), ChildNames(mDocument));
  EXPECT_FALSE(Parent(text2));
  // A comment is fine under the document, and so is the same element again.
  Append(mDocument, comment);
  Append(mDocument, root);
  EXPECT_EQ((std::vector<std::string>{"#comment", "root"}), ChildNames(mDocument));
}

TEST_F(DomTest, ReferencesStayValidAfterDetachAndAfterTheDocumentIsGone) {
  nsCOMPtr<nsIDOMElement> root = Element(kStreams, u"stream:stream");
  nsCOMPtr<nsIDOMElement> message = Element(kClient, u"message");
  nsCOMPtr<nsIDOMElement> body = Element(kClient, u"body");
  Append(mDocument, root);
  Append(root, message);
  Append(message, body);
  Append(body, Text(u"hi"));

  nsCOMPtr<nsIDOMDocument> owner;
  ASSERT_EQ(NS_OK, message->GetOwnerDocument(getter_AddRefs(owner)));
  EXPECT_EQ(mDocument.get(), owner.get());
  owner = nullptr;

  // Only the message is held: dropping the document drops the root with it,
  // and the message loses its parent but keeps its subtree.
  root = nullptr;
  mDocument = nullptr;
  ASSERT_EQ(NS_OK, message->GetOwnerDocument(getter_AddRefs(owner)));
  EXPECT_FALSE(owner);
  EXPECT_FALSE(Parent(message));
  EXPECT_EQ((std::vector<std::string>{"body"}), ChildNames(message));
  body = nullptr;
  nsCOMPtr<nsIDOMNode> child;
  ASSERT_EQ(NS_OK, message->GetFirstChild(getter_AddRefs(child)));
  EXPECT_EQ((std::vector<std::string>{"#text"}), ChildNames(child));

  // Nodes of the same, gone, document still go together.
  ASSERT_EQ(NS_OK, message->RemoveChild(child, nullptr));
  ASSERT_EQ(NS_OK, message->SetAttribute(u"type", u"chat"));
  ASSERT_EQ(NS_OK, message->AppendChild(child, nullptr));
  EXPECT_EQ(static_cast<nsIDOMNode*>(message), Parent(child).get());
}

TEST_F(DomTest, ChildNodesIsALiveViewThatKeepsItsNodeAlive) {
  nsCOMPtr<nsIDOMElement> a = Element(u"", u"a");
  nsCOMPtr<nsIDOMNodeList> children;
  ASSERT_EQ(NS_OK, a->GetChildNodes(getter_AddRefs(children)));
  uint32_t length = 99;
  ASSERT_EQ(NS_OK, children->GetLength(&length));
  EXPECT_EQ(0u, length);
  nsCOMPtr<nsIDOMText> text = Text(u"t");
  Append(a, text);
  Append(a, Element(u"", u"b"));
  ASSERT_EQ(NS_OK, children->GetLength(&length));
  EXPECT_EQ(2u, length);
  nsCOMPtr<nsIDOMNode> item;
  ASSERT_EQ(NS_OK, children->Item(0, getter_AddRefs(item)));
  EXPECT_EQ(static_cast<nsIDOMNode*>(text), item.get());
  item = text;
  ASSERT_EQ(NS_OK, children->Item(2, getter_AddRefs(item)));
  EXPECT_FALSE(item);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, children->GetLength(nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, children->Item(0, nullptr));

  a = nullptr;
  ASSERT_EQ(NS_OK, children->GetLength(&length));
  EXPECT_EQ(2u, length);
  ASSERT_EQ(NS_OK, children->Item(1, getter_AddRefs(item)));
  ASSERT_TRUE(item);
  // The element is still there, held by its list.
  EXPECT_TRUE(Parent(item));
}

TEST_F(DomTest, GetElementsByTagNameFindsDescendantsInDocumentOrder) {
  // <r><a id=1><b id=2/><p:a id=3><a id=4/></p:a></a>text<b id=5/><a id=6/></r>
  nsCOMPtr<nsIDOMElement> r = Element(u"", u"r");
  auto add = [&](nsIDOMNode* aParent, std::u16string_view aNamespace, std::u16string_view aName,
                 std::u16string_view aId) {
    nsCOMPtr<nsIDOMElement> element = Element(aNamespace, aName);
    element->SetAttribute(u"id", std::u16string(aId));
    Append(aParent, element);
    return element;
  };
  nsCOMPtr<nsIDOMElement> a1 = add(r, u"", u"a", u"1");
  add(a1, u"", u"b", u"2");
  nsCOMPtr<nsIDOMElement> pa = add(a1, u"urn:p", u"p:a", u"3");
  add(pa, u"", u"a", u"4");
  Append(r, Text(u"text"));
  add(r, u"", u"b", u"5");
  add(r, u"", u"a", u"6");
  Append(mDocument, r);
  r->SetAttribute(u"id", u"0");

  auto ids = [](nsIDOMNodeList* aList) {
    std::string result;
    uint32_t length = 0;
    aList->GetLength(&length);
    for (uint32_t i = 0; i < length; ++i) {
      nsCOMPtr<nsIDOMNode> node;
      aList->Item(i, getter_AddRefs(node));
      std::u16string id;
      do_QueryInterface<nsIDOMElement>(node)->GetAttribute(u"id", id);
      result += U8(id);
    }
    return result;
  };
  struct Case {
    nsIDOMNode* root;
    std::u16string name;
    const char* ids;
  };
  const Case cases[] = {
      {r, u"a", "146"}, {r, u"b", "25"}, {r, u"p:a", "3"},       {r, u"*", "123456"},
      {r, u"x", ""},    {a1, u"a", "4"}, {mDocument, u"r", "0"}, {mDocument, u"*", "0123456"},
  };
  for (const Case& c : cases) {
    nsCOMPtr<nsIDOMNodeList> found;
    nsCOMPtr<nsIDOMElement> element = do_QueryInterface<nsIDOMElement>(c.root);
    if (element) {
      ASSERT_EQ(NS_OK, element->GetElementsByTagName(c.name, getter_AddRefs(found)));
    } else {
      ASSERT_EQ(NS_OK, mDocument->GetElementsByTagName(c.name, getter_AddRefs(found)));
    }
    EXPECT_EQ(c.ids, ids(found)) << U8(c.name);
  }
  EXPECT_EQ(NS_ERROR_NULL_POINTER, r->GetElementsByTagName(u"a", nullptr));
}

TEST_F(DomTest, CharacterDataHoldsItsTextUnchanged) {
  const std::u16string samples[] = {u"", u"plain", u"a&b<c>\"d\"\r\n",
                                    u"h\u00e9 \u20ac \U0001D11E"};
  for (const std::u16string& sample : samples) {
    nsCOMPtr<nsIDOMText> text = Text(sample);
    std::u16string data, value;
    ASSERT_EQ(NS_OK, text->GetData(data));
    ASSERT_EQ(NS_OK, text->GetNodeValue(value));
    EXPECT_EQ(sample, data);
    EXPECT_EQ(sample, value);
    uint32_t length = 0;
    ASSERT_EQ(NS_OK, text->GetLength(&length));
    EXPECT_EQ(sample.size(), length);
    std::u16string ns = u"-", prefix = u"-", local = u"-";
    text->GetNamespaceURI(ns);
    text->GetPrefix(prefix);
    text->GetLocalName(local);
    EXPECT_EQ(u"", ns + prefix + local);
  }
  nsCOMPtr<nsIDOMComment> comment;
  ASSERT_EQ(NS_OK, mDocument->CreateComment(u"c", getter_AddRefs(comment)));
  ASSERT_EQ(NS_OK, comment->SetData(u"changed"));
  std::u16string value;
  comment->GetNodeValue(value);
  EXPECT_EQ(u"changed", value);
  nsCOMPtr<nsIDOMElement> element = Element(u"", u"e");
  value = u"stale";
  element->GetNodeValue(value);
  EXPECT_EQ(u"", value);
}

TEST_F(DomTest, NullOutPointersAreRefused) {
  nsCOMPtr<nsIDOMElement> element = Element(u"", u"e");
  EXPECT_EQ(NS_ERROR_NULL_POINTER, element->GetNodeType(nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, element->GetParentNode(nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, element->GetChildNodes(nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, element->GetFirstChild(nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, element->GetNextSibling(nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, element->GetOwnerDocument(nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, element->HasChildNodes(nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, mDocument->GetDocumentElement(nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, Text(u"")->GetLength(nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, element->QueryInterface(NS_GET_IID(nsIDOMNode), nullptr));
}

// A stream whose stanza nests deeper than any stack could recurse.
TEST_F(DomTest, DeepTreesAreReleasedWithoutRecursion) {
  constexpr int kDepth = 200000;
  nsCOMPtr<nsIDOMElement> top = Element(u"", u"a");
  nsCOMPtr<nsIDOMElement> kept;
  nsIDOMElement* current = top;
  for (int i = 0; i < kDepth; ++i) {
    nsCOMPtr<nsIDOMElement> child = Element(u"", u"a");
    Append(current, child);
    current = child;
    if (i == kDepth / 2) kept = child;
  }
  top = nullptr;
  // The subtree below the kept element survives whole.
  EXPECT_FALSE(Parent(kept));
  int depth = 0;
  nsCOMPtr<nsIDOMNode> node = kept;
  while (node) {
    nsCOMPtr<nsIDOMNode> child;
    node->GetFirstChild(getter_AddRefs(child));
    node = child;
    ++depth;
  }
  EXPECT_EQ(kDepth - kDepth / 2, depth);
}

}  // namespace
