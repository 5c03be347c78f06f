#include "skype/imSkypeWindowProc.h"

#include <algorithm>

#include "skype/imSkypeCurrentAdapter.h"
#include "skype/imSkypeTransportState.h"

namespace {

constexpr intptr_t kAttachSuccess = 0;

// The state text of an attach status, or null for a status that has none.
const char* StateText(intptr_t aStatus) {
  switch (aStatus) {
    case kAttachSuccess:
      return "STATE CONNECTED";
    case 1:
      return "STATE PENDING";
    case 2:
      return "STATE REFUSED";
    case 3:
      return "STATE NOTAVAILABLE";
    case 0x8001:
      return "STATE AVAILABLE";
    default:
      return nullptr;
  }
}

// The bytes up to the first zero byte, but never more than cbData of them:
// data without a zero byte is not read past its end.
nsCString TextOf(const nsCopyData& aData) {
  const auto* bytes = static_cast<const char*>(aData.lpData);
  if (!bytes) return {};
  return nsCString(bytes, std::find(bytes, bytes + aData.cbData, '\0'));
}

}  // namespace

intptr_t imSkypeWindowProc(nsWindowHandle aWindow, uint32_t aMessage, uintptr_t aWParam,
                           intptr_t aLParam) {
  if (aMessage == NS_WM_DESTROY) {
    // A later thread's window stays the one Skype answers to.
    nsWindowHandle own = aWindow;
    imSkypeTransportState::sOwnWindow.compare_exchange_strong(own, 0);
    NS_PostQuitMessage();
    return 0;
  }
  if (aMessage == NS_WM_COPYDATA) {
    const nsWindowHandle skype = imSkypeTransportState::sSkypeWindow;
    // Only the attached Skype is heard.
    if (!skype || aWParam != skype || !aLParam) return 0;
    imSkypeCurrentAdapter::Notify(TextOf(*reinterpret_cast<const nsCopyData*>(aLParam)));
    return 1;
  }
  if (aMessage == imSkypeTransportState::sAttachMessage) {
    if (const char* text = StateText(aLParam)) imSkypeCurrentAdapter::Notify(text);
    // Recorded only after the listener has heard "STATE CONNECTED": a
    // command it sends from inside that call is not delivered.
    if (aLParam == kAttachSuccess) imSkypeTransportState::sSkypeWindow = aWParam;
    return 1;
  }
  return NS_DefWindowProc(aWindow, aMessage, aWParam, aLParam);
}
