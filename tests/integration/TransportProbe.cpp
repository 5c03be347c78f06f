#include "TransportProbe.h"

#include <algorithm>
#include <cstdio>

#include "nsComponentManager.h"
#include "nsMainLoop.h"

NS_IMPL_ISUPPORTS(TransportProbe, nsITransportEventSink, nsIStreamListener, nsIRequestObserver)

std::string CodeName(nsresult aCode) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", aCode);
  const char* name = NS_ErrorName(aCode);
  return std::string(name ? name : "?") + " (" + hex + ")";
}

nsresult TransportProbe::Create(const std::vector<const char*>& aTypes, const std::string& aHost,
                                uint16_t aPort, nsIProxyInfo* aProxy) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsISocketTransportService> service =
      do_GetService<nsISocketTransportService>(NS_SOCKETTRANSPORTSERVICE_CID, &rv);
  if (NS_FAILED(rv)) return rv;
  std::vector<const char*> types = aTypes;
  return service->CreateTransport(types.data(), static_cast<uint32_t>(types.size()), aHost, aPort,
                                  aProxy, getter_AddRefs(transport));
}

nsresult TransportProbe::Open() {
  nsCOMPtr<nsIThread> mainThread;
  nsresult rv = NS_GetMainThread(getter_AddRefs(mainThread));
  if (NS_SUCCEEDED(rv)) rv = transport->SetEventSink(this, mainThread);
  if (NS_SUCCEEDED(rv)) rv = transport->OpenInputStream(0, 0, 0, getter_AddRefs(input));
  if (NS_SUCCEEDED(rv)) {
    rv = transport->OpenOutputStream(nsITransport::OPEN_BLOCKING, 0, 0, getter_AddRefs(output));
  }
  nsCOMPtr<nsIInputStreamPump> pump;
  if (NS_SUCCEEDED(rv)) pump = do_CreateInstance<nsIInputStreamPump>(NS_INPUTSTREAMPUMP_CID, &rv);
  if (NS_SUCCEEDED(rv)) rv = pump->Init(input, -1, -1, 0, 0, PR_TRUE);
  if (NS_SUCCEEDED(rv)) rv = pump->AsyncRead(this, nullptr);
  return rv;
}

nsresult TransportProbe::Write(const std::string& aBytes) {
  uint32_t written = 0;
  nsresult rv = output->Write(aBytes.data(), static_cast<uint32_t>(aBytes.size()), &written);
  if (NS_SUCCEEDED(rv) && written != aBytes.size()) return NS_ERROR_UNEXPECTED;
  return rv;
}

nsCOMPtr<nsISSLSocketControl> TransportProbe::Control() {
  nsCOMPtr<nsISupports> info;
  if (NS_FAILED(transport->GetSecurityInfo(getter_AddRefs(info))) || !info) return nullptr;
  return do_QueryInterface<nsISSLSocketControl>(info);
}

bool TransportProbe::RunUntil(const std::function<bool()>& aDone,
                              std::chrono::milliseconds aTimeout) {
  // The loop only looks at `aDone` after a handler of its own, so a
  // condition that another thread makes true (a server's progress) is
  // looked at again every few milliseconds.
  constexpr std::chrono::milliseconds kSlice(5);
  const auto deadline = std::chrono::steady_clock::now() + aTimeout;
  while (!NS_ProcessEventsUntil(aDone, kSlice)) {
    if (std::chrono::steady_clock::now() >= deadline) return aDone();
  }
  return true;
}

bool TransportProbe::WaitForStatus(nsresult aStatus) {
  return RunUntil([&] {
           return stopped || std::find(statuses.begin(), statuses.end(), aStatus) != statuses.end();
         }) &&
         std::find(statuses.begin(), statuses.end(), aStatus) != statuses.end();
}

bool TransportProbe::WaitForReceived(size_t aLength) {
  return RunUntil([&] { return stopped || received.size() >= aLength; }) &&
         received.size() >= aLength;
}

bool TransportProbe::WaitForStop() {
  return RunUntil([&] { return stopped; });
}

nsresult TransportProbe::OnTransportStatus(nsITransport*, nsresult aStatus, uint64_t, uint64_t) {
  if (!NS_IsMainThread()) onMainThread = false;
  statuses.push_back(aStatus);
  return NS_OK;
}

nsresult TransportProbe::OnStartRequest(nsIRequest*, nsISupports*) {
  if (!NS_IsMainThread()) onMainThread = false;
  started = true;
  return NS_OK;
}

nsresult TransportProbe::OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatus) {
  if (!NS_IsMainThread()) onMainThread = false;
  stopped = true;
  ++stops;
  stopStatus = aStatus;
  if (output) output->Close();
  return NS_OK;
}

nsresult TransportProbe::OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream,
                                         uint32_t, uint32_t) {
  if (!NS_IsMainThread()) onMainThread = false;
  char buffer[4096];
  for (;;) {
    uint32_t read = 0;
    nsresult rv = aStream->Read(buffer, sizeof buffer, &read);
    // The end and failures are left to the pump to find.
    if (NS_FAILED(rv) || read == 0) return NS_OK;
    received.append(buffer, read);
  }
}
