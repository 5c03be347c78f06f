// A Skype desktop client as far as its window-message API goes, in a
// process of its own, for the cross-process tests of the adapter and its
// hosts. It answers every discovery with "pending authorisation" and then
// the answer its options give, replies to the commands of attached clients
// over WM_COPYDATA, sends them notifications, refuses commands from windows
// that have not attached, and can go away in the middle of a session. It
// reports what it hears on standard output, one line each, and ends when
// its standard input does.
#pragma once

#include "StandInOptions.h"

// Runs until the window is gone; gives the exit code.
int RunStandIn(const StandInOptions& aOptions);
