// Ctrl-C and the signals that ask a program to end (SIGINT, SIGTERM,
// SIGHUP), heard on the main thread like everything else, so that the
// client can log out and give the terminal back first.
#pragma once

#include <functional>

// Blocks those signals in this thread and in the threads started after,
// and hands each that arrives to `aHandler` on the main thread. Call it
// before starting any thread.
void HandleInterrupts(std::function<void()> aHandler);
