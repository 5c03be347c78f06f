// The client layer's settings for the account the options describe.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Options.h"
#include "imclient/Settings.h"

struct AccountSettings {
  nsCOMPtr<imclient::Settings> settings;
  // What the user should know about how the options were read, one line
  // each (--port without --server).
  std::vector<std::string> notes;
};

// The settings, or nothing with why in `aWhy` (an address that is not
// one, said part by part).
std::optional<AccountSettings> MakeAccountSettings(const Options& aOptions, std::string aPassword,
                                                   std::string& aWhy);

// Whether the --ca-file `aPath` (none when empty) can give trust anchors: a
// readable file with a PEM certificate in it. Otherwise the reason is in
// `aWhy`: found now, it is not mistaken later for the server's refusal of
// TLS.
bool CheckCaFile(const std::string& aPath, std::string& aWhy);

// "imxmpp-" and six random letters and digits: a resource of its own for
// each run, so that a second imxmpp of the same account does not replace
// the first.
std::string RandomResource();

// Why `aText` is not a JID, naming the part at fault; for messages.
std::string WhyNotAJid(const std::string& aText);
