// Installing the listener behind its proxy.
#include <gtest/gtest.h>

#include "AdapterTest.h"
#include "nsComponentManager.h"
#include "nsIProxyObjectManager.h"

namespace {

using Texts = std::vector<std::string>;

TEST_F(AdapterTest, ASecondListenerReplacesTheFirst) {
  nsCOMPtr<RecordingListener> second = new RecordingListener;
  EXPECT_EQ(2u, listener->References());
  ASSERT_EQ(NS_OK, adapter->SetListener(second));
  EXPECT_EQ(1u, listener->References());

  SimulatedSkype skype({1});
  Discover(skype);
  ASSERT_TRUE(second->WaitForTexts(1));
  EXPECT_EQ(Texts{"STATE PENDING"}, second->texts);
  EXPECT_TRUE(listener->texts.empty());
  adapter->Detach();
  EXPECT_FALSE(second->releasedElsewhere);
}

TEST_F(AdapterTest, AFailedSetListenerLeavesNoListener) {
  nsComponentOverride noManager(NS_XPCOMPROXY_CONTRACTID,
                                static_cast<nsFactoryConstructor>(nullptr));
  EXPECT_EQ(NS_ERROR_FACTORY_NOT_REGISTERED, adapter->SetListener(listener));
  EXPECT_EQ(1u, listener->References());
  adapter->Detach();
  EXPECT_TRUE(listener->texts.empty());
}

TEST_F(AdapterTest, ANullListenerIsRefusedAndDropsTheOldOne) {
  EXPECT_EQ(NS_ERROR_NULL_POINTER, adapter->SetListener(nullptr));
  EXPECT_EQ(1u, listener->References());
  adapter->Detach();
  EXPECT_TRUE(listener->texts.empty());
}

}  // namespace
