#include "InputReader.h"

#include <iostream>
#include <string>
#include <thread>

#include "nsIThread.h"

void StartInputReader(Session& aSession) {
  nsCOMPtr<nsIThread> main;
  if (NS_FAILED(NS_GetMainThread(getter_AddRefs(main)))) {
    aSession.OnInputEnd();
    return;
  }
  std::thread([&aSession, main] {
    std::string line;
    while (std::getline(std::cin, line)) {
      main->Dispatch(NS_NewRunnableFunction([&aSession, line] { aSession.OnLine(line); }),
                     nsIEventTarget::DISPATCH_NORMAL);
    }
    main->Dispatch(NS_NewRunnableFunction([&aSession] { aSession.OnInputEnd(); }),
                   nsIEventTarget::DISPATCH_NORMAL);
  }).detach();
}
