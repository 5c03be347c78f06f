// Which SASL mechanism the socket logs in with, among those a server
// offers. An owner without imIXmppSocketOptions gets the original choice:
// DIGEST-MD5 wherever it stands in the list, else PLAIN; ANONYMOUS, and
// only it, when the owner wants anonymous login. An owner with the options
// gets the strongest mechanism offered that it allows, in the order of
// IM_SASL_MECHANISMS, with channel binding where the TLS connection gives
// binding data of a type the server takes.
#pragma once

#include <vector>

#include "imIXmppSocketOptions.h"
#include "nsIDOMElement.h"
#include "nsISocketTransport.h"
#include "sasl/imSaslScram.h"

class imSaslChoice {
 public:
  // Reads the server's offer, the "mechanisms" feature (its siblings may
  // say which channel binding types the server takes). `aOptions` null
  // means the original choice; `aTransport`, which may be null, carries the
  // TLS connection. Fails only when the owner's answer does.
  nsresult Read(nsIDOMElement* aMechanisms, PRBool aUseAnonymous, imIXmppSocketOptions* aOptions,
                nsISocketTransport* aTransport);

  // The chosen mechanism, new, and its name for the "auth" element.
  // IM_ERROR_AUTH_FAILED when nothing offered will do, IM_ERROR_NO_MECHANISM
  // with the options.
  nsresult Create(const nsACString& aDomain, const nsAString& aUsername, const nsAString& aPassword,
                  imSaslMechanism*& aMechanism, nsString& aName) const;

  // Whether the owner names the mechanisms it allows (a list that is not
  // empty); fails only when its answer does.
  static nsresult NamesMechanisms(imIXmppSocketOptions* aOptions, bool& aNames);

  enum class Kind { kNone, kDigestMd5, kPlain, kAnonymous, kScram };
  // What Read chose.
  Kind Chosen() const { return mKind; }

 private:
  void ReadOriginal(const std::vector<nsString>& aOffered, bool aUseAnonymous);
  nsresult ReadWithOptions(nsIDOMElement* aMechanisms, const std::vector<nsString>& aOffered,
                           bool aUseAnonymous, imIXmppSocketOptions* aOptions,
                           nsISocketTransport* aTransport);

  Kind mKind = Kind::kNone;
  bool mWithOptions = false;
  const char16_t* mName = nullptr;
  uint32_t mAlgorithm = 0;
  imSaslChannelBinding mBinding;
};
