// Every seed and every finding of the fuzzers (fuzz/corpus) run once
// through the Windows backends. The fuzzers need clang's libFuzzer, which
// MinGW-w64 does not have, but what they once found must pass here too:
// the parser on Expat built from source, Base64 on crypt32, the digests on
// BCrypt, SASLprep on Libidn built from source. A target aborts on a broken
// invariant, which ends the run as a crash.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// The targets' entry points, each renamed by the build.
extern "C" int FuzzTarget_socket_input(const uint8_t* aData, size_t aSize);
extern "C" int FuzzTarget_proxy_reply(const uint8_t* aData, size_t aSize);
extern "C" int FuzzTarget_digest_md5(const uint8_t* aData, size_t aSize);
extern "C" int FuzzTarget_base64(const uint8_t* aData, size_t aSize);
extern "C" int FuzzTarget_scram(const uint8_t* aData, size_t aSize);

namespace {

struct FuzzTarget {
  const char* name;  // its folder in fuzz/corpus
  int (*run)(const uint8_t*, size_t);
};

class FuzzCorpus : public ::testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzCorpus, EveryInputRuns) {
  const std::filesystem::path folder =
      std::filesystem::path(IM_SOURCE_DIR) / "fuzz" / "corpus" / GetParam().name;
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  bool any = false;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(0, GetParam().run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    any = true;
  }
  EXPECT_TRUE(any) << "no inputs in " << folder;
}

INSTANTIATE_TEST_SUITE_P(, FuzzCorpus,
                         ::testing::Values(FuzzTarget{"socket_input", FuzzTarget_socket_input},
                                           FuzzTarget{"proxy_reply", FuzzTarget_proxy_reply},
                                           FuzzTarget{"digest_md5", FuzzTarget_digest_md5},
                                           FuzzTarget{"base64", FuzzTarget_base64},
                                           FuzzTarget{"scram", FuzzTarget_scram}),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

}  // namespace
