// Small helpers of the interpreter: content keys, PDF text strings and stream
// decoding that reports a stream stopped at its size limit.
#pragma once

#include <absl/numeric/int128.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_support/siphash.hpp"
#include "pdf_interpret/interpret/settings.hpp"
#include "pdf_syntax/bytes.hpp"
#include "pdf_syntax/object/stream.hpp"

namespace pdf_interpret::util {

// The message of a 128-bit content key, field by field; `finish` hashes it
// with SipHash-1-3 under the zero key (first output word in the low half).
class KeyBuilder {
public:
    // A byte string: its length as 64 bits little-endian, then its bytes.
    KeyBuilder& bytes(pdf_syntax::Bytes data);
    KeyBuilder& bytes(std::string_view data) { return bytes(pdf_syntax::as_bytes(data)); }
    // 4 bytes little-endian.
    KeyBuilder& u32(std::uint32_t value);
    // 16 bytes little-endian.
    KeyBuilder& u128(absl::uint128 value);
    // 0 or 1 as 64 bits little-endian, then the two values (4 bytes each) when present.
    KeyBuilder& opt_pair(std::optional<std::pair<std::uint32_t, std::uint32_t>> value);
    // 8 bytes little-endian, without a length.
    KeyBuilder& raw_u64(std::uint64_t value);
    absl::uint128 finish() const;

private:
    folivane_support::SipHasher128 hasher_;
};

namespace detail {
inline void add(KeyBuilder& k, std::string_view v) { k.bytes(v); }
inline void add(KeyBuilder& k, const char* v) { k.bytes(std::string_view(v)); }
inline void add(KeyBuilder& k, pdf_syntax::Bytes v) { k.bytes(v); }
inline void add(KeyBuilder& k, const std::vector<std::uint8_t>& v) { k.bytes(pdf_syntax::Bytes(v)); }
inline void add(KeyBuilder& k, std::uint32_t v) { k.u32(v); }
inline void add(KeyBuilder& k, int v) { k.u32(static_cast<std::uint32_t>(v)); }
inline void add(KeyBuilder& k, absl::uint128 v) { k.u128(v); }
inline void add(KeyBuilder& k, std::optional<std::pair<std::uint32_t, std::uint32_t>> v) { k.opt_pair(v); }
}  // namespace detail

// The key of a tuple of byte strings, 32-bit and 128-bit integers and optional
// pairs of 32-bit integers, in tuple order.
template <class... Fields>
absl::uint128 hash128(const Fields&... fields) {
    KeyBuilder k;
    (detail::add(k, fields), ...);
    return k.finish();
}

// A PDF text string as UTF-8: UTF-16BE after FE FF, UTF-8 after EF BB BF
// (ill-formed parts replaced by U+FFFD), otherwise PDFDocEncoding.
std::string decode_text_string(pdf_syntax::Bytes bytes);
inline std::string decode_text_string(std::string_view bytes) {
    return decode_text_string(pdf_syntax::as_bytes(bytes));
}

// The stream's bytes after its filters (no image parameters). A stream stopped
// at its decoded-size limit sends StreamTooLarge to the sink; every failure
// gives none.
std::optional<std::vector<std::uint8_t>> decode_or_warn(const pdf_syntax::object::stream::Stream& stream,
                                                        const interpret::WarningSink& sink);

}  // namespace pdf_interpret::util
