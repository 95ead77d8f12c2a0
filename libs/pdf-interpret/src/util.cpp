#include "pdf_interpret/util.hpp"

#include <array>

#include "folivane_support/text.hpp"

namespace pdf_interpret::util {

namespace {

inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
}

void put_le(std::uint8_t* out, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

constexpr char32_t REPLACEMENT = 0xFFFD;

// PDFDocEncoding where it differs from Latin-1: 0x18..0x1F and 0x7F..0xA0.
constexpr std::array<char32_t, 8> DOC_18 = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr std::array<char32_t, 34> DOC_7F = {
    REPLACEMENT, 0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,      0x2039, 0x203A, 0x2212,
    0x2030,      0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01,      0xFB02, 0x0141, 0x0152,
    0x0160,      0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, REPLACEMENT, 0x20AC};

char32_t pdf_doc_char(std::uint8_t b) {
    if (b >= 0x18 && b <= 0x1F) return DOC_18[b - 0x18];
    if (b >= 0x7F && b <= 0xA0) return DOC_7F[b - 0x7F];
    return b;
}

void decode_utf16be(pdf_syntax::Bytes bytes, std::string& out) {
    std::vector<char16_t> units;
    units.reserve(bytes.size() / 2 + 1);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const char16_t hi = bytes[i];
        const char16_t lo = i + 1 < bytes.size() ? bytes[i + 1] : 0;
        units.push_back(static_cast<char16_t>((hi << 8) | lo));
    }
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                const char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
                folivane_support::text::append_utf8(out, c);
                ++i;
            } else {
                folivane_support::text::append_utf8(out, REPLACEMENT);
            }
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            folivane_support::text::append_utf8(out, REPLACEMENT);
        } else {
            folivane_support::text::append_utf8(out, u);
        }
    }
}

// UTF-8 with one U+FFFD per maximal ill-formed subpart.
void decode_utf8_lossy(pdf_syntax::Bytes s, std::string& out) {
    std::size_t i = 0;
    while (i < s.size()) {
        const std::uint8_t b0 = s[i];
        if (b0 < 0x80) {
            out.push_back(static_cast<char>(b0));
            ++i;
            continue;
        }
        int need = 0;
        std::uint8_t lo = 0x80, hi = 0xBF;
        char32_t c = 0;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
            c = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            c = b0 & 0x0F;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            c = b0 & 0x07;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        } else {
            folivane_support::text::append_utf8(out, REPLACEMENT);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < need; ++k, ++j) {
            const std::uint8_t lower = k == 0 ? lo : 0x80;
            const std::uint8_t upper = k == 0 ? hi : 0xBF;
            if (j >= s.size() || s[j] < lower || s[j] > upper) {
                ok = false;
                break;
            }
            c = (c << 6) | (s[j] & 0x3F);
        }
        if (!ok) {
            folivane_support::text::append_utf8(out, REPLACEMENT);
            i = j;  // the maximal subpart ends before the offending byte
            continue;
        }
        folivane_support::text::append_utf8(out, c);
        i = j;
    }
}

std::uint64_t load_le64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int k = 7; k >= 0; --k) v = (v << 8) | p[k];
    return v;
}

}  // namespace

KeyBuilder::KeyBuilder()
    : v0_(0x736f6d6570736575ull),
      v1_(0x646f72616e646f6dull ^ 0xee),
      v2_(0x6c7967656e657261ull),
      v3_(0x7465646279746573ull) {}

void KeyBuilder::write(const std::uint8_t* data, std::size_t n) {
    length_ += n;
    std::size_t i = 0;
    // Bytes that complete a pending word.
    while (ntail_ != 0 && i < n) {
        tail_ |= std::uint64_t{data[i++]} << (8 * ntail_);
        if (++ntail_ == 8) {
            compress(tail_);
            tail_ = 0;
            ntail_ = 0;
        }
    }
    // Whole words: font programs and image data run through here, so the
    // bulk of a key goes eight bytes at a time.
    for (; n - i >= 8; i += 8) compress(load_le64(data + i));
    for (; i < n; ++i) tail_ |= std::uint64_t{data[i]} << (8 * ntail_++);
}

void KeyBuilder::compress(std::uint64_t word) {
    v3_ ^= word;
    sip_round(v0_, v1_, v2_, v3_);
    v0_ ^= word;
}

KeyBuilder& KeyBuilder::raw_u64(std::uint64_t value) {
    std::uint8_t le[8];
    put_le(le, value, 8);
    write(le, 8);
    return *this;
}

KeyBuilder& KeyBuilder::bytes(pdf_syntax::Bytes data) {
    raw_u64(data.size());
    write(data.data(), data.size());
    return *this;
}

KeyBuilder& KeyBuilder::u32(std::uint32_t value) {
    std::uint8_t le[4];
    put_le(le, value, 4);
    write(le, 4);
    return *this;
}

KeyBuilder& KeyBuilder::u128(absl::uint128 value) {
    std::uint8_t le[16];
    put_le(le, absl::Uint128Low64(value), 8);
    put_le(le + 8, absl::Uint128High64(value), 8);
    write(le, 16);
    return *this;
}

KeyBuilder& KeyBuilder::opt_pair(std::optional<std::pair<std::uint32_t, std::uint32_t>> value) {
    raw_u64(value ? 1 : 0);
    if (value) {
        u32(value->first);
        u32(value->second);
    }
    return *this;
}

absl::uint128 KeyBuilder::finish() const {
    std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    const std::uint64_t b = (static_cast<std::uint64_t>(length_ & 0xff) << 56) | tail_;
    v3 ^= b;
    sip_round(v0, v1, v2, v3);
    v0 ^= b;
    v2 ^= 0xee;
    for (int i = 0; i < 3; ++i) sip_round(v0, v1, v2, v3);
    const std::uint64_t h1 = v0 ^ v1 ^ v2 ^ v3;
    v1 ^= 0xdd;
    for (int i = 0; i < 3; ++i) sip_round(v0, v1, v2, v3);
    const std::uint64_t h2 = v0 ^ v1 ^ v2 ^ v3;
    return absl::MakeUint128(h2, h1);
}

std::string decode_text_string(pdf_syntax::Bytes bytes) {
    std::string out;
    if (bytes.empty()) return out;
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
        if (decoded.error().kind == pdf_syntax::object::stream::DecodeFailure::Kind::StreamTooLarge) {
            sink(interpret::InterpreterWarning::stream_too_large(decoded.error().size, decoded.error().limit));
        }
        return std::nullopt;
    }
    return std::move(decoded->data);
}

}  // namespace pdf_interpret::util
