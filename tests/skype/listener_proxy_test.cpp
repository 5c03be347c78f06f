// The main-thread proxy of the listener, through the proxy object manager.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "RecordingListener.h"
#include "WindowThread.h"
#include "imISkypeAdapter.h"
#include "nsComponentManager.h"
#include "nsIProxyObjectManager.h"
#include "nsMainLoop.h"
#include "skype/imSkypeListenerProxy.h"

namespace {

constexpr int32_t kSyncForced =
    nsIProxyObjectManager::INVOKE_SYNC | nsIProxyObjectManager::FORCE_PROXY_CREATION;

class ListenerProxy : public testing::Test {
 protected:
  void SetUp() override {
    imSkypeListenerProxy::Register();
    manager = do_GetService<nsIProxyObjectManager>(NS_XPCOMPROXY_CONTRACTID);
    ASSERT_TRUE(manager);
    listener = new RecordingListener;
  }
  void TearDown() override {
    NS_ProcessPendingEvents();
    EXPECT_FALSE(listener->releasedElsewhere);
  }

  nsCOMPtr<imISkypeListener> ProxyFor(nsISupports* aObject, int32_t aType, nsresult* aResult) {
    nsCOMPtr<imISkypeListener> proxy;
    *aResult = manager->GetProxyForObject(NS_PROXY_TO_MAIN_THREAD, NS_GET_IID(imISkypeListener),
                                          aObject, aType, getter_AddRefs(proxy));
    return proxy;
  }

  // Runs `aWork` on a thread of its own while the main loop runs.
  void OnOtherThread(const std::function<void()>& aWork) {
    std::atomic<bool> done{false};
    std::thread thread([&] {
      aWork();
      done = true;
      WakeMainLoop();
    });
    EXPECT_TRUE(WaitOnMainLoop([&] { return done.load(); }));
    thread.join();
  }

  nsCOMPtr<nsIProxyObjectManager> manager;
  nsCOMPtr<RecordingListener> listener;
};

TEST_F(ListenerProxy, ACallFromAnotherThreadRunsOnTheMainThreadWhileTheCallerWaits) {
  nsresult rv;
  nsCOMPtr<imISkypeListener> proxy = ProxyFor(listener, kSyncForced, &rv);
  ASSERT_EQ(NS_OK, rv);
  listener->result = NS_ERROR_ABORT;
  nsresult answer = NS_OK;
  size_t heardBeforeReturn = 0;
  OnOtherThread([&] {
    answer = proxy->OnMessage("STATE PENDING");
    heardBeforeReturn = listener->texts.size();
  });
  EXPECT_EQ(NS_ERROR_ABORT, answer);
  EXPECT_EQ(1u, heardBeforeReturn);
  EXPECT_TRUE(listener->allOnMainThread);
}

TEST_F(ListenerProxy, ACallFromTheMainThreadRunsAtOnce) {
  nsresult rv;
  nsCOMPtr<imISkypeListener> proxy = ProxyFor(listener, kSyncForced, &rv);
  ASSERT_EQ(NS_OK, rv);
  EXPECT_NE(static_cast<imISkypeListener*>(listener.get()), proxy.get());
  proxy->OnMessage("STATE CONNECTED");
  EXPECT_EQ(std::vector<std::string>{"STATE CONNECTED"}, listener->texts);
}

TEST_F(ListenerProxy, WithoutForcingTheMainThreadGetsTheObjectItself) {
  nsresult rv;
  nsCOMPtr<imISkypeListener> same = ProxyFor(listener, nsIProxyObjectManager::INVOKE_SYNC, &rv);
  ASSERT_EQ(NS_OK, rv);
  EXPECT_EQ(static_cast<imISkypeListener*>(listener.get()), same.get());
}

TEST_F(ListenerProxy, TheLastReleaseElsewhereReleasesTheListenerOnTheMainThread) {
  nsresult rv;
  nsCOMPtr<imISkypeListener> proxy = ProxyFor(listener, kSyncForced, &rv);
  ASSERT_EQ(NS_OK, rv);
  EXPECT_EQ(2u, listener->References());
  imISkypeListener* handed = proxy.forget();
  OnOtherThread([&] { handed->Release(); });
  NS_ProcessPendingEvents();
  EXPECT_EQ(1u, listener->References());
}

TEST_F(ListenerProxy, RefusedRequests) {
  nsCOMPtr<nsIRunnable> runnable = NS_NewRunnableFunction([] {});
  struct Case {
    const char* what;
    nsIID iid;
    nsISupports* object;
    int32_t type;
    nsresult result;
  } cases[] = {
      {"no object", NS_GET_IID(imISkypeListener), nullptr, kSyncForced, NS_ERROR_NULL_POINTER},
      {"not answered", NS_GET_IID(imISkypeAdapter), listener, kSyncForced, NS_ERROR_NO_INTERFACE},
      {"no proxy class", NS_GET_IID(nsIRunnable), runnable, kSyncForced,
       NS_ERROR_FACTORY_NOT_REGISTERED},
      {"not synchronous", NS_GET_IID(imISkypeListener), listener,
       nsIProxyObjectManager::FORCE_PROXY_CREATION, NS_ERROR_INVALID_ARG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    void* proxy = &proxy;
    EXPECT_EQ(c.result,
              manager->GetProxyForObject(NS_PROXY_TO_MAIN_THREAD, c.iid, c.object, c.type, &proxy));
    EXPECT_EQ(nullptr, proxy);
  }
  EXPECT_EQ(1u, listener->References());
}

}  // namespace
