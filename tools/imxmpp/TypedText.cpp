#include "TypedText.h"

#include "Utf8.h"

namespace {
constexpr char kReplacement[] = "\xEF\xBF\xBD";

bool XmlCarries(char32_t aCodePoint) {
  if (aCodePoint < 0x20) return aCodePoint == '\t' || aCodePoint == '\n' || aCodePoint == '\r';
  return aCodePoint != 0xFFFE && aCodePoint != 0xFFFF && aCodePoint != CodePoint::kNotUtf8;
}
}  // namespace

SendableText MakeSendable(std::string_view aTyped) {
  SendableText sendable;
  sendable.text.reserve(aTyped.size());
  for (size_t at = 0; at < aTyped.size();) {
    const CodePoint next = DecodeAt(aTyped, at);
    if (XmlCarries(next.value)) {
      sendable.text.append(aTyped.substr(at, next.length));
    } else {
      sendable.text += kReplacement;
      ++sendable.replaced;
    }
    at += next.length;
  }
  return sendable;
}
