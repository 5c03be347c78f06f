// imskype: a Windows host of the imservice module and a tool in its own
// right. It loads the module, creates the Skype adapter by its contract ID,
// attaches, prints every state and every text Skype sends, and sends each
// line of standard input to Skype as a command, or one command
// (--command) and exits after its reply.
#include <windows.h>

#include <cstdio>
#include <string>

#include "InputReader.h"
#include "Options.h"
#include "Session.h"
#include "SessionListener.h"
#include "imISkypeAdapter.h"
#include "nsIModule.h"
#include "nsMainLoop.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// How often the session looks at its clock while no event comes.
constexpr std::chrono::milliseconds kTick{50};
// Lets the transport threads, which end when the adapter goes, be joined.
constexpr std::chrono::milliseconds kWindDown{200};

// imservice.dll in the folder of imskype.exe.
std::string ModuleBesideProgram() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder(path, length < sizeof path ? length : 0);
  folder.erase(folder.find_last_of("\\/") + 1);
  return folder + "imservice.dll";
}

int Fail(const char* aWhat, const std::string& aSubject, nsresult aResult) {
  std::fprintf(stderr, "imskype: %s %s: %s (0x%08X)\n", aWhat, aSubject.c_str(),
               NS_ErrorName(aResult), static_cast<unsigned>(aResult));
  return kExitFailed;
}

}  // namespace

int main(int aArgc, char** aArgv) {
  bool help = false;
  std::optional<Options> options = ParseOptions(aArgc, aArgv, help);
  if (!options) return help ? 0 : kExitUsage;

  const std::string module = options->module.empty() ? ModuleBesideProgram() : options->module;
  nsresult rv = NS_LoadModule(module.c_str());
  if (NS_FAILED(rv)) return Fail("cannot load the module", module, rv);
  nsCOMPtr<imISkypeAdapter> adapter =
      do_CreateInstance<imISkypeAdapter>(IM_SKYPEADAPTER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return Fail("cannot create", IM_SKYPEADAPTER_CONTRACTID, rv);

  Session session(adapter, *options, Session::Clock::now());
  nsCOMPtr<imISkypeListener> listener = new SessionListener(session);
  rv = adapter->SetListener(listener);
  if (NS_FAILED(rv)) return Fail("cannot listen to", IM_SKYPEADAPTER_CONTRACTID, rv);
  if (!options->command) StartInputReader(session);
  adapter->Attach();

  while (!session.Done()) {
    NS_ProcessEventsUntil([&] { return session.Done(); }, kTick);
    session.Tick(Session::Clock::now());
  }
  adapter = nullptr;
  NS_ProcessEventsUntil([] { return false; }, kWindDown);
  return session.ExitCode();
}
