#include "imclient/Roster.h"

#include <algorithm>
#include <set>

#include "imclient/Client.h"

namespace imclient {

namespace {

constexpr char kRoster[] = "jabber:iq:roster";

struct SubscriptionName {
  Subscription value;
  const char* name;
};

constexpr SubscriptionName kSubscriptions[] = {
    {Subscription::kNone, "none"}, {Subscription::kTo, "to"},         {Subscription::kFrom, "from"},
    {Subscription::kBoth, "both"}, {Subscription::kRemove, "remove"},
};

Subscription ReadSubscription(const std::string& aName) {
  for (const SubscriptionName& known : kSubscriptions) {
    if (aName == known.name) return known.value;
  }
  return Subscription::kNone;
}

const char* SubscriptionText(Subscription aValue) {
  for (const SubscriptionName& known : kSubscriptions) {
    if (aValue == known.value) return known.name;
  }
  return "none";
}

// An <item/>, or nothing when its address is not a valid JID.
std::optional<RosterItem> ReadItem(const Element& aItem) {
  std::optional<Jid> jid = Jid::Parse(aItem.Attribute("jid"));
  if (!jid) return std::nullopt;
  RosterItem item;
  item.jid = jid->Bare();
  item.name = aItem.Attribute("name");
  item.subscription = ReadSubscription(aItem.Attribute("subscription"));
  item.pendingOut = aItem.Attribute("ask") == "subscribe";
  for (const Element& group : aItem.Children("group", kRoster)) item.groups.push_back(group.Text());
  return item;
}

Element Query() { return Element::Create("query", kRoster); }

}  // namespace

Roster::Roster(Client& aClient) : mClient(aClient) {
  mClient.OnIq(kRoster, [this](const Element& aIq) { HandlePush(aIq); });
}

const RosterItem* Roster::Find(const Jid& aJid) const {
  const Jid bare = aJid.Bare();
  const auto found = std::find_if(mItems.begin(), mItems.end(),
                                  [&](const RosterItem& aItem) { return aItem.jid == bare; });
  return found == mItems.end() ? nullptr : &*found;
}

nsresult Roster::Request(std::function<void(const Element&)> aOnReply) {
  return mClient.SendIq(
      Iq(IqType::kGet, {}, Query()), [this, onReply = std::move(aOnReply)](const Element& aReply) {
        if (aReply && aReply.Attribute("type") == "result") {
          mItems.clear();
          // One item per contact, the first the server names; a removal
          // belongs in a push only.
          std::set<std::string> seen;
          for (const Element& element : aReply.Child("query", kRoster).Children("item", kRoster)) {
            std::optional<RosterItem> item = ReadItem(element);
            if (item && item->subscription != Subscription::kRemove &&
                seen.insert(item->jid.ToString()).second) {
              mItems.push_back(std::move(*item));
            }
          }
          if (mOnReceived) mOnReceived();
        }
        if (onReply) onReply(aReply);
      });
}

nsresult Roster::Set(const RosterItem& aItem, std::function<void(const Element&)> aOnReply) {
  Element query = Query();
  Element item = query.AddChild("item");
  item.SetAttribute("jid", aItem.jid.Bare().ToString());
  if (!aItem.name.empty()) item.SetAttribute("name", aItem.name);
  for (const std::string& group : aItem.groups) item.AddChild("group").AddText(group);
  return mClient.SendIq(Iq(IqType::kSet, {}, query), std::move(aOnReply));
}

nsresult Roster::Remove(const Jid& aJid, std::function<void(const Element&)> aOnReply) {
  Element query = Query();
  query.AddChild("item")
      .SetAttribute("jid", aJid.Bare().ToString())
      .SetAttribute("subscription", SubscriptionText(Subscription::kRemove));
  return mClient.SendIq(Iq(IqType::kSet, {}, query), std::move(aOnReply));
}

nsresult Roster::Subscribe(const Jid& aJid) {
  return mClient.Send(Presence(aJid.Bare(), PresenceType::kSubscribe));
}

nsresult Roster::Unsubscribe(const Jid& aJid) {
  return mClient.Send(Presence(aJid.Bare(), PresenceType::kUnsubscribe));
}

nsresult Roster::Approve(const Jid& aJid) {
  return mClient.Send(Presence(aJid.Bare(), PresenceType::kSubscribed));
}

nsresult Roster::Deny(const Jid& aJid) {
  return mClient.Send(Presence(aJid.Bare(), PresenceType::kUnsubscribed));
}

void Roster::HandlePush(const Element& aIq) {
  // Only the account's own server may change the roster: a push from
  // anyone else would let them plant or remove contacts.
  const std::string from = aIq.Attribute("from");
  const std::optional<Jid> sender = Jid::Parse(from);
  if (!from.empty() && (!sender || *sender != mClient.BoundJid().Bare())) {
    mClient.Send(IqError(aIq, {"cancel", "service-unavailable", {}}));
    return;
  }
  const std::vector<Element> items = aIq.Child("query", kRoster).Children("item", kRoster);
  std::optional<RosterItem> item;
  if (items.size() == 1) item = ReadItem(items.front());
  if (aIq.Attribute("type") != "set" || !item) {
    mClient.Send(IqError(aIq, {"modify", "bad-request", {}}));
    return;
  }
  Apply(*item);
  mClient.Send(IqResult(aIq));
  if (mOnPush) mOnPush(*item);
}

void Roster::Apply(const RosterItem& aItem) {
  const auto found = std::find_if(mItems.begin(), mItems.end(), [&](const RosterItem& aKnown) {
    return aKnown.jid == aItem.jid;
  });
  if (aItem.subscription == Subscription::kRemove) {
    if (found != mItems.end()) mItems.erase(found);
  } else if (found != mItems.end()) {
    *found = aItem;
  } else {
    mItems.push_back(aItem);
  }
}

void Roster::HandlePresence(const Element& aPresence) {
  if (aPresence.Attribute("type") != "subscribe" || !mOnSubscriptionRequest) return;
  if (std::optional<Jid> from = Jid::Parse(aPresence.Attribute("from"))) {
    mOnSubscriptionRequest(from->Bare());
  }
}

}  // namespace imclient
