// Where the password comes from, first found first: --password-file,
// IMXMPP_PASSWORD, the config's password-command, a prompt on the
// terminal without echo.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Options.h"

// The first line of `aText` without its line end (LF or CRLF), as a
// password file or a password command gives it.
std::string FirstLine(std::string_view aText);

// The password, or nothing with the reason in `aWhy`.
std::optional<std::string> ReadPassword(const Options& aOptions, std::string& aWhy);
