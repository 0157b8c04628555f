// The IPv4 checks that the device configuration and the network settings
// both apply.
#pragma once

#include <cstdint>

namespace tarnsim {

// Strict dotted-quad IPv4: four decimal octets 0..255 without signs, spaces
// or leading zeros (which some parsers read as octal).
bool parse_ipv4(const char* text, std::uint32_t& address);
// Ones followed by zeros, with at least one network bit.
bool is_netmask(std::uint32_t mask);

}  // namespace tarnsim
