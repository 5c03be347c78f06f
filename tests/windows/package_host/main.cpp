// A host built against the installed package: it loads the module, creates
// the adapter through the module's own factory, by class ID and by contract
// ID, attaches to Skype and sends one command. It prints each result and every text it hears, one
// line each, for the cross-process tests to check.
//   package_host MODULE COMMAND
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "imISkypeAdapter.h"
#include "nsIModule.h"
#include "nsMainLoop.h"

namespace {

constexpr std::chrono::seconds kWait{10};
// By its text: the socket's interface needs the platform's socket transport
// headers, which the Windows build does not have yet.
constexpr const char* kXmppSocketContractId = "@orvalen/xmppsocket;1";
// Skype's window is recorded just after the listener hears "STATE
// CONNECTED"; a command is sent a little later.
constexpr std::chrono::milliseconds kSettle{250};

class Listener final : public imISkypeListener {
 public:
  NS_DECL_ISUPPORTS

  nsresult OnMessage(const nsACString& aText) override {
    std::printf("%s\n", std::string(aText).c_str());
    std::fflush(stdout);
    if (aText == "STATE CONNECTED") {
      connected = true;
    } else if (!aText.starts_with("STATE ")) {
      replied = true;
    }
    return NS_OK;
  }

  bool connected = false;
  bool replied = false;

 private:
  ~Listener() = default;
};
NS_IMPL_ISUPPORTS(Listener, imISkypeListener)

nsresult Report(const char* aWhat, nsresult aResult) {
  std::printf("%s: %s\n", aWhat, NS_ErrorName(aResult));
  std::fflush(stdout);
  return aResult;
}

// The road a host takes that finds the entry point by its name alone:
// NSGetModule, the module's factory for the class ID, an instance from it.
nsresult CreateThroughEntryPoint(const char* aModule) {
  const HMODULE library = LoadLibraryA(aModule);
  if (!library) return NS_ERROR_FAILURE;
  // Through void*: FARPROC is a function type of its own.
  const auto getModule = reinterpret_cast<nsGetModuleProc>(
      reinterpret_cast<void*>(GetProcAddress(library, "NSGetModule")));
  if (!getModule) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIModule> module;
  nsresult rv = getModule(nullptr, nullptr, getter_AddRefs(module));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIFactory> factory;
  rv = module->GetClassObject(nullptr, IM_SKYPEADAPTER_CID, NS_GET_IID(nsIFactory),
                              getter_AddRefs(factory));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<imISkypeAdapter> adapter;
  return factory->CreateInstance(nullptr, NS_GET_IID(imISkypeAdapter), getter_AddRefs(adapter));
}

}  // namespace

int main(int aArgc, char** aArgv) {
  if (aArgc != 3) {
    std::fputs("usage: package_host MODULE COMMAND\n", stderr);
    return 2;
  }
  if (NS_FAILED(Report("module", NS_LoadModule(aArgv[1])))) return 1;
  Report("adapter through NSGetModule", CreateThroughEntryPoint(aArgv[1]));

  nsresult rv = NS_OK;
  do_CreateInstance<imISkypeAdapter>(IM_SKYPEADAPTER_CID, &rv);
  Report("adapter by class ID", rv);
  do_CreateInstance<nsISupports>(kXmppSocketContractId, &rv);
  Report("XMPP socket by contract ID", rv);
  nsCOMPtr<imISkypeAdapter> adapter =
      do_CreateInstance<imISkypeAdapter>(IM_SKYPEADAPTER_CONTRACTID, &rv);
  if (NS_FAILED(Report("adapter by contract ID", rv))) return 1;

  nsCOMPtr<Listener> listener = new Listener;
  if (NS_FAILED(Report("listener", adapter->SetListener(listener)))) return 1;
  adapter->Attach();
  if (!NS_ProcessEventsUntil([&] { return listener->connected; }, kWait)) return 1;
  NS_ProcessEventsUntil([] { return false; }, kSettle);
  adapter->SendCommand(aArgv[2]);
  return NS_ProcessEventsUntil([&] { return listener->replied; }, kWait) ? 0 : 1;
}
