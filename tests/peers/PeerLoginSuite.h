// The fixture of a suite that logs in to one real server: the server
// started once for the whole suite (it takes a while) with the account
// `Account::kUser` / `Account::kPassword`, the test CA trusted, and a client
// for the account per test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PeerClient.h"
#include "TestCertificates.h"
#include "nsPlatformSettings.h"

template <class Peer, class Account>
class PeerLoginSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    NS_SetPlatformSetting(kTrustAnchors, TestCertificates::Get().caFile);
    if (!Peer::Available()) return;
    sServer = std::make_unique<Peer>();
    if (!sServer->Start(Account::kUser, Account::kPassword, sStartError)) sServer.reset();
  }
  static void TearDownTestSuite() {
    sServer.reset();
    NS_ClearPlatformSetting(kTrustAnchors);
  }
  void SetUp() override {
    if (!Peer::Available()) GTEST_SKIP() << Account::kProgram << " is not installed";
    ASSERT_TRUE(sServer) << sStartError;
  }

  std::unique_ptr<PeerClient> Client(const std::string& aDomain = Peer::kDomain) {
    auto client = std::make_unique<PeerClient>(aDomain, sServer->Port());
    client->listener->username = NS_ConvertUTF8toUTF16(Account::kUser);
    client->listener->password = NS_ConvertUTF8toUTF16(Account::kPassword);
    return client;
  }

  static constexpr char kTrustAnchors[] = "security.trust_anchors";
  static inline std::unique_ptr<Peer> sServer;
  static inline std::string sStartError;
};
