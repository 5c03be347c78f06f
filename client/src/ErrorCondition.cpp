#include "ErrorCondition.h"

namespace imclient::detail {

namespace {
constexpr char kText[] = "text";
constexpr char kUndefined[] = "undefined-condition";
}  // namespace

ErrorCondition ReadCondition(const Element& aError, std::string_view aNamespace) {
  ErrorCondition read;
  for (const Element& child : aError.Children({}, aNamespace)) {
    if (child.Name() == kText) {
      if (read.text.empty()) read.text = child.Text();
    } else if (read.condition.empty()) {
      read.condition = child.Name();
    }
  }
  if (read.condition.empty()) read.condition = kUndefined;
  return read;
}

}  // namespace imclient::detail
