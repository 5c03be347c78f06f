/// @file
/// How a session ended.
#pragma once

#include <optional>
#include <string>

#include "imclient/StreamError.h"
#include "nsError.h"

namespace imclient {

/// What Client::OnEnd and Client::Run report, once per session.
struct SessionEnd {
  /// NS_OK when the session ended because its owner asked for it;
  /// otherwise the failure that ended it: the socket's error
  /// (IM_ERROR_AUTH_FAILED, ...), the transport's (NS_ERROR_CONNECTION_REFUSED,
  /// NS_ERROR_TLS_CERT_UNTRUSTED, ...), NS_BASE_STREAM_CLOSED when the server
  /// closed the stream, NS_ERROR_NET_TIMEOUT when Client::Run's time ran out
  /// or the server stayed silent after a keep-alive ping
  /// (Settings::SetKeepAlive).
  nsresult code = NS_OK;
  /// The code's name, number and meaning (IM_DescribeResult).
  std::string text;
  /// The server's stream error, when it sent one (the code is then
  /// IM_ERROR_UNEXPECTED_ELEMENT).
  std::optional<StreamError> streamError;
  /// What the socket said about the failure beyond its code, when it said
  /// anything: a SCRAM server's error text, why the socket refused what the
  /// server sent in the SASL exchange, what the server said when it refused
  /// the login, the binding or the session ("the server said
  /// not-authorized: ..."), or which server could not be reached. One line
  /// of UTF-8.
  std::string detail;

  /// True when the owner ended the session.
  bool Succeeded() const { return NS_SUCCEEDED(code); }
};

}  // namespace imclient
