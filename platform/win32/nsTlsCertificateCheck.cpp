#include "nsTlsCertificateCheck.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "nsPlatformSettings.h"
#include "nsTlsNameMatch.h"

namespace {

constexpr char kTrustAnchorsSetting[] = "security.trust_anchors";
constexpr char kPemBegin[] = "-----BEGIN CERTIFICATE-----";
constexpr char kPemEnd[] = "-----END CERTIFICATE-----";
constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// Defects that no owner may accept.
constexpr DWORD kHardDefects =
    CERT_TRUST_IS_NOT_SIGNATURE_VALID | CERT_TRUST_IS_REVOKED | CERT_TRUST_IS_NOT_VALID_FOR_USAGE |
    CERT_TRUST_IS_CYCLIC | CERT_TRUST_INVALID_EXTENSION | CERT_TRUST_INVALID_POLICY_CONSTRAINTS |
    CERT_TRUST_INVALID_BASIC_CONSTRAINTS | CERT_TRUST_INVALID_NAME_CONSTRAINTS;
constexpr DWORD kUntrusted = CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN;

// Adds each PEM certificate of `aText` to `aStore`; answers how many.
int AddPemCertificates(const std::string& aText, HCERTSTORE aStore) {
  int added = 0;
  size_t from = 0;
  while ((from = aText.find(kPemBegin, from)) != std::string::npos) {
    const size_t end = aText.find(kPemEnd, from);
    if (end == std::string::npos) break;
    const std::string block = aText.substr(from, end + sizeof kPemEnd - 1 - from);
    from = end;
    DWORD length = 0;
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &length, nullptr, nullptr)) {
      continue;
    }
    std::string der(length, '\0');
    if (CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                             CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(der.data()),
                             &length, nullptr, nullptr) &&
        CertAddEncodedCertificateToStore(aStore, kEncoding,
                                         reinterpret_cast<const BYTE*>(der.data()), length,
                                         CERT_STORE_ADD_USE_EXISTING, nullptr)) {
      ++added;
    }
  }
  return added;
}

std::string Utf8(const wchar_t* aText) {
  if (!aText) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, aText, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string text(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, aText, -1, text.data(), length, nullptr, nullptr);
  text.pop_back();
  return text;
}

nsCertificateNames NamesOf(PCCERT_CONTEXT aCertificate) {
  nsCertificateNames names;
  const CERT_INFO* info = aCertificate->pCertInfo;
  const CERT_EXTENSION* extension =
      CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
  CERT_ALT_NAME_INFO* alternatives = nullptr;
  DWORD size = 0;
  if (extension && CryptDecodeObjectEx(kEncoding, X509_ALTERNATE_NAME, extension->Value.pbData,
                                       extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr,
                                       &alternatives, &size)) {
    for (DWORD i = 0; i < alternatives->cAltEntry; ++i) {
      const CERT_ALT_NAME_ENTRY& entry = alternatives->rgAltEntry[i];
      if (entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME) {
        names.dnsNames.push_back(Utf8(entry.pwszDNSName));
      } else if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS) {
        names.ipAddresses.emplace_back(reinterpret_cast<const char*>(entry.IPAddress.pbData),
                                       entry.IPAddress.cbData);
      }
    }
    LocalFree(alternatives);
  }
  wchar_t common[256] = {};
  CertGetNameStringW(aCertificate, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME),
                     common, 256);
  names.commonName = Utf8(common);
  return names;
}

// Whether the certificate may serve a TLS server, as OpenSSL's purpose
// check has it: without an extended key usage it may; with one, it must
// name server authentication (or one of the two server-gated crypto
// usages). Windows checks this while building the chain as well; Wine does
// not.
bool MeantForServers(PCCERT_CONTEXT aCertificate) {
  static const char* const kServerUsages[] = {szOID_PKIX_KP_SERVER_AUTH, szOID_SERVER_GATED_CRYPTO,
                                              szOID_SGC_NETSCAPE};
  const CERT_INFO* info = aCertificate->pCertInfo;
  const CERT_EXTENSION* extension =
      CertFindExtension(szOID_ENHANCED_KEY_USAGE, info->cExtension, info->rgExtension);
  if (!extension) return true;
  CERT_ENHKEY_USAGE* usage = nullptr;
  DWORD size = 0;
  if (!CryptDecodeObjectEx(kEncoding, X509_ENHANCED_KEY_USAGE, extension->Value.pbData,
                           extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &usage,
                           &size)) {
    return false;
  }
  bool meant = false;
  for (DWORD i = 0; i < usage->cUsageIdentifier && !meant; ++i) {
    for (const char* server : kServerUsages) {
      if (std::strcmp(usage->rgpszUsageIdentifier[i], server) == 0) meant = true;
    }
  }
  LocalFree(usage);
  return meant;
}

struct ChainDeleter {
  void operator()(PCCERT_CHAIN_CONTEXT aChain) const { CertFreeCertificateChain(aChain); }
};
struct StoreDeleter {
  void operator()(HCERTSTORE aStore) const { CertCloseStore(aStore, 0); }
};

}  // namespace

nsresult NS_OpenTrustAnchors(HCERTSTORE* aStore) {
  *aStore = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
  if (!*aStore) return NS_ERROR_TLS_HANDSHAKE_FAILED;
  const std::string path = NS_GetPlatformSetting(kTrustAnchorsSetting, "");
  if (path.empty()) return NS_OK;
  // The setting is UTF-8, as every string of the platform; Windows opens
  // the file by its UTF-16 name.
  std::ifstream file(std::filesystem::path(std::u8string(path.begin(), path.end())),
                     std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!file.is_open() || AddPemCertificates(text, *aStore) == 0) {
    CertCloseStore(*aStore, 0);
    *aStore = nullptr;
    return NS_ERROR_TLS_HANDSHAKE_FAILED;
  }
  return NS_OK;
}

nsresult NS_CheckServerCertificate(PCCERT_CONTEXT aServer, HCERTSTORE aAnchors,
                                   const std::string& aServerName,
                                   std::vector<nsresult>& aProblems) {
  aProblems.clear();
  // The chain may run through what the server sent and end at one of the
  // anchors.
  std::unique_ptr<void, StoreDeleter> extra(
      CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  if (!extra) return NS_ERROR_TLS_HANDSHAKE_FAILED;
  if (aServer->hCertStore) CertAddStoreToCollection(extra.get(), aServer->hCertStore, 0, 0);
  CertAddStoreToCollection(extra.get(), aAnchors, 0, 0);

  LPSTR serverAuth = const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH);
  CERT_CHAIN_PARA parameters{};
  parameters.cbSize = sizeof parameters;
  parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
  parameters.RequestedUsage.Usage.rgpszUsageIdentifier = &serverAuth;
  PCCERT_CHAIN_CONTEXT built = nullptr;
  if (!CertGetCertificateChain(nullptr, aServer, nullptr, extra.get(), &parameters, 0, nullptr,
                               &built) ||
      !built) {
    return NS_ERROR_TLS_HANDSHAKE_FAILED;
  }
  std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainDeleter> chain(built);
  if (chain->cChain == 0 || chain->rgpChain[0]->cElement == 0) {
    return NS_ERROR_TLS_HANDSHAKE_FAILED;
  }
  const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
  DWORD status = simple->TrustStatus.dwErrorStatus;
  if ((status & kHardDefects) || !MeantForServers(aServer)) return NS_ERROR_TLS_HANDSHAKE_FAILED;
  // A root that the system does not know is trusted when it is one of the
  // configured anchors.
  if (status & CERT_TRUST_IS_UNTRUSTED_ROOT) {
    const PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
    PCCERT_CONTEXT anchor =
        CertFindCertificateInStore(aAnchors, kEncoding, 0, CERT_FIND_EXISTING, root, nullptr);
    if (anchor) {
      CertFreeCertificateContext(anchor);
      status &= ~static_cast<DWORD>(CERT_TRUST_IS_UNTRUSTED_ROOT);
    }
  }
  if (status & kUntrusted) aProblems.push_back(NS_ERROR_TLS_CERT_UNTRUSTED);
  if (!NS_CertificateNamesMatch(NamesOf(aServer), aServerName)) {
    aProblems.push_back(NS_ERROR_TLS_CERT_NAME_MISMATCH);
  }
  if (status & CERT_TRUST_IS_NOT_TIME_VALID) aProblems.push_back(NS_ERROR_TLS_CERT_EXPIRED);
  return NS_OK;
}
