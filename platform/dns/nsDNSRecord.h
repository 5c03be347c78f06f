// The answer of a service lookup: the one server chosen among the records.
#pragma once

#include <cstdint>
#include <utility>

#include "nsIDNSService.h"

class nsDNSRecord final : public nsIDNSRecord {
 public:
  NS_DECL_ISUPPORTS

  nsDNSRecord(nsCString aHost, uint16_t aPort) : mHost(std::move(aHost)), mPort(aPort) {}

  // The target host.
  nsresult GetCanonicalName(nsACString& aName) override;
  // True until the one text has been read.
  nsresult HasMore(PRBool* aResult) override;
  // "host:port" once; NS_ERROR_NOT_AVAILABLE afterwards.
  nsresult GetNextAddrAsString(nsACString& aText) override;

 private:
  ~nsDNSRecord() override = default;

  const nsCString mHost;
  const uint16_t mPort;
  bool mRead = false;
};
