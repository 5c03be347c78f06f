#include "TestCertificates.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

std::string Folder() {
  const char* folder = std::getenv("IM_TEST_CERTIFICATES");
  if (!folder || !*folder) {
    throw std::runtime_error("IM_TEST_CERTIFICATES is not set: run under script_host.py");
  }
  return folder;
}

std::string Contents(const std::string& aPath) {
  std::ifstream file(aPath, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + aPath);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

ServerIdentity Load(const std::string& aFolder, const char* aLabel) {
  const std::string base = aFolder + "\\" + aLabel;
  return {aLabel, Contents(base + ".der"), Contents(base + ".sha256")};
}

}  // namespace

TestCertificates::TestCertificates() {
  const std::string folder = Folder();
  caFile = folder + "\\ca.pem";
  good = Load(folder, "good");
  goodAskingForClient = good;
  goodAskingForClient.label = "good+askclient";
  subdomains = Load(folder, "subdomains");
  expired = Load(folder, "expired");
  wrongName = Load(folder, "wrongName");
  selfSigned = Load(folder, "selfSigned");
  untrustedIssuer = Load(folder, "untrustedIssuer");
  clientOnly = Load(folder, "clientOnly");
}

const TestCertificates& TestCertificates::Get() {
  static const TestCertificates certificates;
  return certificates;
}
