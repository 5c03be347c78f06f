// What a line typed in interactive mode asks for: a message to the
// current recipients, or one of the commands that start with "/".
#pragma once

#include <string>
#include <string_view>

#include "imclient/Stanzas.h"

struct Command {
  enum class Kind {
    kMessage,    // text: the line itself
    kTo,         // text: the new recipient, or empty to show the current ones
    kPresence,   // show, text: the status text
    kRoster,     //
    kSubscribe,  // text: the contact
    kApprove,    // text: the contact
    kDeny,       // text: the contact
    kQuit,       //
    kHelp,       //
    kEmpty,      // nothing to do
    kWrong,      // text: why
  };
  Kind kind = Kind::kEmpty;
  std::string text;
  imclient::Show show = imclient::Show::kOnline;
  bool operator==(const Command&) const = default;
};

// "//text" sends "/text".
Command ParseCommand(std::string_view aLine);

// The commands, one a line, for /help.
extern const char kCommandHelp[];
