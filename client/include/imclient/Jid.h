/// @file
/// XMPP addresses (RFC 7622).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace imclient {

/// An XMPP address, `localpart@domainpart/resourcepart`, in its canonical
/// form: each part prepared as RFC 7622 says (the localpart with the PRECIS
/// UsernameCaseMapped profile, the domainpart with IDNA2008 and in Unicode
/// form, the resourcepart with the OpaqueString profile), so that two
/// addresses are equal exactly when their parts are equal. A default Jid is
/// empty and is not a valid address.
class Jid {
 public:
  Jid() = default;

  /// The address written in `aText` (UTF-8), or nothing when it is not a
  /// valid JID: an empty or over-long part, a character the part's profile
  /// refuses, a malformed domain, ill-formed UTF-8.
  static std::optional<Jid> Parse(std::string_view aText);

  /// The address made of the three parts (UTF-8; an empty localpart or
  /// resourcepart means none), or nothing when a part is not valid.
  static std::optional<Jid> FromParts(std::string_view aLocal, std::string_view aDomain,
                                      std::string_view aResource = {});

  /// The localpart; empty when there is none.
  const std::string& Local() const { return mLocal; }
  /// The domainpart, in Unicode form ("bücher.example").
  const std::string& Domain() const { return mDomain; }
  /// The domainpart with every label in ASCII form ("xn--bcher-kva.example"),
  /// as DNS and certificates name it.
  std::string DomainAscii() const;
  /// The resourcepart; empty when there is none.
  const std::string& Resource() const { return mResource; }

  /// The address without its resource.
  Jid Bare() const;
  /// True when the address has no resource.
  bool IsBare() const { return mResource.empty(); }
  /// True for a default (empty) Jid.
  bool IsEmpty() const { return mDomain.empty(); }
  /// The bare address with `aResource` as its resource, or nothing when
  /// `aResource` is not a valid resourcepart.
  std::optional<Jid> WithResource(std::string_view aResource) const;

  /// The canonical text, `local@domain/resource` with the parts present.
  std::string ToString() const;

  /// Equal when all three parts are.
  bool operator==(const Jid&) const = default;

 private:
  std::string mLocal;
  std::string mDomain;
  std::string mResource;
};

}  // namespace imclient
