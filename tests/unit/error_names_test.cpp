// Every result code a header declares has a name and a meaning, and the
// name is the constant's own; unknown codes give none.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "imErrorNames.h"
#include "imIXmppSocket.h"

namespace {

struct Declared {
  std::string name;
  nsresult code;
  std::string header;
};

// "constexpr nsresult NAME = 0x...;" in every header of `aFolder`.
std::vector<Declared> DeclaredCodes(const std::filesystem::path& aFolder) {
  const std::regex declaration(R"(constexpr\s+nsresult\s+(\w+)\s*=\s*(0x[0-9A-Fa-f]+|\d+)\s*;)");
  std::vector<Declared> found;
  for (const auto& entry : std::filesystem::directory_iterator(aFolder)) {
    if (entry.path().extension() != ".h") continue;
    std::ifstream file(entry.path());
    std::stringstream text;
    text << file.rdbuf();
    const std::string content = text.str();
    for (std::sregex_iterator match(content.begin(), content.end(), declaration), end; match != end;
         ++match) {
      found.push_back({(*match)[1], static_cast<nsresult>(std::stoul((*match)[2], nullptr, 0)),
                       entry.path().filename().string()});
    }
  }
  return found;
}

TEST(ErrorNames, EveryDeclaredCodeHasItsNameAndAMeaning) {
  std::vector<Declared> codes = DeclaredCodes(IM_SOURCE_DIR "/public");
  // Every part of the platform that declares codes.
  std::vector<Declared> platform;
  for (const auto& part : std::filesystem::directory_iterator(IM_SOURCE_DIR "/platform")) {
    if (!std::filesystem::is_directory(part.path() / "include")) continue;
    const std::vector<Declared> declared = DeclaredCodes(part.path() / "include");
    platform.insert(platform.end(), declared.begin(), declared.end());
  }
  ASSERT_FALSE(codes.empty() || platform.empty()) << "the headers were not found";
  codes.insert(codes.end(), platform.begin(), platform.end());
  for (const Declared& declared : codes) {
    SCOPED_TRACE(declared.name + " in " + declared.header);
    const char* name = IM_ErrorName(declared.code);
    ASSERT_NE(nullptr, name);
    EXPECT_EQ(declared.name, name);
    const char* meaning = IM_ErrorText(declared.code);
    ASSERT_NE(nullptr, meaning);
    EXPECT_GT(std::string(meaning).size(), 5u);
    EXPECT_NE('.', std::string(meaning).back());
  }
}

TEST(ErrorNames, Description) {
  EXPECT_EQ(
      "IM_ERROR_AUTH_FAILED (0x807b0007): authentication failed (wrong user name or password, or "
      "no usable mechanism)",
      IM_DescribeResult(IM_ERROR_AUTH_FAILED));
  EXPECT_EQ(
      "NS_ERROR_CONNECTION_REFUSED (0x804b000d): nothing accepts connections at that "
      "address and port",
      IM_DescribeResult(NS_ERROR_CONNECTION_REFUSED));
  EXPECT_EQ(nullptr, IM_ErrorName(0x807B00FF));
  EXPECT_EQ(nullptr, IM_ErrorText(0x807B00FF));
  EXPECT_EQ("0x807b00ff", IM_DescribeResult(0x807B00FF));
}

}  // namespace
