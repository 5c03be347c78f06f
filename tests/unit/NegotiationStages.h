// The points of the negotiation that the tests of its failures bring a
// socket to, each with what the server says to get there.
#pragma once

#include <string>

#include "NegotiationFixture.h"

namespace stages {

using namespace wire;

inline const Stage kConnected{"Connected", {}, {}};
inline const Stage kAwaitingFeatures{"AwaitingFeatures", {}, {ServerHeader()}};
inline const Stage kAwaitingProceed{"AwaitingProceed",
                                    [](FakeListener& aListener) { aListener.useTLS = PR_TRUE; },
                                    {ServerHeader() + Features(kStartTlsFeature)}};
inline const Stage kAwaitingChallenge{
    "AwaitingChallenge", {}, {ServerHeader() + Features(Mechanisms({"DIGEST-MD5"}))}};
inline const Stage kAwaitingSuccess{"AwaitingSuccess",
                                    {},
                                    {ServerHeader() + Features(Mechanisms({"DIGEST-MD5"})),
                                     Sasl("challenge", Base64(kDigestChallenge))}};
inline const Stage kAwaitingBindResult{
    "AwaitingBindResult",
    {},
    {ServerHeader() + Features(Mechanisms({"PLAIN"})), Sasl("success"),
     ServerHeader("s2") + Features(std::string(kBindFeature) + kSessionFeature)}};
inline const Stage kAwaitingSessionResult{
    "AwaitingSessionResult",
    {},
    {ServerHeader() + Features(Mechanisms({"PLAIN"})), Sasl("success"),
     ServerHeader("s2") + Features(std::string(kBindFeature) + kSessionFeature),
     BindResult("alice@example.com/desk")}};
inline const Stage kReady{
    "Ready",
    {},
    {ServerHeader() + Features(Mechanisms({"PLAIN"})), Sasl("success"),
     ServerHeader("s2") + Features(std::string(kBindFeature) + kSessionFeature),
     BindResult("alice@example.com/desk"), Iq("session_1", "result")}};
inline void NoXmpp10(FakeListener& aListener) { aListener.useXmpp10 = PR_FALSE; }
inline const Stage kAwaitingLegacyQueryResult{
    "AwaitingLegacyQueryResult", NoXmpp10, {ServerHeader()}};
inline const Stage kAwaitingLegacyCredentialsResult{
    "AwaitingLegacyCredentialsResult",
    NoXmpp10,
    {ServerHeader(), Iq("auth_1", "result", kDigestOffer)}};
inline const Stage kLegacyReady{
    "LegacyReady",
    NoXmpp10,
    {ServerHeader(), Iq("auth_1", "result", kDigestOffer), Iq("auth_1", "result")}};

}  // namespace stages
