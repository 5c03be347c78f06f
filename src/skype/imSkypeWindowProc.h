// The window procedure of every transport thread's hidden window: Skype's
// attach statuses become state texts and its texts are passed on, both to
// the current adapter's listener.
#pragma once

#include "nsWindowSystem.h"

intptr_t imSkypeWindowProc(nsWindowHandle aWindow, uint32_t aMessage, uintptr_t aWParam,
                           intptr_t aLParam);
