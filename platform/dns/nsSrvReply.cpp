#include "nsSrvReply.h"

#include <ares.h>
#include <arpa/nameser.h>

#include <cstdint>

namespace {

constexpr size_t kHeaderLength = 12;
constexpr size_t kQuestionTail = 4;  // type, class
constexpr size_t kRecordFixed = 10;  // type, class, TTL, data length
constexpr size_t kSrvFixed = 6;      // priority, weight, port
constexpr unsigned char kPointer = 0xC0;

uint16_t ReadShort(const unsigned char* aAt) { return static_cast<uint16_t>(aAt[0] << 8 | aAt[1]); }

// What walking a name found.
enum class Name { kFits, kTooLong, kMalformed };

// Walks the name at `aAt` as c-ares expands it, following compression
// pointers, and sets `aAfter` to the offset just past it where it stands.
// Its length on the wire counts every label with its length byte and the
// root's zero byte; the walk stops as soon as that is too long. Each jump
// must get somewhere: no more jumps than the message has bytes.
Name WalkName(const unsigned char* aReply, size_t aLength, size_t aAt, size_t& aAfter) {
  size_t wireLength = 0;
  size_t jumps = 0;
  bool jumped = false;
  while (true) {
    if (aAt >= aLength) return Name::kMalformed;
    const unsigned char length = aReply[aAt];
    if ((length & kPointer) == kPointer) {
      if (aAt + 1 >= aLength || ++jumps > aLength) return Name::kMalformed;
      if (!jumped) aAfter = aAt + 2;
      jumped = true;
      aAt = static_cast<size_t>(length & ~kPointer) << 8 | aReply[aAt + 1];
      continue;
    }
    wireLength += 1 + length;
    if (wireLength > NS_MAX_WIRE_NAME_LENGTH) return Name::kTooLong;
    if (length == 0) {
      if (!jumped) aAfter = aAt + 1;
      return Name::kFits;
    }
    aAt += 1 + length;
  }
}

// Whether an SRV record of the answer has a target that no name can be.
// What cannot be walked is left to c-ares, which fails on it.
bool HasOverlongTarget(const unsigned char* aReply, size_t aLength) {
  if (aLength < kHeaderLength) return false;
  const uint16_t questions = ReadShort(aReply + 4);
  const uint16_t answers = ReadShort(aReply + 6);
  size_t at = kHeaderLength;
  for (uint16_t i = 0; i < questions; ++i) {
    size_t after = 0;
    if (WalkName(aReply, aLength, at, after) == Name::kMalformed) return false;
    at = after + kQuestionTail;
  }
  for (uint16_t i = 0; i < answers; ++i) {
    size_t after = 0;
    if (WalkName(aReply, aLength, at, after) == Name::kMalformed) return false;
    if (after + kRecordFixed > aLength) return false;
    const uint16_t type = ReadShort(aReply + after);
    const uint16_t dataClass = ReadShort(aReply + after + 2);
    const size_t dataLength = ReadShort(aReply + after + 8);
    const size_t data = after + kRecordFixed;
    if (data + dataLength > aLength) return false;
    // The records c-ares keeps: SRV in class IN with room for the fixed part.
    if (type == ns_t_srv && dataClass == ns_c_in && dataLength >= kSrvFixed) {
      size_t targetEnd = 0;
      if (WalkName(aReply, aLength, data + kSrvFixed, targetEnd) == Name::kTooLong) return true;
    }
    at = data + dataLength;
  }
  return false;
}

}  // namespace

nsresult NS_DNSStatusOf(int aAresStatus) {
  switch (aAresStatus) {
    case ARES_SUCCESS:
      return NS_OK;
    case ARES_ENODATA:
    case ARES_ENOTFOUND:
      return NS_ERROR_UNKNOWN_HOST;
    case ARES_ETIMEOUT:
      return NS_ERROR_NET_TIMEOUT;
    case ARES_ECONNREFUSED:
    case ARES_EREFUSED:
      return NS_ERROR_CONNECTION_REFUSED;
    case ARES_ENOMEM:
      return NS_ERROR_OUT_OF_MEMORY;
    default:
      return NS_ERROR_FAILURE;
  }
}

nsresult NS_ParseSrvReply(const unsigned char* aReply, int aLength,
                          std::vector<nsSrvTarget>& aRecords) {
  aRecords.clear();
  if (!aReply || aLength < 0) return NS_ERROR_FAILURE;
  if (HasOverlongTarget(aReply, static_cast<size_t>(aLength))) return NS_ERROR_FAILURE;
  ares_srv_reply* replies = nullptr;
  const int parsed = ares_parse_srv_reply(aReply, aLength, &replies);
  if (parsed != ARES_SUCCESS) return NS_DNSStatusOf(parsed);
  for (const ares_srv_reply* reply = replies; reply; reply = reply->next) {
    aRecords.push_back(
        {reply->host ? reply->host : "", reply->port, reply->priority, reply->weight});
  }
  ares_free_data(replies);
  return NS_OK;
}
