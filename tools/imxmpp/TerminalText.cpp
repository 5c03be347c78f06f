#include "TerminalText.h"

#include <cstdio>

#include "Utf8.h"

namespace {

void AppendEscape(const char* aFormat, unsigned aValue, std::string& aOut) {
  char escape[12];
  std::snprintf(escape, sizeof escape, aFormat, aValue);
  aOut += escape;
}

}  // namespace

bool ControlsTheTerminal(char32_t aCodePoint) {
  if (aCodePoint < 0x20 || (aCodePoint >= 0x7F && aCodePoint <= 0x9F)) return true;
  switch (aCodePoint) {
    case 0x061C:  // ARABIC LETTER MARK
    case 0x200E:  // LEFT-TO-RIGHT MARK
    case 0x200F:  // RIGHT-TO-LEFT MARK
    case 0x2028:  // LINE SEPARATOR
    case 0x2029:  // PARAGRAPH SEPARATOR
      return true;
    default:
      // The embeddings and overrides, and the isolates.
      return (aCodePoint >= 0x202A && aCodePoint <= 0x202E) ||
             (aCodePoint >= 0x2066 && aCodePoint <= 0x2069);
  }
}

std::string EscapeForTerminal(std::string_view aText) {
  std::string shown;
  shown.reserve(aText.size());
  for (size_t at = 0; at < aText.size();) {
    const CodePoint next = DecodeAt(aText, at);
    if (next.value == CodePoint::kNotUtf8) {
      AppendEscape("\\x%02x", static_cast<unsigned char>(aText[at]), shown);
    } else if (next.value == '\n') {
      shown += "\\n";
    } else if (next.value == '\r') {
      shown += "\\r";
    } else if (next.value == '\t') {
      shown += "\\t";
    } else if (ControlsTheTerminal(next.value)) {
      AppendEscape(next.value < 0x100 ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(next.value),
                   shown);
    } else {
      shown.append(aText.substr(at, next.length));
    }
    at += next.length;
  }
  return shown;
}

std::vector<std::string> BodyLines(std::string_view aBody) {
  while (!aBody.empty() && (aBody.back() == '\n' || aBody.back() == '\r')) {
    aBody.remove_suffix(1);
  }
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t end = aBody.find('\n', start);
    std::string_view line = aBody.substr(start, end == std::string_view::npos ? end : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(EscapeForTerminal(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}
