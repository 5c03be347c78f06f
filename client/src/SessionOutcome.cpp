#include "SessionOutcome.h"

#include "imErrorNames.h"
#include "imIXmppSocket.h"

namespace imclient::detail {

void SessionOutcome::Error(nsresult aError) {
  if (NS_SUCCEEDED(mError) && NS_FAILED(aError)) mError = aError;
}

void SessionOutcome::StreamErrorReceived(StreamError aError) {
  if (!mStreamError) mStreamError = std::move(aError);
}

void SessionOutcome::Detail(std::string aDetail) {
  // The detail comes right before the OnError it explains.
  if (NS_SUCCEEDED(mError) && mDetail.empty()) mDetail = std::move(aDetail);
}

SessionEnd SessionOutcome::End() const {
  // Closing the streams, by the owner or because the server ended its
  // stream, stops the transport with one of these: they say nothing about
  // why the session ended.
  const bool closedStatus =
      NS_SUCCEEDED(mStatus) || mStatus == NS_BASE_STREAM_CLOSED || mStatus == NS_BINDING_ABORTED;
  SessionEnd end;
  if (NS_FAILED(mError)) {
    end.code = mError;
  } else if (mStreamError) {
    // The server ended the stream with its error, whoever closed the
    // connection after.
    end.code = IM_ERROR_UNEXPECTED_ELEMENT;
  } else if (!closedStatus) {
    end.code = mStatus;
  } else if (mTimedOut) {
    end.code = NS_ERROR_NET_TIMEOUT;
  } else if (mOwnerAsked) {
    end.code = NS_OK;
  } else {
    // Nobody here asked: the server closed the stream or the connection.
    end.code = NS_BASE_STREAM_CLOSED;
  }
  end.text = IM_DescribeResult(end.code);
  end.streamError = mStreamError;
  if (NS_FAILED(mError)) end.detail = mDetail;
  return end;
}

}  // namespace imclient::detail
