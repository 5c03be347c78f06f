// The part of the Skype adapter that deals with its listener: installing it
// behind its main-thread proxy and passing texts to it. The rest of
// imISkypeAdapter is the concrete adapter's.
#pragma once

#include <memory>

#include "imISkypeAdapter.h"
#include "skype/imSkypeListenerSlot.h"

class imSkypeAdapterBase : public imISkypeAdapter {
 public:
  nsresult SetListener(imISkypeListener* aListener) override;
  nsresult NotifyListener(const nsACString& aText) override;

 protected:
  imSkypeAdapterBase();
  ~imSkypeAdapterBase() override;

  // The proxy of the owner's listener (empty when none is set). Shared
  // with the transport threads, which reach it through the current adapter
  // and may still hold it while this adapter goes.
  const std::shared_ptr<imSkypeListenerSlot> mListener;
};
