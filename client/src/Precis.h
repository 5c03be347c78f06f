// The preparation of each part of an address: the PRECIS profiles of the
// localpart (UsernameCaseMapped) and the resourcepart (OpaqueString), and
// IDNA2008 for the domainpart. Each gives the part's canonical UTF-8, or
// nothing when the part is refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace imclient::detail {

std::optional<std::string> PrepareLocalpart(std::string_view aText);
std::optional<std::string> PrepareResourcepart(std::string_view aText);
// The domain in Unicode form, lowercased; IP literals as the address in its
// standard text form (IPv6 between brackets).
std::optional<std::string> PrepareDomainpart(std::string_view aText);
// A prepared domain with its labels in ASCII form.
std::string DomainToAscii(const std::string& aDomain);

}  // namespace imclient::detail
