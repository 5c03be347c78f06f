/// @file
/// The error a server ends the stream with (RFC 6120 section 4.9).
#pragma once

#include <optional>
#include <string>

#include "imclient/Element.h"

namespace imclient {

/// A `<stream:error/>`, decoded.
struct StreamError {
  /// The defined condition's element name, such as "conflict",
  /// "policy-violation" or "system-shutdown"; "undefined-condition" when the
  /// error names none.
  std::string condition;
  /// The optional human-readable text; empty when absent.
  std::string text;

  /// The error `aElement` holds, or nothing when it is not a stream error.
  static std::optional<StreamError> Of(const Element& aElement);

  /// Equal when every field is.
  bool operator==(const StreamError&) const = default;
};

}  // namespace imclient
