#include "imclient/StanzaError.h"

#include "ErrorCondition.h"

namespace imclient {

namespace {
constexpr char kStanzas[] = "urn:ietf:params:xml:ns:xmpp-stanzas";
constexpr char kError[] = "error";
}  // namespace

std::optional<StanzaError> StanzaError::Of(const Element& aStanza) {
  if (aStanza.Attribute("type") != kError) return std::nullopt;
  const Element error = aStanza.Child(kError, aStanza.Namespace());
  if (!error) return std::nullopt;
  detail::ErrorCondition read = detail::ReadCondition(error, kStanzas);
  return StanzaError{error.Attribute("type"), std::move(read.condition), std::move(read.text)};
}

}  // namespace imclient
