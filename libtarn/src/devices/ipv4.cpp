#include "devices/ipv4.h"

namespace tarnsim {

bool parse_ipv4(const char* text, std::uint32_t& address) {
    if (!text) return false;  // the rules below allow 15 characters at most
    std::uint32_t result = 0;
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && *p++ != '.') return false;
        if (*p < '0' || *p > '9') return false;
        if (*p == '0' && p[1] >= '0' && p[1] <= '9') return false;  // leading zero
        unsigned value = 0;
        int digits = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            if (++digits > 3) return false;
            value = value * 10 + unsigned(*p - '0');
        }
        if (value > 255) return false;
        result = (result << 8) | value;
    }
    if (*p != '\0') return false;
    address = result;
    return true;
}

bool is_netmask(std::uint32_t mask) {
    if (mask == 0) return false;
    const std::uint32_t host = ~mask;
    return (host & (host + 1)) == 0;  // the host part is 0...01...1
}

}  // namespace tarnsim
