#include "AccountSettings.h"

#include <fstream>
#include <random>
#include <sstream>

#include "TerminalText.h"
#include "imclient/Jid.h"

namespace {

constexpr size_t kShownLength = 40;
constexpr char kResourceLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kResourceRandomLength = 6;

// Enough of `aText` to recognise it, safe to print.
std::string Shown(const std::string& aText) {
  if (aText.size() <= kShownLength) return "\"" + EscapeForTerminal(aText) + "\"";
  return "\"" + EscapeForTerminal(aText.substr(0, kShownLength)) + "...\" (" +
         std::to_string(aText.size()) + " bytes)";
}

}  // namespace

std::string WhyNotAJid(const std::string& aText) {
  std::string rest = aText;
  std::string resource;
  if (const size_t slash = rest.find('/'); slash != std::string::npos) {
    resource = rest.substr(slash + 1);
    rest.erase(slash);
    if (resource.empty()) return Shown(aText) + " ends in \"/\" with no resource after it";
  }
  std::string local;
  if (const size_t at = rest.find('@'); at != std::string::npos) {
    local = rest.substr(0, at);
    rest.erase(0, at + 1);
    if (local.empty()) return Shown(aText) + " has nothing before \"@\"";
    if (rest.empty()) return Shown(aText) + " has nothing after \"@\"";
  }
  if (!imclient::Jid::FromParts({}, rest)) {
    return "the domain " + Shown(rest) +
           " is not a valid domain name (labels of letters, digits and hyphens, "
           "at most 63 bytes each, 253 in all)";
  }
  if (!local.empty() && !imclient::Jid::FromParts(local, rest)) {
    return "the user name " + Shown(local) + " is not valid in an XMPP address";
  }
  if (!resource.empty() && !imclient::Jid::FromParts({}, rest, resource)) {
    return "the resource " + Shown(resource) + " is not valid in an XMPP address";
  }
  return Shown(aText) + " is not a valid XMPP address";
}

std::string RandomResource() {
  std::random_device source;
  std::uniform_int_distribution<size_t> pick(0, sizeof kResourceLetters - 2);
  std::string resource = "imxmpp-";
  for (size_t i = 0; i < kResourceRandomLength; ++i) resource += kResourceLetters[pick(source)];
  return resource;
}

bool CheckCaFile(const std::string& aPath, std::string& aWhy) {
  if (aPath.empty()) return true;
  std::ifstream file(aPath, std::ios::binary);
  std::ostringstream text;
  if (file) text << file.rdbuf();
  if (!file || file.bad()) {
    aWhy = "cannot read the CA file " + EscapeForTerminal(aPath);
    return false;
  }
  // "-----BEGIN CERTIFICATE-----", or "TRUSTED CERTIFICATE".
  const std::string pem = text.str();
  const size_t begin = pem.find("-----BEGIN ");
  if (begin == std::string::npos || pem.find("CERTIFICATE-----", begin) == std::string::npos) {
    aWhy = "the CA file " + EscapeForTerminal(aPath) +
           " holds no PEM certificate (-----BEGIN CERTIFICATE-----)";
    return false;
  }
  return true;
}

std::optional<AccountSettings> MakeAccountSettings(const Options& aOptions, std::string aPassword,
                                                   std::string& aWhy) {
  const std::optional<imclient::Jid> account = imclient::Jid::Parse(aOptions.jid);
  if (!account) {
    aWhy = "--jid: " + WhyNotAJid(aOptions.jid);
    return std::nullopt;
  }
  AccountSettings made;
  made.settings = new imclient::Settings(*account, std::move(aPassword));
  imclient::Settings& settings = *made.settings;
  if (!aOptions.resource.empty()) {
    if (!account->WithResource(aOptions.resource)) {
      aWhy = "--resource: " + WhyNotAJid(account->Domain() + "/" + aOptions.resource);
      return std::nullopt;
    }
    settings.SetResource(aOptions.resource);
  } else if (account->IsBare()) {
    settings.SetResource(RandomResource());
  }
  if (!aOptions.server.empty()) {
    settings.SetServer(aOptions.server, aOptions.port);
  } else if (aOptions.port != 0) {
    // A port is a port of some host: without --server, of the domain's.
    settings.SetServer(account->DomainAscii(), aOptions.port);
    made.notes.push_back("--port " + std::to_string(aOptions.port) + " applies to " +
                         account->DomainAscii() +
                         " itself: connecting there directly, without looking up its SRV "
                         "records (give --server to name another host)");
  }
  if (!aOptions.proxy.empty()) {
    const size_t colon = aOptions.proxy.rfind(':');
    settings.SetHttpProxy(aOptions.proxy.substr(0, colon),
                          std::atoi(aOptions.proxy.c_str() + colon + 1));
  }
  settings.SetTls(aOptions.ssl     ? imclient::Tls::kDirect
                  : aOptions.noTls ? imclient::Tls::kOff
                                   : imclient::Tls::kRequired);
  settings.SetLegacyAuth(aOptions.legacy);
  settings.SetPlainPassword(aOptions.plainPassword);
  settings.SetAnonymous(aOptions.anonymous);
  settings.SetMechanisms(aOptions.mechanisms);
  settings.SetTrustAnchors(aOptions.caFile);
  settings.SetConnectTimeout(std::chrono::seconds(aOptions.timeoutSeconds));
  // Half the interval for the answer, at least a second.
  settings.SetKeepAlive(std::chrono::seconds(aOptions.keepAliveSeconds),
                        std::chrono::seconds((aOptions.keepAliveSeconds + 1) / 2));
  return made;
}
