// ASCIIHexDecode, ASCII85Decode and RunLengthDecode over the read side's
// decoders, with this side's rules for data that do not end cleanly.
#include <algorithm>
#include <array>
#include <limits>

#include "filters/decoders.hpp"
#include "folivane_support/byte_class.hpp"
#include "folivane_support/log.hpp"
#include "folivane_support/num.hpp"
#include "pdf_syntax/filter/ascii_85.hpp"
#include "pdf_syntax/filter/ascii_hex.hpp"
#include "pdf_syntax/filter/run_length.hpp"

namespace folivane_objkit::object::detail {

namespace {

// These filters leave NUL out of their white space.
constexpr bool is_filter_whitespace(std::uint8_t b) {
    return folivane_support::byte_class::is_white_space_without_nul(b);
}

Error ascii85_error(std::string_view reason) { return error::DecompressError::ascii85(reason); }

// The value of five base-85 digits, each step checked in 32 bits.
std::expected<std::uint32_t, Error> group_value(const std::array<std::uint8_t, 5>& digits) {
    std::uint32_t v = 0;
    for (const std::uint8_t d : digits) {
        auto m = folivane_support::num::checked_mul<std::uint32_t>(v, 85);
        if (!m) return std::unexpected(ascii85_error("multiplication overflow"));
        auto s = folivane_support::num::checked_add<std::uint32_t>(*m, d);
        if (!s) return std::unexpected(ascii85_error("group value does not fit in 32 bits"));
        v = *s;
    }
    return v;
}

}  // namespace

std::expected<Bytes, Error> decode_ascii_hex(std::span<const std::uint8_t> input) {
    namespace hex = pdf_syntax::filter::ascii_hex;
    // The whole input is decoded before the chain checks its limit, so a bad
    // digit anywhere is reported as such.
    auto out = hex::decode(input, {std::numeric_limits<std::uint64_t>::max()}, pdf_syntax::filter::NulByte::Invalid);
    if (out) return std::move(*out);
    return std::unexpected(error::DecompressError::ascii_hex("invalid hex digit"));
}

std::expected<Bytes, Error> decode_ascii85(std::span<const std::uint8_t> input, std::size_t limit, bool strict,
                                           DecodeNotes& notes) {
    std::span<const std::uint8_t> data = input;
    if (strict) {
        while (!data.empty() && is_filter_whitespace(data.back())) data = data.first(data.size() - 1);
        if (data.size() < 2 || data[data.size() - 2] != '~' || data.back() != '>') {
            return std::unexpected(ascii85_error("missing the ~> end-of-data marker"));
        }
        data = data.first(data.size() - 2);
    } else if (data.size() >= 2 && data[data.size() - 2] == '~' && data.back() == '>') {
        data = data.first(data.size() - 2);
    } else {
        folivane_support::log::warn(TARGET, "ASCII85 stream is missing its EOD marker");
    }

    namespace a85 = pdf_syntax::filter::ascii_85;
    a85::Groups g = a85::decode_groups(data, {limit}, {pdf_syntax::filter::NulByte::Invalid, a85::ZInGroup::Stops});
    switch (g.end) {
        case a85::GroupsEnd::InputEnded:
            break;
        case a85::GroupsEnd::OverLimit:
            return std::unexpected(limit_exceeded(limit));
        case a85::GroupsEnd::ZInGroup:
            return std::unexpected(ascii85_error("z character is not allowed in the middle of a group"));
        case a85::GroupsEnd::Overflow:
            return std::unexpected(group_value(g.digits).error());
        case a85::GroupsEnd::Tilde:
        case a85::GroupsEnd::OutsideAlphabet:
            if (strict) return std::unexpected(ascii85_error("byte outside the ASCII85 alphabet"));
            // The tilde of an end marker followed by trailing white space ends
            // the data normally; any other byte cuts it short.
            if (g.end == a85::GroupsEnd::OutsideAlphabet)
                notes.lose("ASCII85 data holds a byte outside its alphabet; the rest was not decoded");
            break;
    }
    const int n = g.pending;
    if (n == 1 && strict) return std::unexpected(ascii85_error("final group of a single character"));
    if (n >= 1) {
        for (int k = n; k < 5; ++k) g.digits[static_cast<std::size_t>(k)] = 84;
        auto v = group_value(g.digits);
        if (!v) return std::unexpected(v.error());
        for (int k = 0; k < n - 1; ++k) g.bytes.push_back(static_cast<std::uint8_t>(*v >> (24 - 8 * k)));
    }
    if (g.bytes.size() > limit) return std::unexpected(limit_exceeded(limit));
    return std::move(g.bytes);
}

std::expected<Bytes, Error> decode_run_length(std::span<const std::uint8_t> input, std::size_t limit) {
    namespace rl = pdf_syntax::filter::run_length;
    rl::Runs r = rl::decode_runs(input, {limit});
    if (r.end == rl::RunsEnd::OverLimit) return std::unexpected(limit_exceeded(limit));
    // A literal run cut by the end of the data keeps the bytes it has.
    if (r.end == rl::RunsEnd::CutLiteral) {
        if (input.size() - r.at > limit - r.bytes.size()) return std::unexpected(limit_exceeded(limit));
        r.bytes.insert(r.bytes.end(), input.begin() + static_cast<std::ptrdiff_t>(r.at), input.end());
    }
    return std::move(r.bytes);
}

}  // namespace folivane_objkit::object::detail
