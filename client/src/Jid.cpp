#include "imclient/Jid.h"

#include "Precis.h"

namespace imclient {

std::optional<Jid> Jid::Parse(std::string_view aText) {
  // The separators are found before any part is prepared: the first "/"
  // starts the resource, and the first "@" before it ends the localpart.
  std::string_view rest = aText;
  std::string_view resource;
  bool hasResource = false;
  if (const size_t slash = rest.find('/'); slash != std::string_view::npos) {
    resource = rest.substr(slash + 1);
    rest = rest.substr(0, slash);
    hasResource = true;
  }
  std::string_view local;
  bool hasLocal = false;
  if (const size_t at = rest.find('@'); at != std::string_view::npos) {
    local = rest.substr(0, at);
    rest = rest.substr(at + 1);
    hasLocal = true;
  }
  // A separator with nothing after (or before) it is an empty part, which
  // no profile allows.
  if ((hasLocal && local.empty()) || (hasResource && resource.empty())) return std::nullopt;
  return FromParts(local, rest, resource);
}

std::optional<Jid> Jid::FromParts(std::string_view aLocal, std::string_view aDomain,
                                  std::string_view aResource) {
  Jid jid;
  std::optional<std::string> domain = detail::PrepareDomainpart(aDomain);
  if (!domain) return std::nullopt;
  jid.mDomain = std::move(*domain);
  if (!aLocal.empty()) {
    std::optional<std::string> local = detail::PrepareLocalpart(aLocal);
    if (!local) return std::nullopt;
    jid.mLocal = std::move(*local);
  }
  if (!aResource.empty()) {
    std::optional<std::string> resource = detail::PrepareResourcepart(aResource);
    if (!resource) return std::nullopt;
    jid.mResource = std::move(*resource);
  }
  return jid;
}

std::string Jid::DomainAscii() const { return detail::DomainToAscii(mDomain); }

Jid Jid::Bare() const {
  Jid bare = *this;
  bare.mResource.clear();
  return bare;
}

std::optional<Jid> Jid::WithResource(std::string_view aResource) const {
  if (IsEmpty()) return std::nullopt;
  std::optional<std::string> resource = detail::PrepareResourcepart(aResource);
  if (!resource) return std::nullopt;
  Jid full = Bare();
  full.mResource = std::move(*resource);
  return full;
}

std::string Jid::ToString() const {
  std::string text;
  if (!mLocal.empty()) text += mLocal + "@";
  text += mDomain;
  if (!mResource.empty()) text += "/" + mResource;
  return text;
}

}  // namespace imclient
