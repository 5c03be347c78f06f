/// @file
/// The roster and presence subscriptions (RFC 6121).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "imclient/Element.h"
#include "imclient/Jid.h"
#include "nsError.h"

namespace imclient {

class Client;

/// Whose presence each side sees (RFC 6121 section 2.1.2.5).
enum class Subscription {
  kNone,    ///< neither side
  kTo,      ///< the account sees the contact's presence
  kFrom,    ///< the contact sees the account's presence
  kBoth,    ///< both
  kRemove,  ///< only in a roster push: the item is gone
};

/// One contact of the roster.
struct RosterItem {
  Jid jid;                                          ///< the contact's bare address
  std::string name;                                 ///< the name the user gave it; may be empty
  Subscription subscription = Subscription::kNone;  ///< whose presence each side sees
  bool pendingOut = false;          ///< a subscription request to the contact awaits its answer
  std::vector<std::string> groups;  ///< the groups it is in

  /// Equal when every field is.
  bool operator==(const RosterItem&) const = default;
};

/// The account's contact list as the server keeps it, and the presence
/// subscriptions. Part of a Client; used on the main thread.
///
/// Request fetches the roster; the server then tells of every change
/// (roster pushes, accepted only from the account's own server), which
/// update Items and reach OnPush. Set and Remove ask the server for a
/// change; it arrives as a push.
class Roster {
 public:
  Roster(const Roster&) = delete;
  Roster& operator=(const Roster&) = delete;

  /// The items, in the server's order; empty until a Request is answered.
  const std::vector<RosterItem>& Items() const { return mItems; }
  /// The item of `aJid`'s bare address, or null.
  const RosterItem* Find(const Jid& aJid) const;

  /// Asks the server for the roster; Items is replaced and OnReceived
  /// called when it answers with the roster. `aOnReply`, if given, hears
  /// the server's answer whatever it is (an error with its StanzaError),
  /// or a null Element when the session ends first.
  nsresult Request(std::function<void(const Element&)> aOnReply = {});
  /// Adds the item or changes its name and groups (the subscription is not
  /// set this way). `aOnReply`, if given, hears the server's answer.
  nsresult Set(const RosterItem& aItem, std::function<void(const Element&)> aOnReply = {});
  /// Removes the item, which also cancels the subscriptions both ways.
  nsresult Remove(const Jid& aJid, std::function<void(const Element&)> aOnReply = {});

  /// The roster has arrived.
  void OnReceived(std::function<void()> aHandler) { mOnReceived = std::move(aHandler); }
  /// An item has been added, changed or (subscription kRemove) removed.
  void OnPush(std::function<void(const RosterItem&)> aHandler) { mOnPush = std::move(aHandler); }

  /// Asks `aJid` (its bare address) to let the account see its presence.
  nsresult Subscribe(const Jid& aJid);
  /// Stops seeing `aJid`'s presence.
  nsresult Unsubscribe(const Jid& aJid);
  /// Lets `aJid` see the account's presence: the answer to its request.
  nsresult Approve(const Jid& aJid);
  /// Refuses `aJid`'s request, or takes back an approval.
  nsresult Deny(const Jid& aJid);
  /// A contact asks to see the account's presence (with its bare
  /// address); answer with Approve or Deny, now or later.
  void OnSubscriptionRequest(std::function<void(const Jid&)> aHandler) {
    mOnSubscriptionRequest = std::move(aHandler);
  }

 private:
  friend class Client;
  explicit Roster(Client& aClient);
  void HandlePush(const Element& aIq);
  void HandlePresence(const Element& aPresence);
  void Apply(const RosterItem& aItem);

  Client& mClient;
  std::vector<RosterItem> mItems;
  std::function<void()> mOnReceived;
  std::function<void(const RosterItem&)> mOnPush;
  std::function<void(const Jid&)> mOnSubscriptionRequest;
};

}  // namespace imclient
