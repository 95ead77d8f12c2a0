// String decoding: ToUnicode CMaps, a font's encoding and its fall-backs,
// ligature expansion, and PDF text strings.
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "folivane_extract/text.hpp"
#include "folivane_support/log.hpp"
#include "folivane_support/text.hpp"
#include "pdf_font/cmap.hpp"
#include "pdf_font/cmap/bcmap/embedded.hpp"
#include "pdf_font/cmap/parse.hpp"
#include "util.hpp"

namespace folivane_extract::text {

using folivane_objkit::object::Stream;
using folivane_support::text::append_utf8;

namespace {

bool is_white(char32_t c) { return folivane_support::text::is_white_space(c); }

// A hexadecimal unsigned 32-bit number; 0 when empty, not hexadecimal or too large.
std::uint32_t hex_u32(std::string_view s) {
    if (s.empty() || s.size() > 8) {
        // Leading zeros may make a longer spelling of a small number.
        const auto nz = s.find_first_not_of('0');
        // Ten digits such as 0000000041 still read as 0x41, because only the digits from the first
        // non-zero one on count towards the limit of eight.
        if (s.empty() || (nz != std::string_view::npos && s.size() - nz > 8)) return 0;
        s = nz == std::string_view::npos ? std::string_view("0") : s.substr(nz);
    }
    // At most eight digits are left here, so the sum can't overflow 32 bits.
    std::uint32_t v = 0;
    for (char c : s) {
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        // One bad character makes the whole number 0; the digits read before it are not kept.
        if (d < 0) return 0;
        v = v * 16 + static_cast<std::uint32_t>(d);
    }
    return v;
}

int hex_digit(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// UTF-16 big-endian units (pairs of bytes) to UTF-8, unpaired surrogates
// replaced by U+FFFD; an odd last byte is dropped.
template <class Out>
void utf16be(std::span<const std::uint8_t> b, Out&& put) {
    const std::size_t n = b.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t u = (char32_t{b[2 * i]} << 8) | b[2 * i + 1];
        // A high surrogate needs another whole unit after it; without the bound on i, the read of
        // the low unit could run past the end of the bytes.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
            const char32_t lo = (char32_t{b[2 * i + 2]} << 8) | b[2 * i + 3];
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The extra step of i
                // then passes over the low unit, which would otherwise be read again as unpaired.
                put(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
        }
        // A high surrogate with no low one after it is replaced alone; the unit that follows is
        // read on its own in the next turn.
        put(u >= 0xD800 && u <= 0xDFFF ? U'\uFFFD' : u);
    }
}

// Tab, line feed and carriage return are the control bytes below 0x20 that count as text; bytes
// from 0x20 up are kept, 0x7F to 0x9F among them.
bool latin1_keeps(std::uint8_t b) { return b >= 0x20 || b == 0x09 || b == 0x0A || b == 0x0D; }

// Splits the text at every occurrence of `begin`, each piece cut at its first `end`.
template <class F>
void for_each_block(std::string_view text, std::string_view begin, std::string_view end, F&& f) {
    std::size_t at = text.find(begin);
    while (at != std::string_view::npos) {
        const std::size_t start = at + begin.size();
        const std::size_t next = text.find(begin, start);
        // The piece ends at the next begin keyword at the latest, so a block that lacks its end
        // keyword can't swallow the block after it.
        std::string_view piece =
            text.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
        if (auto e = piece.find(end); e != std::string_view::npos) piece = piece.substr(0, e);
        if (!piece.empty()) f(piece);
        at = next;
    }
}

// Inserts while the map has room; reports the first refusal once.
struct CappedMap {
    // Held by reference: the map must outlive this object, and parse_cmap returns it after the
    // last put.
    ToUnicodeMap& map;
    bool warned = false;
    void put(std::uint32_t code, std::string text) {
        // A full map still takes a code it already holds, since replacing its text doesn't make
        // the map grow.
        if (map.size() >= TO_UNICODE_CAP && !map.contains(code)) {
            if (!warned)
                folivane_support::log::warn(TARGET, "ToUnicode map holds {} codes; further entries dropped",
                                            TO_UNICODE_CAP);
            // The flag does two jobs: it keeps the warning from repeating, and it tells
            // parse_cmap's caller that the map is incomplete.
            warned = true;
            return;
        }
        map.insert_or_assign(code, std::move(text));
    }
};

void utf8_of(std::string& out, char32_t c) { append_utf8(out, c); }

}  // namespace

// Text and marks are extended together, because append_decomposed looks up the mark of a character
// by the character's own index. The other string is copied from and keeps its contents.
void DecodedPdfString::extend(DecodedPdfString&& other) {
    text += other.text;
    marks.insert(marks.end(), other.marks.begin(), other.marks.end());
}

// Reads a CMap destination: a single byte is a code point by itself, an even number of bytes is
// UTF-16 big-endian, and any other number gives an empty string.
std::string hex_to_unicode_string(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(hex.size() / 2 + 1);
    std::size_t i = 0;
    for (; i + 1 < hex.size(); i += 2) {
        const int hi = hex_digit(hex[i]);
        const int lo = hex_digit(hex[i + 1]);
        // A pair with a character that isn't hexadecimal is skipped whole, so the pairs after it
        // keep their alignment.
        if (hi >= 0 && lo >= 0) bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    if (i < hex.size()) {
        if (const int d = hex_digit(hex[i]); d >= 0) bytes.push_back(static_cast<std::uint8_t>(d));
    }
    std::string out;
    if (bytes.empty()) return out;
    // "41" is one byte and gives U+0041 directly; "0041" goes through the UTF-16 reading below and
    // gives the same letter.
    if (bytes.size() == 1) {
        utf8_of(out, bytes[0]);
        return out;
    }
    if (bytes.size() % 2 == 1) return out;
    utf16be(bytes, [&](char32_t c) { utf8_of(out, c); });
    return out;
}

namespace {

// The map of a CMap's text; `warned` tells whether entries were dropped
// (and said so).
ToUnicodeMap parse_cmap(std::string_view text, bool& warned) {
    ToUnicodeMap map;
    CappedMap capped{map};
    for_each_block(text, "beginbfchar", "endbfchar", [&](std::string_view block) {
        std::vector<std::string> tokens;
        // Set only between an opening and a closing angle bracket, so whatever stands outside the
        // brackets is ignored. A second opening bracket before the closing one starts the token
        // afresh.
        std::optional<std::string> open;
        std::string_view rest = block;
        while (!rest.empty()) {
            // Maps are ASCII but for the odd name: a byte below 0x80 is its
            // own character, taken without a call to the decoder.
            const auto b = static_cast<unsigned char>(rest.front());
            char32_t c = b;
            if (b < 0x80)
                rest.remove_prefix(1);
            else
                c = folivane_support::text::next_utf8(rest).value_or(U'\uFFFD');
            if (c == '<') {
                open.emplace();
            } else if (c == '>') {
                if (open) tokens.push_back(std::move(*open));
                open.reset();
            } else if (open && !is_white(c)) {
                if (c < 0x80)
                    open->push_back(static_cast<char>(c));
                else
                    utf8_of(*open, c);
            }
        }
        // Tokens alternate between code and text, and a last code without a text is dropped:
        // <0003> <0020> maps 3 to a space. The key is the number alone, so <03> and <0003> share
        // one entry; telling them apart is left to the map read by length.
        for (std::size_t i = 0; i + 1 < tokens.size(); i += 2)
            capped.put(hex_u32(tokens[i]), hex_to_unicode_string(tokens[i + 1]));
    });
    // The range blocks are read after all bfchar blocks, wherever they stand in the text, so a
    // range replaces the text that a bfchar entry gave the same code.
    for_each_block(text, "beginbfrange", "endbfrange", [&](std::string_view block) {
        std::vector<std::string> tokens;
        std::vector<std::vector<std::string>> arrays;
        std::optional<std::vector<std::string>> array;
        std::size_t i = 0;
        while (i < block.size()) {
            const char c = block[i];
            if (c == '<') {
                const std::size_t close = block.find('>', i + 1);
                // A token that is never closed runs to the end of its block.
                const std::string_view raw =
                    block.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
                std::string token;
                std::string_view rest = raw;
                while (!rest.empty()) {
                    const auto ch = folivane_support::text::next_utf8(rest).value_or(U'\uFFFD');
                    if (!is_white(ch)) utf8_of(token, ch);
                }
                // Inside square brackets a token is a member of the array; outside, it is a part
                // of a triple of low code, high code and destination.
                if (array)
                    array->push_back(std::move(token));
                else
                    tokens.push_back(std::move(token));
                i = close == std::string_view::npos ? block.size() : close + 1;
                continue;
            }
            if (c == '[') {
                array.emplace();
            } else if (c == ']' && array) {
                arrays.push_back(std::move(*array));
                array.reset();
                // The empty token holds the array's place as a destination, so that the triples
                // stay aligned: <01> <02> [<0041> <0042>] leaves "01", "02" and "" here, with the
                // two members in arrays.
                tokens.emplace_back();
            }
            ++i;
        }
        // Arrays were stored in the order of their empty tokens, so walking the triples in that
        // order pairs them up again.
        std::size_t next_array = 0;
        for (std::size_t t = 0; t + 2 < tokens.size(); t += 3) {
            const std::uint32_t lo = hex_u32(tokens[t]);
            const std::uint32_t hi = hex_u32(tokens[t + 1]);
            const std::string& dest = tokens[t + 2];
            if (dest.empty()) {
                if (next_array >= arrays.size()) continue;
                const auto& members = arrays[next_array++];
                for (std::size_t k = 0; k < members.size() && k < RANGE_CAP; ++k) {
                    // Added in 64 bits, since a code near the 32-bit maximum would otherwise wrap
                    // to a small one and pass the test against hi. Members beyond hi are ignored.
                    const std::uint64_t code = std::uint64_t{lo} + k;
                    if (code > hi) break;
                    capped.put(static_cast<std::uint32_t>(code), hex_to_unicode_string(members[k]));
                }
                continue;
            }
            // A range that runs backwards is skipped here; the unsigned subtraction below would
            // turn it into a huge count.
            if (lo > hi) continue;
            // The full range 0 to FFFFFFFF holds 2^32 codes, one more than 32 bits can express.
            const std::uint64_t count = std::uint64_t{hi} - lo + 1;
            if (count > RANGE_CAP && !capped.warned) {
                folivane_support::log::warn(TARGET, "bfrange of {} codes cut to {}; further entries dropped", count,
                                            RANGE_CAP);
                // Setting the flag here as well keeps a cut map out of the cache, just as a full
                // one is kept out.
                capped.warned = true;
            }
            const std::uint64_t n = std::min<std::uint64_t>(count, RANGE_CAP);
            // Up to eight digits fit in one 32-bit number, so the destination counts up as a
            // whole: <20> <22> <0041> gives A, B and C.
            if (dest.size() <= 8) {
                const std::uint32_t start = hex_u32(dest);
                for (std::uint64_t k = 0; k < n; ++k) {
                    const std::uint32_t v = start + static_cast<std::uint32_t>(k);
                    std::string value;
                    if (dest.size() <= 4) {
                        // Up to four digits make a code point, not UTF-16. A value that is no
                        // valid character is stored as empty text, so the code still counts as
                        // mapped.
                        if (v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF)) utf8_of(value, v);
                    } else {
                        // Written back at its old width and read as UTF-16, so that D83DDE00 plus
                        // 1 is D83DDE01, the pair for U+1F601.
                        value = hex_to_unicode_string(fmt::format("{:0{}X}", v, dest.size()));
                    }
                    capped.put(lo + static_cast<std::uint32_t>(k), std::move(value));
                }
            } else {
                // A destination of several characters: its last UTF-16 unit
                // counts up, as PDF's own rule for bfrange strings says.
                std::string spelled = dest;
                const std::size_t tail = spelled.size() >= 4 ? spelled.size() - 4 : 0;
                const std::uint32_t last_unit = hex_u32(std::string_view(spelled).substr(tail));
                for (std::uint64_t k = 0; k < n; ++k) {
                    // The mask keeps the count within the last unit, so it never carries into the
                    // characters before it. For 006600660069 ("ffi") the second code gets
                    // 00660066006A ("ffj").
                    const std::uint32_t unit = (last_unit + static_cast<std::uint32_t>(k)) & 0xFFFF;
                    // The string is reused from turn to turn: only its last four digits are
                    // overwritten, and the leading units stay as the CMap spelled them.
                    spelled.replace(tail, std::string::npos, fmt::format("{:04X}", unit));
                    capped.put(lo + static_cast<std::uint32_t>(k), hex_to_unicode_string(spelled));
                }
            }
        }
    });
    warned = capped.warned;
    return map;
}

}  // namespace

ToUnicodeMap parse_to_unicode_cmap(std::string_view text) {
    // The flag is asked for by parse_cmap alone; nothing is cached on this path, so it isn't
    // looked at.
    bool warned = false;
    return parse_cmap(text, warned);
}

namespace {

// The maps of the CMaps read lately, by their bytes.
using CmapCache = detail::BytesCache<ToUnicodeMap>;

CmapCache& cmap_cache() {
    static CmapCache cache;
    return cache;
}

}  // namespace

namespace {

// The bytes of a font's ToUnicode stream, decoded where that works; none
// without a stream.
std::optional<std::vector<std::uint8_t>> to_unicode_bytes(const Document& document, const Dictionary& font) {
    const Object* v = detail::resolve(document, font.find("ToUnicode"));
    const Stream* stream = v ? v->if_stream() : nullptr;
    if (!stream) return std::nullopt;
    // A CMap is text of a few hundred kilobytes at most; a stream that would
    // decode to more is a bomb, not a map.
    auto data = document.decode_stream(*stream, TO_UNICODE_STREAM_LIMIT, false);
    // When decoding fails, the stored bytes are handed on instead, so an empty result means only
    // that the font has no such stream.
    if (data) return std::move(*data);
    return stream->content;
}

// Whether the code-space ranges of a CMap's text have codes of more than
// one length; a cheap look before the map is read a second time.
bool mixes_code_lengths(std::string_view text) {
    // Stays 0 until a first length is seen; both ends of the ranges in all blocks are compared
    // with that one.
    std::size_t first = 0;
    bool mixed = false;
    for_each_block(text, "begincodespacerange", "endcodespacerange", [&](std::string_view block) {
        std::size_t at = block.find('<');
        while (at != std::string_view::npos && !mixed) {
            const std::size_t close = block.find('>', at + 1);
            if (close == std::string_view::npos) break;
            std::size_t digits = 0;
            for (char c : block.substr(at + 1, close - at - 1))
                if (hex_digit(c) >= 0) ++digits;
            // Two digits make one byte, and an odd digit counts as a whole one: <00> has length 1
            // and <0000> length 2, which together make the map mixed.
            const std::size_t length = (digits + 1) / 2;
            if (first == 0) first = length;
            mixed = length != first;
            at = block.find('<', close + 1);
        }
    });
    return mixed;
}

// The CMaps read by length lately, by their bytes (null where the map turned
// out not to tell lengths apart).
using LengthCmapCache = detail::BytesCache<std::shared_ptr<const pdf_font::cmap::CMap>>;

LengthCmapCache& length_cmap_cache() {
    static LengthCmapCache cache;
    return cache;
}

}  // namespace

std::shared_ptr<const pdf_font::cmap::CMap> to_unicode_by_length_from_font(const Document& document,
                                                                           const Dictionary& font) {
    // The bytes must stay alive for the whole function: the view made from them is both the text
    // searched and the cache key.
    const auto bytes = to_unicode_bytes(document, font);
    if (!bytes) return nullptr;
    const std::string_view raw(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!mixes_code_lengths(raw)) return nullptr;
    // The outer test asks whether the map was read before; the pointer inside may itself be null,
    // which means the stream is known to offer no such map.
    if (auto cached = length_cmap_cache().find(raw)) return *cached;
    std::shared_ptr<const pdf_font::cmap::CMap> map;
    // Lets the parser load the embedded CMaps by name when the map refers to one.
    const pdf_font::cmap::CMapResolver builtin = [](pdf_font::cmap::CMapName name) {
        return pdf_font::cmap::bcmap::embedded::load_embedded(name);
    };
    // Kept only if the parsed entries do depend on length; otherwise the result is null and
    // to_unicode_text uses the plain map alone.
    if (auto parsed = pdf_font::cmap::parse::parse_inner(*bytes, builtin, 0); parsed && parsed->bf_entries.by_length())
        map = std::make_shared<const pdf_font::cmap::CMap>(std::move(*parsed));
    // A null result is stored too, so an unsuitable stream isn't parsed again for the next font
    // that uses it.
    length_cmap_cache().add(raw, std::make_shared<const std::shared_ptr<const pdf_font::cmap::CMap>>(map));
    return map;
}

// The view returned points either into scratch or into the font's own map, so it holds only while
// the font lives and scratch is left unchanged.
std::optional<std::string_view> to_unicode_text(const FontInfo& font, std::uint32_t code, std::size_t length,
                                                std::string& scratch) {
    if (font.to_unicode_by_length) {
        const auto n = static_cast<std::uint8_t>(length <= 4 ? length : 0);
        if (auto text = font.to_unicode_by_length->lookup_bf_string_inner(code, n, true)) {
            scratch.clear();
            if (const char32_t* c = std::get_if<char32_t>(&*text))
                append_utf8(scratch, *c);
            else
                scratch = std::get<std::string>(std::move(*text));
            return std::string_view(scratch);
        }
    }
    // Reached without a map by length or when that map has no entry; this lookup goes by the
    // number of the code and ignores its length.
    if (auto it = font.to_unicode.find(code); it != font.to_unicode.end()) return std::string_view(it->second);
    return std::nullopt;
}

ToUnicodeMap parse_to_unicode_from_font(const Document& document, const Dictionary& font) {
    const auto data = to_unicode_bytes(document, font);
    if (!data) return {};
    const auto& bytes = *data;
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The key is the raw bytes, before any conversion, so fonts with identical streams share one
    // parse. The caller gets a copy of the cached map.
    if (auto cached = cmap_cache().find(raw)) return *cached;
    const std::string text = detail::lossy_utf8(raw);
    bool warned = false;
    ToUnicodeMap map = parse_cmap(text, warned);
    // A map that lost entries is read afresh each time, so that each
    // reading says so.
    if (!warned) cmap_cache().add(raw, std::make_shared<const ToUnicodeMap>(map));
    return map;
}

namespace {

// Malformed UTF-8 shows as U+FFFD. The loop relies on next_utf8 taking something off the text even
// when it yields no character.
void push_utf8_text(DecodedPdfString& out, std::string_view text) {
    while (!text.empty()) out.push_char(folivane_support::text::next_utf8(text).value_or(U'\uFFFD'));
}

}  // namespace

// Appends the characters of one code (one byte for simple fonts and without
// a font; for Type0 fonts as their CMap splits them, two bytes under
// Identity-H, whose lone last byte is read alone).
void decode_code(std::span<const std::uint8_t> bytes, std::uint32_t code, const FontInfo* font, DecodedPdfString& out) {
    // The last resort reads the bytes of the code one by one, so the two-byte code 00 41 gives
    // "A": the zero byte is dropped as a control.
    auto latin1 = [&] {
        for (std::uint8_t b : bytes)
            if (latin1_keeps(b)) out.push_char(b);
    };
    if (font && font->is_type0 && font->to_unicode.empty() && font->collection_unicode) {
        // The glyph's CID in its collection gives the text; a CID the
        // collection leaves unmapped shows none, as the page reader does.
        const std::optional<std::uint32_t> cid =
            font->cid_encoding  ? font->cid_encoding->lookup_cid_code(code, static_cast<std::uint8_t>(bytes.size()))
            : bytes.size() == 2 ? std::optional<std::uint32_t>(code)
                                : std::nullopt;
        if (!cid) return;
        if (auto text = font->collection_unicode->lookup_bf_string_inner(*cid, true)) {
            if (const char32_t* c = std::get_if<char32_t>(&*text))
                out.push_char(*c);
            else
                push_utf8_text(out, std::get<std::string>(*text));
        }
        // Returns even if no text was found; falling through would show the bytes of an unmapped
        // glyph as Latin-1 letters.
        return;
    }
    if (!font || (font->is_type0 && font->to_unicode.empty())) {
        latin1();
        return;
    }
    if (font->is_type0) {
        // A lone last byte of a two-byte string is no code; a CMap's code
        // spaces may hold one-byte codes.
        if (bytes.size() < 2 && !font->cid_encoding) return;
        std::string scratch;
        if (auto text = to_unicode_text(*font, code, bytes.size(), scratch)) {
            push_utf8_text(out, *text);
            return;
        }
        // From here on the font has a map that lacks this code, and the code's number is taken as
        // the character, unless it is a surrogate or a control. Carriage return is dropped here,
        // though latin1_keeps lets it through.
        if (code >= 0xD800 && code <= 0xDFFF) return;
        if (code < 0x20 && code != 0x09 && code != 0x0A) return;
        if (code >= 0x7F && code <= 0x9F) return;
        out.push_char(code);
        return;
    }
    // Simple fonts try the ToUnicode map, the "ct" codes, the encoding and then Latin-1, and stop
    // at the first that answers. There must be at least one byte; the caller passes exactly one.
    const std::uint8_t b = bytes[0];
    if (!font->to_unicode.empty()) {
        std::string scratch;
        if (auto text = to_unicode_text(*font, b, 1, scratch)) {
            push_utf8_text(out, *text);
            return;
        }
    }
    if (font->ct_codes[b]) {
        // A private-use character stands in for the ligature, and its mark sets it apart from the
        // same character coming from a font's own map. Text and mark must be pushed together;
        // append_decomposed turns the marked one into "ct".
        out.text.push_back(U'\uE007');
        out.marks.push_back(true);
        return;
    }
    if (font->encoding[b]) {
        out.push_char(*font->encoding[b]);
        return;
    }
    if (latin1_keeps(b)) out.push_char(b);
}

// A string of nothing but the two mark bytes also qualifies, and decodes to empty text.
bool is_utf16_string(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
}

DecodedPdfString decode_pdf_string_with_font_marked(std::span<const std::uint8_t> bytes, const FontInfo* font) {
    DecodedPdfString out;
    out.text.reserve(bytes.size());
    out.marks.reserve(bytes.size());
    // A missing font is handled here as well, so the loop below can use the pointer without a
    // test.
    if (!font || !font->is_type0) {
        for (std::size_t i = 0; i < bytes.size(); ++i) decode_code(bytes.subspan(i, 1), bytes[i], font, out);
        return out;
    }
    // A composite font's codes split as the glyphs are shown: by its CMap's
    // code spaces, two bytes each under Identity-H. Read two at a time, a
    // string that mixes one- and two-byte codes read pairs across them.
    for (std::size_t i = 0; i < bytes.size();) {
        const auto [n, code] = next_cmap_code(font->cid_encoding.get(), bytes.subspan(i));
        decode_code(bytes.subspan(i, n), code, font, out);
        // The loop advances by the length of the code just read, so it ends only if next_cmap_code
        // returns at least 1 while bytes remain.
        i += n;
    }
    return out;
}

// Decodes the first string among the operands and ignores later ones; arrays aren't searched. An
// empty string still gives a value, unlike operands without a string.
std::optional<DecodedPdfString> extract_decoded_string_operand_with_font(std::span<const Object> operands,
                                                                         const FontInfo* font) {
    for (const Object& op : operands) {
        if (const auto* s = op.if_string()) {
            const std::string& b = s->bytes;
            return decode_pdf_string_with_font_marked(
                std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()), font);
        }
    }
    return std::nullopt;
}

std::optional<std::u32string> decompose_glyph_to_string(char32_t c) {
    switch (c) {
        case 0xFB00:
            return U"ff";
        case 0xFB01:
            return U"fi";
        case 0xFB02:
            return U"fl";
        case 0xFB03:
            return U"ffi";
        case 0xFB04:
            return U"ffl";
        case 0xFB05:
        case 0xFB06:
            return U"st";
        default:
            break;
    }
    // Beyond the Latin ligatures above, only the rest of this block up to U+FB4F is looked up;
    // other characters are left alone even if they have a decomposition.
    if (c < 0xFB07 || c > 0xFB4F) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    if (U_FAILURE(status) || !nfkd) return std::nullopt;
    icu::UnicodeString decomposed;
    // U+FB13, for example, comes apart into U+0574 and U+0576; a character without a decomposition
    // returns here.
    if (!nfkd->getDecomposition(static_cast<UChar32>(c), decomposed)) return std::nullopt;
    std::u32string out;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 ch = decomposed.char32At(i);
        out.push_back(static_cast<char32_t>(ch));
        // The index counts UTF-16 units, so a character outside the basic plane moves it by two.
        i += U16_LENGTH(ch);
    }
    if (out.size() == 1 && out[0] == c) return std::nullopt;
    return out;
}

std::string maybe_decompose_decoded(const DecodedPdfString& decoded) {
    std::string out;
    out.reserve(decoded.text.size());
    append_decomposed(out, decoded, 0, decoded.text.size());
    return out;
}

// Works on the characters from up to but not including to. Neither bound is checked, so to must
// not exceed the length of the text.
void append_decomposed(std::string& out, const DecodedPdfString& decoded, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        const char32_t c = decoded.text[i];
        // An unmarked U+E007 is ordinary text and is written as it is.
        if (c == U'\uE007' && i < decoded.marks.size() && decoded.marks[i]) {
            out += "ct";
            continue;
        }
        if (c >= 0xFB00 && c <= 0xFB4F) {
            if (auto d = decompose_glyph_to_string(c)) {
                for (char32_t x : *d) append_utf8(out, x);
                continue;
            }
        }
        append_utf8(out, c);
    }
}

// The leading bytes choose the reading: FE FF means UTF-16 big-endian, EF BB BF means UTF-8, and
// without either mark each byte is taken as the code point of the same number. The marks
// themselves are not part of the result.
std::string decode_pdf_text_string(std::span<const std::uint8_t> bytes) {
    std::string out;
    if (is_utf16_string(bytes)) {
        utf16be(bytes.subspan(2), [&](char32_t c) { append_utf8(out, c); });
        return out;
    }
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return detail::lossy_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()) + 3, bytes.size() - 3));
    for (std::uint8_t b : bytes)
        if (latin1_keeps(b)) append_utf8(out, b);
    return out;
}

}  // namespace folivane_extract::text
