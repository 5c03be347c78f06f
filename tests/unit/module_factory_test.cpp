// The module's two factories, one typed suite: each component is made by
// contract and by class ID, refuses an outer object, and answers its own
// interfaces only.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "imISkypeAdapter.h"
#include "imIXmppSocket.h"
#include "nsIDNSService.h"
#include "nsIModule.h"
#include "nsIWeakReference.h"

extern "C" nsresult NSGetModule(nsIComponentManager*, nsIFile*, nsIModule** aResult);

namespace {

// What each component answers when its factory is asked for an interface.
struct InterfaceCase {
  nsIID iid;
  nsresult socket;
  nsresult adapter;
};
const InterfaceCase kInterfaces[] = {
    {NS_GET_IID(nsISupports), NS_OK, NS_OK},
    {NS_GET_IID(imIXmppSocket), NS_OK, NS_ERROR_NO_INTERFACE},
    {NS_GET_IID(nsISupportsWeakReference), NS_OK, NS_ERROR_NO_INTERFACE},
    {NS_GET_IID(nsIDNSListener), NS_OK, NS_ERROR_NO_INTERFACE},
    {NS_GET_IID(imISkypeAdapter), NS_ERROR_NO_INTERFACE, NS_OK},
    {NS_GET_IID(imISkypeListener), NS_ERROR_NO_INTERFACE, NS_ERROR_NO_INTERFACE},
    {NS_GET_IID(imIXmppSocketObserver), NS_ERROR_NO_INTERFACE, NS_ERROR_NO_INTERFACE},
    {NS_GET_IID(nsIModule), NS_ERROR_NO_INTERFACE, NS_ERROR_NO_INTERFACE},
};

struct XmppSocket {
  using Interface = imIXmppSocket;
  static constexpr const nsCID& kCID = IM_XMPPSOCKET_CID;
  static constexpr const char* kContractID = IM_XMPPSOCKET_CONTRACTID;
  static constexpr nsresult InterfaceCase::*kAnswer = &InterfaceCase::socket;
};

struct SkypeAdapter {
  using Interface = imISkypeAdapter;
  static constexpr const nsCID& kCID = IM_SKYPEADAPTER_CID;
  static constexpr const char* kContractID = IM_SKYPEADAPTER_CONTRACTID;
  static constexpr nsresult InterfaceCase::*kAnswer = &InterfaceCase::adapter;
};

template <class Component>
class ModuleFactory : public testing::Test {
 protected:
  void SetUp() override {
    nsCOMPtr<nsIModule> module;
    ASSERT_EQ(NS_OK, NSGetModule(nullptr, nullptr, getter_AddRefs(module)));
    ASSERT_EQ(NS_OK, module->GetClassObject(nullptr, Component::kCID, NS_GET_IID(nsIFactory),
                                            getter_AddRefs(factory)));
    ASSERT_EQ(NS_OK, module->RegisterSelf(nullptr, nullptr, nullptr, nullptr));
  }
  nsCOMPtr<nsIFactory> factory;
};

using Components = testing::Types<XmppSocket, SkypeAdapter>;
struct ComponentName {
  template <class Component>
  static std::string GetName(int) {
    return std::is_same_v<Component, XmppSocket> ? "XmppSocket" : "SkypeAdapter";
  }
};
TYPED_TEST_SUITE(ModuleFactory, Components, ComponentName);

TYPED_TEST(ModuleFactory, EachCreationByContractOrClassIsANewObject) {
  using Interface = typename TypeParam::Interface;
  nsCOMPtr<Interface> byClass = do_CreateInstance<Interface>(TypeParam::kCID);
  nsCOMPtr<Interface> byContract = do_CreateInstance<Interface>(TypeParam::kContractID);
  ASSERT_TRUE(byClass && byContract);
  EXPECT_NE(byClass.get(), byContract.get());
}

TYPED_TEST(ModuleFactory, OuterObjectIsRefused) {
  using Interface = typename TypeParam::Interface;
  nsCOMPtr<Interface> outer = do_CreateInstance<Interface>(TypeParam::kContractID);
  ASSERT_TRUE(outer);
  void* result = &result;
  EXPECT_EQ(NS_ERROR_NO_AGGREGATION,
            this->factory->CreateInstance(outer, NS_GET_IID(Interface), &result));
  EXPECT_EQ(nullptr, result);
}

TYPED_TEST(ModuleFactory, AnswersItsInterfacesOnly) {
  for (const InterfaceCase& c : kInterfaces) {
    SCOPED_TRACE(c.iid.ToString());
    const nsresult answer = c.*TypeParam::kAnswer;
    // Not null, so that a failure has to clear it.
    nsISupports* object = this->factory.get();
    EXPECT_EQ(answer,
              this->factory->CreateInstance(nullptr, c.iid, reinterpret_cast<void**>(&object)));
    EXPECT_EQ(answer == NS_OK, object != nullptr);
    if (!object) continue;
    nsCOMPtr<nsIWeakReference> weak;
    nsCOMPtr<nsISupportsWeakReference> source = do_QueryInterface<nsISupportsWeakReference>(object);
    if (source) source->GetWeakReference(getter_AddRefs(weak));
    source = nullptr;
    object->Release();
    // The last reference was the caller's: nothing stays behind.
    if (weak) {
      EXPECT_FALSE(do_QueryReferent<nsISupports>(weak));
    }
  }
}

}  // namespace
