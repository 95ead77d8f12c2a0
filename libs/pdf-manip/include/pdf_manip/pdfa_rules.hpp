// The number rules and the bounded stream reading that the PDF/A conversion
// steps share: one copy of each, so that hundreds of steps round, parse and
// decode the same way.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/object.hpp"
#include "pdf_manip/error.hpp"

namespace pdf_manip::pdfa_rules {

// Nearest integer, halves away from zero (2.5 -> 3, -2.5 -> -3); beyond the
// 64-bit range the result saturates, and NaN gives 0.
std::int64_t round_half_away(double value);

// Integers as the steps read them from font programs, CMaps and content: an
// optional single "+" (and "-" for the signed form), then digits only, the
// value range checked. No white space, no second sign, nothing empty.
std::optional<std::int64_t> parse_i64(std::string_view text);
std::optional<std::uint32_t> parse_u32_dec(std::string_view text);
// The same grammar over hexadecimal digits (0-9, A-F, a-f).
std::optional<std::uint32_t> parse_u32_hex(std::string_view text);

// A decimal number: optional sign, digits with an optional fraction (at
// least one digit in all), optional exponent. "inf", "NaN", hexadecimal
// floats and surrounding white space are refused. A value too large for a
// double is an infinity of its sign, one too small a zero, as the steps'
// range clamps expect.
std::optional<double> parse_f64(std::string_view text);

// A stream's content as a step reads it: decoded through its filters with
// the document's references followed, leniently, within DEFAULT_DECODE_LIMIT
// (256 MiB: a few KB of Flate can expand to gigabytes, and the conversion
// runs in the desktop process). When decoding fails, for a limit hit as for
// damaged data of which nothing could be read, `bytes` holds the stored
// bytes and `decoded` is false: the stream is undecodable, and a step must
// leave it as stored rather than write those bytes back as plain content.
// Damaged data of which a part could be read gives that part with
// `complete` false: fit for reading, but a step that writes it back would
// make the loss of the rest permanent.
struct StepBytes {
    folivane_objkit::object::Bytes bytes;
    bool decoded = true;
    bool complete = true;
    // The stream decodes to more than the limit: sound data, perhaps, only
    // too large to take in. Never a reason to drop the stream.
    bool over_limit = false;
};
StepBytes decode_for_step(const folivane_objkit::document::Document& document,
                          const folivane_objkit::object::Stream& stream);

// One complete zlib stream inflated for a step, at most `limit` bytes of
// output. A damaged stream gives "FlateDecode failed: {}", more output than
// `limit` the FlateLimit error. Raw deflate without the zlib header is not
// accepted here.
std::expected<folivane_objkit::object::Bytes, ManipError> inflate_for_step(std::span<const std::uint8_t> bytes,
                                                                           std::size_t limit);

}  // namespace pdf_manip::pdfa_rules
