// The network address of NSPR's I/O layer, for Windows builds: the union
// the socket transport fills for its peer and its own address, with NSPR's
// layout (family first, port and IPv4 address in network order); its own
// member names, since Windows' headers take NSPR's as macros.
#pragma once

#include <cstdint>

#include "prtypes.h"

#define PR_AF_LOCAL 1
#define PR_AF_INET 2
#define PR_AF_INET6 23
// In host order, as NSPR has it.
#define PR_INADDR_LOOPBACK 0x7f000001

typedef struct PRIPv6Addr {
  union {
    uint8_t _pr_s6_u8[16];
    uint16_t _pr_s6_u16[8];
    uint32_t _pr_s6_u32[4];
    uint64_t _pr_s6_u64[2];
  } _pr_s6_un;
} PRIPv6Addr;

#define pr_s6_addr _pr_s6_un._pr_s6_u8
#define pr_s6_addr16 _pr_s6_un._pr_s6_u16
#define pr_s6_addr32 _pr_s6_un._pr_s6_u32

typedef union PRNetAddr {
  struct {
    uint16_t family;
    char data[14];
  } raw;
  struct {
    uint16_t family;
    uint16_t port;
    uint32_t ip;
    char pad[8];
  } inet;
  struct {
    uint16_t family;
    uint16_t port;
    uint32_t flowinfo;
    PRIPv6Addr ip;
    uint32_t scope_id;
  } ipv6;
} PRNetAddr;
