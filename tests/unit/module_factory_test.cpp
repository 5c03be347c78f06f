#include <gtest/gtest.h>

#include "imISkypeAdapter.h"
#include "imIXmppSocket.h"
#include "nsIDNSService.h"
#include "nsIModule.h"
#include "nsIWeakReference.h"

extern "C" nsresult NSGetModule(nsIComponentManager*, nsIFile*, nsIModule** aResult);

namespace {

class ModuleFactory : public testing::Test {
 protected:
  void SetUp() override {
    nsCOMPtr<nsIModule> module;
    ASSERT_EQ(NS_OK, NSGetModule(nullptr, nullptr, getter_AddRefs(module)));
    ASSERT_EQ(NS_OK, module->GetClassObject(nullptr, IM_XMPPSOCKET_CID, NS_GET_IID(nsIFactory),
                                            getter_AddRefs(factory)));
    ASSERT_EQ(NS_OK, module->RegisterSelf(nullptr, nullptr, nullptr, nullptr));
  }
  nsCOMPtr<nsIFactory> factory;
};

TEST_F(ModuleFactory, OuterObjectIsRefused) {
  nsCOMPtr<imIXmppSocket> outer = do_CreateInstance<imIXmppSocket>(IM_XMPPSOCKET_CONTRACTID);
  ASSERT_TRUE(outer);
  void* result = &result;
  EXPECT_EQ(NS_ERROR_NO_AGGREGATION,
            factory->CreateInstance(outer, NS_GET_IID(imIXmppSocket), &result));
  EXPECT_EQ(nullptr, result);
}

TEST_F(ModuleFactory, SocketAnswersItsInterfacesOnly) {
  struct Case {
    nsIID iid;
    nsresult result;
  } cases[] = {
      {NS_GET_IID(nsISupports), NS_OK},
      {NS_GET_IID(imIXmppSocket), NS_OK},
      {NS_GET_IID(nsISupportsWeakReference), NS_OK},
      {NS_GET_IID(nsIDNSListener), NS_OK},
      {NS_GET_IID(nsIModule), NS_ERROR_NO_INTERFACE},
      {NS_GET_IID(imIXmppSocketObserver), NS_ERROR_NO_INTERFACE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.iid.ToString());
    nsISupports* object = nullptr;
    EXPECT_EQ(c.result, factory->CreateInstance(nullptr, c.iid, reinterpret_cast<void**>(&object)));
    EXPECT_EQ(c.result == NS_OK, object != nullptr);
    if (object) {
      nsCOMPtr<nsIWeakReference> weak;
      nsCOMPtr<nsISupportsWeakReference> source =
          do_QueryInterface<nsISupportsWeakReference>(object);
      ASSERT_TRUE(source);
      source->GetWeakReference(getter_AddRefs(weak));
      source = nullptr;
      object->Release();
      // The last reference was the caller's: nothing stays behind.
      EXPECT_FALSE(do_QueryReferent<nsISupports>(weak));
    }
  }
}

TEST_F(ModuleFactory, EachCreationIsANewObject) {
  nsCOMPtr<imIXmppSocket> first = do_CreateInstance<imIXmppSocket>(IM_XMPPSOCKET_CID);
  nsCOMPtr<imIXmppSocket> second = do_CreateInstance<imIXmppSocket>(IM_XMPPSOCKET_CONTRACTID);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.get(), second.get());
}

class AdapterFactory : public testing::Test {
 protected:
  void SetUp() override {
    nsCOMPtr<nsIModule> module;
    ASSERT_EQ(NS_OK, NSGetModule(nullptr, nullptr, getter_AddRefs(module)));
    ASSERT_EQ(NS_OK, module->GetClassObject(nullptr, IM_SKYPEADAPTER_CID, NS_GET_IID(nsIFactory),
                                            getter_AddRefs(factory)));
    ASSERT_EQ(NS_OK, module->RegisterSelf(nullptr, nullptr, nullptr, nullptr));
  }
  nsCOMPtr<nsIFactory> factory;
};

TEST_F(AdapterFactory, TheAdapterIsKnownByContractAndClass) {
  nsCOMPtr<imISkypeAdapter> byContract =
      do_CreateInstance<imISkypeAdapter>(IM_SKYPEADAPTER_CONTRACTID);
  nsCOMPtr<imISkypeAdapter> byClass = do_CreateInstance<imISkypeAdapter>(IM_SKYPEADAPTER_CID);
  ASSERT_TRUE(byContract && byClass);
  EXPECT_NE(byContract.get(), byClass.get());
}

TEST_F(AdapterFactory, OuterObjectIsRefused) {
  nsCOMPtr<imISkypeAdapter> outer = do_CreateInstance<imISkypeAdapter>(IM_SKYPEADAPTER_CID);
  ASSERT_TRUE(outer);
  void* result = &result;
  EXPECT_EQ(NS_ERROR_NO_AGGREGATION,
            factory->CreateInstance(outer, NS_GET_IID(imISkypeAdapter), &result));
  EXPECT_EQ(nullptr, result);
}

TEST_F(AdapterFactory, AdapterAnswersItsInterfacesOnly) {
  struct Case {
    nsIID iid;
    nsresult result;
  } cases[] = {
      {NS_GET_IID(nsISupports), NS_OK},
      {NS_GET_IID(imISkypeAdapter), NS_OK},
      {NS_GET_IID(imISkypeListener), NS_ERROR_NO_INTERFACE},
      {NS_GET_IID(imIXmppSocket), NS_ERROR_NO_INTERFACE},
      {NS_GET_IID(nsISupportsWeakReference), NS_ERROR_NO_INTERFACE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.iid.ToString());
    // Not null, so that a failure has to clear it.
    nsISupports* object = factory.get();
    EXPECT_EQ(c.result, factory->CreateInstance(nullptr, c.iid, reinterpret_cast<void**>(&object)));
    EXPECT_EQ(c.result == NS_OK, object != nullptr);
    if (object) object->Release();
  }
}

}  // namespace
