#include "sasl/imSaslChoice.h"

#include <algorithm>

#include "imIXmppSocket.h"
#include "nsITlsChannelBinding.h"
#include "sasl/imSaslAnonymous.h"
#include "sasl/imSaslDigestMd5.h"
#include "sasl/imSaslPlain.h"

namespace {

constexpr char16_t kDigestMd5[] = u"DIGEST-MD5";
constexpr char16_t kPlain[] = u"PLAIN";
constexpr char16_t kAnonymous[] = u"ANONYMOUS";
constexpr char16_t kPlusSuffix[] = u"-PLUS";
// Where a server says which channel binding types it takes (XEP-0440).
constexpr char16_t kChannelBindingNamespace[] = u"urn:xmpp:sasl-cb:0";
constexpr char16_t kChannelBindingFeature[] = u"sasl-channel-binding";
constexpr char16_t kChannelBinding[] = u"channel-binding";
constexpr char16_t kType[] = u"type";
constexpr char kExporter[] = "tls-exporter";
constexpr char kServerEndPoint[] = "tls-server-end-point";
constexpr char kUnique[] = "tls-unique";

struct Supported {
  const char16_t* name;
  imSaslChoice::Kind kind;
  uint32_t algorithm;  // SCRAM's hash
  bool plus;
};

using Kind = imSaslChoice::Kind;
// Strongest first, as IM_SASL_MECHANISMS says.
constexpr Supported kPreference[] = {
    {u"SCRAM-SHA-512-PLUS", Kind::kScram, nsICryptoHash::SHA512, true},
    {u"SCRAM-SHA-256-PLUS", Kind::kScram, nsICryptoHash::SHA256, true},
    {u"SCRAM-SHA-1-PLUS", Kind::kScram, nsICryptoHash::SHA1, true},
    {u"SCRAM-SHA-512", Kind::kScram, nsICryptoHash::SHA512, false},
    {u"SCRAM-SHA-256", Kind::kScram, nsICryptoHash::SHA256, false},
    {u"SCRAM-SHA-1", Kind::kScram, nsICryptoHash::SHA1, false},
    {kDigestMd5, Kind::kDigestMd5, 0, false},
    {kPlain, Kind::kPlain, 0, false},
};

template <class Visit>
void ForEachChildElement(nsIDOMNode* aParent, Visit aVisit) {
  nsCOMPtr<nsIDOMNode> child;
  aParent->GetFirstChild(getter_AddRefs(child));
  while (child) {
    uint16_t type = 0;
    child->GetNodeType(&type);
    if (type == nsIDOMNode::ELEMENT_NODE) aVisit(child.get());
    nsCOMPtr<nsIDOMNode> next;
    child->GetNextSibling(getter_AddRefs(next));
    child = next;
  }
}

// The names offered: the text of each child element whose first child is
// text, compared later exactly as written.
std::vector<nsString> OfferedNames(nsIDOMElement* aMechanisms) {
  std::vector<nsString> names;
  ForEachChildElement(aMechanisms, [&](nsIDOMNode* aMechanism) {
    nsCOMPtr<nsIDOMNode> text;
    aMechanism->GetFirstChild(getter_AddRefs(text));
    uint16_t type = 0;
    if (text && NS_SUCCEEDED(text->GetNodeType(&type)) && type == nsIDOMNode::TEXT_NODE) {
      nsString name;
      text->GetNodeValue(name);
      names.push_back(name);
    }
  });
  return names;
}

bool Contains(const std::vector<nsString>& aNames, const nsAString& aName) {
  return std::find(aNames.begin(), aNames.end(), aName) != aNames.end();
}

std::vector<nsString> SplitNames(const nsACString& aText) {
  std::vector<nsString> names;
  size_t at = 0;
  while (at < aText.size()) {
    const size_t end = std::min(aText.find_first_of(" \t\r\n", at), aText.size());
    if (end > at) names.push_back(NS_ConvertUTF8toUTF16(aText.substr(at, end - at)));
    at = end + 1;
  }
  return names;
}

// The mechanisms the owner allows; empty allows every one.
nsresult AllowedNames(imIXmppSocketOptions* aOptions, std::vector<nsString>& aNames) {
  nsCString text;
  nsresult rv = aOptions->GetSaslMechanisms(text);
  if (NS_SUCCEEDED(rv)) aNames = SplitNames(text);
  return rv;
}

// The types a server lists next to its mechanisms; false when it lists
// none, so that the client has to guess.
bool ServerBindingTypes(nsIDOMElement* aMechanisms, std::vector<nsCString>& aTypes) {
  nsCOMPtr<nsIDOMNode> features;
  aMechanisms->GetParentNode(getter_AddRefs(features));
  if (!features) return false;
  bool listed = false;
  ForEachChildElement(features, [&](nsIDOMNode* aFeature) {
    nsString namespaceURI;
    nsString localName;
    aFeature->GetNamespaceURI(namespaceURI);
    aFeature->GetLocalName(localName);
    if (namespaceURI != kChannelBindingNamespace || localName != kChannelBindingFeature) return;
    listed = true;
    ForEachChildElement(aFeature, [&](nsIDOMNode* aBinding) {
      nsCOMPtr<nsIDOMElement> binding = do_QueryInterface<nsIDOMElement>(aBinding);
      nsString bindingName;
      aBinding->GetLocalName(bindingName);
      nsString type;
      if (binding && bindingName == kChannelBinding) binding->GetAttribute(nsString(kType), type);
      if (!type.empty()) aTypes.push_back(NS_ConvertUTF16toUTF8(type));
    });
  });
  return listed;
}

struct BindingChance {
  // Some type of binding data can be had from this connection.
  bool clientCanBind = false;
  // The binding to use with a -PLUS mechanism, when the server takes it.
  imSaslChannelBinding bound;
};

// With the types the server lists, the strongest of them; without a list,
// tls-unique: the default type of SCRAM, and the only one that servers
// predating the lists take (ejabberd 23.01 refuses the others, on TLS 1.3
// too).
BindingChance FindBinding(nsIDOMElement* aMechanisms, nsISocketTransport* aTransport) {
  BindingChance chance;
  nsCOMPtr<nsISupports> securityInfo;
  if (!aTransport || NS_FAILED(aTransport->GetSecurityInfo(getter_AddRefs(securityInfo)))) {
    return chance;
  }
  nsCOMPtr<nsITlsChannelBinding> connection = do_QueryInterface<nsITlsChannelBinding>(securityInfo);
  uint16_t version = 0;
  if (!connection || NS_FAILED(connection->GetProtocolVersion(&version))) return chance;
  std::vector<nsCString> serverTypes;
  if (!ServerBindingTypes(aMechanisms, serverTypes)) serverTypes = {kUnique};
  for (const char* type : {kExporter, kServerEndPoint, kUnique}) {
    nsCString data;
    if (NS_FAILED(connection->GetChannelBinding(nsCString(type), data))) continue;
    chance.clientCanBind = true;
    const bool taken = std::find(serverTypes.begin(), serverTypes.end(), type) != serverTypes.end();
    if (taken && chance.bound.use == imSaslChannelBinding::Use::kNone) {
      chance.bound = {imSaslChannelBinding::Use::kBound, type, data};
    }
  }
  return chance;
}

}  // namespace

nsresult imSaslChoice::Read(nsIDOMElement* aMechanisms, PRBool aUseAnonymous,
                            imIXmppSocketOptions* aOptions, nsISocketTransport* aTransport) {
  const std::vector<nsString> offered = OfferedNames(aMechanisms);
  if (!aOptions) {
    ReadOriginal(offered, aUseAnonymous);
    return NS_OK;
  }
  return ReadWithOptions(aMechanisms, offered, aUseAnonymous, aOptions, aTransport);
}

void imSaslChoice::ReadOriginal(const std::vector<nsString>& aOffered, bool aUseAnonymous) {
  if (aUseAnonymous) {
    if (Contains(aOffered, nsString(kAnonymous))) {
      mKind = Kind::kAnonymous;
      mName = kAnonymous;
    }
  } else if (Contains(aOffered, nsString(kDigestMd5))) {
    mKind = Kind::kDigestMd5;
    mName = kDigestMd5;
  } else if (Contains(aOffered, nsString(kPlain))) {
    mKind = Kind::kPlain;
    mName = kPlain;
  }
}

nsresult imSaslChoice::ReadWithOptions(nsIDOMElement* aMechanisms,
                                       const std::vector<nsString>& aOffered, bool aUseAnonymous,
                                       imIXmppSocketOptions* aOptions,
                                       nsISocketTransport* aTransport) {
  mWithOptions = true;
  std::vector<nsString> allowed;
  nsresult rv = AllowedNames(aOptions, allowed);
  if (NS_FAILED(rv)) return rv;
  auto usable = [&](const char16_t* aName) {
    const nsString name(aName);
    return Contains(aOffered, name) && (allowed.empty() || Contains(allowed, name));
  };

  if (aUseAnonymous) {
    if (usable(kAnonymous)) {
      mKind = Kind::kAnonymous;
      mName = kAnonymous;
    }
    return NS_OK;
  }

  const auto scramWanted =
      std::any_of(std::begin(kPreference), std::end(kPreference), [&](const Supported& aSupported) {
        return aSupported.kind == Kind::kScram && usable(aSupported.name);
      });
  const BindingChance chance = scramWanted ? FindBinding(aMechanisms, aTransport) : BindingChance();
  const bool serverBinds = std::any_of(aOffered.begin(), aOffered.end(), [](const nsString& aName) {
    return aName.ends_with(kPlusSuffix);
  });
  for (const Supported& supported : kPreference) {
    if (!usable(supported.name)) continue;
    if (supported.plus && chance.bound.use != imSaslChannelBinding::Use::kBound) continue;
    mName = supported.name;
    mKind = supported.kind;
    if (mKind != Kind::kScram) return NS_OK;
    mAlgorithm = supported.algorithm;
    if (supported.plus) {
      mBinding = chance.bound;
    } else if (chance.clientCanBind && !serverBinds) {
      mBinding.use = imSaslChannelBinding::Use::kServerOffersNone;
    }
    return NS_OK;
  }
  return NS_OK;
}

nsresult imSaslChoice::NamesMechanisms(imIXmppSocketOptions* aOptions, bool& aNames) {
  std::vector<nsString> allowed;
  nsresult rv = AllowedNames(aOptions, allowed);
  aNames = !allowed.empty();
  return rv;
}

nsresult imSaslChoice::Create(const nsACString& aDomain, const nsAString& aUsername,
                              const nsAString& aPassword, imSaslMechanism*& aMechanism,
                              nsString& aName) const {
  switch (mKind) {
    case Kind::kNone:
      return mWithOptions ? IM_ERROR_NO_MECHANISM : IM_ERROR_AUTH_FAILED;
    case Kind::kDigestMd5:
      aMechanism = new imSaslDigestMd5(aDomain, aUsername, aPassword);
      break;
    case Kind::kPlain:
      aMechanism = new imSaslPlain(aDomain, aUsername, aPassword);
      break;
    case Kind::kAnonymous:
      aMechanism = new imSaslAnonymous;
      break;
    case Kind::kScram:
      aMechanism = new imSaslScram(mAlgorithm, aUsername, aPassword, mBinding);
      break;
  }
  aName = mName;
  return NS_OK;
}
