// Keyed digests: HMAC (RFC 2104) and the password-based key derivation
// built on it, PBKDF2 with HMAC (RFC 8018), for the digest algorithms of
// nsICryptoHash. Every result is as long as the digest; the functions fail
// with NS_ERROR_INVALID_ARG for an algorithm that is not one of them.
#pragma once

#include <cstdint>

#include "nsError.h"
#include "nsString.h"

// The length in bytes of a digest of `aAlgorithm`; 0 for an unknown one.
uint32_t NS_DigestLength(uint32_t aAlgorithm);

nsresult NS_ComputeHmac(uint32_t aAlgorithm, const nsACString& aKey, const nsACString& aData,
                        nsACString& aResult);

// NS_ERROR_INVALID_ARG also for zero iterations.
nsresult NS_DerivePbkdf2(uint32_t aAlgorithm, const nsACString& aPassword, const nsACString& aSalt,
                         uint32_t aIterations, nsACString& aResult);
