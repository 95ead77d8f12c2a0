// Coded test data written as bit strings.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace ccitt_test {

// Bytes from a string of '0' and '1' (other characters are spacing), padded
// with zero bits to a whole byte.
inline std::vector<std::uint8_t> bits(std::string_view text) {
    std::vector<std::uint8_t> out;
    unsigned n = 0;
    for (const char c : text) {
        if (c != '0' && c != '1') continue;
        if (n % 8 == 0) out.push_back(0);
        if (c == '1') out.back() |= static_cast<std::uint8_t>(0x80 >> (n % 8));
        ++n;
    }
    return out;
}

}  // namespace ccitt_test
