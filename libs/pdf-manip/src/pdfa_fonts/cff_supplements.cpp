// CFF encoding supplements: a custom encoding gives each glyph one code and
// may give it more in supplements, which some validators do not follow. The
// codes page text shows through a supplement become main codes, and the
// rewrite drops a main code the census did not see. So a program is left as
// it is when any font that uses it is also shown from content the census
// does not read (forms, patterns, annotation appearances, Type 3 glyph
// procedures, text a stream shows under a font selected in an earlier one).
#include <algorithm>
#include <cmath>
#include <limits>

#include "cff_parser/cff.hpp"
#include "folivane_support/byte_class.hpp"
#include "pdf_manip/cff_append.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/pdfa_fonts/encoding_repairs.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/widths_by_code.hpp"
#include "pdf_manip/pdfa_rules.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {

using folivane_objkit::object::Stream;

// ---- the content tokenizer ---------------------------------------------------

enum class SupplementTokenKind { Word, Name, String, ArrayStart, ArrayEnd };

// `bytes` holds the decoded content: a name without its slash, a string without its brackets and
// with escapes resolved, a word as written.
struct SupplementToken {
    SupplementTokenKind kind;
    std::string bytes;
};

// White space (NUL included) between tokens; a name or word ends at white
// space other than NUL or at a delimiter.
bool supplement_is_space(std::uint8_t c) { return folivane_support::byte_class::is_white_space(c); }

bool supplement_is_delimiter(std::uint8_t c) {
    return folivane_support::byte_class::is_white_space_without_nul(c) || folivane_support::byte_class::is_delimiter(c);
}

// Returns -1 for a byte that is no hexadecimal digit, which hexadecimal() takes as a byte to skip.
int supplement_hex_value(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A forward-only reader over bytes it does not own: the span must outlive it, while the tokens
// carry copies. Malformed input raises no error, and an unclosed string simply ends with the data.
// Each token consumes at least one byte, so a loop over next() ends.
class SupplementTokenizer {
public:
    explicit SupplementTokenizer(std::span<const std::uint8_t> data) : data_(data) {}

    std::optional<SupplementToken> next() {
        while (pos_ < data_.size()) {
            const std::uint8_t c = data_[pos_];
            if (supplement_is_space(c)) {
                ++pos_;
            } else if (c == '%') {
                while (pos_ < data_.size() && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
            } else {
                break;
            }
        }
        if (pos_ >= data_.size()) return std::nullopt;
        const std::uint8_t c = data_[pos_];
        if (c == '(') return literal();
        if (c == '<') {
            // A dictionary opening has to be told apart before the hexadecimal case, or `<<` would
            // be read as the start of a string.
            if (pos_ + 1 < data_.size() && data_[pos_ + 1] == '<') {
                pos_ += 2;
                return SupplementToken{SupplementTokenKind::Word, "<<"};
            }
            return hexadecimal();
        }
        if (c == '/') {
            const std::size_t start = ++pos_;
            while (pos_ < data_.size() && !supplement_is_delimiter(data_[pos_])) ++pos_;
            return SupplementToken{SupplementTokenKind::Name, text(start, pos_)};
        }
        if (c == '[') return ++pos_, SupplementToken{SupplementTokenKind::ArrayStart, "["};
        if (c == ']') return ++pos_, SupplementToken{SupplementTokenKind::ArrayEnd, "]"};
        // An inline image is skipped through the next `EI` byte pair and reported as the single
        // word BI, so that image bytes are not read as strings or operators. Without such a pair
        // the rest of the data is consumed.
        if (c == 'B' && pos_ + 2 < data_.size() && data_[pos_ + 1] == 'I' &&
            (data_[pos_ + 2] == '\t' || data_[pos_ + 2] == '\n' || data_[pos_ + 2] == '\r' || data_[pos_ + 2] == ' ')) {
            std::size_t at = pos_ + 3;
            while (at + 1 < data_.size() && !(data_[at] == 'E' && data_[at + 1] == 'I')) ++at;
            pos_ = at + 1 < data_.size() ? at + 2 : data_.size();
            return SupplementToken{SupplementTokenKind::Word, "BI"};
        }
        if (supplement_is_delimiter(c))
            return ++pos_, SupplementToken{SupplementTokenKind::Word, std::string(1, static_cast<char>(c))};
        const std::size_t start = pos_;
        while (pos_ < data_.size() && !supplement_is_delimiter(data_[pos_])) ++pos_;
        return SupplementToken{SupplementTokenKind::Word, text(start, pos_)};
    }

private:
    std::string text(std::size_t from, std::size_t to) const {
        return {reinterpret_cast<const char*>(data_.data()) + from, to - from};
    }

    SupplementToken literal() {
        ++pos_;
        std::string out;
        // Counts the nested parentheses still open. They belong to the string and are kept, and
        // only an unmatched `)` ends it: `(a(b)c)` gives `a(b)c`.
        int depth = 0;
        while (pos_ < data_.size()) {
            const std::uint8_t c = data_[pos_++];
            if (c == '(') {
                ++depth;
                out.push_back('(');
            } else if (c == ')') {
                if (depth == 0) break;
                --depth;
                out.push_back(')');
            } else if (c == '\\') {
                if (pos_ >= data_.size()) {
                    out.push_back('\\');
                    break;
                }
                const std::uint8_t e = data_[pos_];
                // An octal escape takes one to three digits and stops early at another byte:
                // `\101` gives 65, `\53` gives 43. Three digits can exceed a byte, so the value is
                // masked: `\777` is 511 and becomes 255.
                if (e >= '0' && e <= '7') {
                    unsigned value = 0;
                    for (int n = 0; n < 3 && pos_ < data_.size() && data_[pos_] >= '0' && data_[pos_] <= '7'; ++n)
                        value = value * 8 + (data_[pos_++] - '0');
                    out.push_back(static_cast<char>(value & 0xFF));
                    continue;
                }
                ++pos_;
                out.push_back(e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : static_cast<char>(e));
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
        return SupplementToken{SupplementTokenKind::String, std::move(out)};
    }

    // Only hexadecimal digits count; an odd last digit is dropped.
    SupplementToken hexadecimal() {
        ++pos_;
        std::string out;
        // The first digit of a pair waits here, and -1 means none is waiting. For `48`, 4 is held
        // and 8 completes the byte 4 * 16 + 8 = 72. White space between digits leaves the held
        // digit alone.
        int high = -1;
        while (pos_ < data_.size() && data_[pos_] != '>') {
            const int v = supplement_hex_value(data_[pos_++]);
            if (v < 0) continue;
            if (high < 0) {
                high = v;
            } else {
                out.push_back(static_cast<char>(high * 16 + v));
                high = -1;
            }
        }
        if (pos_ < data_.size()) ++pos_;
        return SupplementToken{SupplementTokenKind::String, std::move(out)};
    }

    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

// The scan, also telling whether a string was shown before any Tf of the
// stream: its font was selected in an earlier stream, out of the census.
void supplement_scan(std::span<const std::uint8_t> content, const PageFontMap& fonts, UsageMap& usage,
                     bool& unselected_show) {
    SupplementTokenizer tokens(content);
    // `current` is the font name set by the last Tf, empty until one is met. `last_name` is kept
    // apart because the size stands between name and operator, as in `/F1 12 Tf`. `pending`
    // gathers strings until an operator uses or discards them.
    std::optional<std::string> current;
    std::optional<std::string> last_name;
    std::vector<std::string> pending;
    bool in_array = false;
    const auto record = [&](const std::string& bytes) {
        // Called only once `current` is set. A name the map lacks is passed over without recording
        // its codes.
        const auto it = fonts.find(*current);
        if (it == fonts.end()) return;
        auto& codes = usage[it->second];
        // The cast keeps the code within 0 to 255 on platforms where char is signed.
        for (const char b : bytes) codes.insert(static_cast<std::uint8_t>(b));
    };
    while (auto token = tokens.next()) {
        switch (token->kind) {
            case SupplementTokenKind::Name:
                last_name = std::move(token->bytes);
                continue;
            case SupplementTokenKind::String:
                pending.push_back(std::move(token->bytes));
                continue;
            case SupplementTokenKind::ArrayStart:
                // Strings met before the bracket are not part of the array, so they must not be
                // credited to its TJ.
                pending.clear();
                in_array = true;
                continue;
            case SupplementTokenKind::ArrayEnd:
                in_array = false;
                continue;
            case SupplementTokenKind::Word:
                break;
        }
        // The tokenizer returns no empty word, so front() below is valid.
        const std::string& word = token->bytes;
        if (word == "Tf") {
            current = last_name;
            pending.clear();
        } else if (word == "Tj" || word == "'" || word == "\"") {
            // These operators show one string, their last operand. The two numbers that precede it
            // for `"` do not disturb `pending`.
            if (!pending.empty()) {
                if (current)
                    record(pending.back());
                else
                    unselected_show = true;
            }
            pending.clear();
        } else if (word == "TJ") {
            // A TJ array can hold several strings with adjustments between them: `[(A) -50 (B)]
            // TJ` records 65 and 66. The number reaches the empty branch below, which leaves the
            // strings already gathered in place.
            if (current)
                for (const std::string& s : pending) record(s);
            else if (!pending.empty())
                unselected_show = true;
            pending.clear();
            in_array = false;
        } else if (const char first = word.front();
                   (first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.') {
        } else if (!in_array) {
            // Another operator ends the operand list, so a string given to it is not counted for a
            // later Tj. Inside an array a stray word is ignored, and the strings gathered so far
            // stay.
            pending.clear();
        }
    }
}

// A direct value comes back unchanged, and a reference whose target is not found gives null, so
// callers handle both forms alike.
const Object* supplement_once(const Document& document, const Object* value) {
    if (value == nullptr || !value->is_reference()) return value;
    const auto target = document.get_object(*value->as_reference());
    return target ? *target : nullptr;
}

// Accepts null, so that lookups can be chained and checked once at the end.
const Dictionary* supplement_dict_of(const Object* value) {
    return value != nullptr && value->is_dict() ? *value->as_dict() : nullptr;
}

// The program a font's descriptor refers to with /FontFile3.
std::optional<ObjectId> supplement_fontfile3_of(const Document& document, const Object& font_value) {
    // The result is the stream's id, so a descriptor or program that is not a reference gives
    // none. Callers then have no program to record or leave alone for that font.
    const Dictionary* font = supplement_dict_of(supplement_once(document, &font_value));
    if (font == nullptr) return std::nullopt;
    const Object* descriptor = font->find("FontDescriptor");
    if (descriptor == nullptr || !descriptor->is_reference()) return std::nullopt;
    const Dictionary* d = supplement_dict_of(supplement_once(document, descriptor));
    if (d == nullptr) return std::nullopt;
    const Object* file = d->find("FontFile3");
    if (file == nullptr || !file->is_reference()) return std::nullopt;
    return *file->as_reference();
}

// Fonts named by /Font resources of content the census does not read:
// annotation appearance streams (which need not say /Subtype /Form) and
// Type 3 glyph procedures; forms and patterns are asked of the reader.
void supplement_fonts_of_resources(const Document& document, const Object* resources, std::vector<const Object*>& out) {
    const Dictionary* r = supplement_dict_of(supplement_once(document, resources));
    if (r == nullptr) return;
    const Dictionary* fonts = supplement_dict_of(supplement_once(document, r->find("Font")));
    if (fonts == nullptr) return;
    for (const auto& named : *fonts) out.push_back(&named.value);
}

void supplement_appearance_streams(const Document& document, const Object* value, int depth,
                                   std::vector<const Object*>& out) {
    // The depth follows the shape of an appearance entry: /AP itself is 0, its /N, /R or /D value
    // is 1, and a state inside that value is 2. The limit also ends the recursion when
    // dictionaries refer back to each other.
    if (depth > 2) return;
    const Object* v = supplement_once(document, value);
    if (v == nullptr) return;
    if (v->is_stream()) {
        supplement_fonts_of_resources(document, (*v->as_stream())->dict.find("Resources"), out);
    } else if (const Dictionary* d = supplement_dict_of(v)) {
        for (const auto& entry : *d) supplement_appearance_streams(document, &entry.value, depth + 1, out);
    }
}

// Drops the fraction, so 600.9 gives 600. NaN gives 0 and values out of range are clamped, because
// converting them directly to an integer is undefined behaviour.
std::int64_t supplement_truncated_declared(double value) {
    if (std::isnan(value)) return 0;
    // The literal is 2^63 as a double, one more than the largest int64, hence >= and not >.
    if (value >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(value));
}

}  // namespace

// Adds to `usage` without clearing it, so codes from several streams build up over repeated calls.
// Text shown before a Tf is not recorded, and the caller is not told of it.
void scan_content_for_used_codes(std::span<const std::uint8_t> content, const PageFontMap& fonts, UsageMap& usage) {
    bool unselected_show = false;
    supplement_scan(content, fonts, usage, unselected_show);
}

// Works in three stages: record the codes page text shows for each font, set aside programs whose
// usage cannot be fully known, then merge the codes by program and rewrite. No stream is written
// before the usage is complete, because a later page can still add codes to a program. Returns the
// number of programs rewritten.
std::uint64_t fix_cff_encoding_supplements(Document& document) {
    std::vector<ObjectId> programs;
    for (const auto& [id, object] : document.objects)
        if (auto selected = select_type1c_stream(id, object)) programs.push_back(*selected);
    if (programs.empty()) return 0;

    UsageMap usage;
    std::set<ObjectId> left_alone;  // programs of fonts shown where the census does not look
    std::vector<const Object*> unread_fonts;
    for (const auto& [number, page] : document.get_pages()) {
        (void)number;
        const auto resources = resolve_page_resources_local(document, page);
        if (!resources) continue;
        const Dictionary* font_dict = nullptr;
        if (const Object* value = resources->find("Font"); value != nullptr) {
            if (value->is_dict()) {
                font_dict = *value->as_dict();
            } else if (value->is_reference()) {
                const Object* stored = stored_object(document, *value->as_reference());
                if (stored != nullptr) {
                    const auto end = document.dereference(*stored);
                    if (end) font_dict = supplement_dict_of(end->second);
                }
            }
        }
        if (font_dict == nullptr) continue;
        // Maps the page's resource names to font ids. Usage is kept by id, so a font that two
        // pages name differently still gathers its codes in one place.
        PageFontMap fonts;
        for (const auto& named : *font_dict) {
            if (named.value.is_reference())
                fonts.emplace(std::string(named.key), *named.value.as_reference());
            else
                unread_fonts.push_back(&named.value);  // a direct font: its text is not counted
        }
        if (fonts.empty()) continue;
        // Shared by the page's content streams. Each scan starts with no font selected, so text
        // that relies on a Tf from the stream before sets the flag.
        bool unselected_show = false;
        for (const ObjectId id : content_editor::get_content_stream_ids(document, page)) {
            const Object* stream = stored_object(document, id);
            if (stream == nullptr || !stream->is_stream()) continue;
            const auto bytes = pdfa_rules::decode_for_step(document, **stream->as_stream());
            supplement_scan(bytes.bytes, fonts, usage, unselected_show);
        }
        // Which font showed the text is not known, so the programs of all fonts in the page's map
        // are left alone.
        if (unselected_show)
            for (const auto& [name, font] : fonts)
                if (const auto program = supplement_fontfile3_of(document, Object(font))) left_alone.insert(*program);
    }

    for (const auto& [id, object] : document.objects) {
        if (const Dictionary* dict = supplement_dict_of(&object)) {
            // Looked for in each dictionary object, not only in those the page loop visited.
            if (const Object* annots = dict->find("Annots"); annots != nullptr) {
                if (const Object* list = supplement_once(document, annots); list != nullptr && list->is_array())
                    for (const Object& annot : **list->as_array())
                        if (const Dictionary* a = supplement_dict_of(supplement_once(document, &annot)))
                            supplement_appearance_streams(document, a->find("AP"), 0, unread_fonts);
            }
            if (get_name(*dict, "Subtype") == "Type3")
                supplement_fonts_of_resources(document, dict->find("Resources"), unread_fonts);
            // One use in unread content is enough to set the program aside, even when pages show
            // the font too: the codes used there are missing from the census, and the rewrite
            // could drop them.
            if (is_font_dict(*dict) && font_is_reachable_from_an_unread_stream(document, id))
                if (const auto program = supplement_fontfile3_of(document, object)) left_alone.insert(*program);
        }
    }
    // Has to run before the rewriting loop, which consults `left_alone`.
    for (const Object* font : unread_fonts)
        if (const auto program = supplement_fontfile3_of(document, *font)) left_alone.insert(*program);

    // Fonts can share a program, and the rewrite must keep the codes of all of them: if one font
    // shows 65 and another 66, the program's set is {65, 66}.
    std::map<ObjectId, std::set<std::uint8_t>> program_usage;
    for (const auto& [font, codes] : usage) {
        if (codes.empty()) continue;
        if (const auto program = supplement_fontfile3_of(document, Object(font)))
            program_usage[*program].insert(codes.begin(), codes.end());
    }

    std::uint64_t count = 0;
    // Stands for a program with no recorded text. Such a program is still passed to the rewrite,
    // with no code marked as used.
    static const std::set<std::uint8_t> none;
    for (const ObjectId id : programs) {
        if (left_alone.contains(id)) continue;
        const Object* object = stored_object(document, id);
        if (object == nullptr || !object->is_stream()) continue;
        const auto bytes = pdfa_rules::decode_for_step(document, **object->as_stream());
        // Stored bytes of a stream that does not decode are never written
        // back as plain content.
        if (!bytes.decoded || !bytes.complete) continue;
        // A CFF header has four bytes and starts with major version 1. This turns away a CFF2
        // program, which starts with 2, and an OpenType wrapper, which starts with the letter O.
        if (bytes.bytes.size() < 4 || bytes.bytes[0] != 1) continue;
        const auto used = program_usage.find(id);
        auto rewritten =
            cff_append::inline_encoding_supplements(bytes.bytes, used != program_usage.end() ? used->second : none);
        if (!rewritten) continue;
        Stream& stream = **document.objects.find(id)->second.as_stream_mut();
        // The new bytes go in as plain content first, so that the compression works on them. Its
        // result is ignored: the program counts as rewritten either way.
        stream.set_plain_content(std::move(*rewritten));
        (void)stream.compress_with_level(9);
        ++count;
    }
    return count;
}

// Compares the declared width of one code with the width of the glyph it reaches, and appends the
// /Widths index with the program's rounded width when they differ by 2 or more. The glyph is
// sought by the Differences name, then the program's own codes, then the base encoding. If none
// yields a width, nothing is appended.
void custom_encoding_width_correction(std::uint32_t first_char, std::span<const Object> widths, std::uint32_t code,
                                      const std::map<std::uint32_t, std::string>& differences,
                                      const cff_parser::cff::Table& program, double scale,
                                      const std::map<std::uint8_t, std::uint16_t>& program_codes,
                                      std::string_view base_encoding,
                                      std::vector<std::pair<std::size_t, std::int64_t>>& corrections) {
    // The first test keeps the subtraction below from wrapping around; the second makes the later
    // cast to one byte lossless. With `first_char` 32, code 65 has index 33.
    if (code < first_char || code > 255) return;
    const std::size_t index = code - first_char;
    if (index >= widths.size()) return;
    const Object& entry = widths[index];
    std::int64_t declared = 0;
    if (entry.is_integer())
        declared = *entry.as_i64();
    else if (entry.is_real())
        declared = supplement_truncated_declared(*entry.as_float());
    else
        return;

    const auto width_of_glyph = [&](cff_parser::GlyphId glyph) {
        return program.glyph_width_f64_truncated_defaults(glyph);
    };
    // Stays empty when the Differences name is absent from the program or its glyph has no width,
    // which lets the lookups below try the code itself.
    std::optional<double> width;
    if (const auto named = differences.find(code); named != differences.end() && named->second != ".notdef") {
        if (const auto glyph = program.glyph_index_by_name(named->second)) width = width_of_glyph(*glyph);
    }
    if (!width) {
        // A code mapped to glyph 0 counts as unmapped and goes on to the base encoding. Once a
        // real glyph is mapped the choice is final: if it has no width, the base encoding is not
        // tried.
        if (const auto mapped = program_codes.find(static_cast<std::uint8_t>(code));
            mapped != program_codes.end() && mapped->second != 0) {
            width = width_of_glyph(cff_parser::GlyphId{mapped->second});
            if (!width) return;
        } else if (!base_encoding.empty()) {
            const auto name = cff_pdf_base_glyph_name(code, base_encoding);
            if (!name || *name == ".notdef") return;
            const auto glyph = program.glyph_index_by_name(*name);
            if (!glyph) return;
            width = width_of_glyph(*glyph);
            if (!width) return;
        } else {
            return;
        }
    }
    // `scale` brings the program's units to those of /Widths. For 2048 units per em it is 1000 /
    // 2048, and a width of 1139 becomes 556.15, rounded to 556.
    const std::int64_t rounded = pdfa_rules::round_half_away(scale * *width);
    // In unsigned arithmetic, so that the extremes cannot overflow.
    const auto high = static_cast<std::uint64_t>(std::max(rounded, declared));
    const auto low = static_cast<std::uint64_t>(std::min(rounded, declared));
    // A difference of 1 is tolerated, since rounding or the dropped fraction of a declared real
    // can cause it. Against 556, a declared 555 is left as it is and 554 is corrected.
    if (high - low >= 2) corrections.emplace_back(index, rounded);
}

}  // namespace pdf_manip::pdfa_fonts
