// The answer of a service lookup: its servers in the order they are to be
// tried, the first being the chosen one.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "nsIDNSService.h"
#include "nsSrvChoice.h"

class nsDNSRecord final : public nsIDNSRecord, public nsIDNSServiceRecord {
 public:
  NS_DECL_ISUPPORTS

  // `aTargets` is not empty, in the order of trying, hosts without the
  // trailing dot.
  explicit nsDNSRecord(std::vector<nsSrvTarget> aTargets) : mTargets(std::move(aTargets)) {}

  // The first target's host.
  nsresult GetCanonicalName(nsACString& aName) override;
  // True until the one text has been read.
  nsresult HasMore(PRBool* aResult) override;
  // "host:port" of the chosen target once; NS_ERROR_NOT_AVAILABLE
  // afterwards. The others are there through nsIDNSServiceRecord.
  nsresult GetNextAddrAsString(nsACString& aText) override;

  nsresult GetTargetCount(uint32_t* aCount) override;
  nsresult GetTarget(uint32_t aIndex, nsACString& aHost, uint16_t* aPort, uint16_t* aPriority,
                     uint16_t* aWeight) override;

 private:
  ~nsDNSRecord() override = default;

  const std::vector<nsSrvTarget> mTargets;
  bool mRead = false;
};
