#include "Command.h"

#include <algorithm>

const char kCommandHelp[] =
    "/to JID            send what you type to JID from now on (/to alone: to whom)\n"
    "/presence [available|away|dnd|xa] [text]\n"
    "                   tell your contacts how available you are\n"
    "/roster            list your contacts and their presence\n"
    "/subscribe JID     ask JID to let you see its presence\n"
    "/approve JID       let JID see your presence\n"
    "/deny JID          refuse JID's request, or take back your approval\n"
    "/quit              log out and leave (Ctrl-D and Ctrl-C too)\n"
    "/help              this list\n"
    "//text             send a line that starts with \"/\"\n";

namespace {

struct Word {
  std::string_view first;
  std::string_view rest;
};

Word SplitWord(std::string_view aText) {
  const size_t start = aText.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  aText = aText.substr(start);
  const size_t end = aText.find(' ');
  if (end == std::string_view::npos) return {aText, {}};
  std::string_view rest = aText.substr(end);
  rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(' ')));
  while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
  return {aText.substr(0, end), rest};
}

Command WithContact(Command::Kind aKind, std::string_view aName, std::string_view aArgument) {
  const Word word = SplitWord(aArgument);
  if (word.first.empty() || !word.rest.empty()) {
    return {Command::Kind::kWrong, "/" + std::string(aName) + " takes one JID"};
  }
  return {aKind, std::string(word.first)};
}

}  // namespace

Command ParseCommand(std::string_view aLine) {
  if (aLine.find_first_not_of(' ') == std::string_view::npos) return {};
  if (aLine[0] != '/') return {Command::Kind::kMessage, std::string(aLine)};
  if (aLine.size() > 1 && aLine[1] == '/') {
    return {Command::Kind::kMessage, std::string(aLine.substr(1))};
  }
  const Word command = SplitWord(aLine.substr(1));
  const std::string_view name = command.first;
  if (name == "to") {
    const Word word = SplitWord(command.rest);
    if (!word.rest.empty()) return {Command::Kind::kWrong, "/to takes one JID"};
    return {Command::Kind::kTo, std::string(word.first)};
  }
  if (name == "presence") {
    const Word word = SplitWord(command.rest);
    Command presence{Command::Kind::kPresence, std::string(word.rest)};
    if (word.first == "available") {
      presence.show = imclient::Show::kOnline;
    } else if (word.first == "away") {
      presence.show = imclient::Show::kAway;
    } else if (word.first == "dnd") {
      presence.show = imclient::Show::kDoNotDisturb;
    } else if (word.first == "xa") {
      presence.show = imclient::Show::kExtendedAway;
    } else {
      // No availability named: available, with all of it as the text.
      presence.text = std::string(command.rest);
    }
    return presence;
  }
  if (name == "subscribe") return WithContact(Command::Kind::kSubscribe, name, command.rest);
  if (name == "approve") return WithContact(Command::Kind::kApprove, name, command.rest);
  if (name == "deny") return WithContact(Command::Kind::kDeny, name, command.rest);
  const Command::Kind plain = name == "roster" ? Command::Kind::kRoster
                              : name == "quit" ? Command::Kind::kQuit
                              : name == "help" ? Command::Kind::kHelp
                                               : Command::Kind::kWrong;
  if (plain == Command::Kind::kWrong) {
    return {plain, "unknown command /" + std::string(name) + " (/help lists them)"};
  }
  if (!command.rest.empty())
    return {Command::Kind::kWrong, "/" + std::string(name) + " takes nothing"};
  return {plain, {}};
}
