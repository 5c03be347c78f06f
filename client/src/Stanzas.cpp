#include "imclient/Stanzas.h"

#include <string>

namespace imclient {

namespace {

constexpr char kStanzas[] = "urn:ietf:params:xml:ns:xmpp-stanzas";

const char* MessageTypeName(MessageType aType) {
  switch (aType) {
    case MessageType::kNormal:
      return "normal";
    case MessageType::kChat:
      return "chat";
    case MessageType::kGroupchat:
      return "groupchat";
    case MessageType::kHeadline:
      return "headline";
  }
  return "normal";
}

const char* PresenceTypeName(PresenceType aType) {
  switch (aType) {
    case PresenceType::kAvailable:
      return nullptr;
    case PresenceType::kUnavailable:
      return "unavailable";
    case PresenceType::kSubscribe:
      return "subscribe";
    case PresenceType::kSubscribed:
      return "subscribed";
    case PresenceType::kUnsubscribe:
      return "unsubscribe";
    case PresenceType::kUnsubscribed:
      return "unsubscribed";
    case PresenceType::kProbe:
      return "probe";
  }
  return nullptr;
}

const char* ShowName(Show aShow) {
  switch (aShow) {
    case Show::kOnline:
      return nullptr;
    case Show::kAway:
      return "away";
    case Show::kChat:
      return "chat";
    case Show::kDoNotDisturb:
      return "dnd";
    case Show::kExtendedAway:
      return "xa";
  }
  return nullptr;
}

const char* IqTypeName(IqType aType) {
  switch (aType) {
    case IqType::kGet:
      return "get";
    case IqType::kSet:
      return "set";
    case IqType::kResult:
      return "result";
    case IqType::kError:
      return "error";
  }
  return "get";
}

Element Stanza(std::string_view aName) { return Element::Create(aName, kClientNamespace); }

// A stanza with its address and type, in that order; either may be left out.
Element Addressed(std::string_view aName, const Jid* aTo, const char* aType) {
  Element stanza = Stanza(aName);
  if (aTo) stanza.SetAttribute("to", aTo->ToString());
  if (aType) stanza.SetAttribute("type", aType);
  return stanza;
}

// An empty id is left for Client::SendIq to choose.
Element WithId(Element aStanza, std::string_view aId) {
  if (!aId.empty()) aStanza.SetAttribute("id", aId);
  return aStanza;
}

// An answer goes back to whoever asked; a request without a sender came
// from the account's server, and the answer then needs no address.
Element Answer(const Element& aRequest, IqType aType) {
  Element answer = Stanza("iq");
  if (aRequest.HasAttribute("from")) answer.SetAttribute("to", aRequest.Attribute("from"));
  answer.SetAttribute("type", IqTypeName(aType)).SetAttribute("id", aRequest.Attribute("id"));
  return answer;
}

}  // namespace

Element Message(const Jid& aTo, std::string_view aBody, MessageType aType) {
  Element message = Addressed("message", &aTo, MessageTypeName(aType));
  if (!aBody.empty()) message.AddChild("body").AddText(aBody);
  return message;
}

Element Presence(PresenceType aType) {
  return Addressed("presence", nullptr, PresenceTypeName(aType));
}

Element Presence(const Jid& aTo, PresenceType aType) {
  return Addressed("presence", &aTo, PresenceTypeName(aType));
}

Element Presence(Show aShow, std::string_view aStatus, int8_t aPriority) {
  Element presence = Stanza("presence");
  if (const char* show = ShowName(aShow)) presence.AddChild("show").AddText(show);
  if (!aStatus.empty()) presence.AddChild("status").AddText(aStatus);
  if (aPriority != 0) presence.AddChild("priority").AddText(std::to_string(aPriority));
  return presence;
}

Element Iq(IqType aType, std::string_view aId, const Element& aPayload) {
  return WithId(Addressed("iq", nullptr, IqTypeName(aType)), aId).Append(aPayload);
}

Element Iq(IqType aType, std::string_view aId, const Jid& aTo, const Element& aPayload) {
  return WithId(Addressed("iq", &aTo, IqTypeName(aType)), aId).Append(aPayload);
}

Element IqResult(const Element& aRequest, const Element& aPayload) {
  return Answer(aRequest, IqType::kResult).Append(aPayload);
}

Element IqError(const Element& aRequest, const StanzaError& aError) {
  Element answer = Answer(aRequest, IqType::kError);
  Element error = answer.AddChild("error");
  error.SetAttribute("type", aError.type);
  error.AddChild(aError.condition, kStanzas);
  if (!aError.text.empty()) error.AddChild("text", kStanzas).AddText(aError.text);
  return answer;
}

}  // namespace imclient
