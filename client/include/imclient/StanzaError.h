/// @file
/// The error a stanza of type "error" carries (RFC 6120 section 8.3).
#pragma once

#include <optional>
#include <string>

#include "imclient/Element.h"

namespace imclient {

/// The `<error/>` of a stanza of type "error", decoded.
struct StanzaError {
  /// What the sender may do: "cancel", "continue", "modify", "auth" or
  /// "wait".
  std::string type;
  /// The defined condition's element name, such as "service-unavailable",
  /// "item-not-found" or "not-authorized"; "undefined-condition" when the
  /// error names none.
  std::string condition;
  /// The optional human-readable text; empty when absent.
  std::string text;

  /// The error of `aStanza`, or nothing when it is not of type "error" or
  /// has no `<error/>` child.
  static std::optional<StanzaError> Of(const Element& aStanza);

  /// Equal when every field is.
  bool operator==(const StanzaError&) const = default;
};

}  // namespace imclient
