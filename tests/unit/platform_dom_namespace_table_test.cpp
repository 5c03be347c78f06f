#include <gtest/gtest.h>

#include <string>

#include "nsDOMNamespaceTable.h"

namespace {

TEST(DomNamespaceTable, SharesRecentURIsAndHoldsOnlyAFew) {
  nsDOMNamespaceTable table;
  EXPECT_EQ(nullptr, table.Share(u""));

  const nsDOMNamespaceURI client = table.Share(u"jabber:client");
  ASSERT_TRUE(client);
  EXPECT_EQ(u"jabber:client", *client);
  EXPECT_EQ(client, table.Share(u"jabber:client"));
  EXPECT_EQ(2, client.use_count());

  // A peer that names ever new namespaces: the table lets go of the old
  // ones, which stay whole for the nodes that hold them.
  for (int i = 0; i < 1000; ++i) {
    const std::string name = "urn:example:" + std::to_string(i);
    table.Share(std::u16string(name.begin(), name.end()));
  }
  EXPECT_EQ(1, client.use_count());
  EXPECT_EQ(u"jabber:client", *client);
  const nsDOMNamespaceURI again = table.Share(u"jabber:client");
  EXPECT_NE(client, again);
  EXPECT_EQ(*client, *again);
}

}  // namespace
