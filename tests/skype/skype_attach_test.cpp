// Attaching: the discovery, Skype's attach statuses and the state texts
// they give, one or several transport threads.
#include <gtest/gtest.h>

#include "AdapterTest.h"

namespace {

using Texts = std::vector<std::string>;

TEST_F(AdapterTest, SkypeAnswersTheDiscovery) {
  struct Case {
    std::vector<intptr_t> answer;
    Texts texts;
  } cases[] = {
      {{1, 0}, {"STATE PENDING", "STATE CONNECTED"}},
      {{2}, {"STATE REFUSED"}},
      {{3}, {"STATE NOTAVAILABLE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texts.back());
    listener->texts.clear();
    SimulatedSkype skype(c.answer);
    const nsWindowHandle window = Discover(skype);
    ASSERT_NE(0u, window);
    ASSERT_TRUE(listener->WaitForTexts(c.texts.size()));
    EXPECT_EQ(c.texts, listener->texts);
    EXPECT_TRUE(listener->allOnMainThread);
  }
}

TEST_F(AdapterTest, EveryAttachStatusHasItsStateText) {
  struct Case {
    intptr_t status;
    const char* text;
  } cases[] = {
      {0x8001, "STATE AVAILABLE"},
      {1, "STATE PENDING"},
      {2, "STATE REFUSED"},
      {3, "STATE NOTAVAILABLE"},
      {4, nullptr},
      {0x8000, nullptr},
      {-1, nullptr},
      {0, "STATE CONNECTED"},
  };
  SimulatedSkype skype;
  const nsWindowHandle window = Discover(skype);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    listener->texts.clear();
    // Answered with 1 whether the status is known or not.
    EXPECT_EQ(1, skype.SendAttach(window, c.status));
    EXPECT_EQ(c.text ? Texts{c.text} : Texts{}, listener->texts);
  }
}

TEST_F(AdapterTest, TheListenerHearsConnectedBeforeSkypesWindowIsRecorded) {
  listener->onMessage = [this](const std::string& aText) {
    if (aText == "STATE CONNECTED") adapter->SendCommand("EARLY");
  };
  SimulatedSkype skype;
  const nsWindowHandle window = Connect(skype);
  ASSERT_EQ(Texts{"STATE CONNECTED"}, listener->texts);

  EXPECT_EQ(NS_OK, adapter->SendCommand("LATE"));
  const auto commands = skype.Commands();
  ASSERT_EQ(1u, commands.size());
  EXPECT_EQ(std::string("LATE\0", 5), commands[0].data);
  EXPECT_EQ(window, commands[0].sender);
}

TEST_F(AdapterTest, EachAttachRunsATransportOfItsOwn) {
  SimulatedSkype first;
  SimulatedSkype second;
  const nsWindowHandle one = Discover(first);
  const nsWindowHandle two = Discover(first);
  ASSERT_NE(one, two);
  std::string oneClass, twoClass;
  ASSERT_TRUE(NS_GetWindowClassName(one, oneClass));
  ASSERT_TRUE(NS_GetWindowClassName(two, twoClass));
  EXPECT_NE(oneClass, twoClass);
  for (const auto& name : {oneClass, twoClass}) {
    EXPECT_EQ(56u, name.size());
    EXPECT_EQ(0u, name.find("Skype-XPCOM-Adapter-"));
  }

  // The last "STATE CONNECTED" decides which Skype hears the commands,
  // whichever window it came through.
  EXPECT_EQ(1, first.SendAttach(two, 0));
  EXPECT_EQ(1, second.SendAttach(one, 0));
  adapter->SendCommand("TO SECOND");
  EXPECT_EQ(1, first.SendAttach(one, 0));
  adapter->SendCommand("TO FIRST");
  ASSERT_EQ(1u, first.Commands().size());
  EXPECT_EQ(std::string("TO FIRST\0", 9), first.Commands()[0].data);
  ASSERT_EQ(1u, second.Commands().size());
  EXPECT_EQ(std::string("TO SECOND\0", 10), second.Commands()[0].data);
}

}  // namespace
