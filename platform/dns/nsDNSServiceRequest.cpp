// One service (SRV) lookup on c-ares, whose sockets and retries the main
// thread's loop runs.
#include "nsDNSServiceRequest.h"

#include <ares.h>
#include <arpa/nameser.h>

#include <memory>
#include <vector>

#include "nsAresChannel.h"
#include "nsDNSServiceRequestBase.h"
#include "nsSrvReply.h"

namespace {

class nsDNSServiceRequest final : public nsDNSServiceRequestBase {
 public:
  explicit nsDNSServiceRequest(nsIDNSListener* aListener) : nsDNSServiceRequestBase(aListener) {}

  nsresult Start(const std::string& aName, std::chrono::milliseconds aLimit) override;

 private:
  ~nsDNSServiceRequest() override = default;

  void OnReply(int aStatus, const unsigned char* aReply, int aLength);
  // Out on the loop, and not inside c-ares's callback, the resolver may go.
  void LetGo() override { mResolver.reset(); }

  std::unique_ptr<nsAresChannel> mResolver;
};

nsresult nsDNSServiceRequest::Start(const std::string& aName, std::chrono::milliseconds aLimit) {
  nsresult rv = nsAresChannel::Create(mResolver);
  if (NS_FAILED(rv)) return rv;
  ArmDeadline(aLimit);
  mResolver->Query(aName, ns_c_in, ns_t_srv,
                   [this](int aStatus, const unsigned char* aReply, int aLength) {
                     OnReply(aStatus, aReply, aLength);
                   });
  return NS_OK;
}

void nsDNSServiceRequest::OnReply(int aStatus, const unsigned char* aReply, int aLength) {
  if (Finished()) return;
  if (aStatus != ARES_SUCCESS) {
    Finish(NS_DNSStatusOf(aStatus));
    return;
  }
  std::vector<nsSrvTarget> records;
  const nsresult parsed = NS_ParseSrvReply(aReply, aLength, records);
  if (NS_FAILED(parsed)) {
    Finish(parsed);
    return;
  }
  FinishWithRecords(records);
}

}  // namespace

nsDNSServiceRequestBase* NS_CreateServiceLookup(nsIDNSListener* aListener) {
  return new nsDNSServiceRequest(aListener);
}
