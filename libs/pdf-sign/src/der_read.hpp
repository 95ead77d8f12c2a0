// The DER header reader of the PKCS#8 walk and the leaf-certificate walk:
// definite lengths of at most four bytes, each checked against what remains.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace folivane_sign::der {

struct Element {
    std::uint8_t tag = 0;                 // the first tag byte
    std::span<const std::uint8_t> whole;  // header and content
    std::span<const std::uint8_t> content;
};

// The element at the start of `in`, or none when its header does not read
// (truncated, indefinite or five-byte-plus length) or its length runs past
// the end of `in`.
inline std::optional<Element> read_element(std::span<const std::uint8_t> in) {
    std::size_t at = 0;
    if (in.empty()) return std::nullopt;
    const std::uint8_t tag = in[at++];
    if ((tag & 0x1F) == 0x1F) {
        // High tag number: continuation bytes while the high bit is set.
        while (true) {
            if (at >= in.size()) return std::nullopt;
            if ((in[at++] & 0x80) == 0) break;
        }
    }
    if (at >= in.size()) return std::nullopt;
    const std::uint8_t first = in[at++];
    std::size_t length = 0;
    if (first < 0x80) {
        length = first;
    } else {
        const std::size_t count = first & 0x7F;
        if (count == 0 || count > 4) return std::nullopt;
        if (in.size() - at < count) return std::nullopt;
        for (std::size_t i = 0; i < count; ++i) length = (length << 8) | in[at++];
    }
    if (length > in.size() - at) return std::nullopt;
    return Element{tag, in.subspan(0, at + length), in.subspan(at, length)};
}

}  // namespace folivane_sign::der
