// What every backend's service lookup shares: the one answer its listener
// hears (the first outcome wins, heard from the main loop, never from inside
// the call that produced it), the time limit, cancelling, and the record
// made of the SRV records found. A backend (c-ares here, DnsQuery on
// Windows) sends the query and hands over what came back.
#pragma once

#include <asio/steady_timer.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "nsIDNSService.h"
#include "nsSrvChoice.h"

class nsDNSServiceRequestBase : public nsICancelable {
 public:
  NS_DECL_ISUPPORTS

  // Sends the query for `aName`; from NS_OK on the listener hears exactly
  // one answer, at the latest when `aLimit` has passed.
  virtual nsresult Start(const std::string& aName, std::chrono::milliseconds aLimit) = 0;

  // Answers with `aReason` and no record, unless the answer is already out
  // or on its way. Main thread only.
  nsresult Cancel(nsresult aReason) final;

 protected:
  explicit nsDNSServiceRequestBase(nsIDNSListener* aListener);
  ~nsDNSServiceRequestBase() override = default;

  // The answer NS_ERROR_NET_TIMEOUT once `aLimit` has passed. The wait
  // holds the request, and with it the listener, until the answer is out:
  // the caller may drop both at once.
  void ArmDeadline(std::chrono::milliseconds aLimit);
  // For a start that fails after ArmDeadline: no answer will come.
  void DisarmDeadline() { mDeadline.cancel(); }

  void Finish(nsresult aStatus);
  // The records of the answer, in its order: the listener gets them in the
  // order of trying, or the failure of choosing among them.
  void FinishWithRecords(const std::vector<nsSrvTarget>& aRecords);
  bool Finished() const { return mFinished; }

  // Lets go of the query's resources, on the loop, just before the listener
  // hears the answer.
  virtual void LetGo() {}

 private:
  void Finish(nsresult aStatus, nsCOMPtr<nsIDNSRecord> aRecord);
  void Answer();

  nsCOMPtr<nsIDNSListener> mListener;
  asio::steady_timer mDeadline;
  bool mFinished = false;
  nsresult mStatus = NS_OK;
  nsCOMPtr<nsIDNSRecord> mRecord;
};

// A new lookup of the backend this build has, for `aListener`.
nsDNSServiceRequestBase* NS_CreateServiceLookup(nsIDNSListener* aListener);
