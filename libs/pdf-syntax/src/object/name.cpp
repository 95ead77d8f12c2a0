/*
 * Turns the raw bytes of a PDF name into their decoded form and gives text for display. Name::read
 * lets skip_name_like find the extent, then hands the bytes after the slash to the constructor,
 * which resolves the # escapes. from_decoded skips that step, so a # in its input stays a #. The
 * text methods ask is_utf8 first, since decoded bytes may take any value.
 */
#include "pdf_syntax/object/name.hpp"

#include <vector>

#include "../debug_fmt.hpp"
#include "pdf_syntax/byte_reader.hpp"

namespace pdf_syntax::object::name {

namespace {

int hex_value(std::uint8_t b) {
    if (b >= '0' && b <= '9') return b - '0';
    if (b >= 'A' && b <= 'F') return b - 'A' + 10;
    if (b >= 'a' && b <= 'f') return b - 'a' + 10;
    return -1;
}

}  // namespace

Name::Name(Bytes raw) {
    bool has_escape = false;
    for (std::uint8_t b : raw)
        if (b == '#') has_escape = true;
    if (!has_escape) {
        bytes_ = SmallBytes(raw);
        return;
    }
    // Decoding never lengthens, so short names decode on the stack.
    std::uint8_t small[256];
    std::vector<std::uint8_t> large;
    const bool fits = raw.size() <= sizeof small;
    if (!fits) large.reserve(raw.size());
    std::size_t n = 0;
    auto emit = [&](std::uint8_t b) {
        if (fits)
            small[n++] = b;
        else
            large.push_back(b);
    };
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const std::uint8_t b = raw[i];
        // A # without two hex digits behind it is kept as it stands: A#42 gives AB (4 * 16 + 2 =
        // 66), while A#4 and A#G1 come out unchanged.
        if (b == '#' && raw.size() - i >= 3) {
            const int hi = hex_value(raw[i + 1]);
            const int lo = hex_value(raw[i + 2]);
            if (hi >= 0 && lo >= 0) {
                emit(static_cast<std::uint8_t>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        emit(b);
    }
    bytes_ = fits ? SmallBytes(Bytes(small, n)) : SmallBytes(Bytes(large.data(), large.size()));
}

Name Name::from_decoded(Bytes decoded) {
    Name name;
    name.bytes_ = SmallBytes(decoded);
    return name;
}

bool is_utf8(Bytes s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const std::uint8_t c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        // C0 and C1 are left out because they could only start overlong two-byte forms; the range
        // check below therefore tests just lengths three and four.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (n - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const std::uint8_t cc = s[i + k];
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuses overlong forms, surrogates and values past the Unicode range: E0 80 80 gives 0,
        // below 0x800, and F4 90 80 80 gives 0x110000.
        if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// Names that are not UTF-8 all give the same text here, so it cannot tell them apart.
std::string_view Name::as_str() const {
    if (is_utf8(as_bytes())) return view();
    return "{non-ascii key}";
}

std::string Name::debug_string(bool alternate) const {
    if (is_utf8(as_bytes())) return detail::debug_quoted(view());
    return detail::debug_byte_list(as_bytes(), alternate);
}

bool skip_name_like(byte_reader::Reader& reader, bool with_slash) {
    if (with_slash) {
        if (reader.peek() != std::optional<std::uint8_t>('/')) return false;
        reader.advance(1);
    }
    // A local index over the bytes: names are stepped over for every key of
    // every dictionary read.
    const Bytes data = reader.data();
    const std::size_t start = reader.offset();
    std::size_t i = start;
    while (i < data.size() && !byte_reader::is_stop(data[i])) ++i;
    reader.jump(i);
    // A lone slash counts as an empty name, but without the slash at least one byte must be taken.
    return with_slash || i > start;
}

std::optional<Name> Name::read(byte_reader::Reader& reader, const reader::ReaderContext&) {
    const std::size_t start = reader.offset();
    if (!skip_name_like(reader, true)) return std::nullopt;
    return Name(reader.data().subspan(start + 1, reader.offset() - start - 1));
}

}  // namespace pdf_syntax::object::name
