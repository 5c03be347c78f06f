// What the user types, made sendable: XML 1.0 cannot carry every
// character (the socket refuses a stanza that holds one), so those are
// replaced before the text becomes a stanza.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct SendableText {
  std::string text;
  // How many characters (or stray bytes) were replaced.
  size_t replaced = 0;
};

// `aTyped` with U+FFFD in place of each C0 control other than TAB, LF and
// CR, each U+FFFE and U+FFFF, and each byte that is not part of
// well-formed UTF-8 (encoded surrogates among them).
SendableText MakeSendable(std::string_view aTyped);
