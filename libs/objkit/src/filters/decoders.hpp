// The single filters of the decoding chain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "folivane_objkit/object.hpp"

namespace folivane_objkit::object::detail {

inline constexpr std::string_view TARGET = "folivane_objkit::object";

// What a lenient decode had to give up. A decode that skipped data must not
// be written back in place of the encoded bytes.
struct DecodeNotes {
    bool lossy = false;
    std::string reason;
    void lose(std::string why) {
        if (!lossy) reason = std::move(why);
        lossy = true;
    }
};

// Every decoder gets a limit (the chain's, or DEFAULT_DECODE_LIMIT) and
// stops producing at limit + 1 bytes, enough to tell that it was passed.
inline std::size_t cap_for(std::size_t limit) { return limit == static_cast<std::size_t>(-1) ? limit : limit + 1; }
inline Error limit_exceeded(std::size_t limit) { return error::DecompressError::memory_limit_exceeded(limit); }

// `expected` (0: unknown) sizes the first buffer of the lenient reading.
std::expected<Bytes, Error> decode_flate(std::span<const std::uint8_t> input, std::size_t limit, bool strict,
                                         DecodeNotes& notes, std::size_t expected = 0);
std::expected<Bytes, Error> decode_lzw(std::span<const std::uint8_t> input, const Dictionary* params, std::size_t limit,
                                       bool strict, DecodeNotes& notes);
std::expected<Bytes, Error> decode_ascii_hex(std::span<const std::uint8_t> input);
std::expected<Bytes, Error> decode_ascii85(std::span<const std::uint8_t> input, std::size_t limit, bool strict,
                                           DecodeNotes& notes);
std::expected<Bytes, Error> decode_run_length(std::span<const std::uint8_t> input, std::size_t limit);
std::expected<Bytes, Error> decode_predictor(Bytes data, const Dictionary* params, bool strict, DecodeNotes& notes);
std::expected<Bytes, Error> decode_ccitt_fax(std::span<const std::uint8_t> input, const Dictionary* params,
                                             std::size_t limit);
// `params` may hold /JBIG2Globals as a direct stream whose content is the
// decoded globals (the document puts it there); a reference is not followed.
std::expected<Bytes, Error> decode_jbig2(std::span<const std::uint8_t> input, const Dictionary* params,
                                         std::size_t limit);
// With `own_space` (the image names its /ColorSpace) the samples come as
// coded, without the conversions the file's colour specification asks for.
std::expected<Bytes, Error> decode_jpx(std::span<const std::uint8_t> input, bool own_space);

// An Integer or Boolean entry of a parameter dictionary; another variant
// counts as absent.
const std::int64_t* int_param(const Dictionary* params, std::string_view key);
const bool* bool_param(const Dictionary* params, std::string_view key);

}  // namespace folivane_objkit::object::detail
