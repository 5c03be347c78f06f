#include "nsDNSServiceRequestBase.h"

#include <asio/post.hpp>
#include <utility>

#include "nsDNSRecord.h"
#include "nsDNSServiceRequest.h"
#include "nsMainLoopAsio.h"

NS_IMPL_ISUPPORTS(nsDNSServiceRequestBase, nsICancelable)

nsDNSServiceRequestBase::nsDNSServiceRequestBase(nsIDNSListener* aListener)
    : mListener(aListener), mDeadline(NS_GetMainLoop()) {}

void nsDNSServiceRequestBase::ArmDeadline(std::chrono::milliseconds aLimit) {
  mDeadline.expires_after(aLimit);
  mDeadline.async_wait(
      [self = nsCOMPtr<nsDNSServiceRequestBase>(this)](const asio::error_code& aError) {
        if (!aError) self->Finish(NS_ERROR_NET_TIMEOUT);
      });
}

nsresult nsDNSServiceRequestBase::Cancel(nsresult aReason) {
  if (NS_SUCCEEDED(aReason)) return NS_ERROR_INVALID_ARG;
  Finish(aReason);
  return NS_OK;
}

void nsDNSServiceRequestBase::Finish(nsresult aStatus) { Finish(aStatus, nullptr); }

void nsDNSServiceRequestBase::FinishWithRecords(const std::vector<nsSrvTarget>& aRecords) {
  std::vector<nsSrvTarget> ordered;
  const nsresult rv = NS_OrderSrvTargets(aRecords, NS_DrawSrvRandom, ordered);
  Finish(rv, NS_SUCCEEDED(rv) ? new nsDNSRecord(std::move(ordered)) : nullptr);
}

void nsDNSServiceRequestBase::Finish(nsresult aStatus, nsCOMPtr<nsIDNSRecord> aRecord) {
  if (mFinished) return;
  mFinished = true;
  mStatus = aStatus;
  mRecord = std::move(aRecord);
  asio::post(NS_GetMainLoop(),
             [self = nsCOMPtr<nsDNSServiceRequestBase>(this)] { self->Answer(); });
}

void nsDNSServiceRequestBase::Answer() {
  mDeadline.cancel();
  LetGo();
  const nsCOMPtr<nsIDNSListener> listener = std::move(mListener);
  const nsCOMPtr<nsIDNSRecord> record = std::move(mRecord);
  listener->OnLookupComplete(this, record, mStatus);
}

nsresult NS_StartServiceLookup(const std::string& aName, nsIDNSListener* aListener,
                               std::chrono::milliseconds aLimit, nsICancelable** aRequest) {
  if (!aListener || !aRequest) return NS_ERROR_NULL_POINTER;
  *aRequest = nullptr;
  nsCOMPtr<nsDNSServiceRequestBase> request = NS_CreateServiceLookup(aListener);
  const nsresult rv = request->Start(aName, aLimit);
  if (NS_FAILED(rv)) return rv;
  *aRequest = request.forget();
  return NS_OK;
}
