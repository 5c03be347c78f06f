// The order in which a transport tries the addresses of a host: as the
// resolver gave them, or with the two families taking turns, the way
// RFC 8305 (section 4) orders them, so that a family that does not work
// on this network costs one attempt rather than all of its addresses.
#pragma once

#include <asio/ip/tcp.hpp>
#include <vector>

// `aAddresses` with IPv6 and IPv4 alternating, starting with the family of
// the first one; each family keeps its own order, and what one family has
// left over comes last.
std::vector<asio::ip::tcp::endpoint> NS_InterleaveAddressFamilies(
    const std::vector<asio::ip::tcp::endpoint>& aAddresses);
