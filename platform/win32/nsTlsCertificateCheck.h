// The checks of a server certificate on Windows builds, the same as the
// OpenSSL backend's: a chain to an anchor of the system's root store or of
// the "security.trust_anchors" file, within its validity, for the expected
// name.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>

#include <string>
#include <vector>

#include "nsError.h"

// The anchors of the "security.trust_anchors" setting as a memory store in
// `*aStore` (empty when the setting is not set), for CertCloseStore.
// NS_ERROR_TLS_HANDSHAKE_FAILED when the setting names a file that cannot
// be read or holds no certificate: going on with the system store alone
// would fail later with a misleading "untrusted".
nsresult NS_OpenTrustAnchors(HCERTSTORE* aStore);

// Checks `aServer` (with the intermediate certificates of its store) for
// `aServerName`. The problems the owner may accept go to `aProblems` in the
// order the OpenSSL backend finds them: NS_ERROR_TLS_CERT_UNTRUSTED,
// NS_ERROR_TLS_CERT_NAME_MISMATCH, NS_ERROR_TLS_CERT_EXPIRED. A defect no
// owner may accept (a bad signature, a certificate not meant for servers,
// a chain that cannot be built) fails with NS_ERROR_TLS_HANDSHAKE_FAILED.
nsresult NS_CheckServerCertificate(PCCERT_CONTEXT aServer, HCERTSTORE aAnchors,
                                   const std::string& aServerName,
                                   std::vector<nsresult>& aProblems);
