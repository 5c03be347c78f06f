#include "StandIn.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace {

// The stand-in's own reactions, queued so that they happen after the
// message that caused them has been answered: a client that is still
// inside SendMessage may be waiting for its own main thread.
constexpr UINT kAnswerDiscovery = WM_APP + 1;
constexpr UINT kSendReply = WM_APP + 2;
constexpr UINT_PTR kStrangerTimer = 1;
constexpr UINT kStrangerDelayMs = 1000;

constexpr LPARAM kAttachPending = 1;
constexpr LPARAM kApiAvailable = 0x8001;
// A client that hangs does not hold the stand-in up for longer.
constexpr UINT kSendTimeoutMs = 5000;

struct StandIn {
  StandInOptions options;
  UINT discover = 0;
  UINT attach = 0;
  std::set<HWND> clients;
  HWND strangerTarget = nullptr;
};

// One stand-in a process; its window procedure reaches it here.
StandIn* gStandIn = nullptr;

void Say(const char* aFormat, ...) {
  va_list arguments;
  va_start(arguments, aFormat);
  std::vfprintf(stdout, aFormat, arguments);
  va_end(arguments);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

LRESULT Send(HWND aTo, UINT aMessage, WPARAM aWParam, LPARAM aLParam) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(aTo, aMessage, aWParam, aLParam, SMTO_NORMAL, kSendTimeoutMs, &result)) {
    return 0;
  }
  return static_cast<LRESULT>(result);
}

// A text with its zero byte, from `aFrom`, as Skype sends its texts.
LRESULT SendText(HWND aFrom, HWND aTo, const std::string& aText) {
  COPYDATASTRUCT data{0, static_cast<DWORD>(aText.size() + 1), const_cast<char*>(aText.c_str())};
  return Send(aTo, WM_COPYDATA, reinterpret_cast<WPARAM>(aFrom), reinterpret_cast<LPARAM>(&data));
}

// Skype's replies to the few commands the stand-in knows.
std::string ReplyTo(const std::string& aCommand) {
  if (aCommand == "PING") return "PONG";
  if (aCommand.starts_with("PROTOCOL ")) return aCommand;
  if (aCommand == "GET CURRENTUSERHANDLE") return "CURRENTUSERHANDLE standin";
  return "ERROR 2 Unknown command";
}

void AnswerDiscovery(HWND aWindow, HWND aClient) {
  StandIn& standIn = *gStandIn;
  const WPARAM self = reinterpret_cast<WPARAM>(aWindow);
  Send(aClient, standIn.attach, self, kAttachPending);
  Send(aClient, standIn.attach, self, standIn.options.answer);
  Say("answered %ld", standIn.options.answer);
  if (standIn.options.answer != 0) return;
  standIn.clients.insert(aClient);
  for (const std::string& text : standIn.options.notifications) SendText(aWindow, aClient, text);
}

LRESULT OnCommand(HWND aWindow, HWND aClient, const COPYDATASTRUCT& aData) {
  StandIn& standIn = *gStandIn;
  if (!standIn.clients.count(aClient)) {
    Say("refused a command from a window that has not attached");
    return 0;
  }
  const auto* bytes = static_cast<const char*>(aData.lpData);
  const std::string data(bytes, bytes ? aData.cbData : 0);
  // The text is everything before the zero byte that ends it.
  const std::string command = data.substr(0, data.find('\0'));
  const bool terminated = !data.empty() && data.back() == '\0' && data.size() == command.size() + 1;
  Say("command %s%s", command.c_str(), terminated ? "" : " (not zero-terminated)");
  if (!standIn.options.vanishOn.empty() && command == standIn.options.vanishOn) {
    Say("vanishing");
    PostMessageA(aWindow, WM_CLOSE, 0, 0);
    return 1;
  }
  auto reply = std::make_unique<std::string>(ReplyTo(command));
  if (PostMessageA(aWindow, kSendReply, reinterpret_cast<WPARAM>(aClient),
                   reinterpret_cast<LPARAM>(reply.get()))) {
    reply.release();
  }
  return 1;
}

LRESULT CALLBACK Procedure(HWND aWindow, UINT aMessage, WPARAM aWParam, LPARAM aLParam) {
  StandIn& standIn = *gStandIn;
  const HWND other = reinterpret_cast<HWND>(aWParam);
  if (aMessage == standIn.discover) {
    Say("discovery");
    if (!standIn.options.stranger) {
      PostMessageA(aWindow, kAnswerDiscovery, aWParam, 0);
    } else if (!standIn.strangerTarget) {
      standIn.strangerTarget = other;
      SetTimer(aWindow, kStrangerTimer, kStrangerDelayMs, nullptr);
    }
    return 0;
  }
  switch (aMessage) {
    case kAnswerDiscovery:
      AnswerDiscovery(aWindow, other);
      return 0;
    case WM_COPYDATA:
      return OnCommand(aWindow, other, *reinterpret_cast<const COPYDATASTRUCT*>(aLParam));
    case kSendReply: {
      std::unique_ptr<std::string> reply(reinterpret_cast<std::string*>(aLParam));
      SendText(aWindow, other, *reply);
      return 0;
    }
    case WM_TIMER:
      if (aWParam == kStrangerTimer) {
        KillTimer(aWindow, kStrangerTimer);
        const LRESULT answer = SendText(aWindow, standIn.strangerTarget, *standIn.options.stranger);
        Say("stranger's text answered %ld", static_cast<long>(answer));
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(aWindow, aMessage, aWParam, aLParam);
  }
}

}  // namespace

int RunStandIn(const StandInOptions& aOptions) {
  StandIn standIn;
  standIn.options = aOptions;
  gStandIn = &standIn;
  standIn.discover = RegisterWindowMessageA("SkypeControlAPIDiscover");
  standIn.attach = RegisterWindowMessageA("SkypeControlAPIAttach");
  const HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = Procedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = "SkypeStandIn";
  if (!standIn.discover || !standIn.attach || !RegisterClassA(&windowClass)) {
    Say("cannot register the window messages or the window class");
    return 1;
  }
  // A top-level window, never shown, as the discovery broadcast reaches
  // every top-level window.
  const HWND window =
      CreateWindowExA(0, windowClass.lpszClassName, "Skype stand-in", WS_OVERLAPPEDWINDOW,
                      CW_USEDEFAULT, CW_USEDEFAULT, 128, 128, nullptr, nullptr, instance, nullptr);
  if (!window) {
    Say("cannot create the window");
    return 1;
  }
  if (aOptions.announce) {
    SendMessageTimeoutA(HWND_BROADCAST, standIn.attach, reinterpret_cast<WPARAM>(window),
                        kApiAvailable, SMTO_ABORTIFHUNG, 1000, nullptr);
  }
  Say("ready");
  // The test that started the stand-in stops it by closing its input.
  std::thread([window] {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, stdin)) {
    }
    PostMessageA(window, WM_CLOSE, 0, 0);
  }).detach();

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  Say("gone");
  return 0;
}
