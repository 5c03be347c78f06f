#include "Precis.h"

#include <arpa/inet.h>
#include <idn2.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <memory>

namespace imclient::detail {

namespace {

// Every part of an address is at most this many bytes of UTF-8.
constexpr size_t kMaxPartBytes = 1023;

using CodePoints = std::u32string;

// What the PRECIS string classes make of one code point. A code point that
// the identifier class disallows but the free-form class allows is
// kFreeformOnly.
enum class Property { kValid, kFreeformOnly, kContextJoiner, kContextOther, kDisallowed };

std::optional<CodePoints> Decode(std::string_view aText) {
  UErrorCode status = U_ZERO_ERROR;
  std::u16string units(aText.size(), u'\0');
  int32_t unitCount = 0;
  u_strFromUTF8(reinterpret_cast<UChar*>(units.data()), static_cast<int32_t>(units.size()),
                &unitCount, aText.data(), static_cast<int32_t>(aText.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  units.resize(static_cast<size_t>(unitCount));
  CodePoints points;
  for (size_t i = 0; i < units.size();) {
    UChar32 c;
    U16_NEXT(units.data(), i, units.size(), c);
    points.push_back(static_cast<char32_t>(c));
  }
  return points;
}

icu::UnicodeString ToUnicode(const CodePoints& aPoints) {
  icu::UnicodeString text;
  for (char32_t c : aPoints) text.append(static_cast<UChar32>(c));
  return text;
}

CodePoints FromUnicode(const icu::UnicodeString& aText) {
  CodePoints points;
  for (int32_t i = 0; i < aText.length();) {
    const UChar32 c = aText.char32At(i);
    points.push_back(static_cast<char32_t>(c));
    i += U16_LENGTH(c);
  }
  return points;
}

std::string Encode(const CodePoints& aPoints) {
  std::string text;
  ToUnicode(aPoints).toUTF8String(text);
  return text;
}

bool InRange(char32_t c, char32_t aFirst, char32_t aLast) { return c >= aFirst && c <= aLast; }

// The exceptions of IDNA2008, which PRECIS takes over: code points whose
// property is fixed rather than derived from their category.
std::optional<Property> Exception(char32_t c) {
  switch (c) {
    case 0x00DF:
    case 0x03C2:
    case 0x06FD:
    case 0x06FE:
    case 0x0F0B:
    case 0x3007:
      return Property::kValid;
    case 0x00B7:
    case 0x0375:
    case 0x05F3:
    case 0x05F4:
    case 0x30FB:
      return Property::kContextOther;
    case 0x0640:
    case 0x07FA:
    case 0x302E:
    case 0x302F:
    case 0x303B:
      return Property::kDisallowed;
    default:
      break;
  }
  if (InRange(c, 0x0660, 0x0669) || InRange(c, 0x06F0, 0x06F9)) return Property::kContextOther;
  if (InRange(c, 0x3031, 0x3035)) return Property::kDisallowed;
  return std::nullopt;
}

bool HasCompatibilityMapping(char32_t c) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) return true;
  icu::UnicodeString point(static_cast<UChar32>(c));
  return nfkc->normalize(point, status) != point || U_FAILURE(status);
}

// The derived property of the PRECIS framework, in its order of rules.
Property DerivedProperty(char32_t c) {
  if (std::optional<Property> exception = Exception(c)) return *exception;
  const UChar32 point = static_cast<UChar32>(c);
  const int8_t category = u_charType(point);
  if (category == U_UNASSIGNED) return Property::kDisallowed;
  if (InRange(c, 0x21, 0x7E)) return Property::kValid;
  if (c == 0x200C || c == 0x200D) return Property::kContextJoiner;
  const int32_t jamo = u_getIntPropertyValue(point, UCHAR_HANGUL_SYLLABLE_TYPE);
  if (jamo == U_HST_LEADING_JAMO || jamo == U_HST_VOWEL_JAMO || jamo == U_HST_TRAILING_JAMO) {
    return Property::kDisallowed;
  }
  if (u_hasBinaryProperty(point, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
      u_hasBinaryProperty(point, UCHAR_NONCHARACTER_CODE_POINT)) {
    return Property::kDisallowed;
  }
  if (category == U_CONTROL_CHAR) return Property::kDisallowed;
  if (HasCompatibilityMapping(c)) return Property::kFreeformOnly;
  switch (category) {
    case U_LOWERCASE_LETTER:
    case U_UPPERCASE_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_MODIFIER_LETTER:
    case U_NON_SPACING_MARK:
    case U_COMBINING_SPACING_MARK:
      return Property::kValid;
    case U_TITLECASE_LETTER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
    case U_ENCLOSING_MARK:
    case U_SPACE_SEPARATOR:
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
    case U_CONNECTOR_PUNCTUATION:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
      return Property::kFreeformOnly;
    default:
      return Property::kDisallowed;
  }
}

UScriptCode Script(char32_t c) {
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &status);
  return U_SUCCESS(status) ? script : USCRIPT_INVALID_CODE;
}

bool IsVirama(char32_t c) { return u_getCombiningClass(static_cast<UChar32>(c)) == 9; }

int32_t JoiningType(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_JOINING_TYPE);
}

// The zero width non-joiner: after a virama, or between a left-joining and a
// right-joining character with only transparent ones around it.
bool NonJoinerAllowed(const CodePoints& aPoints, size_t aIndex) {
  if (aIndex > 0 && IsVirama(aPoints[aIndex - 1])) return true;
  size_t before = aIndex;
  while (before > 0 && JoiningType(aPoints[before - 1]) == U_JT_TRANSPARENT) --before;
  if (before == 0) return false;
  const int32_t left = JoiningType(aPoints[before - 1]);
  if (left != U_JT_LEFT_JOINING && left != U_JT_DUAL_JOINING) return false;
  size_t after = aIndex + 1;
  while (after < aPoints.size() && JoiningType(aPoints[after]) == U_JT_TRANSPARENT) ++after;
  if (after == aPoints.size()) return false;
  const int32_t right = JoiningType(aPoints[after]);
  return right == U_JT_RIGHT_JOINING || right == U_JT_DUAL_JOINING;
}

bool ContextAllows(const CodePoints& aPoints, size_t aIndex) {
  const char32_t c = aPoints[aIndex];
  const bool hasBefore = aIndex > 0;
  const bool hasAfter = aIndex + 1 < aPoints.size();
  switch (c) {
    case 0x200C:
      return NonJoinerAllowed(aPoints, aIndex);
    case 0x200D:
      return hasBefore && IsVirama(aPoints[aIndex - 1]);
    case 0x00B7:
      return hasBefore && hasAfter && aPoints[aIndex - 1] == U'l' && aPoints[aIndex + 1] == U'l';
    case 0x0375:
      return hasAfter && Script(aPoints[aIndex + 1]) == USCRIPT_GREEK;
    case 0x05F3:
    case 0x05F4:
      return hasBefore && Script(aPoints[aIndex - 1]) == USCRIPT_HEBREW;
    case 0x30FB:
      return std::any_of(aPoints.begin(), aPoints.end(), [](char32_t p) {
        const UScriptCode script = Script(p);
        return script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA || script == USCRIPT_HAN;
      });
    default:
      break;
  }
  if (InRange(c, 0x0660, 0x0669)) {
    return std::none_of(aPoints.begin(), aPoints.end(),
                        [](char32_t p) { return InRange(p, 0x06F0, 0x06F9); });
  }
  if (InRange(c, 0x06F0, 0x06F9)) {
    return std::none_of(aPoints.begin(), aPoints.end(),
                        [](char32_t p) { return InRange(p, 0x0660, 0x0669); });
  }
  return false;
}

bool AllAllowed(const CodePoints& aPoints, bool aFreeform) {
  for (size_t i = 0; i < aPoints.size(); ++i) {
    switch (DerivedProperty(aPoints[i])) {
      case Property::kValid:
        break;
      case Property::kFreeformOnly:
        if (!aFreeform) return false;
        break;
      case Property::kContextJoiner:
      case Property::kContextOther:
        if (!ContextAllows(aPoints, i)) return false;
        break;
      case Property::kDisallowed:
        return false;
    }
  }
  return true;
}

UCharDirection Direction(char32_t c) { return u_charDirection(static_cast<UChar32>(c)); }

// The Bidi Rule, for strings with right-to-left characters: such a string
// reads the same in either direction of display.
bool BidiRuleHolds(const CodePoints& aPoints) {
  const auto rightToLeft = [](char32_t c) {
    const UCharDirection d = Direction(c);
    return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC || d == U_ARABIC_NUMBER;
  };
  if (std::none_of(aPoints.begin(), aPoints.end(), rightToLeft)) return true;
  const UCharDirection first = Direction(aPoints.front());
  if (first != U_LEFT_TO_RIGHT && first != U_RIGHT_TO_LEFT && first != U_RIGHT_TO_LEFT_ARABIC) {
    return false;
  }
  const bool rtl = first != U_LEFT_TO_RIGHT;
  bool europeanNumber = false;
  bool arabicNumber = false;
  for (char32_t c : aPoints) {
    switch (Direction(c)) {
      case U_RIGHT_TO_LEFT:
      case U_RIGHT_TO_LEFT_ARABIC:
        if (!rtl) return false;
        break;
      case U_ARABIC_NUMBER:
        if (!rtl) return false;
        arabicNumber = true;
        break;
      case U_LEFT_TO_RIGHT:
        if (rtl) return false;
        break;
      case U_EUROPEAN_NUMBER:
        europeanNumber = true;
        break;
      case U_EUROPEAN_NUMBER_SEPARATOR:
      case U_COMMON_NUMBER_SEPARATOR:
      case U_EUROPEAN_NUMBER_TERMINATOR:
      case U_OTHER_NEUTRAL:
      case U_BOUNDARY_NEUTRAL:
      case U_DIR_NON_SPACING_MARK:
        break;
      default:
        return false;
    }
  }
  if (rtl && europeanNumber && arabicNumber) return false;
  size_t last = aPoints.size();
  while (last > 0 && Direction(aPoints[last - 1]) == U_DIR_NON_SPACING_MARK) --last;
  if (last == 0) return false;
  const UCharDirection end = Direction(aPoints[last - 1]);
  if (rtl) {
    return end == U_RIGHT_TO_LEFT || end == U_RIGHT_TO_LEFT_ARABIC || end == U_EUROPEAN_NUMBER ||
           end == U_ARABIC_NUMBER;
  }
  return end == U_LEFT_TO_RIGHT || end == U_EUROPEAN_NUMBER;
}

const icu::Normalizer2* Nfc() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  return U_SUCCESS(status) ? nfc : nullptr;
}

std::optional<CodePoints> Normalized(const icu::UnicodeString& aText) {
  const icu::Normalizer2* nfc = Nfc();
  if (!nfc) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString normalized = nfc->normalize(aText, status);
  if (U_FAILURE(status)) return std::nullopt;
  return FromUnicode(normalized);
}

std::optional<std::string> Finished(const CodePoints& aPoints) {
  if (aPoints.empty()) return std::nullopt;
  std::string text = Encode(aPoints);
  if (text.size() > kMaxPartBytes) return std::nullopt;
  return text;
}

// Fullwidth and halfwidth forms become their ordinary counterparts.
CodePoints MapWidth(const CodePoints& aPoints) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  CodePoints mapped;
  for (char32_t c : aPoints) {
    const int32_t type = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_DECOMPOSITION_TYPE);
    icu::UnicodeString decomposition;
    if (U_SUCCESS(status) && (type == U_DT_WIDE || type == U_DT_NARROW) &&
        nfkd->getDecomposition(static_cast<UChar32>(c), decomposition)) {
      const CodePoints replacement = FromUnicode(decomposition);
      mapped += replacement;
    } else {
      mapped.push_back(c);
    }
  }
  return mapped;
}

// The characters RFC 7622 keeps out of a localpart, although the
// identifier class allows them: they would be read as separators or break
// the markup an address travels in.
bool HasLocalpartSeparator(const CodePoints& aPoints) {
  return std::any_of(aPoints.begin(), aPoints.end(), [](char32_t c) {
    return c == U'"' || c == U'&' || c == U'\'' || c == U'/' || c == U':' || c == U'<' ||
           c == U'>' || c == U'@';
  });
}

struct FreeString {
  void operator()(char* aText) const { idn2_free(aText); }
};
using IdnText = std::unique_ptr<char, FreeString>;

// Every label of the ASCII form is a host name's label: letters, digits
// and inner hyphens, 1 to 63 of them. The IDNA conversion leaves ASCII
// labels as they are, so this is checked here.
bool IsLetterDigitHyphen(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool LabelsAreHostnameLabels(std::string_view aAscii) {
  if (aAscii.size() > 253) return false;
  size_t start = 0;
  while (start <= aAscii.size()) {
    size_t end = aAscii.find('.', start);
    if (end == std::string_view::npos) end = aAscii.size();
    const std::string_view label = aAscii.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    if (!std::all_of(label.begin(), label.end(), IsLetterDigitHyphen)) return false;
    start = end + 1;
  }
  return true;
}

std::optional<std::string> IpLiteral(std::string_view aText) {
  unsigned char address[16];
  if (aText.size() > 2 && aText.front() == '[' && aText.back() == ']') {
    const std::string inner(aText.substr(1, aText.size() - 2));
    char text[INET6_ADDRSTRLEN];
    if (inet_pton(AF_INET6, inner.c_str(), address) != 1 ||
        !inet_ntop(AF_INET6, address, text, sizeof text)) {
      return std::string();
    }
    return "[" + std::string(text) + "]";
  }
  if (!aText.empty() && std::all_of(aText.begin(), aText.end(),
                                    [](char c) { return (c >= '0' && c <= '9') || c == '.'; })) {
    // Digits and dots only: an IPv4 address or nothing valid at all.
    const std::string text(aText);
    return inet_pton(AF_INET, text.c_str(), address) == 1 ? text : std::string();
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> PrepareLocalpart(std::string_view aText) {
  std::optional<CodePoints> points = Decode(aText);
  if (!points) return std::nullopt;
  icu::UnicodeString text = ToUnicode(MapWidth(*points));
  text.toLower(icu::Locale::getRoot());
  std::optional<CodePoints> prepared = Normalized(text);
  if (!prepared || !AllAllowed(*prepared, false) || HasLocalpartSeparator(*prepared) ||
      (!prepared->empty() && !BidiRuleHolds(*prepared))) {
    return std::nullopt;
  }
  return Finished(*prepared);
}

std::optional<std::string> PrepareResourcepart(std::string_view aText) {
  std::optional<CodePoints> points = Decode(aText);
  if (!points) return std::nullopt;
  for (char32_t& c : *points) {
    if (u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR) c = U' ';
  }
  std::optional<CodePoints> prepared = Normalized(ToUnicode(*points));
  if (!prepared || !AllAllowed(*prepared, true)) return std::nullopt;
  return Finished(*prepared);
}

std::optional<std::string> PrepareDomainpart(std::string_view aText) {
  // A final dot names the root of the DNS, which an address leaves out.
  if (!aText.empty() && aText.back() == '.') aText.remove_suffix(1);
  if (aText.empty() || aText.size() > kMaxPartBytes) return std::nullopt;
  if (std::optional<std::string> literal = IpLiteral(aText)) {
    if (literal->empty()) return std::nullopt;
    return literal;
  }
  // The conversion would drop or map ASCII characters that a host name
  // cannot hold ("ex_ample" would become "example"), so they are refused
  // before it.
  if (std::any_of(aText.begin(), aText.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80 && !IsLetterDigitHyphen(c) && c != '.';
      })) {
    return std::nullopt;
  }
  const std::string input(aText);
  char* ascii = nullptr;
  if (idn2_to_ascii_8z(input.c_str(), &ascii, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) != IDN2_OK) {
    return std::nullopt;
  }
  IdnText asciiText(ascii);
  if (!LabelsAreHostnameLabels(asciiText.get())) return std::nullopt;
  char* unicode = nullptr;
  if (idn2_to_unicode_8z8z(asciiText.get(), &unicode, 0) != IDN2_OK) return std::nullopt;
  IdnText unicodeText(unicode);
  std::string prepared(unicodeText.get());
  if (prepared.empty() || prepared.size() > kMaxPartBytes) return std::nullopt;
  return prepared;
}

std::string DomainToAscii(const std::string& aDomain) {
  char* ascii = nullptr;
  if (idn2_to_ascii_8z(aDomain.c_str(), &ascii, IDN2_NONTRANSITIONAL) != IDN2_OK) return aDomain;
  IdnText asciiText(ascii);
  return asciiText.get();
}

}  // namespace imclient::detail
