// What a server says when it refuses a step of the negotiation, for an
// owner that wants the words that go with a failure: a SASL failure's
// condition and text, or those of the error in an iq's reply (a legacy
// login, a resource binding, a session refused).
#pragma once

#include "imIXmppSocketObserver.h"
#include "nsIDOMElement.h"
#include "nsString.h"

namespace negotiation {

// Tells an observer that answers imIXmppSocketDetailObserver, right before
// it hears `aFailure`, what `aRefusal` says: the name of its condition, the
// first child element in `aNamespace` other than a text, and that text when
// it gives one ("the server said not-authorized", "the server said
// account-disabled: Your account has expired"). Control characters become
// spaces and both parts are cut to a length for a person to read; nothing
// is said when there is no condition. Returns `aFailure`.
nsresult TellRefusal(imIXmppSocketObserver* aObserver, nsresult aFailure, nsIDOMElement* aRefusal,
                     const char16_t* aNamespace);

// The same for an iq of type "error": the words of its child element
// "error", whose condition and text are in the stanzas' error namespace.
nsresult TellIqError(imIXmppSocketObserver* aObserver, nsresult aFailure, nsIDOMElement* aIq);

}  // namespace negotiation
