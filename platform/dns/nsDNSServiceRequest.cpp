#include "nsDNSServiceRequest.h"

#include <ares.h>
#include <arpa/nameser.h>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <memory>
#include <vector>

#include "nsAresChannel.h"
#include "nsDNSRecord.h"
#include "nsMainLoopAsio.h"
#include "nsSrvChoice.h"
#include "nsSrvReply.h"

namespace {

class nsDNSServiceRequest final : public nsICancelable {
 public:
  NS_DECL_ISUPPORTS

  explicit nsDNSServiceRequest(nsIDNSListener* aListener)
      : mListener(aListener), mDeadline(NS_GetMainLoop()) {}

  nsresult Start(const std::string& aName, std::chrono::milliseconds aLimit);

  // Answers with `aReason` and no record, unless the answer is already out
  // or on its way. Main thread only.
  nsresult Cancel(nsresult aReason) override;

 private:
  ~nsDNSServiceRequest() override = default;

  void OnReply(int aStatus, const unsigned char* aReply, int aLength);
  // The first outcome wins; the listener hears it from the loop, never from
  // inside the call that produced it.
  void Finish(nsresult aStatus, nsCOMPtr<nsIDNSRecord> aRecord);
  void Answer();

  nsCOMPtr<nsIDNSListener> mListener;
  std::unique_ptr<nsAresChannel> mResolver;
  asio::steady_timer mDeadline;
  bool mFinished = false;
  nsresult mStatus = NS_OK;
  nsCOMPtr<nsIDNSRecord> mRecord;
};

NS_IMPL_ISUPPORTS(nsDNSServiceRequest, nsICancelable)

nsresult nsDNSServiceRequest::Start(const std::string& aName, std::chrono::milliseconds aLimit) {
  nsresult rv = nsAresChannel::Create(mResolver);
  if (NS_FAILED(rv)) return rv;
  // The wait holds the request, and with it the listener, until the answer
  // is out: the caller may drop both at once.
  mDeadline.expires_after(aLimit);
  mDeadline.async_wait(
      [self = nsCOMPtr<nsDNSServiceRequest>(this)](const asio::error_code& aError) {
        if (!aError) self->Finish(NS_ERROR_NET_TIMEOUT, nullptr);
      });
  mResolver->Query(aName, ns_c_in, ns_t_srv,
                   [this](int aStatus, const unsigned char* aReply, int aLength) {
                     OnReply(aStatus, aReply, aLength);
                   });
  return NS_OK;
}

nsresult nsDNSServiceRequest::Cancel(nsresult aReason) {
  if (NS_SUCCEEDED(aReason)) return NS_ERROR_INVALID_ARG;
  Finish(aReason, nullptr);
  return NS_OK;
}

void nsDNSServiceRequest::OnReply(int aStatus, const unsigned char* aReply, int aLength) {
  if (mFinished) return;
  if (aStatus != ARES_SUCCESS) {
    Finish(NS_DNSStatusOf(aStatus), nullptr);
    return;
  }
  std::vector<nsSrvTarget> records;
  const nsresult parsed = NS_ParseSrvReply(aReply, aLength, records);
  if (NS_FAILED(parsed)) {
    Finish(parsed, nullptr);
    return;
  }

  std::vector<nsSrvTarget> ordered;
  const nsresult rv = NS_OrderSrvTargets(records, NS_DrawSrvRandom, ordered);
  Finish(rv, NS_SUCCEEDED(rv) ? new nsDNSRecord(std::move(ordered)) : nullptr);
}

void nsDNSServiceRequest::Finish(nsresult aStatus, nsCOMPtr<nsIDNSRecord> aRecord) {
  if (mFinished) return;
  mFinished = true;
  mStatus = aStatus;
  mRecord = std::move(aRecord);
  asio::post(NS_GetMainLoop(), [self = nsCOMPtr<nsDNSServiceRequest>(this)] { self->Answer(); });
}

void nsDNSServiceRequest::Answer() {
  mDeadline.cancel();
  // Out here, and not inside c-ares's callback, the resolver may go.
  mResolver.reset();
  const nsCOMPtr<nsIDNSListener> listener = std::move(mListener);
  const nsCOMPtr<nsIDNSRecord> record = std::move(mRecord);
  listener->OnLookupComplete(this, record, mStatus);
}

}  // namespace

nsresult NS_StartServiceLookup(const std::string& aName, nsIDNSListener* aListener,
                               std::chrono::milliseconds aLimit, nsICancelable** aRequest) {
  if (!aListener || !aRequest) return NS_ERROR_NULL_POINTER;
  *aRequest = nullptr;
  nsCOMPtr<nsDNSServiceRequest> request = new nsDNSServiceRequest(aListener);
  const nsresult rv = request->Start(aName, aLimit);
  if (NS_FAILED(rv)) return rv;
  *aRequest = request.forget();
  return NS_OK;
}
