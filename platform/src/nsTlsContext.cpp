#include "nsTlsContext.h"

#include <openssl/err.h>

#include "nsPlatformSettings.h"

namespace {
constexpr char kTrustAnchorsSetting[] = "security.trust_anchors";
}  // namespace

nsresult NS_NewTlsClientContext(SSL_CTX** aResult) {
  *aResult = nullptr;
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (!context) {
    ERR_clear_error();
    return NS_ERROR_TLS_HANDSHAKE_FAILED;
  }
  bool ready = SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) == 1 &&
               SSL_CTX_set_default_verify_paths(context) == 1;
  const std::string anchors = NS_GetPlatformSetting(kTrustAnchorsSetting, "");
  // A named file that cannot be loaded is a configuration fault: going on
  // with the system store alone would fail later with a misleading
  // "untrusted".
  if (ready && !anchors.empty()) {
    ready = SSL_CTX_load_verify_locations(context, anchors.c_str(), nullptr) == 1;
  }
  if (!ready) {
    ERR_clear_error();
    SSL_CTX_free(context);
    return NS_ERROR_TLS_HANDSHAKE_FAILED;
  }
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  *aResult = context;
  return NS_OK;
}
