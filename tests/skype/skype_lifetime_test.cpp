// What outlives an adapter, and what does not: its transports end with it,
// while a newer adapter keeps hearing Skype.
#include <gtest/gtest.h>

#include "AdapterTest.h"
#include "skype/imSkypeAdapter.h"
#include "skype/imSkypeTransport.h"

namespace {

using Texts = std::vector<std::string>;

TEST_F(AdapterTest, TheAdapterTakesItsTransportsWithIt) {
  SimulatedSkype skype;
  const nsWindowHandle one = Discover(skype);
  const nsWindowHandle two = Discover(skype);
  EXPECT_EQ(1, skype.SendAttach(one, 4));
  EXPECT_EQ(1, skype.SendAttach(two, 4));

  adapter = nullptr;
  ASSERT_TRUE(WaitOnMainLoop([] { return imSkypeTransport::Running() == 0; }));
  std::string className;
  for (nsWindowHandle window : {one, two}) {
    EXPECT_EQ(0, skype.SendAttach(window, 4));
    EXPECT_FALSE(NS_GetWindowClassName(window, className));
  }
}

TEST_F(AdapterTest, AnAdapterCanGoWhileItsListenerHearsATransport) {
  listener->onMessage = [this](const std::string& aText) {
    if (aText == "STATE REFUSED") adapter = nullptr;
  };
  SimulatedSkype skype({2});
  Discover(skype);
  ASSERT_TRUE(listener->WaitForTexts(1));
  EXPECT_TRUE(WaitOnMainLoop([] { return imSkypeTransport::Running() == 0; }));
  EXPECT_FALSE(adapter);
}

TEST_F(AdapterTest, AnOlderAdapterThatGoesLeavesTheNewerOneCurrent) {
  nsCOMPtr<imISkypeAdapter> newer = new imSkypeAdapter;
  nsCOMPtr<RecordingListener> newerListener = new RecordingListener;
  ASSERT_EQ(NS_OK, newer->SetListener(newerListener));
  SimulatedSkype skype;
  ASSERT_EQ(NS_OK, newer->Attach());
  ASSERT_TRUE(skype.WaitForDiscoveries(1));
  const nsWindowHandle window = skype.Discoveries()[0];
  EXPECT_EQ(1, skype.SendAttach(window, 0));

  adapter = nullptr;
  EXPECT_EQ(1, skype.SendText(window, "USER echo123 ONLINESTATUS ONLINE"));
  EXPECT_EQ((Texts{"STATE CONNECTED", "USER echo123 ONLINESTATUS ONLINE"}), newerListener->texts);
  EXPECT_TRUE(listener->texts.empty());
  newer = nullptr;
}

}  // namespace
