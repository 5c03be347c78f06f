// The window system, as far as a component that talks to another program
// through window messages needs it: registered messages, window classes,
// hidden windows, each thread's message loop, and messages sent to windows
// of other threads. On Windows this is user32
// (platform/win32/nsWindowSystemWin32.cpp); elsewhere an in-process stand-in
// with the same rules (platform/window/nsWindowSystemStandIn.cpp):
// - a name registered twice gives the same message number;
// - every thread has its own message queue, and a window's procedure runs
//   on the thread that created the window;
// - a message sent to a window of another thread waits until that thread's
//   window procedure has returned, and gives its result (0 when there is no
//   such window); while it waits, the sending thread still answers the
//   messages sent to its own windows;
// - the broadcast reaches every top-level window and gives up on one that
//   does not answer within the time-out;
// - the receiver of NS_WM_COPYDATA reads a copy of the data, valid while
//   its window procedure runs;
// - a window is destroyed only by its own thread (others close it with
//   NS_WM_CLOSE), and its destruction is announced with NS_WM_DESTROY.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// A window, as one machine word so that threads can share it in an atomic;
// 0 is no window.
using nsWindowHandle = uintptr_t;
// The handle of a process, used as the instance value of window classes.
using nsProcessHandle = void*;

using nsWindowProc = intptr_t (*)(nsWindowHandle aWindow, uint32_t aMessage, uintptr_t aWParam,
                                  intptr_t aLParam);

// What NS_WM_COPYDATA carries behind its lParam; laid out as Win32's
// COPYDATASTRUCT.
struct nsCopyData {
  uintptr_t dwData;
  uint32_t cbData;
  void* lpData;
};

constexpr uint32_t NS_WM_DESTROY = 0x0002;
constexpr uint32_t NS_WM_CLOSE = 0x0010;
constexpr uint32_t NS_WM_COPYDATA = 0x004A;
// The first message number free for a program's own use.
constexpr uint32_t NS_WM_APP = 0x8000;

// The message number for a name, the same for every caller; 0 on failure.
uint32_t NS_RegisterWindowMessage(const char* aName);

// A new UUID in its 36-character text form.
bool NS_NewUuidText(std::string& aText);

// A handle of the calling process, or null; closed with NS_CloseProcess.
nsProcessHandle NS_OpenOwnProcess();
void NS_CloseProcess(nsProcessHandle aProcess);

// A window class whose windows are handled by `aProcedure`. Fails for a
// name that is already registered.
bool NS_RegisterWindowClass(const char* aName, nsWindowProc aProcedure, nsProcessHandle aInstance);
// Fails while windows of the class exist.
bool NS_UnregisterWindowClass(const char* aName, nsProcessHandle aInstance);

// A top-level window that is never shown, owned by the calling thread; 0 on
// failure.
nsWindowHandle NS_CreateHiddenWindow(const char* aClassName, nsProcessHandle aInstance);
// Only the owning thread can destroy a window.
bool NS_DestroyWindow(nsWindowHandle aWindow);
bool NS_GetWindowClassName(nsWindowHandle aWindow, std::string& aName);

// Runs the window's procedure (on its thread) and gives its result.
intptr_t NS_SendMessage(nsWindowHandle aWindow, uint32_t aMessage, uintptr_t aWParam,
                        intptr_t aLParam);
// Sends the message to every top-level window in turn, waiting at most
// `aTimeout` for each.
void NS_BroadcastMessage(uint32_t aMessage, uintptr_t aWParam, intptr_t aLParam,
                         std::chrono::milliseconds aTimeout);
// Queues the message for the window's thread and returns at once.
bool NS_PostMessage(nsWindowHandle aWindow, uint32_t aMessage, uintptr_t aWParam, intptr_t aLParam);

// Handles the calling thread's messages until NS_PostQuitMessage.
void NS_RunMessageLoop();
void NS_PostQuitMessage();

// What a window procedure returns for messages it does not handle itself;
// NS_WM_CLOSE destroys the window.
intptr_t NS_DefWindowProc(nsWindowHandle aWindow, uint32_t aMessage, uintptr_t aWParam,
                          intptr_t aLParam);
