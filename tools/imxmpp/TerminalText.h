// Text from the network made safe to print. Whatever a server or a contact
// sends, it cannot move the cursor, change colours, clear the screen,
// reverse the direction of what follows or start a line of its own that
// looks like the client's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// `aText` (UTF-8, maybe ill-formed) with every character that controls a
// terminal written as an escape: C0 controls and DEL ("\x1b", "\n",
// "\t"), C1 controls ("\x9b"), the bidirectional formatting characters and
// the line and paragraph separators ("\u202e", "\u2028"); a byte that is
// not UTF-8 as "\xHH".
std::string EscapeForTerminal(std::string_view aText);

// Whether the terminal takes `aCodePoint` as a control rather than text:
// what EscapeForTerminal escapes.
bool ControlsTheTerminal(char32_t aCodePoint);

// A message body as the lines to print, each escaped: the body's line
// breaks (LF, CRLF) separate them, trailing ones are dropped, and a body
// without text gives one empty line. The caller indents every line but the
// first, so that only the client starts a line.
std::vector<std::string> BodyLines(std::string_view aBody);
