// The simple-font encoding readers and the symbolic classification of the
// PDF/A font steps.
#include "pdf_manip/pdfa_fonts/encodings.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "cff_parser/cff.hpp"
#include "cff_parser/encoding.hpp"
#include "folivane_support/text.hpp"
#include "pdf_compliance/check/encoding_tables.hpp"
#include "pdf_manip/pdfa_fonts/glyph_names.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_rules.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {

using folivane_objkit::object::Array;
using folivane_objkit::object::Stream;

const Object* stored(const Document& document, ObjectId id) { return pdfa_fonts::stored_object(document, id); }

// A value with its references followed through chains; null when they lead nowhere.
const Object* followed(const Document& document, const Object* value) {
    // A direct value comes back as it is, so callers can pass the result of find() without asking
    // first whether it is a reference or absent.
    if (value == nullptr || !value->is_reference()) return value;
    auto end = document.dereference(*value);
    return end ? end->second : nullptr;
}

// Accepts null and yields null for another type, which lets lookups be chained through followed()
// with one check at the end.
const Dictionary* dict_of(const Object* value) {
    return value != nullptr && value->is_dict() ? *value->as_dict() : nullptr;
}

const Array* array_of(const Object* value) {
    return value != nullptr && value->is_array() ? *value->as_array() : nullptr;
}

// The caller must have checked is_name(), since the result is dereferenced without a test. The
// view points into the object, so text that must outlive it has to be copied.
std::string_view name_bytes(const Object& value) { return *value.as_name(); }

bool valid_utf8(std::string_view bytes) { return folivane_support::text::is_valid_utf8(bytes); }

// Stays at the largest code instead of wrapping to 0, where further names would overwrite the
// entries of the lowest codes.
std::uint32_t saturating_next(std::uint32_t code) {
    return code == std::numeric_limits<std::uint32_t>::max() ? code : code + 1;
}

// Folds only A to Z, independent of the locale; other bytes must match exactly. The size test
// comes first because std::equal reads as many characters from b as a has.
bool ascii_iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

// The shapes /Encoding takes, read once for the two readers that share them.
struct EncodingShape {
    // Empty when the font has no readable base; apply_encoding_fixes turns an empty base into
    // StandardEncoding.
    std::string base;
    const Dictionary* dict = nullptr;  // the encoding dictionary, when there is one
    // The reference as the font holds it, not the end of a chain. It is set even when the target
    // is a name or is missing, so its presence does not prove that there is a dictionary to edit.
    std::optional<ObjectId> id;
};

EncodingShape encoding_shape(const Document& document, const Dictionary& font) {
    EncodingShape shape;
    const Object* value = font.find("Encoding");
    if (value == nullptr) return shape;
    if (value->is_reference()) {
        shape.id = *value->as_reference();
        value = followed(document, value);
        if (value == nullptr) return shape;
    }
    if (value->is_name()) {
        // A name that is not valid UTF-8 leaves the base empty, as if none were given.
        if (valid_utf8(name_bytes(*value))) shape.base = std::string(name_bytes(*value));
    } else if (const Dictionary* dict = dict_of(value)) {
        shape.dict = dict;
        shape.base = get_name(*dict, "BaseEncoding").value_or("");
    }
    return shape;
}

// Finds the position just past the CFF INDEX at offset from its last offset alone, without walking
// the entries. For the bytes 0 2 1 1 3 6 at position 0, there are two entries with one-byte
// offsets; the last offset sits at 5 and holds 6, the data starts at 6, and the end is 6 + 6 - 1 =
// 11. None means that the INDEX is malformed or runs past the bytes.
std::optional<std::size_t> index_end(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset + 2 > bytes.size()) return std::nullopt;
    const std::size_t count = std::size_t{bytes[offset]} << 8 | bytes[offset + 1];
    // An empty INDEX consists of its two count bytes, with no offset size or offsets after them.
    if (count == 0) return offset + 2;
    if (offset + 3 > bytes.size()) return std::nullopt;
    const std::size_t size = bytes[offset + 2];
    if (size < 1 || size > 4) return std::nullopt;
    const std::size_t offsets = offset + 3;
    // An INDEX stores count + 1 offsets, so the one at index count marks the end of the data.
    const std::size_t last_at = offsets + count * size;
    if (last_at + size > bytes.size()) return std::nullopt;
    std::size_t last = 0;
    for (std::size_t i = 0; i < size; ++i) last = last << 8 | bytes[last_at + i];
    const std::size_t data = last_at + size;  // offsets count from 1 after this point
    if (last < 1 || data + last - 1 > bytes.size()) return std::nullopt;
    return data + last - 1;
}

// The Top DICT of a bare CFF program, or none when a part lies outside it.
std::optional<std::span<const std::uint8_t>> cff_top_dict(std::span<const std::uint8_t> program) {
    // Byte 2 of the CFF header is the header size, which is where the Name INDEX starts; the Top
    // DICT INDEX follows it directly. The length test makes that byte readable.
    if (program.size() <= 3) return std::nullopt;
    const auto after_names = index_end(program, program[2]);
    if (!after_names) return std::nullopt;
    const auto top = read_cff_index_first(program, *after_names);
    if (!top) return std::nullopt;
    return top->first;
}

}  // namespace

// ---- Differences readers ------------------------------------------------

std::vector<std::pair<std::uint8_t, std::string>> differences_pairs(std::span<const Object> elements) {
    // Reads single-byte codes from direct elements; a reference among them is passed over without
    // moving the code. Names before the first number start at code 0, and repeated codes stay as
    // separate pairs in array order.
    std::vector<std::pair<std::uint8_t, std::string>> out;
    int code = 0;  // 256 once the names have run past 255
    for (const Object& element : elements) {
        if (element.is_integer()) {
            // Numbers outside the byte range are pulled to its nearest end, so -5 counts as 0 and
            // 300 as 255.
            code = static_cast<int>(std::clamp<std::int64_t>(*element.as_i64(), 0, 255));
        } else if (element.is_name()) {
            // The value 256 parks the counter: for 254 /a /b /c, the first two names get 254 and
            // 255, and the third is dropped instead of wrapping to 0. A later number starts a new
            // run.
            if (code <= 255)
                out.emplace_back(static_cast<std::uint8_t>(code),
                                 folivane_support::text::lossy_utf8(name_bytes(element)));
            code = std::min(code + 1, 256);
        }
    }
    return out;
}

// Adds to whatever out already holds, and a later name for a code replaces the earlier one.
// References are followed for the array and for its elements. Names ahead of the first number
// count from 0, unlike in parse_differences_to_vec.
void parse_differences(const Document& document, const Dictionary& dict, std::map<std::uint32_t, std::string>& out) {
    const Array* array = array_of(followed(document, dict.find("Differences")));
    if (array == nullptr) return;
    std::uint32_t code = 0;
    for (const Object& element : *array) {
        const Object* value = followed(document, &element);
        if (value == nullptr) continue;
        if (value->is_integer()) {
            const std::int64_t number = *value->as_i64();
            // A negative number is ignored, so the names after it continue the run before it.
            if (number >= 0) code = static_cast<std::uint32_t>(number);
        } else if (value->is_name()) {
            if (valid_utf8(name_bytes(*value))) out.insert_or_assign(code, std::string(name_bytes(*value)));
            // The code advances even when the name was not valid UTF-8 and was left out; otherwise
            // the following names would slide down by one code.
            code = saturating_next(code);
        }
    }
}

// Keeps array order and repeated codes, where parse_differences keeps one name per code. For /x 65
// /A /B it yields 65 A and 66 B.
std::vector<std::pair<std::uint32_t, std::string>> parse_differences_to_vec(const Document& document,
                                                                            std::span<const Object> elements) {
    std::vector<std::pair<std::uint32_t, std::string>> out;
    // Stays unset until the first number that is not negative; names before that have no code and
    // are skipped.
    std::optional<std::uint32_t> code;
    for (const Object& element : elements) {
        const Object* value = followed(document, &element);
        if (value == nullptr) continue;
        if (value->is_integer()) {
            const std::int64_t number = *value->as_i64();
            if (number >= 0) code = static_cast<std::uint32_t>(number);
        } else if (value->is_name() && code) {
            if (valid_utf8(name_bytes(*value))) out.emplace_back(*code, std::string(name_bytes(*value)));
            code = saturating_next(*code);
        }
    }
    return out;
}

// Takes the value of /Differences itself, direct or by reference. An absent value or one that is
// not an array gives an empty list.
std::vector<std::pair<std::uint32_t, std::string>> parse_differences_to_vec_from_object(const Document& document,
                                                                                        const Object* value) {
    const Array* array = array_of(followed(document, value));
    if (array == nullptr) return {};
    return parse_differences_to_vec(document, *array);
}

// Takes the value of /Encoding, so an encoding that is a plain name gives an empty map.
// fix_undefined_encoding_codes writes this map back as the font's new Differences, which is why a
// name that is not UTF-8 is kept in lossy form here and not dropped.
std::map<std::uint32_t, std::string> parse_differences_from_encoding(const Document& document, const Object* encoding) {
    std::map<std::uint32_t, std::string> out;
    const Dictionary* dict = dict_of(followed(document, encoding));
    if (dict == nullptr) return out;
    const Array* array = array_of(followed(document, dict->find("Differences")));
    if (array == nullptr) return out;
    std::uint32_t code = 0;
    for (const Object& element : *array) {
        if (element.is_integer()) {
            code = static_cast<std::uint32_t>(*element.as_i64());
        } else if (element.is_name()) {
            out.insert_or_assign(code, folivane_support::text::lossy_utf8(name_bytes(element)));
            ++code;
        }
    }
    return out;
}

// Resolves the names in the font's Differences to characters. Codes whose glyph name has no known
// Unicode value are left out, and the base encoding plays no part, so a missing code means that
// the Differences say nothing usable about it.
std::map<std::uint32_t, char32_t> parse_differences_to_char_map(const Document& document, const Dictionary& font) {
    std::map<std::uint32_t, char32_t> out;
    const Object* value = font.find("Encoding");
    if (value != nullptr && value->is_reference()) value = stored(document, *value->as_reference());
    const Dictionary* dict = dict_of(value);
    if (dict == nullptr) return out;
    std::map<std::uint32_t, std::string> names;
    parse_differences(document, *dict, names);
    for (const auto& [code, name] : names)
        if (const auto c = glyph_name_to_unicode(name)) out.emplace(code, *c);
    return out;
}

// ---- /Encoding -------------------------------------------------------------

EncodingInfo extract_encoding_info(const Document& document, const Dictionary& font) {
    EncodingShape shape = encoding_shape(document, font);
    EncodingInfo info;
    info.base_encoding = std::move(shape.base);
    info.encoding_id = shape.id;
    if (shape.dict != nullptr)
        info.differences = parse_differences_to_vec_from_object(document, shape.dict->find("Differences"));
    return info;
}

// The lookup counterpart of extract_encoding_info: one name per code, the last one winning, and no
// id.
std::pair<std::string, std::map<std::uint32_t, std::string>> get_simple_encoding_info(const Document& document,
                                                                                      const Dictionary& font) {
    EncodingShape shape = encoding_shape(document, font);
    std::map<std::uint32_t, std::string> differences;
    if (shape.dict != nullptr) parse_differences(document, *shape.dict, differences);
    return {std::move(shape.base), std::move(differences)};
}

// Works without the document, so it sees direct values only. A missing BaseEncoding, or one that
// is not a name, reads as StandardEncoding, and the pairs follow the clamping rules of
// differences_pairs.
std::pair<std::string, std::vector<std::pair<std::uint8_t, std::string>>> type1_enc_from_dict(
    const Dictionary& encoding) {
    std::string base = "StandardEncoding";
    if (const Object* value = encoding.find("BaseEncoding"); value != nullptr && value->is_name())
        base = folivane_support::text::lossy_utf8(name_bytes(*value));
    std::vector<std::pair<std::uint8_t, std::string>> pairs;
    if (const Array* array = array_of(encoding.find("Differences"))) pairs = differences_pairs(*array);
    return {std::move(base), std::move(pairs)};
}

// ---- program encodings ---------------------------------------------------

std::map<std::uint8_t, std::string> parse_type1_encoding(std::span<const std::uint8_t> text) {
    const auto white = [](std::uint8_t b) {
        return b == 0 || b == '\t' || b == '\n' || b == '\f' || b == '\r' || b == ' ';
    };
    const auto delimiter = [](std::uint8_t b) {
        return b == '%' || b == '(' || b == ')' || b == '<' || b == '>' || b == '[' || b == ']' || b == '{' || b == '}';
    };
    std::vector<std::string_view> tokens;
    const auto* base = reinterpret_cast<const char*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::uint8_t b = text[i];
        if (white(b)) {
            ++i;
            continue;
        }
        if (delimiter(b)) {
            tokens.emplace_back(base + i, 1);
            ++i;
            continue;
        }
        // A name runs from its "/" to the next white space, delimiter or "/";
        // so does any other token.
        std::size_t end = i + 1;
        while (end < text.size() && !white(text[end]) && !delimiter(text[end]) && text[end] != '/') ++end;
        tokens.emplace_back(base + i, end - i);
        i = end;
    }
    std::map<std::uint8_t, std::string> out;
    // The bound keeps all four tokens of a window in range, and with fewer than four tokens the
    // loop does not run.
    for (std::size_t t = 0; t + 3 < tokens.size(); ++t) {
        if (tokens[t] != "dup" || tokens[t + 3] != "put") continue;
        const auto code = pdfa_rules::parse_u32_dec(tokens[t + 1]);
        if (!code || *code > 255) continue;
        const std::string_view name = tokens[t + 2];
        if (!name.starts_with('/')) continue;
        const std::string_view bare = name.substr(1);
        // An entry naming .notdef assigns no glyph, so it makes no mapping.
        if (bare.empty() || bare == ".notdef" || !valid_utf8(bare)) continue;
        out.insert_or_assign(static_cast<std::uint8_t>(*code), std::string(bare));
    }
    return out;
}

// Returns the bytes of the first entry and the position after the whole INDEX, where the next
// structure begins. An empty INDEX gives an empty span, not none.
std::optional<std::pair<std::span<const std::uint8_t>, std::size_t>> read_cff_index_first(
    std::span<const std::uint8_t> bytes, std::size_t offset) {
    const auto end = index_end(bytes, offset);
    if (!end) return std::nullopt;
    const std::size_t count = std::size_t{bytes[offset]} << 8 | bytes[offset + 1];
    if (count == 0) return std::pair{std::span<const std::uint8_t>{}, *end};
    const std::size_t size = bytes[offset + 2];
    // Offsets are big-endian and one to four bytes wide. index_end has already checked that the
    // whole offset array lies within the bytes, so these reads need no test of their own.
    const auto read_offset = [&](std::size_t at) {
        std::size_t v = 0;
        for (std::size_t k = 0; k < size; ++k) v = v << 8 | bytes[at + k];
        return v;
    };
    const std::size_t first = read_offset(offset + 3);
    const std::size_t second = read_offset(offset + 3 + size);
    const std::size_t data = offset + 3 + (count + 1) * size;
    // Offsets count from 1, hence the - 1. The first two are checked here because index_end looked
    // at the last one alone. With data at 9 and offsets 1 and 5, the entry is bytes 9 to 12.
    if (first < 1 || second < first || data + second - 1 > bytes.size()) return std::nullopt;
    return std::pair{bytes.subspan(data + first - 1, second - first), *end};
}

// Walks the DICT, where operands precede their operator, and returns the operand of the Encoding
// operator, 16. Values 0 and 1 select the predefined Standard and Expert encodings, and larger
// ones are offsets into the program. A missing operator or a truncated operand gives 0, the
// default.
std::uint32_t parse_cff_top_dict_encoding_offset(std::span<const std::uint8_t> top_dict) {
    std::optional<std::uint32_t> last;
    std::size_t i = 0;
    while (i < top_dict.size()) {
        const std::uint8_t b = top_dict[i];
        if (b >= 32 && b <= 246) {
            // One-byte integers are stored with a bias of 139, so byte 139 is 0 and byte 140 is 1.
            last = static_cast<std::uint32_t>(static_cast<std::int32_t>(b) - 139);
            i += 1;
        } else if (b >= 247 && b <= 254) {
            if (i + 1 >= top_dict.size()) break;
            const std::int32_t w = top_dict[i + 1];
            // Two-byte integers: 247 92 gives 0 * 256 + 92 + 108 = 200, while 251 0 gives -108.
            last = static_cast<std::uint32_t>(b <= 250 ? (b - 247) * 256 + w + 108 : -(b - 251) * 256 - w - 108);
            i += 2;
        } else if (b == 28) {
            if (i + 2 >= top_dict.size()) break;
            // The cast to 16 bits carries the sign: 28 1 44 gives 300, and 28 255 255 gives -1.
            last = static_cast<std::uint32_t>(static_cast<std::int16_t>(top_dict[i + 1] << 8 | top_dict[i + 2]));
            i += 3;
        } else if (b == 29) {
            if (i + 4 >= top_dict.size()) break;
            last = static_cast<std::uint32_t>(top_dict[i + 1]) << 24 |
                   static_cast<std::uint32_t>(top_dict[i + 2]) << 16 |
                   static_cast<std::uint32_t>(top_dict[i + 3]) << 8 | top_dict[i + 4];
            i += 5;
        } else if (b == 30) {
            // A real: its nibbles run to the one that ends it; it counts as 0.
            std::size_t k = i + 1;
            while (k < top_dict.size() && (top_dict[k] & 0x0F) != 0x0F && (top_dict[k] >> 4) != 0x0F) ++k;
            last = 0;
            i = k + 1;
        } else {
            // Byte 12 introduces a two-byte operator. Its second byte is skipped with it, so 12 16
            // is not taken for the Encoding operator.
            const std::size_t length = b == 12 ? 2 : 1;
            if (b == 16) return last.value_or(0);
            // An operator consumes its operands; without the reset, an operand of an earlier
            // operator could pass for the encoding offset.
            last.reset();
            i += length;
        }
    }
    return 0;
}

// Offsets 0 and 1 mean predefined encodings, so a larger one means that the program carries its
// own table. A program whose Top DICT cannot be read counts as having none.
bool cff_has_custom_encoding(std::span<const std::uint8_t> program) {
    const auto top = cff_top_dict(program);
    return top && parse_cff_top_dict_encoding_offset(*top) > 1;
}

// Maps codes to glyph indices. Predefined encodings go through the parsed table and its charset,
// while a custom one is read straight from the program bytes. Truncated data keeps the entries
// read so far.
std::map<std::uint8_t, std::uint16_t> parse_cff_encoding_map(std::span<const std::uint8_t> program) {
    std::map<std::uint8_t, std::uint16_t> out;
    const auto top = cff_top_dict(program);
    if (!top) return out;
    const std::uint32_t offset = parse_cff_top_dict_encoding_offset(*top);
    if (offset <= 1) {
        const auto table = cff_parser::cff::Table::parse(program);
        if (!table || table->sid_metadata() == nullptr) return out;
        const auto& encoding = table->sid_metadata()->encoding;
        for (unsigned code = 0; code < 256; ++code) {
            auto glyph = encoding.code_to_gid(table->charset, static_cast<std::uint8_t>(code));
            if (!glyph) {
                const std::uint16_t sid = cff_parser::encoding::STANDARD_ENCODING[code];
                // SID 0 is .notdef, so such codes stay unmapped. Code 65, for example, has SID 34,
                // the letter A, and the charset tells which glyph carries it.
                if (sid != 0) glyph = table->charset.sid_to_gid(sid);
            }
            if (glyph) out[static_cast<std::uint8_t>(code)] = *glyph;
        }
        return out;
    }
    if (offset >= program.size()) return out;
    // The high bit only flags supplementary codes, so it is masked off to get the format number.
    const std::uint8_t format = program[offset] & 0x7F;
    std::size_t at = offset + 1;
    if (at >= program.size()) return out;
    const std::size_t count = program[at++];
    if (format == 0) {
        for (std::size_t i = 0; i < count && at < program.size(); ++i, ++at)
            out.insert_or_assign(program[at], static_cast<std::uint16_t>(i + 1));
    } else if (format == 1) {
        std::uint32_t glyph = 1;
        for (std::size_t r = 0; r < count && at + 1 < program.size(); ++r, at += 2) {
            const std::uint32_t first = program[at];
            const std::uint32_t left = program[at + 1];
            // A range covers left + 1 codes: first 65 with left 2 maps 65, 66 and 67 to glyphs 1,
            // 2 and 3, and the next range starts at glyph 4.
            for (std::uint32_t k = 0; k <= left; ++k) {
                if (first + k <= 255)
                    out.insert_or_assign(static_cast<std::uint8_t>(first + k), static_cast<std::uint16_t>(glyph + k));
            }
            // Glyphs advance by the full range even where codes past 255 were dropped, which keeps
            // later ranges aligned.
            glyph += left + 1;
        }
    }
    return out;
}

// ---- small helpers --------------------------------------------------------

bool is_encoding_ref_shared(const Document& document, ObjectId encoding, ObjectId font) {
    for (const auto& [id, object] : document.objects) {
        if (id == font || !object.is_dict()) continue;
        const Object* value = (*object.as_dict())->find("Encoding");
        if (value != nullptr && value->is_reference() && *value->as_reference() == encoding) return true;
    }
    return false;
}

void append_space_difference(Dictionary& encoding) {
    Array array;
    if (const Array* existing = array_of(encoding.find("Differences"))) array = *existing;
    // Stating the code explicitly starts a new run, so the entry is right wherever the existing
    // Differences stopped.
    array.emplace_back(std::int64_t{32});
    array.emplace_back("space");
    encoding.set("Differences", Object(std::move(array)));
}

// Edits the stored array itself, so the added entry shows up in each encoding that refers to this
// id. Returns false, changing nothing, when the id does not hold an array.
bool push_space_into_differences_array(Document& document, ObjectId id) {
    const Object* current = stored(document, id);
    if (current == nullptr || !current->is_array()) return false;
    Array& array = **document.objects.find(id)->second.as_array_mut();
    array.emplace_back(std::int64_t{32});
    array.emplace_back("space");
    return true;
}

// Separates two cases: none means that the code lies outside 128 to 255, while an empty string
// means that it lies inside but the table has no name for it.
std::optional<std::string_view> winansi_type1_glyph_name(std::uint32_t code) {
    if (code < 128 || code > 255) return std::nullopt;
    return pdf_compliance::check::t1_winansi_glyph_name(static_cast<std::uint8_t>(code)).value_or("");
}

// ---- symbolic classification ---------------------------------------------

bool is_symbolic_font_name(std::string_view name) {
    // Drops a subset tag, so ABCDEF+CMSY7 is tested as CMSY7. That misses the full names but
    // matches the CMSY prefix below.
    if (const auto plus = name.rfind('+'); plus != std::string_view::npos) name = name.substr(plus + 1);
    if (name.empty()) return false;
    static constexpr std::array<std::string_view, 15> NAMES = {
        "Symbol", "SymbolMT", "MTExtra", "ZapfDingbats", "Wingdings", "Webdings", "Dingbats", "CMSY10",
        "MSAM10", "MSBM10",   "WASY8",   "WASY9",        "TXSY",      "TXSYC",    "TXEX"};
    for (const std::string_view known : NAMES)
        if (ascii_iequal(name, known)) return true;
    // These families come in many design sizes, so four letters suffice; the other names must
    // match in full, and SymbolNeue, for instance, does not count.
    static constexpr std::array<std::string_view, 6> PREFIXES = {"CMSY", "MSAM", "MSBM", "WASY", "TXSY", "TXEX"};
    if (name.size() < 4) return false;
    for (const std::string_view prefix : PREFIXES)
        if (ascii_iequal(name.substr(0, 4), prefix)) return true;
    return false;
}

bool is_font_symbolic(const Document& document, const Dictionary& font) {
    if (const Dictionary* descriptor = dict_of(followed(document, font.find("FontDescriptor")))) {
        const Object* flags = descriptor->find("Flags");
        if (flags != nullptr && flags->is_integer()) {
            const std::int64_t bits = *flags->as_i64();
            // Flag value 4 is Symbolic and 32 is Nonsymbolic. With either set, the flags decide
            // and the font name is not consulted; with both set, as in 36, Symbolic wins. With
            // neither, the name decides.
            if ((bits & (4 | 32)) != 0) return (bits & 4) != 0;
        }
    }
    const auto base = get_name(font, "BaseFont");
    return base && is_symbolic_font_name(*base);
}

// None means that no CFF program could be read, while an empty set means that one was read but
// gave no usable names. Callers should keep the two apart.
std::optional<std::set<std::string>> embedded_cff_glyph_names(const Document& document, const Dictionary& font) {
    const Dictionary* descriptor = dict_of(followed(document, font.find("FontDescriptor")));
    if (descriptor == nullptr) return std::nullopt;
    const Object* file = descriptor->find("FontFile3");
    if (file == nullptr || !file->is_reference()) return std::nullopt;
    const Object* target = stored(document, *file->as_reference());
    if (target == nullptr || !target->is_stream()) return std::nullopt;
    const auto bytes = pdfa_rules::decode_for_step(document, **target->as_stream()).bytes;
    const auto table = cff_parser::cff::Table::parse(bytes);
    if (!table) return std::nullopt;
    std::set<std::string> names;
    for (std::uint32_t glyph = 0; glyph < table->glyph_count; ++glyph) {
        const auto name = table->glyph_name(cff_parser::GlyphId{static_cast<std::uint16_t>(glyph)});
        if (name && valid_utf8(*name)) names.emplace(*name);
    }
    return names;
}

namespace fix_classic_symbolic_base14_encoding {

// Returns a copy of the name if it is one of the four listed encodings, compared with exact case,
// and none for anything else, including an empty base.
std::optional<std::string> strippable(std::string_view name) {
    if (name == "MacExpertEncoding" || name == "StandardEncoding" || name == "MacRomanEncoding" ||
        name == "WinAnsiEncoding")
        return std::string(name);
    return std::nullopt;
}

}  // namespace fix_classic_symbolic_base14_encoding

}  // namespace pdf_manip::pdfa_fonts
