#include "pdf_syntax/object/string.hpp"

#include <absl/container/inlined_vector.h>

#include <array>
#include <cstring>
#include <folivane_support/log.hpp>
#include <vector>

#include "../debug_fmt.hpp"
#include "pdf_syntax/byte_reader.hpp"
#include "pdf_syntax/reader.hpp"

namespace pdf_syntax::object::string {

namespace {

// Decoded bytes: short strings are decoded without touching the heap.
using Buffer = absl::InlinedVector<std::uint8_t, 64>;

constexpr std::string_view TARGET = "pdf_syntax::object::string";

constexpr int hex_value(std::uint8_t b) {
    if (b >= '0' && b <= '9') return b - '0';
    if (b >= 'A' && b <= 'F') return b - 'A' + 10;
    if (b >= 'a' && b <= 'f') return b - 'a' + 10;
    return -1;
}

// Functions marked hot run for every glyph or operator shown: the linker puts
// them side by side, so the path stays in the instruction cache.
// Steps over a literal string from its "(" to the matching ")"; false (at the
// end of the data) when the data end first or right after a backslash. With
// `plain`, also tells whether the string holds nothing to decode (no
// backslash, no end-of-line marker), so that its bytes can be taken as written.
[[gnu::hot]] bool skip_literal(byte_reader::Reader& reader, bool* plain = nullptr) {
    const Bytes data = reader.data();
    const std::size_t n = data.size();
    std::size_t i = reader.offset() + 1;  // after "("
    int depth = 1;
    bool to_decode = false;
    while (i < n) {
        const std::uint8_t b = data[i++];
        if (b == '(') {
            ++depth;
        } else if (b == ')') {
            if (--depth == 0) {
                reader.jump(i);
                if (plain) *plain = !to_decode;
                return true;
            }
        } else if (b == '\\') {
            to_decode = true;
            if (i >= n) break;
            ++i;
        } else if (b == '\r' || b == '\n') {
            to_decode = true;
        }
    }
    reader.jump(n);
    return false;
}

// Every end-of-line marker (CR, LF or CR LF) becomes one LF, so blank lines
// inside a string survive; a backslash before an end-of-line marker joins the
// lines and drops that one marker.
// Appends to `out` (a Buffer or a std::string).
template <class Out>
void decode_literal_into(Bytes content, Out& out) {
    out.reserve(out.size() + content.size());
    const std::size_t n = content.size();
    auto skip_eol = [&](std::size_t i) {  // i at CR or LF; gives the index after the marker
        if (content[i] == '\r' && i + 1 < n && content[i + 1] == '\n') return i + 2;
        return i + 1;
    };
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = content[i];
        if (b == '\r' || b == '\n') {
            out.push_back('\n');
            i = skip_eol(i);
            continue;
        }
        if (b != '\\') {
            out.push_back(b);
            ++i;
            continue;
        }
        // The extent scan guarantees a byte after every backslash.
        ++i;
        if (i >= n) break;
        const std::uint8_t e = content[i];
        switch (e) {
            case 'n':
                out.push_back('\n');
                ++i;
                break;
            case 'r':
                out.push_back('\r');
                ++i;
                break;
            case 't':
                out.push_back('\t');
                ++i;
                break;
            case 'b':
                out.push_back('\b');
                ++i;
                break;
            case 'f':
                out.push_back('\f');
                ++i;
                break;
            case '\r':
            case '\n':
                i = skip_eol(i);
                break;
            default:
                if (e >= '0' && e <= '7') {
                    unsigned value = 0;
                    std::size_t k = 0;
                    while (k < 3 && i < n && content[i] >= '0' && content[i] <= '7') {
                        value = value * 8 + (content[i] - '0');
                        ++i;
                        ++k;
                    }
                    if (value > 255)
                        folivane_support::log::warn(TARGET, "overflow occurred while parsing octal literal string");
                    else
                        out.push_back(static_cast<std::uint8_t>(value));
                } else {
                    out.push_back(e);  // "(", ")", "\" and any other byte: the backslash is dropped
                    ++i;
                }
        }
    }
}

Buffer decode_literal(Bytes content) {
    Buffer out;
    decode_literal_into(content, out);
    return out;
}

// The value of each byte as a hexadecimal digit; HEX_WHITE for white space
// (skipped) and HEX_BAD for every other byte.
constexpr std::uint8_t HEX_WHITE = 0xFE;
constexpr std::uint8_t HEX_BAD = 0xFF;
constexpr std::array<std::uint8_t, 256> HEX_TABLE = [] {
    std::array<std::uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
        const auto u = static_cast<std::uint8_t>(b);
        t[u] = byte_reader::is_white_space(u) ? HEX_WHITE
                                              : static_cast<std::uint8_t>(hex_value(u) < 0 ? HEX_BAD : hex_value(u));
    }
    return t;
}();

// Pairs of hexadecimal digits into `out`, white space ignored, an odd final
// digit as the high nibble; false on any other byte. Content streams show
// most text of some producers one short hexadecimal string at a time, so
// this is a table lookup per byte and one write per pair.
// The decoded bytes go after the first `base` bytes of `out` (a Buffer or a
// std::string); on failure `out` keeps only those.
template <class Out>
[[gnu::hot]] bool decode_hex(Bytes content, Out& out, std::size_t base = 0) {
    out.resize(base + content.size() / 2 + 1);
    auto* const begin = reinterpret_cast<std::uint8_t*>(out.data()) + base;
    std::uint8_t* w = begin;
    int high = -1;
    for (std::uint8_t b : content) {
        const std::uint8_t v = HEX_TABLE[b];
        if (v >= HEX_WHITE) {
            if (v == HEX_WHITE) continue;
            out.resize(base);
            return false;
        }
        if (high < 0) {
            high = v;
        } else {
            *w++ = static_cast<std::uint8_t>(high * 16 + v);
            high = -1;
        }
    }
    if (high >= 0) *w++ = static_cast<std::uint8_t>(high * 16);
    out.resize(base + static_cast<std::size_t>(w - begin));
    return true;
}

// Room for the decoded bytes of a short hexadecimal string, on the stack:
// content streams show glyphs a few at a time in such strings, and a heap
// buffer's growth for each cost more than its decoding. decode_hex asks for
// half the digits and one byte more.
class ShortHex {
public:
    static constexpr std::size_t CAPACITY = 64;
    // Whether the digits of `content` fit.
    static bool fits(Bytes content) { return content.size() / 2 + 1 <= CAPACITY; }
    void resize(std::size_t n) { size_ = n; }
    std::uint8_t* data() { return bytes_.data(); }
    Bytes bytes() const { return Bytes(bytes_.data(), size_); }

private:
    std::array<std::uint8_t, CAPACITY> bytes_;
    std::size_t size_ = 0;
};

// The position of the ">" that closes a hexadecimal string whose "<" stands
// at the reader's offset, or none (the reader then at the end).
[[gnu::hot]] std::optional<std::size_t> hex_close(byte_reader::Reader& reader) {
    const Bytes rest = reader.tail().subspan(1);
    const void* found = std::memchr(rest.data(), '>', rest.size());
    if (!found) {
        reader.jump(reader.len());
        return std::nullopt;
    }
    return reader.offset() + 1 + static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - rest.data());
}

}  // namespace

namespace {

// A hexadecimal string of at most this many bytes between its "<" and ">" is
// decoded as its end is looked for, in one pass: its pairs and an odd final
// digit fit a ShortHex. Content streams of some producers show every glyph
// with its own short string.
constexpr std::size_t FUSED_HEX_SPAN = 2 * (ShortHex::CAPACITY - 1);

// The short hexadecimal string whose "<" stands at the reader's offset,
// decoded into `out` as `decode_hex` would decode it, the reader after its
// ">"; false, with the reader unmoved, when no ">" closes it within
// FUSED_HEX_SPAN bytes.
[[gnu::hot]] bool read_short_hex(byte_reader::Reader& reader, ShortHex& out) {
    const Bytes data = reader.data();
    const std::uint8_t* const begin = data.data() + reader.offset() + 1;
    const std::size_t room = data.size() - reader.offset() - 1;
    const std::uint8_t* const limit = begin + (room < FUSED_HEX_SPAN ? room : FUSED_HEX_SPAN);
    std::uint8_t* const first = out.data();
    std::uint8_t* w = first;
    // Most such strings are pairs of digits alone ("<0F3A>"): those are read
    // a pair at a time, and only a string with anything else in it (white
    // space, an odd digit, a byte that is no digit) is read again byte by byte.
    for (const std::uint8_t* p = begin; p + 1 < limit; p += 2) {
        const std::uint8_t high = HEX_TABLE[p[0]];
        const std::uint8_t low = HEX_TABLE[p[1]];
        if ((high | low) >= 16) {
            if (p[0] != '>') break;
            reader.jump(static_cast<std::size_t>(p + 1 - data.data()));
            out.resize(static_cast<std::size_t>(w - first));
            return true;
        }
        *w++ = static_cast<std::uint8_t>(high * 16 + low);
    }
    w = first;
    int high = -1;
    bool bad = false;
    for (const std::uint8_t* p = begin; p < limit; ++p) {
        const std::uint8_t b = *p;
        if (b == '>') {
            reader.jump(static_cast<std::size_t>(p + 1 - data.data()));
            if (bad) {
                out.resize(0);
                return true;
            }
            if (high >= 0) *w++ = static_cast<std::uint8_t>(high * 16);
            out.resize(static_cast<std::size_t>(w - first));
            return true;
        }
        const std::uint8_t v = HEX_TABLE[b];
        if (v < HEX_WHITE) {
            if (high < 0) {
                high = v;
            } else {
                *w++ = static_cast<std::uint8_t>(high * 16 + v);
                high = -1;
            }
        } else if (v == HEX_BAD) {
            // A byte that is no digit empties the string, as decode_hex
            // does, but the string still ends at its ">".
            bad = true;
        }
    }
    return false;
}

// The decoded bytes of the string at the reader's offset, in `decoded`,
// `short_hex` or the input itself (a literal holding nothing to decode: no
// backslash, no end-of-line marker), the reader after the string; none,
// with the reader where its reading stopped, when it is not a string or is
// not closed.
[[gnu::hot]] std::optional<Bytes> read_bytes(byte_reader::Reader& reader, Buffer& decoded, ShortHex& short_hex) {
    auto first = reader.peek();
    if (!first) return std::nullopt;
    const std::size_t start = reader.offset();
    if (*first == '(') {
        bool plain = false;
        if (!skip_literal(reader, &plain)) return std::nullopt;
        const Bytes content = reader.data().subspan(start + 1, reader.offset() - start - 2);
        if (plain) return content;
        decoded = decode_literal(content);
        return Bytes(decoded.data(), decoded.size());
    }
    if (*first != '<') return std::nullopt;
    if (read_short_hex(reader, short_hex)) return short_hex.bytes();
    const auto close = hex_close(reader);
    if (!close) return std::nullopt;
    reader.jump(*close + 1);
    const Bytes digits = reader.data().subspan(start + 1, *close - start - 1);
    if (ShortHex::fits(digits)) {
        decode_hex(digits, short_hex);
        return short_hex.bytes();
    }
    decode_hex(digits, decoded);
    return Bytes(decoded.data(), decoded.size());
}

}  // namespace

std::optional<String> String::read(byte_reader::Reader& reader, const reader::ReaderContext& ctx) {
    Buffer decoded;
    ShortHex short_hex;
    const auto bytes = read_bytes(reader, decoded, short_hex);
    if (!bytes) return std::nullopt;

    // Strings of content streams and object streams were decrypted with their container.
    if (ctx.is_shared() && ctx.xref().is_encrypted() && !ctx.in_content_stream() && !ctx.in_object_stream()) {
        if (auto current = ctx.current_object()) {
            auto plain = ctx.xref().decrypt(current->obj_number, current->gen_number, *bytes, false);
            // Ciphertext is never handed out as the string's text.
            if (!plain) return std::nullopt;
            return String(Bytes(plain->data(), plain->size()));
        }
    }
    return String(*bytes);
}

[[gnu::hot]] std::optional<String> String::read_content(byte_reader::Reader& reader) {
    Buffer decoded;
    ShortHex short_hex;
    const auto bytes = read_bytes(reader, decoded, short_hex);
    if (!bytes) return std::nullopt;
    return String(*bytes);
}

[[gnu::hot]] bool String::read_content_into(byte_reader::Reader& reader, std::string& out) {
    auto first = reader.peek();
    if (!first) return false;
    const std::size_t start = reader.offset();
    if (*first == '(') {
        bool plain = false;
        if (!skip_literal(reader, &plain)) return false;
        const Bytes content = reader.data().subspan(start + 1, reader.offset() - start - 2);
        if (plain) {
            out.append(as_text(content));
        } else {
            decode_literal_into(content, out);
        }
        return true;
    }
    if (*first != '<') return false;
    const auto close = hex_close(reader);
    if (!close) return false;
    reader.jump(*close + 1);
    decode_hex(reader.data().subspan(start + 1, *close - start - 1), out, out.size());
    return true;
}

bool String::skip(byte_reader::Reader& reader, bool) {
    auto first = reader.peek();
    if (!first) return false;
    if (*first == '(') return skip_literal(reader);
    if (*first != '<') return false;
    const Bytes rest = reader.tail().subspan(1);
    const void* close = std::memchr(rest.data(), '>', rest.size());
    if (!close) {
        reader.jump(reader.len());
        return false;
    }
    reader.jump(reader.offset() + 2 + static_cast<std::size_t>(static_cast<const std::uint8_t*>(close) - rest.data()));
    return true;
}

std::string String::debug_string(bool alternate) const {
    return detail::debug_tuple("String", {detail::debug_byte_list(as_bytes(), alternate)}, alternate);
}

}  // namespace pdf_syntax::object::string
