// The element readers of the signing library: DER headers for the PKCS#8
// walk and the leaf-certificate walk, and the BER form the signature readers
// accept (indefinite lengths, as NSS writes its CMS). Every length is
// checked against what remains before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace folivane_sign::der {

struct Element {
    std::uint8_t tag = 0;                 // the first tag byte
    std::span<const std::uint8_t> whole;  // header and content (and end-of-contents)
    std::span<const std::uint8_t> content;
    bool indefinite = false;  // the content ended with 00 00, not with a length
};

// The nesting of indefinite-length elements a reader follows; deeper input
// is refused instead of recursing without end.
inline constexpr std::size_t MAX_INDEFINITE_DEPTH = 32;

namespace detail {

// The identifier and length octets at the start of `in`: the offset of the
// content and its length, or none for an indefinite length when `indefinite`
// is set. False when the header does not read.
inline bool read_header(std::span<const std::uint8_t> in, std::size_t& at, std::size_t& length, bool& indefinite) {
    at = 0;
    length = 0;
    indefinite = false;
    if (in.empty()) return false;
    const std::uint8_t tag = in[at++];
    if ((tag & 0x1F) == 0x1F) {
        // High tag number: continuation bytes while the high bit is set.
        while (true) {
            if (at >= in.size()) return false;
            if ((in[at++] & 0x80) == 0) break;
        }
    }
    if (at >= in.size()) return false;
    const std::uint8_t first = in[at++];
    if (first < 0x80) {
        length = first;
    } else if (first == 0x80) {
        indefinite = true;
    } else {
        const std::size_t count = first & 0x7F;
        if (count > 4) return false;
        if (in.size() - at < count) return false;
        for (std::size_t i = 0; i < count; ++i) length = (length << 8) | in[at++];
    }
    return true;
}

}  // namespace detail

// The element at the start of `in`, or none when its header does not read
// (truncated, indefinite or five-byte-plus length) or its length runs past
// the end of `in`.
inline std::optional<Element> read_element(std::span<const std::uint8_t> in) {
    std::size_t at = 0;
    std::size_t length = 0;
    bool indefinite = false;
    if (!detail::read_header(in, at, length, indefinite) || indefinite) return std::nullopt;
    if (length > in.size() - at) return std::nullopt;
    return Element{in[0], in.subspan(0, at + length), in.subspan(at, length), false};
}

// As `read_element`, and a constructed element may also have an indefinite
// length: its content is the elements up to the end-of-contents octets
// 00 00, each read the same way (nested ones too, up to
// MAX_INDEFINITE_DEPTH), every one within `in`.
inline std::optional<Element> read_ber(std::span<const std::uint8_t> in, std::size_t depth = 0) {
    std::size_t at = 0;
    std::size_t length = 0;
    bool indefinite = false;
    if (!detail::read_header(in, at, length, indefinite)) return std::nullopt;
    if (!indefinite) {
        if (length > in.size() - at) return std::nullopt;
        return Element{in[0], in.subspan(0, at + length), in.subspan(at, length), false};
    }
    // Only a constructed element may leave its length open.
    if ((in[0] & 0x20) == 0 || depth >= MAX_INDEFINITE_DEPTH) return std::nullopt;
    std::size_t end = at;
    while (true) {
        if (in.size() - end >= 2 && in[end] == 0 && in[end + 1] == 0) break;
        const auto inner = read_ber(in.subspan(end), depth + 1);
        if (!inner) return std::nullopt;
        end += inner->whole.size();
    }
    return Element{in[0], in.subspan(0, end + 2), in.subspan(at, end - at), true};
}

// The elements of a content, one after the other, in the BER form.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> content) : rest_(content) {}

    bool empty() const { return rest_.empty(); }
    std::span<const std::uint8_t> rest() const { return rest_; }
    // The next element, or none (and the reader stays put) when it does not read.
    std::optional<Element> next() {
        auto element = read_ber(rest_);
        if (element) rest_ = rest_.subspan(element->whole.size());
        return element;
    }

private:
    std::span<const std::uint8_t> rest_;
};

}  // namespace folivane_sign::der
