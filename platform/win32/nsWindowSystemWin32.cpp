// The window system on Windows: user32, kernel32 and rpcrt4.
#include <windows.h>
// After windows.h, which it needs.
#include <rpc.h>

#include <cstddef>
#include <map>
#include <mutex>

#include "nsWindowSystem.h"

static_assert(sizeof(nsCopyData) == sizeof(COPYDATASTRUCT) &&
                  offsetof(nsCopyData, cbData) == offsetof(COPYDATASTRUCT, cbData) &&
                  offsetof(nsCopyData, lpData) == offsetof(COPYDATASTRUCT, lpData),
              "NS_WM_COPYDATA's receiver reads Windows' COPYDATASTRUCT");
static_assert(sizeof(nsWindowHandle) == sizeof(HWND) && sizeof(uintptr_t) == sizeof(WPARAM) &&
              sizeof(intptr_t) == sizeof(LPARAM) && sizeof(intptr_t) == sizeof(LRESULT));

namespace {

// Every class gets the same Windows procedure, which hands the message to
// the procedure registered for the window's class.
struct Procedures {
  std::mutex mutex;
  std::map<ATOM, nsWindowProc> byClass;
};

Procedures& TheProcedures() {
  static auto* procedures = new Procedures;
  return *procedures;
}

nsWindowProc ProcedureOf(HWND aWindow) {
  const auto atom = static_cast<ATOM>(GetClassWord(aWindow, GCW_ATOM));
  Procedures& procedures = TheProcedures();
  std::lock_guard lock(procedures.mutex);
  auto found = procedures.byClass.find(atom);
  return found == procedures.byClass.end() ? nullptr : found->second;
}

LRESULT CALLBACK Dispatch(HWND aWindow, UINT aMessage, WPARAM aWParam, LPARAM aLParam) {
  nsWindowProc procedure = ProcedureOf(aWindow);
  if (!procedure) return DefWindowProcA(aWindow, aMessage, aWParam, aLParam);
  return procedure(reinterpret_cast<nsWindowHandle>(aWindow), aMessage, aWParam, aLParam);
}

HWND AsHwnd(nsWindowHandle aWindow) { return reinterpret_cast<HWND>(aWindow); }

}  // namespace

uint32_t NS_RegisterWindowMessage(const char* aName) { return RegisterWindowMessageA(aName); }

bool NS_NewUuidText(std::string& aText) {
  UUID uuid;
  // A UUID that is unique to this machine only serves as well for a class
  // name, which never leaves it.
  const RPC_STATUS status = UuidCreate(&uuid);
  if (status != RPC_S_OK && status != RPC_S_UUID_LOCAL_ONLY) return false;
  RPC_CSTR text = nullptr;
  if (UuidToStringA(&uuid, &text) != RPC_S_OK) return false;
  aText = reinterpret_cast<const char*>(text);
  RpcStringFreeA(&text);
  return true;
}

nsProcessHandle NS_OpenOwnProcess() {
  return OpenProcess(PROCESS_DUP_HANDLE, FALSE, GetCurrentProcessId());
}

void NS_CloseProcess(nsProcessHandle aProcess) {
  if (aProcess) CloseHandle(aProcess);
}

bool NS_RegisterWindowClass(const char* aName, nsWindowProc aProcedure, nsProcessHandle aInstance) {
  if (!aProcedure) return false;
  WNDCLASSA windowClass{};
  windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  windowClass.lpfnWndProc = Dispatch;
  windowClass.hInstance = static_cast<HINSTANCE>(aInstance);
  windowClass.lpszClassName = aName;
  Procedures& procedures = TheProcedures();
  std::lock_guard lock(procedures.mutex);
  const ATOM atom = RegisterClassA(&windowClass);
  if (!atom) return false;
  procedures.byClass[atom] = aProcedure;
  return true;
}

bool NS_UnregisterWindowClass(const char* aName, nsProcessHandle aInstance) {
  const auto instance = static_cast<HINSTANCE>(aInstance);
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  const ATOM atom = GetClassInfoExA(instance, aName, &windowClass);
  if (!atom || !UnregisterClassA(aName, instance)) return false;
  Procedures& procedures = TheProcedures();
  std::lock_guard lock(procedures.mutex);
  procedures.byClass.erase(atom);
  return true;
}

nsWindowHandle NS_CreateHiddenWindow(const char* aClassName, nsProcessHandle aInstance) {
  // Not WS_VISIBLE: the window is there to be addressed, never to be seen.
  HWND window =
      CreateWindowExA(WS_EX_APPWINDOW | WS_EX_WINDOWEDGE, aClassName, "",
                      WS_BORDER | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT, CW_USEDEFAULT, 128,
                      128, nullptr, nullptr, static_cast<HINSTANCE>(aInstance), nullptr);
  return reinterpret_cast<nsWindowHandle>(window);
}

bool NS_DestroyWindow(nsWindowHandle aWindow) { return DestroyWindow(AsHwnd(aWindow)); }

bool NS_GetWindowClassName(nsWindowHandle aWindow, std::string& aName) {
  char name[256];
  const int length = GetClassNameA(AsHwnd(aWindow), name, sizeof name);
  if (length <= 0) return false;
  aName.assign(name, static_cast<size_t>(length));
  return true;
}

intptr_t NS_SendMessage(nsWindowHandle aWindow, uint32_t aMessage, uintptr_t aWParam,
                        intptr_t aLParam) {
  return SendMessageA(AsHwnd(aWindow), aMessage, aWParam, aLParam);
}

void NS_BroadcastMessage(uint32_t aMessage, uintptr_t aWParam, intptr_t aLParam,
                         std::chrono::milliseconds aTimeout) {
  SendMessageTimeoutA(HWND_BROADCAST, aMessage, aWParam, aLParam, SMTO_ABORTIFHUNG,
                      static_cast<UINT>(aTimeout.count()), nullptr);
}

bool NS_PostMessage(nsWindowHandle aWindow, uint32_t aMessage, uintptr_t aWParam,
                    intptr_t aLParam) {
  return PostMessageA(AsHwnd(aWindow), aMessage, aWParam, aLParam);
}

void NS_RunMessageLoop() {
  MSG message;
  // -1 is a failure of GetMessageA itself; it ends the loop like WM_QUIT.
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void NS_PostQuitMessage() { PostQuitMessage(0); }

intptr_t NS_DefWindowProc(nsWindowHandle aWindow, uint32_t aMessage, uintptr_t aWParam,
                          intptr_t aLParam) {
  return DefWindowProcA(AsHwnd(aWindow), aMessage, aWParam, aLParam);
}
