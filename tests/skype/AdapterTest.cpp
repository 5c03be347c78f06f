#include "AdapterTest.h"

#include "nsMainLoop.h"
#include "skype/imSkypeAdapter.h"
#include "skype/imSkypeTransport.h"
#include "skype/imSkypeTransportState.h"

void AdapterTest::SetUp() {
  nsCOMPtr<nsIThread> mainThread;
  ASSERT_EQ(NS_OK, NS_GetMainThread(getter_AddRefs(mainThread)));
  adapter = new imSkypeAdapter;
  listener = new RecordingListener;
  ASSERT_EQ(NS_OK, adapter->SetListener(listener));
}

void AdapterTest::TearDown() {
  adapter = nullptr;
  EXPECT_TRUE(WaitOnMainLoop([] { return imSkypeTransport::Running() == 0; }));
  NS_ProcessPendingEvents();
  imSkypeTransportState::sSkypeWindow = 0;
  EXPECT_FALSE(listener->releasedElsewhere);
}

nsWindowHandle AdapterTest::Discover(SimulatedSkype& aSkype) {
  const size_t before = aSkype.Discoveries().size();
  EXPECT_EQ(NS_OK, adapter->Attach());
  EXPECT_TRUE(aSkype.WaitForDiscoveries(before + 1));
  const auto discoveries = aSkype.Discoveries();
  return discoveries.size() > before ? discoveries.back() : 0;
}

nsWindowHandle AdapterTest::Connect(SimulatedSkype& aSkype) {
  const nsWindowHandle window = Discover(aSkype);
  EXPECT_EQ(1, aSkype.SendAttach(window, 0));
  return window;
}
