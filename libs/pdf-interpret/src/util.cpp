/*
 * Builds 128-bit cache keys, turns PDF text strings into UTF-8 and decodes streams with a warning
 * on oversize. A key depends on the exact sequence of KeyBuilder calls: each call feeds one
 * running hash and returns the builder for chaining, and finish reads the result. Text decoding
 * picks one of three encodings from the leading bytes, and malformed UTF-16 or UTF-8 becomes
 * U+FFFD instead of failing.
 */
#include "pdf_interpret/util.hpp"

#include <array>

#include "folivane_support/pdf_doc_encoding.hpp"
#include "folivane_support/text.hpp"

namespace pdf_interpret::util {

namespace {

// Writes the low n bytes of v, lowest first, so keys do not depend on the host's byte order:
// 0x0102 with n = 4 gives 02 01 00 00.
void put_le(std::uint8_t* out, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

constexpr char32_t REPLACEMENT = 0xFFFD;

// A code PDFDocEncoding leaves undefined reads as the byte itself, except
// 127 and 159, which are no characters in Latin-1 either.
char32_t pdf_doc_char(std::uint8_t b) {
    if (folivane_support::pdf_doc_encoding::is_defined(b)) return folivane_support::pdf_doc_encoding::TABLE[b];
    return b == 0x7F || b == 0x9F ? REPLACEMENT : b;
}

void decode_utf16be(pdf_syntax::Bytes bytes, std::string& out) {
    std::vector<char16_t> units;
    units.reserve(bytes.size() / 2 + 1);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const char16_t hi = bytes[i];
        // An odd trailing byte is taken as the high half of a unit whose low half is 0, so a last
        // lone 0x41 becomes U+4100.
        const char16_t lo = i + 1 < bytes.size() ? bytes[i + 1] : 0;
        units.push_back(static_cast<char16_t>((hi << 8) | lo));
    }
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                // Each surrogate carries ten bits above the base 0x10000: D83D DE00 gives 0x10000
                // + (0x3D << 10) + 0x200 = 0x1F600. The extra increment below then skips the low
                // half.
                const char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
                folivane_support::text::append_utf8(out, c);
                ++i;
            } else {
                // Just the lone high surrogate is consumed; the unit after it is decoded in its
                // own right on the next turn.
                folivane_support::text::append_utf8(out, REPLACEMENT);
            }
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            // A low surrogate seen here has no high one before it, since a valid pair is consumed
            // whole above.
            folivane_support::text::append_utf8(out, REPLACEMENT);
        } else {
            folivane_support::text::append_utf8(out, u);
        }
    }
}

// UTF-8 with one U+FFFD per maximal ill-formed subpart.
void decode_utf8_lossy(pdf_syntax::Bytes s, std::string& out) {
    out += folivane_support::text::lossy_utf8(std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
}

}  // namespace

KeyBuilder& KeyBuilder::raw_u64(std::uint64_t value) {
    std::uint8_t le[8];
    put_le(le, value, 8);
    hasher_.write(le);
    return *this;
}

KeyBuilder& KeyBuilder::bytes(pdf_syntax::Bytes data) {
    // The length goes in first so that neighbouring fields cannot run together: "ab" then "c"
    // hashes differently from "a" then "bc".
    raw_u64(data.size());
    hasher_.write(data);
    return *this;
}

KeyBuilder& KeyBuilder::u32(std::uint32_t value) {
    std::uint8_t le[4];
    put_le(le, value, 4);
    hasher_.write(le);
    return *this;
}

KeyBuilder& KeyBuilder::u128(absl::uint128 value) {
    std::uint8_t le[16];
    put_le(le, absl::Uint128Low64(value), 8);
    put_le(le + 8, absl::Uint128High64(value), 8);
    hasher_.write(le);
    return *this;
}

KeyBuilder& KeyBuilder::opt_pair(std::optional<std::pair<std::uint32_t, std::uint32_t>> value) {
    // The 0 or 1 marker keeps an absent pair distinct from a present pair of zeros.
    raw_u64(value ? 1 : 0);
    if (value) {
        u32(value->first);
        u32(value->second);
    }
    return *this;
}

absl::uint128 KeyBuilder::finish() const {
    const folivane_support::Hash128 h = hasher_.finish();
    return absl::MakeUint128(h.high, h.low);
}

std::string decode_text_string(pdf_syntax::Bytes bytes) {
    std::string out;
    if (bytes.empty()) return out;
    // The byte order mark selects the encoding and is cut off, so a string of nothing but the mark
    // decodes to empty text.
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        decode_utf16be(bytes.subspan(2), out);
        return out;
    }
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        decode_utf8_lossy(bytes.subspan(3), out);
        return out;
    }
    out.reserve(bytes.size());
    for (std::uint8_t b : bytes) folivane_support::text::append_utf8(out, pdf_doc_char(b));
    return out;
}

std::optional<std::vector<std::uint8_t>> decode_or_warn(const pdf_syntax::object::stream::Stream& stream,
                                                        const interpret::WarningSink& sink) {
    auto decoded = stream.decoded_image(pdf_syntax::object::stream::ImageDecodeParams{});
    if (!decoded) {
        // An oversized stream is the one failure reported to the sink; callers learn of the others
        // through the empty result alone.
        if (decoded.error().kind == pdf_syntax::object::stream::DecodeFailure::Kind::StreamTooLarge) {
            sink(interpret::InterpreterWarning::stream_too_large(decoded.error().size, decoded.error().limit));
        }
        return std::nullopt;
    }
    return std::move(decoded->data);
}

}  // namespace pdf_interpret::util
