// Whether a server certificate carries the name a connection expects, by
// the rules the OpenSSL backend applies (RFC 6125): a host name is matched
// against the certificate's DNS names, or against its common name when it
// has none; a "*" stands for one whole leftmost label of at least three;
// an IP address is matched against the certificate's IP addresses alone.
#pragma once

#include <string>
#include <vector>

struct nsCertificateNames {
  std::vector<std::string> dnsNames;
  // Each 4 or 16 bytes, in network order.
  std::vector<std::string> ipAddresses;
  std::string commonName;
};

bool NS_CertificateNamesMatch(const nsCertificateNames& aNames, const std::string& aServerName);
