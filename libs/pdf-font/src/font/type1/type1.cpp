/*
 * Turns a Type 1 font program into a Table that answers glyph lookups by name, and can list the
 * built-in encoding's names without decrypting anything. Both entry points first pass the data
 * through as_one_run, which checks the signature and joins segmented files, then walk it token by
 * token. At "eexec", Table::parse hands the rest to read_private, which decrypts it and fills the
 * same Parameters with subroutines, charstrings and glyph names. The finished Parameters are
 * shared by the Table, whose width and outline methods run a glyph's charstring on demand.
 * Optional results carry failure throughout, so a font that can't be used comes back as none.
 */
#include "pdf_font/font/type1.hpp"

#include <algorithm>

#include "cff_parser/encoding.hpp"
#include "cff_parser/std_strings.hpp"
#include "cff_parser/utf8.hpp"
#include "folivane_support/log.hpp"
#include "pdf_font/font/type1/charstring.hpp"
#include "pdf_font/font/type1/stream.hpp"

namespace pdf_font::font::type1 {

namespace log = folivane_support::log;
using stream::Stream;

namespace {

constexpr std::string_view TARGET = "pdf_font::font::type1";
// Starting state of the cipher for the private part. Charstrings inside that part are encrypted a
// second time, with the same steps but starting from CHARSTRING_KEY.
constexpr std::uint16_t EEXEC_KEY = 55665;
constexpr std::uint16_t CHARSTRING_KEY = 4330;
constexpr std::uint32_t C1 = 52845;
constexpr std::uint32_t C2 = 22719;
// A held-back segmented trailer (zeros and cleartomark) is shorter than this.
constexpr std::size_t MAX_TRAILER = 600;

// The state r depends on the cipher bytes and not on the plain ones, so bytes must be fed in order
// from the very first; starting in the middle would give noise. Input no longer than `skip` gives
// an empty result.
std::vector<std::uint8_t> decrypt(std::span<const std::uint8_t> cipher, std::uint16_t key, std::size_t skip) {
    // The first `skip` bytes only advance the key; the rest are written into a
    // buffer sized once.
    std::uint32_t r = key;
    const std::size_t head = std::min(skip, cipher.size());
    // Masking keeps the state to 16 bits. The largest product, (255 + 65535) * 52845 = 3476672550,
    // still fits in the 32 bits of r.
    for (std::size_t i = 0; i < head; ++i) r = ((cipher[i] + r) * C1 + C2) & 0xFFFF;
    std::vector<std::uint8_t> plain(cipher.size() - head);
    std::uint8_t* out = plain.data();
    for (std::size_t i = head; i < cipher.size(); ++i) {
        // The top byte of the state masks the data: with r = 55665, r >> 8 is 217, so the plain
        // byte is c ^ 217. The state is then advanced with c, the cipher byte.
        const std::uint8_t c = cipher[i];
        *out++ = static_cast<std::uint8_t>(c ^ (r >> 8));
        r = ((c + r) * C1 + C2) & 0xFFFF;
    }
    return plain;
}

bool is_hex_digit(std::uint8_t b) { return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F'); }

// Expects a byte that is_hex_digit accepted; anything else falls through to the last line and
// gives a meaningless value.
std::uint8_t hex_value(std::uint8_t b) {
    if (b >= '0' && b <= '9') return static_cast<std::uint8_t>(b - '0');
    if (b >= 'a' && b <= 'f') return static_cast<std::uint8_t>(b - 'a' + 10);
    return static_cast<std::uint8_t>(b - 'A' + 10);
}

// Rebuilds a segmented (0x80-introduced) file as clear text, binary data, then
// the trailer; none when the segments are malformed.
std::optional<std::vector<std::uint8_t>> join_segments(std::span<const std::uint8_t> data) {
    if (data.size() < 18) return std::nullopt;
    struct Segment {
        std::uint8_t type;
        std::span<const std::uint8_t> bytes;
    };
    // The spans point into `data`, so nothing is copied until the output is put together.
    std::vector<Segment> segments;
    std::size_t pos = 0;
    std::size_t total = 0;
    while (true) {
        // Data may end without an end marker as long as some segment had content.
        if (pos == data.size()) {
            if (total == 0) return std::nullopt;
            break;
        }
        if (data.size() - pos < 2 || data[pos] != 0x80) return std::nullopt;
        const std::uint8_t type = data[pos + 1];
        if (type < 1 || type > 3) return std::nullopt;
        // Type 3 marks the end and has no length field, so it must be handled before the six-byte
        // header is asked for.
        if (type == 3) break;
        if (data.size() - pos < 6) return std::nullopt;
        // The length is stored low byte first: 16, 2, 0, 0 means 16 + 2 * 256 = 528. It is built
        // in 64 bits so that the shift by 24 can't overflow.
        const std::uint64_t len = std::uint64_t{data[pos + 2]} | (std::uint64_t{data[pos + 3]} << 8) |
                                  (std::uint64_t{data[pos + 4]} << 16) | (std::uint64_t{data[pos + 5]} << 24);
        // A length that runs past the data ends the walk, and the segments gathered so far are
        // still used. The subtraction can't wrap, because six bytes were just checked to be there.
        if (len > data.size() - pos - 6) break;
        segments.push_back({type, data.subspan(pos + 6, static_cast<std::size_t>(len))});
        total += static_cast<std::size_t>(len);
        pos += 6 + static_cast<std::size_t>(len);
    }

    std::optional<Segment> trailer;
    // The trailer is text too, so without being held back it would be written with the clear text,
    // ahead of the binary data. Segments of types 1, 2, 1 thus come out as text, binary, trailer.
    // A last text segment of 600 bytes or more, or one without the word, counts as ordinary clear
    // text.
    if (!segments.empty() && segments.back().type == 1 && segments.back().bytes.size() < MAX_TRAILER) {
        const std::string_view text(reinterpret_cast<const char*>(segments.back().bytes.data()),
                                    segments.back().bytes.size());
        if (cff_parser::utf8::is_valid(text) && text.find("cleartomark") != std::string_view::npos) {
            trailer = segments.back();
            segments.pop_back();
        }
    }
    std::vector<std::uint8_t> out;
    out.reserve(total);
    for (const auto& s : segments) {
        if (s.type == 1) out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    }
    for (const auto& s : segments) {
        if (s.type == 2) out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    }
    if (trailer) out.insert(out.end(), trailer->bytes.begin(), trailer->bytes.end());
    return out;
}

// "[" then up to "]" or the end: every token that reads as a float.
std::optional<std::vector<float>> read_number_array(Stream& s) {
    const auto open = s.next_token();
    if (!open || *open != "[") return std::nullopt;
    std::vector<float> values;
    while (const auto token = s.next_token()) {
        if (*token == "]") break;
        if (const auto v = stream::parse_f32(*token)) values.push_back(*v);
    }
    return values;
}

// Data that end early leave the remaining entries at zero, while a token that isn't a number gives
// false, which makes Table::parse refuse the font. The closing bracket is left for the caller's
// loop.
bool read_font_matrix(Stream& s, std::array<float, 6>& matrix) {
    s.next_token();  // the "["
    for (float& v : matrix) {
        const auto token = s.next_token();
        if (!token) {
            v = 0;
            continue;
        }
        const auto value = stream::parse_f32(*token);
        if (!value) return false;
        v = *value;
    }
    return true;
}

std::optional<EncodingType> read_encoding(Stream& s) {
    // Two tokens are taken before the form is known. For an array they are typically "256 array",
    // which are not needed, as the entries name their own codes.
    const auto first = s.next_token();
    const auto second = s.next_token();
    if (!first || !second) return std::nullopt;
    // "readonly def" after the name is as good as "def".
    if (*first == "StandardEncoding" && (*second == "def" || *second == "readonly")) return EncodingType::standard();

    auto map = std::make_shared<EncodingType::CustomMap>();
    // Moves the map out, so it may be called just once, as part of returning.
    auto done = [&] { return EncodingType::custom(std::move(map)); };
    while (true) {
        // Skips whatever initialises the array. Peeking leaves the first "dup" in place for the
        // next loop, which expects each entry to start with it. A "def" met before any "dup" gives
        // an empty custom encoding.
        const auto next = s.peek_token();
        if (!next) return done();
        if (*next == "dup") break;
        s.next_token();
        if (*next == "def" || *next == "readonly") return done();
    }
    while (true) {
        const auto token = s.next_token();
        if (!token || *token == "def" || *token == "readonly") return done();
        if (*token != "dup") {
            log::error(TARGET, "Unexpected token {}", *token);
            return std::nullopt;
        }
        const auto code_token = s.next_token();
        if (!code_token) return std::nullopt;
        const auto code = stream::parse_int(*code_token);
        if (!code) {
            log::error(TARGET, "Unexpected token {}", *code_token);
            return std::nullopt;
        }
        const auto name_token = s.next_token();
        if (!name_token) return std::nullopt;
        // Drops the leading slash: "dup 65 /A put" stores "A" under code 65. A later entry for the
        // same code replaces the earlier one.
        const std::string_view name = name_token->substr(1);
        if (!cff_parser::utf8::is_valid(name)) return std::nullopt;
        const auto put = s.next_token();
        if (!put) return std::nullopt;
        if (*put != "put") {
            log::error(TARGET, "Unexpected token {}", *put);
            return std::nullopt;
        }
        // Checked before the cast below, where 256 would otherwise wrap to code 0.
        if (*code < 0 || *code > 255) return std::nullopt;
        (*map)[static_cast<std::uint8_t>(*code)] = std::string(name);
    }
}

using Subrs = std::map<std::uint32_t, std::vector<std::uint8_t>>;

// The Subrs after "/Subrs"; any failure gives none (and so no Subrs at all).
std::optional<Subrs> read_subrs(Stream& s, std::size_t len_iv, bool encrypted) {
    Subrs subrs;
    const auto count_token = s.next_token();
    if (!count_token) return std::nullopt;
    const auto count = stream::parse_int(*count_token);
    if (!count) return std::nullopt;
    // An array declared empty is a valid result, not a failure. Apart from this test the count is
    // not used: the end of the array is found from its closing tokens.
    if (*count < 1) return subrs;
    while (true) {
        const auto token = s.peek_token();
        // Peeks so that the first "dup" stays unread for the entry loop. A closing token found
        // here means that there are no entries, and it is left for the caller's loop to pass over.
        if (!token || *token == "ND" || *token == "|-" || *token == "noaccess") return subrs;
        if (*token == "dup") break;
        s.next_token();
    }
    while (true) {
        const auto token = s.next_token();
        if (!token) return subrs;
        if (*token == "ND" || *token == "|-") return subrs;
        // At this point, where an entry could start, "noaccess" closes the whole array. After an
        // entry's bytes the same word may close just that entry, which is handled at the bottom of
        // the loop.
        if (*token == "noaccess") {
            const auto def = s.next_token();
            if (def && *def == "def") return subrs;
            // Fonts made for screens and printers alike store each of their
            // two arrays with `noaccess put` into the Private dictionary
            // below it; that ends the array just as `noaccess def` does.
            if (def && *def == "put") return subrs;
            log::error(TARGET, "invalid sequence noaccess");
            return std::nullopt;
        }
        if (*token != "dup") {
            log::error(TARGET, "expected dup, got token {} instead", *token);
            return std::nullopt;
        }
        const auto index_token = s.next_token();
        const auto index = index_token ? stream::parse_int(*index_token) : std::nullopt;
        const auto len_token = s.next_token();
        const auto len = len_token ? stream::parse_int(*len_token) : std::nullopt;
        // A negative length must be refused here, as the cast to an unsigned count below would
        // make it huge.
        if (!index || !len || *len < 0) return std::nullopt;
        const auto rd = s.next_token();
        if (!rd) return std::nullopt;
        if (*rd != "RD" && *rd != "-|") {
            log::error(TARGET, "invalid subroutine start token {}", *rd);
            return std::nullopt;
        }
        // The body is raw bytes that may look like anything, so it is taken by length and not as
        // tokens. In "dup 5 9 RD " the nine bytes after the separator belong to subroutine 5.
        s.skip_separator();
        const auto bytes = s.read_bytes(static_cast<std::uint64_t>(*len));
        if (!bytes) return std::nullopt;
        auto plain = decrypt_charstring(*bytes, len_iv, encrypted);
        if (!plain) return std::nullopt;
        // The index keeps its low 32 bits.
        subrs.insert_or_assign(static_cast<std::uint32_t>(*index), std::move(*plain));

        const auto end = s.next_token();
        if (!end) return std::nullopt;
        if (*end == "|" || *end == "NP") continue;
        // Here "noaccess put" ends one entry and the loop goes on, while "noaccess def" ends the
        // array with this entry included.
        if (*end == "noaccess") {
            const auto after = s.next_token();
            if (after && *after == "put") continue;
            if (after && *after == "def") return subrs;
            log::error(TARGET, "invalid subroutine end {}", after.value_or(""));
            return std::nullopt;
        }
        log::error(TARGET, "invalid subroutine end token {}", *end);
        return std::nullopt;
    }
}

// Maps each glyph name to its position in glyph_names. When a name occurs twice, the later
// position wins.
void index_glyph_names(Parameters& p) {
    p.glyph_indices.clear();
    for (std::size_t i = 0; i < p.glyph_names.size(); ++i) {
        // Positions beyond 16 bits would wrap onto other glyphs: such names get no index.
        if (i > 0xFFFF) {
            // Erasing also drops an earlier position of the same name, in keeping with the rule
            // that the last one counts. Position 65536 would otherwise be stored as 0.
            p.glyph_indices.erase(p.glyph_names[i]);
            continue;
        }
        p.glyph_indices.insert_or_assign(p.glyph_names[i], static_cast<std::uint16_t>(i));
    }
}

// The eexec part: decrypted, then read for lenIV, Subrs, CharStrings and
// WeightVector. False when the whole font must be given up.
bool read_private(std::span<const std::uint8_t> data, std::size_t offset, Parameters& p) {
    while (offset < data.size() && stream::is_whitespace(data[offset])) ++offset;
    // The offset is clamped because subspan with a start beyond the end is undefined.
    const auto rest = data.subspan(std::min(offset, data.size()));
    if (rest.size() < 4) return false;

    std::vector<std::uint8_t> plain;
    // The private part may be binary or written as hex text. It counts as hex when its first four
    // bytes are all hex digits; a single other byte among them makes it binary.
    const bool hex = std::all_of(rest.begin(), rest.begin() + 4, is_hex_digit);
    if (!hex) {
        plain = decrypt(rest, EEXEC_KEY, 4);
    } else {
        std::vector<std::uint8_t> cipher;
        cipher.reserve(rest.size() / 2 + 1);
        // The first digit of a pair waiting for its second; -1 when none is.
        int high = -1;
        for (std::uint8_t b : rest) {
            if (stream::is_whitespace(b)) continue;
            // The hex text ends at the first byte that is neither a digit nor white space. White
            // space may fall even between the two digits of a pair.
            if (!is_hex_digit(b)) break;
            if (high >= 0) {
                // The digits "4" and "A" give 4 << 4 | 10 = 74.
                cipher.push_back(static_cast<std::uint8_t>(high << 4 | hex_value(b)));
                high = -1;
            } else {
                high = hex_value(b);
            }
        }
        // A lone last digit is read as if a zero followed it, so "7" becomes 112.
        if (high >= 0) cipher.push_back(static_cast<std::uint8_t>(high << 4));
        plain = decrypt(cipher, EEXEC_KEY, 4);
    }

    Stream s(plain);
    // Number of leading bytes dropped from each charstring, 4 unless /lenIV says otherwise. It is
    // applied while /Subrs and /CharStrings are read, so /lenIV affects just the arrays that come
    // after it.
    std::size_t len_iv = 4;
    bool encrypted = true;
    bool subrs_read = false;
    while (const auto token = s.next_token()) {
        if (*token == "/lenIV") {
            const auto value_token = s.next_token();
            const auto value = value_token ? stream::parse_int(*value_token) : std::nullopt;
            if (!value) return false;
            // A negative value means that the charstrings are stored unencrypted, with no leading
            // bytes to drop.
            len_iv = *value < 0 ? 0 : static_cast<std::size_t>(*value);
            if (*value < 0) encrypted = false;
        } else if (*token == "/Subrs") {
            // A hybrid font carries a second /Subrs array for high-resolution
            // devices, which its PostScript code picks at run time; at the
            // resolution of a screen the first one stands, so a later array
            // is read past but not used.
            auto subrs = read_subrs(s, len_iv, encrypted);
            // A readable but empty array also counts as the first one. After a failed read the
            // flag stays false, so a later array can still be used.
            if (!subrs_read && subrs) {
                p.subrs = std::move(*subrs);
                subrs_read = true;
            }
        } else if (*token == "/CharStrings") {
            // Names and charstrings are replaced together and the index is rebuilt at once, so
            // that glyph_indices matches glyph_names. A later array that can be read replaces an
            // earlier one.
            if (auto cs = s.parse_charstrings(len_iv, encrypted)) {
                p.glyph_names = std::move(cs->names);
                p.charstrings = std::move(cs->charstrings);
                index_glyph_names(p);
            }
        } else if (*token == "/WeightVector") {
            if (auto wv = read_number_array(s)) p.weight_vector = std::move(wv);
        }
    }
    return true;
}

// Points `data` at the program as clear text followed by the binary part
// (a segmented file's segments joined into `joined`); false when it is not
// a Type 1 program or its segments are malformed.
bool as_one_run(std::span<const std::uint8_t>& data, std::vector<std::uint8_t>& joined) {
    const bool segmented = data.size() >= 2 && data[0] == 0x80 && data[1] == 0x01;
    const bool plain = data.size() >= 2 && data[0] == '%' && data[1] == '!';
    if (!segmented && !plain) {
        log::error(TARGET, "type1 font wasn't recognized!");
        return false;
    }
    if (segmented) {
        auto j = join_segments(data);
        if (!j) return false;
        joined = std::move(*j);
        // From here `data` points into `joined`, so the caller must keep `joined` alive and
        // unchanged for as long as it reads `data`. Plain files leave `joined` empty and `data` as
        // it was.
        data = joined;
    }
    return true;
}

// Passes over a FontInfo or Metrics dictionary, whose keys are not the font's.
void skip_dict_body(Stream& s) {
    while (const auto t = s.next_token()) {
        if (*t == "end" || *t == "begin") break;
    }
}

}  // namespace

// Takes binary cipher bytes; hex text has to be unpacked first, as read_private does. The four
// leading bytes are dropped from the result.
std::vector<std::uint8_t> decrypt_eexec(std::span<const std::uint8_t> cipher) { return decrypt(cipher, EEXEC_KEY, 4); }

std::optional<std::vector<std::uint8_t>> decrypt_charstring(std::span<const std::uint8_t> data, std::size_t len_iv,
                                                            bool encrypted) {
    // Data shorter than the bytes to drop are refused, while data of just that length give an
    // empty charstring.
    if (len_iv > data.size()) return std::nullopt;
    if (encrypted) return decrypt(data, CHARSTRING_KEY, len_iv);
    return std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(len_iv), data.end());
}

std::optional<std::string_view> standard_encoding_name(std::uint8_t code) {
    const std::uint16_t sid = cff_parser::encoding::STANDARD_ENCODING[code];
    // String number 0 is .notdef, which is reported as no name.
    if (sid == 0) return std::nullopt;
    return cff_parser::std_strings::STANDARD_STRINGS[sid];
}

std::optional<std::string_view> EncodingType::encode(std::uint8_t code) const {
    // A custom encoding stands alone: a code it doesn't list has no name, even if the standard
    // encoding has one. The view returned for a custom name points into the map's own string.
    if (!custom_) return standard_encoding_name(code);
    const auto it = custom_->find(code);
    if (it == custom_->end()) return std::nullopt;
    return it->second;
}

std::optional<Table> Table::parse(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> joined;
    if (!as_one_run(data, joined)) return std::nullopt;

    auto params = std::make_shared<Parameters>();
    Stream s(data);
    bool private_read = false;
    // After the private part only the keys (all names) can still do anything:
    // the rest, mostly the encrypted bytes, is searched for name tokens only.
    auto next = [&] { return private_read ? s.next_slash_token() : s.next_token(); };
    while (const auto token = next()) {
        // Every key looked for is a name; tokens never come out empty.
        if (token->front() != '/' && token->front() != 'e') continue;
        if (*token == "eexec") {
            // Decrypting again at a later "eexec" inside the encrypted bytes
            // would only cost time: the private part is read once.
            if (private_read) continue;
            private_read = true;
            // The offset is just past "eexec", where the encrypted bytes begin. read_private opens
            // its own Stream on the decrypted copy, so `s` stays where it is and goes on from
            // there.
            if (!read_private(data, s.offset(), *params)) return std::nullopt;
        } else if (*token == "/FontMatrix") {
            if (!read_font_matrix(s, params->font_matrix)) return std::nullopt;
        } else if (*token == "/Encoding") {
            auto encoding = read_encoding(s);
            if (!encoding) return std::nullopt;
            params->encoding = std::move(*encoding);
        } else if (*token == "/WeightVector") {
            if (auto wv = read_number_array(s)) params->weight_vector = std::move(wv);
        } else if (*token == "/Metrics" || *token == "/FontInfo") {
            skip_dict_body(s);
        } else if (*token == "/UniqueID" || *token == "/FontBBox" || *token == "/FontName" || *token == "/FontType" ||
                   *token == "/PaintType" || *token == "/StrokeWidth") {
            // Reads past the value, which may itself be a name, as in "/FontName /Encoding", and
            // would then be taken for a key.
            s.next_token();
        }
    }
    // A missing or unreadable /CharStrings is not an error in read_private, so a font without
    // glyphs is turned away here.
    if (params->charstrings.empty()) return std::nullopt;
    return Table(std::move(params));
}

// The first /Encoding decides the result, and one that can't be read gives none. It works for
// fonts that Table::parse refuses, since charstrings are not required.
std::optional<std::array<std::optional<std::string>, 256>> builtin_glyph_names(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> joined;
    if (!as_one_run(data, joined)) return std::nullopt;
    Stream s(data);
    while (const auto token = s.next_token()) {
        // The encrypted part, damaged or not, is not read.
        if (*token == "eexec") break;
        if (*token == "/Metrics" || *token == "/FontInfo") {
            skip_dict_body(s);
        } else if (*token == "/Encoding") {
            const auto encoding = read_encoding(s);
            if (!encoding) return std::nullopt;
            std::array<std::optional<std::string>, 256> names;
            for (std::size_t code = 0; code < names.size(); ++code) {
                // The names are copied because the views from encode may point into `encoding`,
                // which ends with this block.
                if (auto name = encoding->encode(static_cast<std::uint8_t>(code))) names[code] = std::string(*name);
            }
            return names;
        }
    }
    return std::nullopt;
}

std::optional<std::uint16_t> Table::charstring_index(std::string_view name) const {
    const auto it = params_->glyph_indices.find(name);
    if (it == params_->glyph_indices.end()) return std::nullopt;
    return it->second;
}

// Runs the charstring with its drawing going to a sink, as just the width is wanted. An unknown
// name, a failed run or a charstring that reaches neither endchar nor seac gives none.
std::optional<float> Table::glyph_width(std::string_view name) const {
    const auto it = params_->charstrings.find(name);
    if (it == params_->charstrings.end()) return std::nullopt;
    DummyOutline sink;
    charstring_parser::CharStringParser parser(sink);
    charstring::CharStringRun run{.params = *params_, .width_mode = true};
    if (!charstring::_parse_char_string(run, it->second, 0, parser)) return std::nullopt;
    if (!run.endchar_seen && !run.seac_seen) return std::nullopt;
    return run.width;
}

// Runs the charstring as glyph_width does, but into the caller's builder and without width_mode.
// An unknown name returns before the builder is used; later failures are known after the run has
// had access to it.
bool Table::outline(std::string_view name, OutlineBuilder& builder) const {
    const auto it = params_->charstrings.find(name);
    if (it == params_->charstrings.end()) return false;
    charstring_parser::CharStringParser parser(builder);
    charstring::CharStringRun run{.params = *params_};
    if (!charstring::_parse_char_string(run, it->second, 0, parser)) return false;
    return run.endchar_seen || run.seac_seen;
}

}  // namespace pdf_font::font::type1
