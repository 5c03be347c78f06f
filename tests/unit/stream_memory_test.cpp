// What a server's stream can make the client hold: a stanza over the size
// limit ends the stream and gives its memory back at once, text between
// stanzas is not kept, and a long body is held once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NodeText.h"
#include "SocketHarness.h"
#include "nsPlatformSettings.h"

namespace {

constexpr char kMaxStanzaSetting[] = "xmpp.max_stanza_bytes";
constexpr char kMessage[] = "<message><body>hi</body></message>";

// The nodes under the stream root, which must not pile up.
size_t ChildrenOfTheRoot(SocketHarness& h) {
  nsCOMPtr<nsIDOMNode> root;
  h.socket->Document()->GetFirstChild(getter_AddRefs(root));
  if (!root) return 0;
  nsCOMPtr<nsIDOMNodeList> children;
  root->GetChildNodes(getter_AddRefs(children));
  uint32_t length = 0;
  children->GetLength(&length);
  return length;
}

class StreamMemory : public ::testing::Test {
 protected:
  void TearDown() override { NS_ClearPlatformSetting(kMaxStanzaSetting); }
};

TEST_F(StreamMemory, StanzaOverTheLimitEndsTheStreamAndIsDropped) {
  NS_SetPlatformSetting(kMaxStanzaSetting, "1024");
  const std::string pad(1024, 'x');
  const struct {
    const char* what;
    std::string stanza;
  } cases[] = {
      {"a long body", "<message><body>" + pad + "</body></message>"},
      {"a long attribute value", "<message id='" + pad + "'/>"},
      {"a start tag that never ends", "<message id='" + pad + pad},
      {"a stanza with many children",
       [&] {
         std::string many = "<message>";
         for (int i = 0; i < 300; ++i) many += "<a/>";
         return many + "</message>";
       }()},
  };
  for (const auto& c : cases) {
    for (const size_t chunk : {c.stanza.size(), size_t{100}, size_t{1}}) {
      SCOPED_TRACE(std::string(c.what) + ", chunks of " + std::to_string(chunk));
      SocketHarness h;
      ASSERT_EQ(NS_OK, h.Connected());
      ASSERT_EQ(NS_OK, h.Deliver(std::string(SocketHarness::kServerHeader) + kMessage));
      nsresult rv = NS_OK;
      for (size_t at = 0; at < c.stanza.size() && NS_SUCCEEDED(rv); at += chunk) {
        rv = h.Deliver(c.stanza.substr(at, chunk));
      }
      EXPECT_EQ(NS_ERROR_XML_LIMIT_EXCEEDED, rv);
      EXPECT_EQ((std::vector<std::string>{"received 1 stream:stream", "received 3 message"}),
                h.observer->Matching("received "));
      EXPECT_EQ(std::vector<std::string>{"error " + HexCode(NS_ERROR_XML_LIMIT_EXCEEDED)},
                h.observer->Matching("error "));
      EXPECT_TRUE(h.Pump()->stopped);
      EXPECT_EQ(0u, ChildrenOfTheRoot(h));
    }
  }
}

TEST_F(StreamMemory, StanzasAtTheLimitComeThroughHoweverTheyAreCut) {
  const std::string stanza = "<message><body>" + std::string(1024, 'x') + "</body></message>";
  NS_SetPlatformSetting(kMaxStanzaSetting, std::to_string(stanza.size()));
  const std::string stream = std::string(SocketHarness::kServerHeader) + stanza + " " + stanza;
  for (const size_t chunk : {stream.size(), size_t{511}, size_t{7}, size_t{1}}) {
    SCOPED_TRACE(chunk);
    SocketHarness h;
    ASSERT_EQ(NS_OK, h.Connected());
    for (size_t at = 0; at < stream.size(); at += chunk) {
      ASSERT_EQ(NS_OK, h.Deliver(stream.substr(at, chunk)));
    }
    EXPECT_EQ(3u, h.observer->received.size());
  }
}

// Whitespace keep-alives, which servers send between stanzas for as long as
// the connection lasts.
TEST_F(StreamMemory, TextBetweenStanzasIsNotKept) {
  SocketHarness h;
  ASSERT_EQ(NS_OK, h.Connected());
  ASSERT_EQ(NS_OK, h.Deliver(SocketHarness::kServerHeader));
  std::string spaced;
  for (int i = 0; i < 1000; ++i) spaced += std::string(kMessage) + " \n\t";
  for (int round = 0; round < 10; ++round) ASSERT_EQ(NS_OK, h.Deliver(spaced));
  // More spaces than a stanza may take: they belong to none.
  const std::string spaces(64 * 1024, ' ');
  for (int round = 0; round < 300; ++round) ASSERT_EQ(NS_OK, h.Deliver(spaces));
  ASSERT_EQ(NS_OK, h.Deliver(kMessage));
  EXPECT_EQ(1u + 10001u, h.observer->received.size());
  EXPECT_EQ(0u, ChildrenOfTheRoot(h));
  EXPECT_EQ(std::vector<std::string>{}, h.observer->Matching("error "));
}

// A body longer than the builder's blocks: one text node with all of it,
// whatever the text's characters and however it was cut.
TEST_F(StreamMemory, LongBodyIsOneTextNode) {
  std::string body;
  for (int i = 0; body.size() < 300000; ++i)
    body += "line " + std::to_string(i) + " \xC3\xA9 &amp; ";
  std::string expected;
  for (size_t at = 0; (at = body.find("&amp;", at)) != std::string::npos;) body.replace(at, 5, "&");
  expected = body;
  body.clear();
  for (const char c : expected) body += c == '&' ? std::string("&amp;") : std::string(1, c);
  for (const size_t chunk : {size_t{16384}, size_t{1000}}) {
    SCOPED_TRACE(chunk);
    SocketHarness h;
    ASSERT_EQ(NS_OK, h.Connected());
    const std::string stream =
        std::string(SocketHarness::kServerHeader) + "<message><body>" + body + "</body></message>";
    for (size_t at = 0; at < stream.size(); at += chunk) {
      ASSERT_EQ(NS_OK, h.Deliver(stream.substr(at, chunk)));
    }
    ASSERT_EQ(2u, h.observer->received.size());
    nsCOMPtr<nsIDOMNode> bodyElement;
    h.observer->received[1]->GetFirstChild(getter_AddRefs(bodyElement));
    nsCOMPtr<nsIDOMNode> text;
    bodyElement->GetFirstChild(getter_AddRefs(text));
    nsCOMPtr<nsIDOMNode> next;
    text->GetNextSibling(getter_AddRefs(next));
    EXPECT_FALSE(next);
    nsString value;
    text->GetNodeValue(value);
    EXPECT_TRUE(NS_ConvertUTF16toUTF8(value) == expected);
  }
}

}  // namespace
