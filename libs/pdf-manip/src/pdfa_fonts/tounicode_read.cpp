// The ToUnicode readers of the font steps: the decoded stream, the tokens,
// the units of a destination, a simple font's map and the blank entries.
#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "folivane_support/text.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/tounicode.hpp"
#include "pdf_manip/pdfa_rules.hpp"

namespace pdf_manip::pdfa_fonts {

namespace text = folivane_support::text;
using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;

namespace {

// The view borrows the bytes and copies nothing, so the buffer must outlive it. Callers that need
// text to keep pass the view through lossy_utf8 and hold the string it returns.
std::string_view as_chars(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The length of the white-space character at the front of `rest`, 0 when
// the front is anything else (a byte that is not UTF-8 included).
std::size_t white_space_at(std::string_view rest) {
    std::string_view probe = rest;
    const auto c = text::next_utf8(probe);
    if (!c || !text::is_white_space(*c)) return 0;
    return rest.size() - probe.size();
}

// The length of the (possibly ill-formed) character at the front.
std::size_t char_len(std::string_view rest) {
    std::string_view probe = rest;
    (void)text::next_utf8(probe);
    // The cutting loops advance by this length, so it has to be above 0 for non-empty input. They
    // rely on next_utf8 moving past an ill-formed byte as well as a good character.
    return rest.size() - probe.size();
}

// Used on the inside of hex strings, where white space may stand between digits: "00 41" becomes
// "0041". Ill-formed characters are copied through, so a bad digit still reaches the parser and is
// rejected there.
std::string without_white_space(std::string_view s) {
    std::string out;
    while (!s.empty()) {
        if (const std::size_t n = white_space_at(s)) {
            s.remove_prefix(n);
            continue;
        }
        const std::size_t n = char_len(s);
        out.append(s.substr(0, n));
        s.remove_prefix(n);
    }
    return out;
}

// Cuts the text outside hex strings. Brackets end a word even without white space around them:
// "a[b" gives the word "a", an ArrayStart and the word "b". split_white, by contrast, leaves
// brackets inside its pieces.
void cut_words(std::string_view s, std::vector<CMapToken>& out) {
    std::string word;
    auto flush = [&] {
        // The exchange hands the word over and leaves an empty one for the next; the test keeps
        // runs of white space from producing empty tokens.
        if (!word.empty()) out.push_back({CMapToken::Kind::Word, std::exchange(word, {})});
    };
    while (!s.empty()) {
        if (const std::size_t n = white_space_at(s)) {
            flush();
            s.remove_prefix(n);
            continue;
        }
        if (s.front() == '[' || s.front() == ']') {
            flush();
            out.push_back({s.front() == '[' ? CMapToken::Kind::ArrayStart : CMapToken::Kind::ArrayEnd, {}});
            s.remove_prefix(1);
            continue;
        }
        const std::size_t n = char_len(s);
        word.append(s.substr(0, n));
        s.remove_prefix(n);
    }
    flush();
}

// White-space separated pieces, for read_font_to_unicode_map's own reading.
void split_white(std::string_view s, std::vector<std::string>& out) {
    std::string piece;
    while (!s.empty()) {
        if (const std::size_t n = white_space_at(s)) {
            if (!piece.empty()) out.push_back(std::exchange(piece, {}));
            s.remove_prefix(n);
            continue;
        }
        const std::size_t n = char_len(s);
        piece.append(s.substr(0, n));
        s.remove_prefix(n);
    }
    if (!piece.empty()) out.push_back(std::move(piece));
}

bool all_hex_digits(std::string_view s) {
    // all_of is true for an empty range, so without the first test an empty "<>" would count as a
    // number.
    return !s.empty() && std::ranges::all_of(s, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    });
}

bool is_scalar(std::uint64_t v) { return v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF); }
// True for either half of a pair, whether or not its partner is there. A caller that accepts pairs
// must test for a complete pair first, as utf8_of_units and sanitize_destination_hex do.
bool lone_half(std::uint32_t u) { return u >= 0xD800 && u <= 0xDFFF; }

// UTF-16 units to UTF-8; none for a lone surrogate.
std::optional<std::string> utf8_of_units(std::span<const std::uint16_t> units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint32_t u = units[i];
        // The high half must be followed by a low half within bounds. D835 DC5B gives 0x10000 +
        // (0x35 << 10) + 0x5B = U+1D45B.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            text::append_utf8(out, static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00)));
            // The low half was used up with the high one; read again on its own it would fail as a
            // lone surrogate.
            ++i;
        } else if (lone_half(u)) {
            return std::nullopt;
        } else {
            text::append_utf8(out, static_cast<char32_t>(u));
        }
    }
    return out;
}

std::optional<std::string> destination_text(std::string_view hex) {
    // None covers an empty string, a length that is not a multiple of four, a bad digit and a lone
    // surrogate, so both entry kinds drop such destinations without a separate check.
    const auto units = utf16be_units(hex);
    if (!units) return std::nullopt;
    return utf8_of_units(*units);
}

// The same decode as every step reads with; stored bytes when it fails.
Bytes decoded_or_stored(const Document& document, const Stream& stream) {
    return pdfa_rules::decode_for_step(document, stream).bytes;
}

// The 25 white-space code points in the order the blank-range scan tries them.
constexpr char32_t WHITE_SPACE[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                                    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

}  // namespace

bool blank_target(std::string_view t) {
    // The loop below would let an empty text pass as blank, yet a destination with no characters
    // is not a white-space one.
    if (t.empty()) return false;
    while (!t.empty()) {
        const auto c = text::next_utf8(t);
        if (!c || !text::is_white_space(*c)) return false;
    }
    return true;
}

std::optional<Bytes> read_tounicode_bytes(const Document& document, const Dictionary& font) {
    const Object* value = font.find("ToUnicode");
    // Only a /ToUnicode held as a reference to a stream is read. A name, such as a predefined
    // CMap, or any other direct value gives none, the same answer as a missing key.
    if (value == nullptr || !value->is_reference()) return std::nullopt;
    const Object* stored = stored_object(document, *value->as_reference());
    if (stored == nullptr || !stored->is_stream()) return std::nullopt;
    return decoded_or_stored(document, **stored->as_stream());
}

// Splits on "<" and ">" before anything else, so brackets and words are looked for only outside
// hex strings. "<10> <11> [<0020>]" becomes Hex 10, Hex 11, ArrayStart, Hex 0020, ArrayEnd. Tokens
// own their text and stay valid after `s` is gone.
std::vector<CMapToken> tokenise_cmap(std::string_view s) {
    std::vector<CMapToken> out;
    while (true) {
        const std::size_t lt = s.find('<');
        if (lt == std::string_view::npos) {
            cut_words(s, out);
            return out;
        }
        cut_words(s.substr(0, lt), out);
        const std::size_t gt = s.find('>', lt + 1);
        // An unclosed "<" ends the reading: what came before it is already in `out`, and the rest
        // is dropped. read_font_to_unicode_map handles this case differently and reads on after
        // the "<".
        if (gt == std::string_view::npos) return out;
        out.push_back({CMapToken::Kind::Hex, without_white_space(s.substr(lt + 1, gt - lt - 1))});
        s.remove_prefix(gt + 1);
    }
}

std::optional<std::vector<std::uint16_t>> utf16be_units(std::string_view hex) {
    // Each unit is exactly four digits. As empty input is refused here, a returned list holds at
    // least one unit, which the range readers count on when they take its last one.
    if (hex.empty() || hex.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint16_t> units;
    units.reserve(hex.size() / 4);
    for (std::size_t i = 0; i < hex.size(); i += 4) {
        const std::string_view group = hex.substr(i, 4);
        // The groups are cut by bytes, so a character of several bytes can be split between two of
        // them. Such a group is refused before it gets to the number parser.
        if (!text::is_valid_utf8(group)) return std::nullopt;
        const auto v = pdfa_rules::parse_u32_hex(group);
        if (!v || *v > 0xFFFF) return std::nullopt;
        units.push_back(static_cast<std::uint16_t>(*v));
    }
    return units;
}

// A result comes back only if something was replaced; none means either that the hex is malformed
// or that it needs no change. "D8000041" gives "FFFD0041", while "0041" gives none.
std::optional<std::string> sanitize_destination_hex(std::string_view hex) {
    const auto units = utf16be_units(hex);
    if (!units) return std::nullopt;
    std::string out;
    bool changed = false;
    for (std::size_t i = 0; i < units->size(); ++i) {
        const std::uint16_t u = (*units)[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units->size() && (*units)[i + 1] >= 0xDC00 &&
            (*units)[i + 1] <= 0xDFFF) {
            // A complete pair is kept as it is and skipped as a whole, so that neither half is
            // later taken for a lone one.
            out += fmt::format("{:04X}{:04X}", u, (*units)[i + 1]);
            ++i;
        } else if (lone_half(u) || u == 0x0000 || u == 0xFEFF || u == 0xFFFE || u == 0xFFFF) {
            out += "FFFD";
            changed = true;
        } else {
            out += fmt::format("{:04X}", u);
        }
    }
    if (!changed) return std::nullopt;
    return out;
}

// Gives one character per one-byte code. Destinations of several characters and bfrange arrays add
// nothing here; tounicode_entries is the reader that keeps them. When a code is mapped twice the
// later entry wins, and a font without a readable stream gives an empty map.
std::map<std::uint8_t, char32_t> read_font_to_unicode_map(const Document& document, const Dictionary& font) {
    std::map<std::uint8_t, char32_t> map;
    const Object* value = font.find("ToUnicode");
    if (value == nullptr || !value->is_reference()) return map;
    const auto target = document.dereference(*value);
    if (!target || target->second == nullptr || !target->second->is_stream()) return map;
    const Bytes bytes = decoded_or_stored(document, **target->second->as_stream());
    const std::string t = text::lossy_utf8(as_chars(bytes));

    // This reader's own tokens: white-space pieces outside hex strings, and
    // each hex string's bytes as they stand (white space kept).
    std::vector<std::string> tokens;
    // `rest` points into `t`, which therefore has to stay unchanged until the tokens are cut; the
    // tokens themselves are copies.
    std::string_view rest = t;
    while (true) {
        const std::size_t lt = rest.find('<');
        if (lt == std::string_view::npos) {
            split_white(rest, tokens);
            break;
        }
        split_white(rest.substr(0, lt), tokens);
        const std::size_t gt = rest.find('>', lt + 1);
        if (gt == std::string_view::npos) {
            rest.remove_prefix(lt + 1);  // an unclosed "<" is dropped on its own
            continue;
        }
        // As white space is kept, a string such as "00 41" fails all_hex_digits below and is
        // passed over.
        tokens.emplace_back(rest.substr(lt + 1, gt - lt - 1));
        rest.remove_prefix(gt + 1);
    }

    enum class Mode { None, BfChar, BfRange } mode = Mode::None;
    std::size_t i = 0;
    while (i < tokens.size()) {
        const std::string& tok = tokens[i];
        // The operators are searched for within the token, so one that is stuck to other
        // characters still switches the mode.
        if (tok.find("beginbfchar") != std::string::npos) {
            mode = Mode::BfChar;
            ++i;
        } else if (tok.find("endbfchar") != std::string::npos) {
            mode = Mode::None;
            ++i;
        } else if (tok.find("beginbfrange") != std::string::npos) {
            mode = Mode::BfRange;
            ++i;
        } else if (tok.find("endbfrange") != std::string::npos) {
            mode = Mode::None;
            ++i;
        } else if (tok.starts_with('[')) {
            while (i < tokens.size() && tokens[i].find(']') == std::string::npos) ++i;
            // Steps past the piece that holds the "]". If the array is not closed, the index runs
            // beyond the tokens and the outer loop ends.
            ++i;
        } else if (!all_hex_digits(tok) || mode == Mode::None) {
            ++i;
        } else if (mode == Mode::BfChar) {
            if (i + 1 < tokens.size() && all_hex_digits(tokens[i + 1])) {
                const auto code = pdfa_rules::parse_u32_hex(tok);
                const auto v = pdfa_rules::parse_u32_hex(tokens[i + 1]);
                // A destination of several units is read as one large number and fails is_scalar:
                // "00660069" is 0x660069, above 0x10FFFF. A code above 0xFF is dropped too, as the
                // cast would fold it onto another code.
                if (code && v && *code <= 0xFF && is_scalar(*v))
                    map[static_cast<std::uint8_t>(*code)] = static_cast<char32_t>(*v);
                // Both tokens are consumed even if the entry was dropped; otherwise the
                // destination would be read as the next code.
                i += 2;
            } else {
                ++i;
            }
        } else {
            if (i + 2 < tokens.size() && all_hex_digits(tokens[i + 1]) && all_hex_digits(tokens[i + 2])) {
                const auto start = pdfa_rules::parse_u32_hex(tok);
                const auto end = pdfa_rules::parse_u32_hex(tokens[i + 1]);
                const auto first = pdfa_rules::parse_u32_hex(tokens[i + 2]);
                if (start && end && first && *start <= 0xFF) {
                    // Cutting the end at 0xFF keeps the loop short and the cast exact. With <41>
                    // <43> <0061>, codes 0x41 to 0x43 map to "a", "b" and "c". An end below the
                    // start maps nothing.
                    const std::uint32_t last = std::min<std::uint32_t>(*end, 0xFF);
                    for (std::uint32_t k = *start; k <= last; ++k) {
                        // The sum is taken in 64 bits, so a large first value cannot wrap round to
                        // a small, valid-looking character.
                        const std::uint64_t v = std::uint64_t{*first} + (k - *start);
                        if (is_scalar(v)) map[static_cast<std::uint8_t>(k)] = static_cast<char32_t>(v);
                    }
                }
                i += 3;
            } else {
                ++i;
            }
        }
    }
    return map;
}

namespace {

// The bfchar and bfrange entries of CMap text as both entry readers walk
// them: `pair` gets a code and its destination (bfchar lines and array
// elements within their range), `range` an incrementing range's start, end
// and first destination. Other tokens are passed over.
template <class Pair, class Range>
void scan_bf_entries(std::span<const std::uint8_t> bytes, Pair&& pair, Range&& range) {
    const std::string t = text::lossy_utf8(as_chars(bytes));
    const std::vector<CMapToken> tokens = tokenise_cmap(t);
    using Kind = CMapToken::Kind;
    enum class Mode { None, BfChar, BfRange } mode = Mode::None;
    // Holds the bounds check, so the walk can ask about tokens past the end and simply get false.
    auto is = [&](std::size_t j, Kind k) { return j < tokens.size() && tokens[j].kind == k; };

    std::size_t i = 0;
    while (i < tokens.size()) {
        const CMapToken& tok = tokens[i];
        if (tok.kind == Kind::Word) {
            if (tok.text.find("beginbfchar") != std::string::npos)
                mode = Mode::BfChar;
            else if (tok.text.find("beginbfrange") != std::string::npos)
                mode = Mode::BfRange;
            else if (tok.text.find("endbfchar") != std::string::npos ||
                     tok.text.find("endbfrange") != std::string::npos)
                mode = Mode::None;
            ++i;
            continue;
        }
        // Both kinds of entry open with two hex strings. Outside a section, or without such a
        // pair, the walk moves on by one token, so it finds its place again after stray ones.
        if (mode == Mode::None || !(tok.kind == Kind::Hex && is(i + 1, Kind::Hex))) {
            ++i;
            continue;
        }
        if (mode == Mode::BfChar) {
            // If the code does not parse, the destination is still skipped along with it.
            if (const auto code = pdfa_rules::parse_u32_hex(tok.text)) pair(*code, tokens[i + 1].text);
            i += 2;
            continue;
        }
        const auto start = pdfa_rules::parse_u32_hex(tok.text);
        const auto end = pdfa_rules::parse_u32_hex(tokens[i + 1].text);
        if (!start || !end) {
            i += 2;
            continue;
        }
        // The text ends after a start and an end with no destination, so nothing is left to read.
        if (i + 2 >= tokens.size()) break;
        const CMapToken& third = tokens[i + 2];
        if (third.kind == Kind::ArrayStart) {
            std::size_t j = i + 3;
            // Counted in 64 bits because an end of 0xFFFFFFFF would let a 32-bit counter wrap to 0
            // and pass the test again.
            std::uint64_t code = *start;
            // Elements beyond the range's end are consumed but not reported: <10> <11> [<0020>
            // <00A0> <0041>] calls `pair` for 0x10 and 0x11 and ignores the third.
            for (; is(j, Kind::Hex); ++j, ++code)
                if (code <= *end) pair(static_cast<std::uint32_t>(code), tokens[j].text);
            // Without a closing bracket the walk resumes at the token that broke the run of hex
            // strings.
            if (is(j, Kind::ArrayEnd)) ++j;
            i = j;
        } else if (third.kind == Kind::Hex) {
            range(*start, *end, third.text);
            i += 3;
        } else {
            i += 2;  // the word is read next
        }
    }
}

}  // namespace

// Lists each code whose whole destination is white space, in the order of the text and with
// duplicates kept. Codes are not limited here; the callers cut them to one or two bytes.
std::vector<BlankEntry> tounicode_blank_entries(std::span<const std::uint8_t> bytes) {
    std::vector<BlankEntry> out;
    scan_bf_entries(
        bytes,
        [&](std::uint32_t code, const std::string& hex) {
            if (const auto dest = destination_text(hex); dest && blank_target(*dest)) out.push_back({code, *dest});
        },
        [&](std::uint32_t start, std::uint32_t end, const std::string& hex) {
            const auto units = utf16be_units(hex);
            // No white-space character lies beyond U+FFFF, so a destination with any surrogate,
            // paired or not, cannot be blank and the range is left out.
            if (end < start || !units || units->empty() ||
                std::ranges::any_of(*units, [](std::uint16_t u) { return lone_half(u); }))
                return;
            // Only the last unit counts up along a range; the units before it are the same for
            // every code. They must be blank themselves, or absent, for any entry to be blank.
            const auto prefix = utf8_of_units(std::span(*units).first(units->size() - 1));
            const std::uint32_t base = units->back();
            if (!prefix || !(prefix->empty() || blank_target(*prefix))) return;
            for (const char32_t w : WHITE_SPACE) {
                // Tries the few white-space characters rather than every code of a range that may
                // span 32 bits. The first test keeps the subtraction from wrapping. For <03> <90>
                // <0020>, U+0020 falls on code 0x03, U+0085 on 0x68 and U+00A0 on 0x83; U+1680
                // lies past the end.
                if (w < base || w - base > end - start) continue;
                std::string entry_text = *prefix;
                text::append_utf8(entry_text, w);
                out.push_back({start + (w - base), std::move(entry_text)});
            }
        });
    return out;
}

// Unlike the blank reader this one writes out every code of a range, and it keeps destinations as
// UTF-16 units, lone surrogates included. Entries past TOUNICODE_ENTRY_LIMIT are left out without
// notice.
std::vector<ToUnicodeEntry> tounicode_entries(std::span<const std::uint8_t> bytes) {
    // Overlapping ranges of 65,536 codes each would otherwise let a small
    // stream expand into billions of entries.
    std::vector<ToUnicodeEntry> out;
    auto units_of = [](const std::string& hex) -> std::optional<std::u16string> {
        const auto units = utf16be_units(hex);
        if (!units) return std::nullopt;
        return std::u16string(units->begin(), units->end());
    };
    scan_bf_entries(
        bytes,
        [&](std::uint32_t code, const std::string& hex) {
            if (auto units = units_of(hex); units && out.size() < TOUNICODE_ENTRY_LIMIT)
                out.push_back({code, std::move(*units)});
        },
        [&](std::uint32_t start, std::uint32_t end, const std::string& hex) {
            // Codes beyond 0xFFFF mean nothing to a font here, and a range
            // written over the whole 32-bit space must not be walked.
            auto units = units_of(hex);
            if (!units || units->empty() || end < start || start > 0xFFFF) return;
            const std::uint32_t last = std::min<std::uint32_t>(end, 0xFFFF);
            const std::uint32_t base = units->back();
            // The last unit stops at 0xFFFF and does not carry into the one before it. <10> <12>
            // <00660069> gives "fi", "fj" and "fk". The limit is tested on each step, since a
            // single range can reach it.
            for (std::uint32_t k = 0; start + k <= last && base + k <= 0xFFFF && out.size() < TOUNICODE_ENTRY_LIMIT;
                 ++k) {
                units->back() = static_cast<char16_t>(base + k);
                // The same string is changed in place on each step, so the entry has to take a
                // copy and not move it.
                out.push_back({start + k, *units});
            }
        });
    return out;
}

std::set<std::uint8_t> tounicode_blank_codes(const Document& document, const Dictionary& font) {
    std::set<std::uint8_t> codes;
    const auto bytes = read_tounicode_bytes(document, font);
    if (!bytes) return codes;
    for (const BlankEntry& e : tounicode_blank_entries(*bytes))
        if (e.code <= 0xFF) codes.insert(static_cast<std::uint8_t>(e.code));
    return codes;
}

WhitespaceCids tounicode_whitespace_cids(const Document& document, const Dictionary& font) {
    WhitespaceCids out;
    const auto bytes = read_tounicode_bytes(document, font);
    if (!bytes) return out;
    for (const BlankEntry& e : tounicode_blank_entries(*bytes)) {
        if (e.code > 0xFFFF) continue;
        const auto code = static_cast<std::uint16_t>(e.code);
        out.codes.insert(code);
        // Only a text of exactly one U+0020 counts as the space. A no-break space, or two spaces,
        // goes into `codes` but leaves lowest_space alone.
        if (e.text == " " && (!out.lowest_space || code < *out.lowest_space)) out.lowest_space = code;
    }
    return out;
}

// Gives `new_code` the blank text that code 0 has in the font's map, by adding a bfchar section to
// the stream. Nothing is changed when a check fails or when code 0 has no blank entry.
void name_the_duplicate_in_tounicode(Document& document, ObjectId font, std::uint16_t new_code) {
    const Object* font_object = stored_object(document, font);
    if (font_object == nullptr || !font_object->is_dict()) return;
    const Dictionary& font_dict = **font_object->as_dict();
    const Object* value = font_dict.find("ToUnicode");
    if (value == nullptr || !value->is_reference()) return;
    const ObjectId tounicode = *value->as_reference();
    for (const auto& [id, object] : std::as_const(document.objects)) {
        if (id == font || !object.is_dict()) continue;
        const Object* other = (*object.as_dict())->find("ToUnicode");
        // Another font dictionary uses the same stream, and an added entry would change that
        // font's map too, so the map is left as it is.
        if (other != nullptr && other->is_reference() && *other->as_reference() == tounicode) return;
    }
    const Object* target = stored_object(document, tounicode);
    if (target == nullptr || !target->is_stream()) return;
    // The map is written back unfiltered: stored bytes that did not decode
    // (or only in part) would be written as its text and the map lost.
    const auto read = pdfa_rules::decode_for_step(document, **target->as_stream());
    if (!read.decoded || !read.complete) return;
    const std::optional<Bytes> bytes = read.bytes;
    const auto entries = tounicode_blank_entries(*bytes);
    // Takes the first blank entry for code 0 if the map holds several.
    const auto zero = std::ranges::find(entries, 0u, &BlankEntry::code);
    if (zero == entries.end()) return;
    const auto units = utf16_of(zero->text);
    if (!units) return;
    std::string hex;
    for (const char16_t u : *units) hex += fmt::format("{:04X}", static_cast<unsigned>(u));
    std::string t = text::lossy_utf8(as_chars(*bytes));
    // The new section must come before the end of the CMap; the last "endcmap" is taken in case
    // the word also occurs earlier.
    const std::size_t at = t.rfind("endcmap");
    if (at == std::string::npos) return;
    // For code 5 and a space this inserts "1 beginbfchar", "<0005> <0020>" and "endbfchar" on
    // lines of their own. The code is written with four digits, as a two-byte code.
    t.insert(at, fmt::format("1 beginbfchar\n<{:04X}> <{}>\nendbfchar\n", new_code, hex));
    document.objects.at(tounicode).if_stream()->set_plain_content(Bytes(t.begin(), t.end()));
}

// The way back from utf8_of_units. Ill-formed input gives none, whereas empty input gives an empty
// string.
std::optional<std::u16string> utf16_of(std::string_view utf8) {
    std::u16string out;
    while (!utf8.empty()) {
        const auto c = text::next_utf8(utf8);
        if (!c) return std::nullopt;
        if (*c > 0xFFFF) {
            // U+1D45B leaves 0xD45B; its upper bits give 0xD835 and its low ten bits 0xDC5B.
            const char32_t v = *c - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(*c));
        }
    }
    return out;
}

}  // namespace pdf_manip::pdfa_fonts
