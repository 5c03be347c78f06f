#include "imclient/StreamError.h"

#include "ErrorCondition.h"

namespace imclient {

namespace {
constexpr char kStreams[] = "http://etherx.jabber.org/streams";
constexpr char kStreamErrors[] = "urn:ietf:params:xml:ns:xmpp-streams";
constexpr char kError[] = "error";
}  // namespace

std::optional<StreamError> StreamError::Of(const Element& aElement) {
  if (aElement.Name() != kError || aElement.Namespace() != kStreams) return std::nullopt;
  detail::ErrorCondition read = detail::ReadCondition(aElement, kStreamErrors);
  return StreamError{std::move(read.condition), std::move(read.text)};
}

}  // namespace imclient
