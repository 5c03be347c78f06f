// imxmpp: a command-line XMPP client on the imservice module and its client
// layer. It logs in, shows the connection states, prints what arrives, and
// sends one message (--message) or what is typed (--interactive), with
// commands for the recipient, presence and contacts.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <iterator>

#include "AccountSettings.h"
#include "Chat.h"
#include "Interrupts.h"
#include "Options.h"
#include "Password.h"
#include "Terminal.h"
#include "TerminalText.h"
#include "imErrorNames.h"
#include "nsIModule.h"
#include "nsPlatformSettings.h"

extern "C" nsresult NSGetModule(nsIComponentManager*, nsIFile*, nsIModule**);

namespace {
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
}  // namespace

int main(int argc, char** argv) {
  std::optional<Options> parsed = ParseOptions(argc, argv);
  if (!parsed) return kExitUsage;
  Options& options = *parsed;

  std::vector<imclient::Jid> recipients;
  for (const std::string& to : options.to) {
    const std::optional<imclient::Jid> jid = imclient::Jid::Parse(to);
    if (!jid) {
      std::fprintf(stderr, "imxmpp: --to: %s\n", WhyNotAJid(to).c_str());
      return kExitUsage;
    }
    recipients.push_back(*jid);
  }
  if (options.message == "-") {
    options.message = std::string(std::istreambuf_iterator<char>(std::cin), {});
    while (!options.message->empty() && options.message->back() == '\n') {
      options.message->pop_back();
    }
  }
  std::string why;
  if (!CheckCaFile(options.caFile, why)) {
    std::fprintf(stderr, "imxmpp: %s\n", why.c_str());
    return kExitUsage;
  }
  std::optional<std::string> password = ReadPassword(options, why);
  if (!password) {
    std::fprintf(stderr, "imxmpp: %s\n", why.c_str());
    return kExitUsage;
  }
  std::optional<AccountSettings> account = MakeAccountSettings(options, std::move(*password), why);
  if (!account) {
    std::fprintf(stderr, "imxmpp: %s\n", why.c_str());
    return kExitUsage;
  }
  if (!options.to.empty() && !options.message && !options.interactive) {
    account->notes.push_back(
        "--to has no effect without --message or --interactive: logging in and out only");
  }
  for (const std::string& note : account->notes) std::fprintf(stderr, "imxmpp: %s\n", note.c_str());
  if (!options.dnsServer.empty()) NS_SetPlatformSetting("network.dns.server", options.dnsServer);
  if (options.allowCleartextPassword) {
    NS_SetPlatformSetting("xmpp.allow_cleartext_password", "true");
  }

  nsCOMPtr<nsIModule> module;
  nsresult rv = NSGetModule(nullptr, nullptr, getter_AddRefs(module));
  if (NS_SUCCEEDED(rv)) rv = module->RegisterSelf(nullptr, nullptr, nullptr, nullptr);
  if (NS_FAILED(rv)) {
    std::fprintf(stderr, "imxmpp: cannot load the module: %s\n", IM_DescribeResult(rv).c_str());
    return kExitFailed;
  }

  Terminal terminal;
  Chat chat(options, account->settings, std::move(recipients), terminal);
  HandleInterrupts([&] { chat.Interrupt(); });
  return chat.Run();
}
