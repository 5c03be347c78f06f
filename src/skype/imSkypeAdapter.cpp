#include "skype/imSkypeAdapter.h"

#include "skype/imSkypeCurrentAdapter.h"
#include "skype/imSkypeTransport.h"
#include "skype/imSkypeTransportState.h"

namespace {
constexpr const char* kStateDisconnected = "STATE DISCONNECTED";
}  // namespace

NS_IMPL_ISUPPORTS(imSkypeAdapter, imISkypeAdapter)

imSkypeAdapter::imSkypeAdapter() { imSkypeCurrentAdapter::Set(this, mListener); }

imSkypeAdapter::~imSkypeAdapter() {
  imSkypeCurrentAdapter::Clear(this);
  for (const auto& transport : mTransports) transport->Stop();
}

nsresult imSkypeAdapter::Attach() {
  // A thread that cannot be made is not reported: the owner never hears a
  // state text.
  if (auto transport = imSkypeTransport::Start()) mTransports.push_back(std::move(transport));
  return NS_OK;
}

nsresult imSkypeAdapter::Detach() {
  NotifyListener(kStateDisconnected);
  mListener->Set(nullptr);
  imSkypeTransportState::sSkypeWindow = 0;
  return NS_OK;
}

nsresult imSkypeAdapter::SendCommand(const nsACString& aCommand) {
  nsWindowHandle skype = imSkypeTransportState::sSkypeWindow;
  if (!skype) return NS_OK;
  nsCString text = aCommand.substr(0, aCommand.find('\0'));
  if (text.empty()) return NS_OK;
  // Skype reads the text with its terminating zero byte.
  nsCopyData data{0, static_cast<uint32_t>(text.size() + 1), text.data()};
  if (!NS_SendMessage(skype, NS_WM_COPYDATA, imSkypeTransportState::sOwnWindow,
                      reinterpret_cast<intptr_t>(&data))) {
    // Skype is gone. Another Skype that attached meanwhile stays attached.
    imSkypeTransportState::sSkypeWindow.compare_exchange_strong(skype, 0);
  }
  return NS_OK;
}
