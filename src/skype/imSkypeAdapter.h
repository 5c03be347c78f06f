// The Skype adapter component. It lives on its owner's thread (the main
// thread); its transport threads reach its listener through the current
// adapter, never the adapter itself, and share Skype's window with it as a
// single word.
#pragma once

#include <memory>
#include <vector>

#include "skype/imSkypeAdapterBase.h"

class imSkypeTransport;

class imSkypeAdapter final : public imSkypeAdapterBase {
 public:
  // Becomes the current adapter.
  imSkypeAdapter();

  NS_DECL_ISUPPORTS

  nsresult Attach() override;
  nsresult Detach() override;
  nsresult SendCommand(const nsACString& aCommand) override;

 private:
  // Stops the transport threads this adapter started.
  ~imSkypeAdapter() override;

  std::vector<std::shared_ptr<imSkypeTransport>> mTransports;
};
