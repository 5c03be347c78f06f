/// @file
/// Builders for the three stanzas, in the "jabber:client" namespace.
#pragma once

#include <cstdint>
#include <string_view>

#include "imclient/Element.h"
#include "imclient/Jid.h"
#include "imclient/StanzaError.h"

namespace imclient {

/// The namespace of every stanza a client sends and receives.
inline constexpr char kClientNamespace[] = "jabber:client";

/// A message's type attribute (RFC 6121 section 5.2.2).
enum class MessageType { kNormal, kChat, kGroupchat, kHeadline };

/// A presence's type attribute (RFC 6121 section 4.7.1); kAvailable has
/// none.
enum class PresenceType {
  kAvailable,
  kUnavailable,
  kSubscribe,
  kSubscribed,
  kUnsubscribe,
  kUnsubscribed,
  kProbe,
};

/// The availability an available presence shows (RFC 6121 section
/// 4.7.2.1); kOnline sends no `<show/>`.
enum class Show { kOnline, kAway, kChat, kDoNotDisturb, kExtendedAway };

/// An iq's type attribute.
enum class IqType { kGet, kSet, kResult, kError };

/// `<message to="..." type="..."><body>...</body></message>`; an empty body
/// adds no `<body/>`.
Element Message(const Jid& aTo, std::string_view aBody, MessageType aType = MessageType::kChat);

/// A presence to the server, for it to broadcast: available by default,
/// or `type="unavailable"` and the like.
Element Presence(PresenceType aType = PresenceType::kAvailable);
/// A presence addressed to `aTo` (directed presence, or a subscription's
/// request or answer, which go to the bare address).
Element Presence(const Jid& aTo, PresenceType aType);
/// An available presence with `<show/>` (unless kOnline), `<status/>`
/// (unless empty) and `<priority/>` (unless 0).
Element Presence(Show aShow, std::string_view aStatus = {}, int8_t aPriority = 0);

/// `<iq type="..." id="...">` with `aPayload` as its child, if any; an
/// empty id leaves the choice to Client::SendIq.
Element Iq(IqType aType, std::string_view aId, const Element& aPayload = {});
/// The same, addressed to `aTo`.
Element Iq(IqType aType, std::string_view aId, const Jid& aTo, const Element& aPayload = {});
/// The result that answers `aRequest` (an iq of type "get" or "set"): same
/// id, addressed to its sender, with `aPayload` if any.
Element IqResult(const Element& aRequest, const Element& aPayload = {});
/// The error that answers `aRequest`, with the condition's element in the
/// stanzas' error namespace and the text, if any.
Element IqError(const Element& aRequest, const StanzaError& aError);

}  // namespace imclient
