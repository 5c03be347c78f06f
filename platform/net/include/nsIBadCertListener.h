/// @file
/// Asked by a socket transport, through its security callbacks, when the
/// server's certificate fails verification.
#pragma once

#include "nsISocketTransport.h"

/// The owner's say on a certificate that failed verification.
class nsIBadCertListener : public nsISupports {
 public:
  NS_DECLARE_IID("fddc7f76-2fea-4f26-98c6-7f2e9cfa2be0");

  /// Called on the main thread during the handshake, once for each kind of
  /// problem the certificate has: `aProblem` is NS_ERROR_TLS_CERT_UNTRUSTED,
  /// NS_ERROR_TLS_CERT_EXPIRED or NS_ERROR_TLS_CERT_NAME_MISMATCH,
  /// `aServerName` the name the certificate was checked against and
  /// `aCertificateDER` the server's own certificate. Setting `*aAccept` to
  /// PR_TRUE lets the handshake go on despite that problem; otherwise (or on
  /// a failure) the transport stops with `aProblem`. Other defects of a
  /// certificate (a bad signature, a wrong purpose) are never put to the
  /// listener.
  virtual nsresult NotifyCertProblem(nsISSLSocketControl* aControl, nsresult aProblem,
                                     const nsACString& aServerName,
                                     const nsACString& aCertificateDER, PRBool* aAccept) = 0;
};
