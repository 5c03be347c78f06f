#include "ScriptedServer.h"

#include <winsock2.h>
// After winsock2.h, which it needs.
#include <ws2tcpip.h>

#include <cstdlib>
#include <stdexcept>

namespace {

std::string Hex(const std::string& aBytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(aBytes.size() * 2);
  for (const unsigned char byte : aBytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

std::string StepLine(const ScriptedServer::Step& aStep) {
  using Kind = ScriptedServer::Step::Kind;
  switch (aStep.kind) {
    case Kind::Expect:
      return "expect " + Hex(aStep.bytes);
    case Kind::Send:
      return "send " + Hex(aStep.bytes);
    case Kind::Trickle:
      return "trickle " + Hex(aStep.bytes);
    case Kind::StartTls:
      return "starttls " + aStep.identity->label;
    case Kind::Close:
      return "close";
    case Kind::Reset:
      return "reset";
    case Kind::ExpectEnd:
      return "expectend";
    case Kind::IgnoreUntilEnd:
      return "ignoreuntilend";
  }
  return {};
}

void SendAll(SOCKET aSocket, const std::string& aText) {
  size_t sent = 0;
  while (sent < aText.size()) {
    const int count = send(aSocket, aText.data() + sent, static_cast<int>(aText.size() - sent), 0);
    if (count <= 0) throw std::runtime_error("script host: send failed");
    sent += static_cast<size_t>(count);
  }
}

}  // namespace

ScriptedServer::ScriptedServer(const std::string& aAddress, std::vector<Script> aScripts,
                               std::chrono::milliseconds aScriptTimeout) {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  const char* port = std::getenv("IM_SCRIPT_HOST_PORT");
  if (!port) throw std::runtime_error("IM_SCRIPT_HOST_PORT is not set: run under script_host.py");
  const SOCKET control = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in host{};
  host.sin_family = AF_INET;
  host.sin_port = htons(static_cast<u_short>(std::atoi(port)));
  host.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (control == INVALID_SOCKET ||
      connect(control, reinterpret_cast<sockaddr*>(&host), sizeof host) != 0) {
    throw std::runtime_error("script host: cannot connect");
  }
  mControl = control;
  std::string request = "server " + aAddress + " " + std::to_string(aScriptTimeout.count()) + "\n";
  for (const Script& script : aScripts) {
    request += "script\n";
    for (const Step& step : script) request += StepLine(step) + "\n";
  }
  request += "go\n";
  SendAll(control, request);
  // The port comes first; everything after it is read by the thread.
  while (mReceived.find('\n') == std::string::npos) {
    char buffer[256];
    const int count = recv(control, buffer, sizeof buffer, 0);
    if (count <= 0) throw std::runtime_error("script host: no port");
    mReceived.append(buffer, static_cast<size_t>(count));
  }
  const size_t end = mReceived.find('\n');
  mPort = static_cast<uint16_t>(std::atoi(mReceived.substr(5, end - 5).c_str()));
  mReceived.erase(0, end + 1);
  mThread = std::thread([this] { Listen(); });
}

ScriptedServer::~ScriptedServer() {
  shutdown(static_cast<SOCKET>(mControl), SD_BOTH);
  closesocket(static_cast<SOCKET>(mControl));
  mThread.join();
}

void ScriptedServer::Listen() {
  for (;;) {
    size_t end;
    while ((end = mReceived.find('\n')) != std::string::npos) {
      const std::string line = mReceived.substr(0, end);
      mReceived.erase(0, end + 1);
      if (line.rfind("accepted ", 0) == 0) {
        mAccepted = std::atoi(line.c_str() + 9);
      } else if (line.rfind("failure ", 0) == 0) {
        Fail(line.substr(8));
      } else if (line.rfind("hello ", 0) == 0) {
        AddTlsHello(line.substr(6));
      } else if (line == "done") {
        mDone = true;
      }
    }
    char buffer[1024];
    const int count = recv(static_cast<SOCKET>(mControl), buffer, sizeof buffer, 0);
    if (count <= 0) return;
    mReceived.append(buffer, static_cast<size_t>(count));
  }
}
