// The rules of the window system that the Skype transport relies on. The
// same tests run against Windows itself (under Wine) and against the
// in-process stand-in, so that the stand-in keeps Windows' rules.
#include <gtest/gtest.h>

#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "WindowThread.h"

namespace {

intptr_t Default(nsWindowHandle aWindow, uint32_t aMessage, uintptr_t aWParam, intptr_t aLParam) {
  return NS_DefWindowProc(aWindow, aMessage, aWParam, aLParam);
}

TEST(WindowSystem, ANameRegisteredTwiceGivesTheSameMessage) {
  const uint32_t first = NS_RegisterWindowMessage("imservice-test-message-one");
  const uint32_t other = NS_RegisterWindowMessage("imservice-test-message-two");
  EXPECT_GE(first, 0xC000u);
  EXPECT_EQ(first, NS_RegisterWindowMessage("imservice-test-message-one"));
  EXPECT_NE(first, other);
}

TEST(WindowSystem, UuidTextsAreNewEachTime) {
  std::string first, second;
  ASSERT_TRUE(NS_NewUuidText(first));
  ASSERT_TRUE(NS_NewUuidText(second));
  EXPECT_NE(first, second);
  ASSERT_EQ(36u, first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    SCOPED_TRACE(first);
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ('-', first[i]);
    } else {
      EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(first[i])));
    }
  }
}

TEST(WindowSystem, AClassLivesFromRegistrationUntilItsLastWindowIsGone) {
  const char* name = "imservice-test-class";
  nsProcessHandle instance = NS_OpenOwnProcess();
  ASSERT_TRUE(instance);
  ASSERT_TRUE(NS_RegisterWindowClass(name, Default, instance));
  EXPECT_FALSE(NS_RegisterWindowClass(name, Default, instance));

  const nsWindowHandle window = NS_CreateHiddenWindow(name, instance);
  ASSERT_NE(0u, window);
  std::string className;
  EXPECT_TRUE(NS_GetWindowClassName(window, className));
  EXPECT_EQ(name, className);
  EXPECT_FALSE(NS_UnregisterWindowClass(name, instance));

  EXPECT_TRUE(NS_DestroyWindow(window));
  EXPECT_FALSE(NS_GetWindowClassName(window, className));
  EXPECT_TRUE(NS_UnregisterWindowClass(name, instance));
  EXPECT_EQ(0u, NS_CreateHiddenWindow(name, instance));
  NS_CloseProcess(instance);
}

TEST(WindowSystem, ASendToAnotherThreadWaitsForItsWindowProcedure) {
  std::thread::id handledOn;
  bool returned = false;
  WindowThread target([&](nsWindowHandle aWindow, uint32_t aMessage, uintptr_t aWParam,
                          intptr_t aLParam) -> intptr_t {
    if (aMessage != NS_WM_APP) return NS_DefWindowProc(aWindow, aMessage, aWParam, aLParam);
    // Slow enough that a sender that did not wait would see the flag unset.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    handledOn = std::this_thread::get_id();
    returned = true;
    return static_cast<intptr_t>(aWParam) + aLParam;
  });
  ASSERT_NE(0u, target.Window());

  EXPECT_EQ(42, NS_SendMessage(target.Window(), NS_WM_APP, 40, 2));
  EXPECT_TRUE(returned);
  EXPECT_NE(std::this_thread::get_id(), handledOn);
}

TEST(WindowSystem, AWaitingSenderStillAnswersWhatIsSentToIt) {
  nsWindowHandle second = 0;
  WindowThread first([&](nsWindowHandle aWindow, uint32_t aMessage, uintptr_t aWParam,
                         intptr_t aLParam) -> intptr_t {
    if (aMessage == NS_WM_APP) return NS_SendMessage(second, NS_WM_APP, aWindow, 0) + 1;
    if (aMessage == NS_WM_APP + 1) return 10;
    return NS_DefWindowProc(aWindow, aMessage, aWParam, aLParam);
  });
  // While the first thread waits for it, the second sends back to the
  // first.
  WindowThread other([](nsWindowHandle aWindow, uint32_t aMessage, uintptr_t aWParam,
                        intptr_t aLParam) -> intptr_t {
    if (aMessage == NS_WM_APP) return NS_SendMessage(aWParam, NS_WM_APP + 1, 0, 0) + 100;
    return NS_DefWindowProc(aWindow, aMessage, aWParam, aLParam);
  });
  second = other.Window();

  EXPECT_EQ(111, NS_SendMessage(first.Window(), NS_WM_APP, 0, 0));
}

TEST(WindowSystem, AGoneWindowTakesNoMessages) {
  nsWindowHandle gone = 0;
  {
    WindowThread thread(Default);
    gone = thread.Window();
    ASSERT_NE(0u, gone);
  }
  EXPECT_EQ(0, NS_SendMessage(gone, NS_WM_APP, 0, 0));
  EXPECT_FALSE(NS_PostMessage(gone, NS_WM_APP, 0, 0));
}

TEST(WindowSystem, OnlyTheOwnThreadDestroysAWindowAndClosingItEndsTheLoop) {
  std::vector<uint32_t> seen;
  WindowThread thread([&](nsWindowHandle aWindow, uint32_t aMessage, uintptr_t aWParam,
                          intptr_t aLParam) -> intptr_t {
    if (aMessage == NS_WM_APP + 1 || aMessage == NS_WM_APP + 2 || aMessage == NS_WM_DESTROY) {
      seen.push_back(aMessage);
    }
    return NS_DefWindowProc(aWindow, aMessage, aWParam, aLParam);
  });
  const nsWindowHandle window = thread.Window();
  EXPECT_FALSE(NS_DestroyWindow(window));

  EXPECT_TRUE(NS_PostMessage(window, NS_WM_APP + 1, 0, 0));
  EXPECT_TRUE(NS_PostMessage(window, NS_WM_APP + 2, 0, 0));
  // Returns once the loop has ended, which only the window's destruction
  // brings about.
  thread.Close();
  EXPECT_EQ((std::vector<uint32_t>{NS_WM_APP + 1, NS_WM_APP + 2, NS_WM_DESTROY}), seen);
}

TEST(WindowSystem, CopyDataArrivesWhole) {
  std::string received;
  uintptr_t tag = 0;
  WindowThread thread([&](nsWindowHandle aWindow, uint32_t aMessage, uintptr_t aWParam,
                          intptr_t aLParam) -> intptr_t {
    if (aMessage != NS_WM_COPYDATA) return NS_DefWindowProc(aWindow, aMessage, aWParam, aLParam);
    const auto& data = *reinterpret_cast<const nsCopyData*>(aLParam);
    const auto* bytes = static_cast<const char*>(data.lpData);
    received.assign(bytes, bytes + data.cbData);
    tag = data.dwData;
    return 1;
  });
  char bytes[] = {'a', '\0', 'b'};
  nsCopyData data{7, sizeof bytes, bytes};
  EXPECT_EQ(1,
            NS_SendMessage(thread.Window(), NS_WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&data)));
  EXPECT_EQ(std::string("a\0b", 3), received);
  EXPECT_EQ(7u, tag);
}

// A window whose thread does not take its messages until it is let go.
class HungWindow {
 public:
  HungWindow() : mThread([this] { Main(); }) {
    std::unique_lock lock(mMutex);
    mChanged.wait(lock, [this] { return mWindow != 0; });
  }
  ~HungWindow() {
    {
      std::lock_guard lock(mMutex);
      mReleased = true;
    }
    mChanged.notify_all();
    mThread.join();
  }
  nsWindowHandle Window() const { return mWindow; }

 private:
  void Main() {
    nsProcessHandle instance = NS_OpenOwnProcess();
    NS_RegisterWindowClass("imservice-test-hung", Default, instance);
    const nsWindowHandle window = NS_CreateHiddenWindow("imservice-test-hung", instance);
    std::unique_lock lock(mMutex);
    mWindow = window;
    mChanged.notify_all();
    mChanged.wait(lock, [this] { return mReleased; });
    lock.unlock();
    NS_DestroyWindow(window);
    NS_UnregisterWindowClass("imservice-test-hung", instance);
    NS_CloseProcess(instance);
  }

  std::mutex mMutex;
  std::condition_variable mChanged;
  nsWindowHandle mWindow = 0;
  bool mReleased = false;
  std::thread mThread;
};

TEST(WindowSystem, TheBroadcastReachesEveryWindowAndGivesUpOnAHungOne) {
  const uint32_t message = NS_RegisterWindowMessage("imservice-test-broadcast");
  std::mutex mutex;
  std::vector<uintptr_t> heard;
  auto handler = [&](nsWindowHandle aWindow, uint32_t aMessage, uintptr_t aWParam,
                     intptr_t aLParam) -> intptr_t {
    if (aMessage == message) {
      std::lock_guard lock(mutex);
      heard.push_back(aWParam);
    }
    return NS_DefWindowProc(aWindow, aMessage, aWParam, aLParam);
  };
  HungWindow hung;
  ASSERT_NE(0u, hung.Window());
  WindowThread first(handler);
  WindowThread second(handler);

  // Returns although one window never answers.
  NS_BroadcastMessage(message, 77, 0, std::chrono::milliseconds(200));
  std::lock_guard lock(mutex);
  EXPECT_EQ((std::vector<uintptr_t>{77, 77}), heard);
}

}  // namespace
