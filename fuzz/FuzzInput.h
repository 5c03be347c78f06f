// Reads a fuzzer's input as the settings of a run and the bytes a server
// sends, cut into chunks whose lengths the input chooses too, so that the
// fuzzer explores every way the network can split a transcript.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

class FuzzInput {
 public:
  FuzzInput(const uint8_t* aData, size_t aSize)
      : mRest(reinterpret_cast<const char*>(aData), aSize) {}

  // The next byte of settings (0 once the input is used up).
  uint8_t TakeByte() {
    if (mRest.empty()) return 0;
    const auto byte = static_cast<uint8_t>(mRest.front());
    mRest.remove_prefix(1);
    return byte;
  }

  // The next `aLength` bytes, or what is left when that is less.
  std::string_view Take(size_t aLength) {
    const std::string_view part = mRest.substr(0, aLength);
    mRest.remove_prefix(part.size());
    return part;
  }

  // The next chunk of what is left: mostly short, now and then all of it,
  // with lengths drawn from `aSeed`.
  std::string_view TakeChunk(uint32_t& aSeed) {
    aSeed = aSeed * 1103515245u + 12345u;
    const uint32_t draw = aSeed >> 16;
    const size_t length = draw % 16 == 0 ? mRest.size() : 1 + draw % 97;
    const std::string_view chunk = mRest.substr(0, length);
    mRest.remove_prefix(chunk.size());
    return chunk;
  }

  // What is left up to the next zero byte, which is dropped; all of it
  // when there is none.
  std::string_view TakeUntilZero() {
    const size_t zero = mRest.find('\0');
    const std::string_view part = mRest.substr(0, zero);
    mRest.remove_prefix(zero == std::string_view::npos ? mRest.size() : zero + 1);
    return part;
  }

  bool Empty() const { return mRest.empty(); }
  std::string_view Rest() const { return mRest; }

 private:
  std::string_view mRest;
};
