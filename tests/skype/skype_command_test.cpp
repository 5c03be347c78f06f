// Commands to Skype and the texts that come back from it.
#include <gtest/gtest.h>

#include "AdapterTest.h"
#include "skype/imSkypeTransportState.h"

namespace {

using Texts = std::vector<std::string>;

TEST_F(AdapterTest, ACommandIsSentUpToItsFirstZeroByteWithOne) {
  SimulatedSkype skype;
  const nsWindowHandle window = Connect(skype);
  EXPECT_EQ(NS_OK, adapter->SendCommand("PING"));
  EXPECT_EQ(NS_OK, adapter->SendCommand(std::string("GET\0USER", 8)));
  const auto commands = skype.Commands();
  ASSERT_EQ(2u, commands.size());
  EXPECT_EQ(std::string("PING\0", 5), commands[0].data);
  EXPECT_EQ(std::string("GET\0", 4), commands[1].data);
  EXPECT_EQ(window, commands[1].sender);
}

TEST_F(AdapterTest, NothingIsSentWithoutAnAttachedSkypeOrAText) {
  SimulatedSkype skype;
  const nsWindowHandle window = Discover(skype);
  EXPECT_EQ(NS_OK, adapter->SendCommand("BEFORE ATTACHING"));
  EXPECT_EQ(1, skype.SendAttach(window, 0));
  EXPECT_EQ(NS_OK, adapter->SendCommand(""));
  EXPECT_EQ(NS_OK, adapter->SendCommand(std::string("\0PING", 5)));
  adapter->Detach();
  EXPECT_EQ(NS_OK, adapter->SendCommand("AFTER DETACHING"));
  EXPECT_TRUE(skype.Commands().empty());
}

TEST_F(AdapterTest, TextsFromSkypeReachTheListenerUnchangedOnTheMainThread) {
  SimulatedSkype skype;
  skype.Reply("PING", "PONG");
  const nsWindowHandle window = Connect(skype);
  listener->texts.clear();
  adapter->SendCommand("PING");
  ASSERT_TRUE(listener->WaitForTexts(1));
  EXPECT_EQ(1, skype.SendText(window, "USER echo123 ONLINESTATUS ONLINE"));
  EXPECT_EQ(1, skype.SendText(window, "CHATMESSAGE 7 BODY gr\xc3\xbc\xc3\x9f dich"));
  EXPECT_EQ((Texts{"PONG", "USER echo123 ONLINESTATUS ONLINE",
                   "CHATMESSAGE 7 BODY gr\xc3\xbc\xc3\x9f dich"}),
            listener->texts);
  EXPECT_TRUE(listener->allOnMainThread);
}

TEST_F(AdapterTest, DataIsTakenFromTheAttachedSkypeOnlyAndNeverPastItsSize) {
  SimulatedSkype skype;
  SimulatedSkype stranger;
  const nsWindowHandle window = Discover(skype);
  // Not attached yet: even Skype is not heard.
  EXPECT_EQ(0, skype.SendText(window, "EARLY"));
  EXPECT_EQ(1, skype.SendAttach(window, 0));
  listener->texts.clear();

  struct Case {
    const char* what;
    uintptr_t sender;
    std::string bytes;
    uint32_t size;
    intptr_t answer;
    Texts texts;
  } cases[] = {
      {"zero-terminated", skype.Window(), std::string("HELLO\0", 6), 6, 1, {"HELLO"}},
      {"stops at the first zero", skype.Window(), std::string("AB\0CD", 5), 5, 1, {"AB"}},
      {"no zero within the size", skype.Window(), "ABCDEF", 3, 1, {"ABC"}},
      {"empty", skype.Window(), "", 0, 1, {""}},
      {"another window", stranger.Window(), std::string("HELLO\0", 6), 6, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    listener->texts.clear();
    EXPECT_EQ(c.answer, skype.SendData(window, c.sender, c.bytes, c.size));
    EXPECT_EQ(c.texts, listener->texts);
  }
}

TEST_F(AdapterTest, AListenerCanSendACommandWhileItHearsAReply) {
  SimulatedSkype skype;
  skype.Reply("PING", "PONG");
  Connect(skype);
  listener->onMessage = [this](const std::string& aText) {
    if (aText == "PONG") adapter->SendCommand("NEXT");
  };
  adapter->SendCommand("PING");
  ASSERT_TRUE(WaitOnMainLoop([&] { return skype.Commands().size() == 2; }));
  EXPECT_EQ(std::string("NEXT\0", 5), skype.Commands()[1].data);
}

TEST_F(AdapterTest, AVanishedSkypeDetachesSilently) {
  SimulatedSkype skype;
  Connect(skype);
  skype.Vanish();
  listener->texts.clear();
  EXPECT_EQ(NS_OK, adapter->SendCommand("PING"));
  EXPECT_EQ(0u, imSkypeTransportState::sSkypeWindow);
  EXPECT_TRUE(listener->texts.empty());
}

TEST_F(AdapterTest, DetachTellsTheListenerOnceAndForgetsSkype) {
  SimulatedSkype skype;
  const nsWindowHandle window = Connect(skype);
  listener->texts.clear();
  EXPECT_EQ(NS_OK, adapter->Detach());
  EXPECT_EQ(Texts{"STATE DISCONNECTED"}, listener->texts);
  EXPECT_EQ(1u, listener->References());
  EXPECT_EQ(0, skype.SendText(window, "USER echo123 ONLINESTATUS ONLINE"));

  // Without a listener nobody hears of it, and the transport stays.
  EXPECT_EQ(1, skype.SendAttach(window, 0));
  EXPECT_EQ(NS_OK, adapter->Detach());
  EXPECT_EQ(Texts{"STATE DISCONNECTED"}, listener->texts);
  EXPECT_EQ(0u, imSkypeTransportState::sSkypeWindow);
  EXPECT_EQ(1, skype.SendAttach(window, 4));
}

}  // namespace
