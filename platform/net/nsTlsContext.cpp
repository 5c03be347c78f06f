#include "nsTlsContext.h"

#include <openssl/err.h>
#include <sys/stat.h>

#include <mutex>

#include "nsPlatformSettings.h"

namespace {
constexpr char kTrustAnchorsSetting[] = "security.trust_anchors";

nsresult CreateContext(const std::string& aAnchors, SSL_CTX** aResult) {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (!context) {
    ERR_clear_error();
    return NS_ERROR_TLS_HANDSHAKE_FAILED;
  }
  bool ready = SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) == 1 &&
               SSL_CTX_set_default_verify_paths(context) == 1;
  // A named file that cannot be loaded is a configuration fault: going on
  // with the system store alone would fail later with a misleading
  // "untrusted".
  if (ready && !aAnchors.empty()) {
    ready = SSL_CTX_load_verify_locations(context, aAnchors.c_str(), nullptr) == 1;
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

// Reading the system's trust store costs far more than a handshake, so a
// context is made once and shared until the trust anchors setting, or the
// file it names, changes.
struct CachedContext {
  std::mutex mutex;
  SSL_CTX* context = nullptr;
  std::string anchors;
  timespec modified{};
};

timespec ModificationTime(const std::string& aPath) {
  struct stat status {};
  if (aPath.empty() || stat(aPath.c_str(), &status) != 0) return {};
  return status.st_mtim;
}
}  // namespace

nsresult NS_NewTlsClientContext(SSL_CTX** aResult) {
  *aResult = nullptr;
  static CachedContext cache;
  const std::string anchors = NS_GetPlatformSetting(kTrustAnchorsSetting, "");
  const timespec modified = ModificationTime(anchors);
  std::lock_guard lock(cache.mutex);
  if (!cache.context || cache.anchors != anchors || cache.modified.tv_sec != modified.tv_sec ||
      cache.modified.tv_nsec != modified.tv_nsec) {
    SSL_CTX* context = nullptr;
    nsresult rv = CreateContext(anchors, &context);
    if (NS_FAILED(rv)) return rv;
    if (cache.context) SSL_CTX_free(cache.context);
    cache.context = context;
    cache.anchors = anchors;
    cache.modified = modified;
  }
  SSL_CTX_up_ref(cache.context);
  *aResult = cache.context;
  return NS_OK;
}
