// Reads standard input on a thread of its own and hands every line, and its
// end, to the session on the main thread.
#pragma once

#include "Session.h"

// The thread is left running when imskype exits: it may be waiting for a
// line that never comes.
void StartInputReader(Session& aSession);
