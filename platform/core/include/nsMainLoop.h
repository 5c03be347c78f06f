/// @file
/// The host's side of the main thread: the event loop it runs. The thread
/// that first uses the loop (runs it, or asks for NS_GetMainThread or
/// NS_IsMainThread) is the main thread.
#pragma once

#include "nsExport.h"

#include <chrono>
#include <cstddef>
#include <functional>

/// Runs everything that is ready now, without waiting; returns how many
/// handlers ran.
NS_EXPORT size_t NS_ProcessPendingEvents();

/// Runs the loop until `aDone` answers true (checked after every handler) or
/// `aTimeout` has passed; returns the last answer of `aDone`.
NS_EXPORT bool NS_ProcessEventsUntil(const std::function<bool()>& aDone,
                                     std::chrono::milliseconds aTimeout);
