// Stanza and stream errors share their layout: one element of the
// condition's namespace names the condition, an optional <text/> in the
// same namespace explains it.
#pragma once

#include <string>

#include "imclient/Element.h"

namespace imclient::detail {

struct ErrorCondition {
  std::string condition;
  std::string text;
};

ErrorCondition ReadCondition(const Element& aError, std::string_view aNamespace);

}  // namespace imclient::detail
