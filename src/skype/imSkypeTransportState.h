// What every adapter and every transport thread of the process shares; a
// later transport thread overwrites what an earlier one stored. These are
// single words that the owner's thread and the transport threads read and
// write, so each is atomic.
#pragma once

#include <atomic>

#include "nsWindowSystem.h"

struct imSkypeTransportState {
  // The number of the "SkypeControlAPIAttach" message.
  static inline std::atomic<uint32_t> sAttachMessage{0};
  // The latest transport thread's hidden window; Skype answers commands to
  // it.
  static inline std::atomic<nsWindowHandle> sOwnWindow{0};
  // Skype's window; 0 while not attached.
  static inline std::atomic<nsWindowHandle> sSkypeWindow{0};
};
