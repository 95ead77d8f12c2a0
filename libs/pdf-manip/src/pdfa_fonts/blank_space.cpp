// A blank "space" glyph for Type 1 and bare CFF programs that lack one.
//
// Without it the only way to keep code 32 off .notdef is to send it to some
// other glyph of the program, and a space then shows (and extracts) as a
// letter. A glyph that only advances keeps the text what it was.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>

#include "cff_parser/cff.hpp"
#include "folivane_support/text.hpp"
#include "pdf_manip/cff_append.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/notdef.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/type1.hpp"
#include "pdf_manip/pdfa_fonts/widths_by_code.hpp"
#include "pdfa_fonts/notdef_internal.hpp"

namespace pdf_manip::pdfa_fonts {

using folivane_objkit::object::Array;
using folivane_objkit::object::Stream;

namespace {
namespace blank_space_impl {

using ByteSpan = std::span<const std::uint8_t>;

constexpr std::uint16_t EEXEC_KEY = 55665;
constexpr std::uint16_t CHARSTRING_KEY = 4330;
// The names that advance like a space, for a width when the font gives none.
constexpr std::string_view SPACE_LIKE[] = {"nbspace", "uni00A0", "nonbreakingspace", "uni0020", "spacenobreak"};
constexpr double DEFAULT_SPACE_WIDTH = 250.0;

std::string_view view(ByteSpan bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

bool is_space(std::uint8_t b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n' || b == '\f' || b == 0; }
bool is_hex_digit(std::uint8_t b) { return std::isxdigit(b) != 0; }

std::vector<std::uint8_t> crypt(ByteSpan in, std::uint16_t key, bool encrypt) {
    std::vector<std::uint8_t> out(in.size());
    std::uint32_t r = key;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::uint8_t b = in[i];
        const auto o = static_cast<std::uint8_t>(b ^ (r >> 8));
        out[i] = o;
        const std::uint8_t c = encrypt ? o : b;
        r = ((c + r) * 52845u + 22719u) & 0xFFFFu;
    }
    return out;
}

void push_number(std::vector<std::uint8_t>& out, std::int32_t v) {
    if (v >= -107 && v <= 107) {
        out.push_back(static_cast<std::uint8_t>(v + 139));
    } else if (v >= 108 && v <= 1131) {
        const int w = v - 108;
        out.push_back(static_cast<std::uint8_t>(247 + w / 256));
        out.push_back(static_cast<std::uint8_t>(w % 256));
    } else if (v <= -108 && v >= -1131) {
        const int w = -v - 108;
        out.push_back(static_cast<std::uint8_t>(251 + w / 256));
        out.push_back(static_cast<std::uint8_t>(w % 256));
    } else {
        const auto u = static_cast<std::uint32_t>(v);
        out.push_back(255);
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(u >> s));
    }
}

std::size_t skip_space(ByteSpan b, std::size_t at) {
    while (at < b.size() && is_space(b[at])) ++at;
    return at;
}

std::size_t word_end(ByteSpan b, std::size_t at) {
    while (at < b.size() && !is_space(b[at])) ++at;
    return at;
}

std::optional<std::int64_t> read_int(std::string_view text) {
    std::int64_t value = 0;
    bool negative = false;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i == text.size() || text.size() > 12) return std::nullopt;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

// lenIV of the Private dictionary (before the CharStrings); 4 when none.
std::int64_t len_iv(ByteSpan priv, std::size_t charstrings) {
    const std::size_t key = view(priv.first(charstrings)).find("/lenIV");
    if (key == std::string_view::npos) return 4;
    const std::size_t start = skip_space(priv, key + 6);
    std::size_t end = start;
    while (end < priv.size() && !is_space(priv[end]) && priv[end] != '/') ++end;
    return read_int(view(priv.subspan(start, end - start))).value_or(4);
}

// Where "/CharStrings n dict dup begin" of a decrypted private part has its
// count and its first entry, with the RD and ND words that entry uses.
struct CharStringsHead {
    std::size_t count_start = 0;
    std::size_t count_end = 0;
    std::optional<std::int64_t> count;
    std::size_t first = 0;
    std::size_t first_end = 0;  // past the first entry's ND word
    std::string_view rd;
    std::string_view nd;
    std::int64_t lead = 4;
};

std::optional<CharStringsHead> charstrings_head(ByteSpan priv) {
    const std::size_t cs = view(priv).find("/CharStrings");
    if (cs == std::string_view::npos) return std::nullopt;
    CharStringsHead head;
    head.lead = len_iv(priv, cs);
    if (head.lead > 64) return std::nullopt;
    head.count_start = skip_space(priv, cs + 12);
    head.count_end = word_end(priv, head.count_start);
    head.count = read_int(view(priv.subspan(head.count_start, head.count_end - head.count_start)));
    const std::size_t begin = view(priv).find("begin", head.count_end);
    if (begin == std::string_view::npos) return std::nullopt;
    head.first = skip_space(priv, begin + 5);
    if (head.first >= priv.size() || priv[head.first] != '/') return std::nullopt;
    const std::size_t name_end = word_end(priv, head.first);
    const std::size_t length_start = skip_space(priv, name_end);
    const std::size_t length_end = word_end(priv, length_start);
    const auto length = read_int(view(priv.subspan(length_start, length_end - length_start)));
    const std::size_t rd_start = skip_space(priv, length_end);
    const std::size_t rd_end = word_end(priv, rd_start);
    if (!length || *length < 0 || rd_end >= priv.size()) return std::nullopt;
    head.rd = view(priv.subspan(rd_start, rd_end - rd_start));
    const std::size_t data = rd_end + 1;
    if (static_cast<std::uint64_t>(*length) > priv.size() - data) return std::nullopt;
    const std::size_t nd_start = skip_space(priv, data + static_cast<std::size_t>(*length));
    head.first_end = word_end(priv, nd_start);
    head.nd = view(priv.subspan(nd_start, head.first_end - nd_start));
    if (head.rd.empty() || head.nd.empty() || head.nd.starts_with("/")) return std::nullopt;
    return head;
}

// The stored (charstring-encrypted) bytes of the glyph `name`, found by
// walking the entries from the first, so that binary data that happens to
// spell a name is never taken for one. None when the walk does not reach it.
std::optional<ByteSpan> stored_charstring(ByteSpan priv, const CharStringsHead& head, std::string_view name) {
    std::size_t at = head.first;
    while (at < priv.size() && priv[at] == '/') {
        const std::size_t name_end = word_end(priv, at);
        const std::string_view entry = view(priv.subspan(at + 1, name_end - at - 1));
        const std::size_t length_start = skip_space(priv, name_end);
        const std::size_t length_end = word_end(priv, length_start);
        const auto length = read_int(view(priv.subspan(length_start, length_end - length_start)));
        const std::size_t rd_end = word_end(priv, skip_space(priv, length_end));
        if (!length || *length < 0 || rd_end >= priv.size()) return std::nullopt;
        const std::size_t data = rd_end + 1;
        if (static_cast<std::uint64_t>(*length) > priv.size() - data) return std::nullopt;
        if (entry == name) return priv.subspan(data, static_cast<std::size_t>(*length));
        // The words closing the entry ("ND", "|-" or "noaccess def"), up to
        // the next name or the dictionary's end.
        at = skip_space(priv, data + static_cast<std::size_t>(*length));
        for (int words = 0; words < 3 && at < priv.size() && priv[at] != '/'; ++words) {
            if (view(priv.subspan(at)).starts_with("end")) return std::nullopt;
            at = skip_space(priv, word_end(priv, at));
        }
    }
    return std::nullopt;
}

// The decrypted private part with the entry `name` (of the stored bytes
// `glyph`) after the first glyph of CharStrings, and the dictionary's count
// raised by one.
std::vector<std::uint8_t> insert_charstring(ByteSpan priv, const CharStringsHead& head, std::string_view name,
                                            ByteSpan glyph) {
    std::string entry =
        "\n/" + std::string(name) + " " + std::to_string(glyph.size()) + " " + std::string(head.rd) + " ";
    std::vector<std::uint8_t> out;
    out.reserve(priv.size() + entry.size() + glyph.size() + head.nd.size());
    if (head.count) {
        out.insert(out.end(), priv.begin(), priv.begin() + static_cast<std::ptrdiff_t>(head.count_start));
        const std::string raised = std::to_string(*head.count + 1);
        out.insert(out.end(), raised.begin(), raised.end());
        out.insert(out.end(), priv.begin() + static_cast<std::ptrdiff_t>(head.count_end),
                   priv.begin() + static_cast<std::ptrdiff_t>(head.first_end));
    } else {
        out.insert(out.end(), priv.begin(), priv.begin() + static_cast<std::ptrdiff_t>(head.first_end));
    }
    out.insert(out.end(), entry.begin(), entry.end());
    out.insert(out.end(), glyph.begin(), glyph.end());
    out.push_back(' ');
    out.insert(out.end(), head.nd.begin(), head.nd.end());
    out.insert(out.end(), priv.begin() + static_cast<std::ptrdiff_t>(head.first_end), priv.end());
    return out;
}

// The decrypted private part with a /space entry that only advances by
// `width`.
std::optional<std::vector<std::uint8_t>> insert_space_charstring(ByteSpan priv, std::int32_t width) {
    const auto head = charstrings_head(priv);
    if (!head) return std::nullopt;
    std::vector<std::uint8_t> glyph(static_cast<std::size_t>(std::max<std::int64_t>(head->lead, 0)), 0);
    push_number(glyph, 0);
    push_number(glyph, width);
    glyph.push_back(13);  // hsbw
    glyph.push_back(14);  // endchar
    if (head->lead >= 0) glyph = crypt(glyph, CHARSTRING_KEY, true);
    return insert_charstring(priv, *head, "space", glyph);
}

// The decrypted private part with `name` drawing what `source` draws: its
// stored bytes copied as they are (same lenIV, same key).
std::optional<std::vector<std::uint8_t>> insert_charstring_copy(ByteSpan priv, std::string_view source,
                                                                std::string_view name) {
    const auto head = charstrings_head(priv);
    if (!head) return std::nullopt;
    const auto glyph = stored_charstring(priv, *head, source);
    if (!glyph) return std::nullopt;
    const std::vector<std::uint8_t> bytes(glyph->begin(), glyph->end());
    return insert_charstring(priv, *head, name, bytes);
}

std::size_t rfind(ByteSpan b, std::string_view needle) { return view(b).rfind(needle); }

// The program with its eexec section decrypted, changed by `change` and
// encrypted again in the layout it had (binary or hexadecimal, the zeros
// and "cleartomark" kept after it); none when the program is in PFB
// segments, has no eexec section, or `change` refuses.
template <typename Change>
std::optional<Type1Rewrite> rewrite_private_part(ByteSpan program, Change&& change) {
    // PFB segments are made plain by an earlier step; a program still in
    // them is left alone rather than rewritten in a second layout.
    if (program.empty() || program[0] == 0x80) return std::nullopt;
    const std::size_t keyword = view(program).find("eexec");
    if (keyword == std::string_view::npos) return std::nullopt;
    std::size_t start = keyword + 5;
    while (start < program.size() &&
           (program[start] == ' ' || program[start] == '\t' || program[start] == '\r' || program[start] == '\n'))
        ++start;
    if (start >= program.size()) return std::nullopt;

    // The encrypted section runs to the zeros in front of "cleartomark";
    // what the zeros decrypt to is cut off after "closefile" below.
    const ByteSpan rest = program.subspan(start);
    std::size_t trailer = rfind(rest, "cleartomark");
    if (trailer == std::string_view::npos) trailer = rest.size();
    const ByteSpan region = rest.first(trailer);
    const std::size_t probe = std::min<std::size_t>(20, region.size());
    const bool hex = std::all_of(region.begin(), region.begin() + static_cast<std::ptrdiff_t>(probe),
                                 [](std::uint8_t b) { return is_hex_digit(b) || is_space(b); });
    std::vector<std::uint8_t> cipher;
    if (hex) {
        int high = -1;
        for (const std::uint8_t b : region) {
            if (!is_hex_digit(b)) continue;
            const int v = b <= '9' ? b - '0' : (b | 0x20) - 'a' + 10;
            if (high < 0) {
                high = v;
            } else {
                cipher.push_back(static_cast<std::uint8_t>(high << 4 | v));
                high = -1;
            }
        }
    } else {
        cipher.assign(region.begin(), region.end());
    }
    std::vector<std::uint8_t> plain = crypt(cipher, EEXEC_KEY, false);
    if (plain.size() <= 4) return std::nullopt;
    plain.erase(plain.begin(), plain.begin() + 4);
    const std::size_t closefile = rfind(plain, "closefile");
    if (closefile == std::string_view::npos) return std::nullopt;
    plain.resize(closefile + 9);
    plain.push_back('\n');

    const std::optional<std::vector<std::uint8_t>> changed = change(ByteSpan(plain));
    if (!changed) return std::nullopt;
    const std::vector<std::uint8_t> encrypted = type1_binary_eexec_encrypt(*changed);

    Type1Rewrite out;
    out.program.assign(program.begin(), program.begin() + static_cast<std::ptrdiff_t>(start));
    if (hex) {
        static constexpr char DIGITS[] = "0123456789abcdef";
        for (std::size_t i = 0; i < encrypted.size(); ++i) {
            out.program.push_back(static_cast<std::uint8_t>(DIGITS[encrypted[i] >> 4]));
            out.program.push_back(static_cast<std::uint8_t>(DIGITS[encrypted[i] & 15]));
            if (i % 32 == 31) out.program.push_back('\n');
        }
    } else {
        out.program.insert(out.program.end(), encrypted.begin(), encrypted.end());
    }
    const std::size_t section_end = out.program.size();
    if (trailer < rest.size()) {
        out.program.push_back('\n');
        for (int line = 0; line < 8; ++line) {
            out.program.insert(out.program.end(), 64, '0');
            out.program.push_back('\n');
        }
        out.program.insert(out.program.end(), rest.begin() + static_cast<std::ptrdiff_t>(trailer), rest.end());
    }
    out.length1 = static_cast<std::int64_t>(start);
    out.length2 = static_cast<std::int64_t>(section_end - start);
    out.length3 = static_cast<std::int64_t>(out.program.size() - section_end);
    return out;
}

// Whether the program's glyphs `a` and `b` have the same stored charstring
// (so draw and advance alike).
bool same_charstrings(ByteSpan program, std::string_view a, std::string_view b) {
    bool same = false;
    rewrite_private_part(program, [&](ByteSpan plain) -> std::optional<std::vector<std::uint8_t>> {
        if (const auto head = charstrings_head(plain)) {
            const auto one = stored_charstring(plain, *head, a);
            const auto two = stored_charstring(plain, *head, b);
            same = one && two && std::equal(one->begin(), one->end(), two->begin(), two->end());
        }
        return std::nullopt;  // read only
    });
    return same;
}

// Whether `after` reads back with one glyph more than `before`, `added` at
// `width`, and every glyph of `before` at its old width.
bool reads_back_with(const Type1Rewrite& rewrite, const Type1Parsed& before, std::string_view added, double width) {
    const auto after = parse_type1_program(rewrite.program);
    if (!after || after->widths.size() != before.widths.size() + 1) return false;
    const auto it = after->widths.find(added);
    if (it == after->widths.end() || std::abs(it->second - width) > 0.5) return false;
    for (const auto& [name, advance] : before.widths) {
        const auto other = after->widths.find(name);
        if (other == after->widths.end() || other->second != advance) return false;
    }
    return true;
}

}  // namespace blank_space_impl
}  // namespace

std::optional<Type1Rewrite> type1_append_blank_space(std::span<const std::uint8_t> program, double width) {
    using namespace blank_space_impl;
    if (program.empty() || program[0] == 0x80) return std::nullopt;
    const auto before = parse_type1_program(program);
    if (!before || before->widths.contains("space") || !std::isfinite(width)) return std::nullopt;
    const auto units = static_cast<std::int32_t>(std::lround(std::clamp(width, -32000.0, 32000.0)));
    auto out = rewrite_private_part(program, [&](ByteSpan plain) { return insert_space_charstring(plain, units); });
    // The program must read back with the new glyph at its width and every
    // other glyph as it was.
    if (!out || !reads_back_with(*out, *before, "space", units)) return std::nullopt;
    return out;
}

std::optional<Type1Rewrite> type1_append_glyph_copy(std::span<const std::uint8_t> program, std::string_view source,
                                                    std::string_view name) {
    using namespace blank_space_impl;
    if (program.empty() || program[0] == 0x80 || name.empty() || name == source) return std::nullopt;
    const auto before = parse_type1_program(program);
    if (!before || before->widths.contains(name)) return std::nullopt;
    const auto width = before->widths.find(source);
    if (width == before->widths.end()) return std::nullopt;
    auto out =
        rewrite_private_part(program, [&](ByteSpan plain) { return insert_charstring_copy(plain, source, name); });
    if (!out || !reads_back_with(*out, *before, name, width->second)) return std::nullopt;
    return out;
}

namespace {
namespace blank_space_impl {

using notdef_internal::dict_at;
using notdef_internal::resolved;

std::optional<double> number_of(const Object* value) {
    if (value == nullptr) return std::nullopt;
    if (const auto* i = value->if_integer()) return static_cast<double>(*i);
    if (const auto* r = value->if_real(); r != nullptr && std::isfinite(*r)) return *r;
    return std::nullopt;
}

// /Widths entry of code 32, in text space.
std::optional<double> declared_space_width(const Document& document, const Dictionary& font) {
    const Object* first = resolved(document, font.find("FirstChar"));
    const Object* widths = resolved(document, font.find("Widths"));
    const Array* array = widths != nullptr ? widths->if_array() : nullptr;
    const std::int64_t* f = first != nullptr ? first->if_integer() : nullptr;
    if (array == nullptr || f == nullptr || *f > 32 || 32 - *f >= static_cast<std::int64_t>(array->size()))
        return std::nullopt;
    return number_of(resolved(document, &(*array)[static_cast<std::size_t>(32 - *f)]));
}

// Whether a descriptor other than `descriptor` names the program stream.
bool program_is_shared(const Document& document, ObjectId stream, ObjectId descriptor) {
    for (const auto& [id, object] : document.objects) {
        if (id == descriptor) continue;
        const Dictionary* dict = object.if_dict();
        if (dict == nullptr) continue;
        for (const std::string_view key : {"FontFile", "FontFile2", "FontFile3"})
            if (const Object* value = dict->find(key);
                value != nullptr && value->if_reference() != nullptr && *value->if_reference() == stream)
                return true;
    }
    return false;
}

// The /Differences array of an encoding dictionary, followed through a
// reference, for change; null when there is none.
Array* differences_for_change(Document& document, Dictionary& encoding) {
    Object* differences = encoding.find_mut("Differences");
    if (differences != nullptr && differences->is_reference()) {
        auto it = document.objects.find(*differences->as_reference());
        return it != document.objects.end() ? it->second.if_array() : nullptr;
    }
    return differences != nullptr ? differences->if_array() : nullptr;
}

// The program's own codes that the encoding dictionary's Differences do
// not name yet, appended: a dictionary without /BaseEncoding is read over
// StandardEncoding by some readers and over the program's encoding by
// others.
void add_builtin_differences(Document& document, Dictionary& encoding,
                             const std::map<std::uint32_t, std::string>& builtin) {
    if (builtin.empty() || encoding.has("BaseEncoding")) return;
    std::set<std::uint32_t> named;
    for (const auto& [code, name] : parse_differences_to_vec_from_object(document, encoding.find("Differences")))
        named.insert(code);
    Array extra;
    std::optional<std::uint32_t> previous;
    for (const auto& [code, name] : builtin) {
        if (named.contains(code) || code == 32) continue;
        if (!previous || code != *previous + 1) extra.emplace_back(static_cast<std::int64_t>(code));
        extra.push_back(Object::name(name));
        previous = code;
    }
    if (extra.empty()) return;
    Array* array = differences_for_change(document, encoding);
    if (array == nullptr) {
        encoding.set("Differences", Object(std::move(extra)));
        return;
    }
    array->insert(array->end(), extra.begin(), extra.end());
}

// Code 32 names "space" in the Differences of an encoding dictionary: the
// name already standing at code 32 is replaced, else "32 /space" appended.
void set_space_difference(Document& document, Dictionary& encoding) {
    Array* array = differences_for_change(document, encoding);
    if (array == nullptr) {
        append_space_difference(encoding);
        return;
    }
    std::optional<std::int64_t> code;
    for (Object& element : *array) {
        if (const auto* n = element.if_integer()) {
            code = *n;
        } else if (element.if_name() != nullptr && code) {
            if (*code == 32) {
                element = Object::name("space");
                return;
            }
            ++*code;
        }
    }
    array->emplace_back(std::int64_t{32});
    array->push_back(Object::name("space"));
}

// The font's encoding sends code 32 to "space", nothing else changing: an
// encoding dictionary that other fonts share is copied into this font first,
// and a font without /Encoding gets one without /BaseEncoding, so that its
// program's own encoding stays the base.
void write_space_encoding(Document& document, ObjectId font, const std::map<std::uint32_t, std::string>& builtin) {
    auto font_it = document.objects.find(font);
    if (font_it == document.objects.end() || !font_it->second.is_dict()) return;
    Object* value = (*font_it->second.as_dict_mut())->find_mut("Encoding");
    if (value != nullptr && value->is_reference()) {
        const ObjectId id = *value->as_reference();
        auto it = document.objects.find(id);
        if (it != document.objects.end() && it->second.is_dict()) {
            if (!is_encoding_ref_shared(document, id, font)) {
                add_builtin_differences(document, **it->second.as_dict_mut(), builtin);
                set_space_difference(document, **it->second.as_dict_mut());
                return;
            }
            Dictionary copy = **it->second.as_dict();
            if (Object* differences = copy.find_mut("Differences");
                differences != nullptr && differences->is_reference())
                if (const Object* array = stored_object(document, *differences->as_reference())) *differences = *array;
            add_builtin_differences(document, copy, builtin);
            set_space_difference(document, copy);
            (*document.objects.find(font)->second.as_dict_mut())->set("Encoding", Object(std::move(copy)));
            return;
        }
    }
    font_it = document.objects.find(font);
    Dictionary& dict = **font_it->second.as_dict_mut();
    value = dict.find_mut("Encoding");
    if (value != nullptr && value->is_dict()) {
        Dictionary encoding = **value->as_dict();
        add_builtin_differences(document, encoding, builtin);
        set_space_difference(document, encoding);
        dict.set("Encoding", Object(std::move(encoding)));
        return;
    }
    Dictionary encoding;
    encoding.set("Type", Object::name("Encoding"));
    if (value != nullptr && value->if_name() != nullptr) encoding.set("BaseEncoding", *value);
    add_builtin_differences(document, encoding, builtin);
    append_space_difference(encoding);
    dict.set("Encoding", Object(std::move(encoding)));
}

bool charset_lists(std::string_view text, std::string_view name) {
    std::size_t at = 0;
    while ((at = text.find('/', at)) != std::string_view::npos) {
        ++at;
        std::size_t end = at;
        while (end < text.size() && text[end] != '/') ++end;
        if (text.substr(at, end - at) == name) return true;
    }
    return false;
}

void add_to_charset(Document& document, ObjectId descriptor, std::string_view name) {
    auto it = document.objects.find(descriptor);
    if (it == document.objects.end() || !it->second.is_dict()) return;
    Object* value = (*it->second.as_dict_mut())->find_mut("CharSet");
    if (value != nullptr && value->is_reference()) {
        auto target = document.objects.find(*value->as_reference());
        value = target != document.objects.end() ? &target->second : nullptr;
    }
    const auto* string = value != nullptr ? value->if_string() : nullptr;
    if (string == nullptr) return;
    std::string text = folivane_support::text::lossy_utf8(string->bytes);
    if (charset_lists(text, name)) return;
    text += "/";
    text += name;
    *value = Object::string(std::move(text), string->format);
}

void add_space_to_charset(Document& document, ObjectId descriptor) { add_to_charset(document, descriptor, "space"); }

// The embedded program of a font's descriptor under `key` ("FontFile",
// "FontFile3"): the stream holding it and its decoded bytes.
struct NamedProgram {
    ObjectId stream;
    Bytes program;
};

std::optional<NamedProgram> program_under(const Document& document, ObjectId font_id, std::string_view key_name) {
    const Dictionary* font = dict_at(document, font_id);
    if (font == nullptr) return std::nullopt;
    const Object* descriptor_ref = font->find("FontDescriptor");
    if (descriptor_ref == nullptr || !descriptor_ref->is_reference()) return std::nullopt;
    const auto key = embedded_font_program_key(document, *descriptor_ref->as_reference());
    if (!key || key->first != key_name) return std::nullopt;
    auto program = read_embedded_font_data(document, *descriptor_ref->as_reference());
    if (!program) return std::nullopt;
    return NamedProgram{key->second, std::move(*program)};
}

// Every descriptor reading the program stream under `key_name` lists `name`
// in its /CharSet: a glyph added in place is in all of their fonts.
void add_to_charsets_of_readers(Document& document, ObjectId stream_id, std::string_view key_name,
                                std::string_view name) {
    std::vector<ObjectId> readers;
    for (const auto& [id, object] : document.objects)
        if (const Dictionary* dict = object.if_dict())
            if (const Object* value = dict->find(key_name);
                value != nullptr && value->if_reference() != nullptr && *value->if_reference() == stream_id)
                readers.push_back(id);
    for (const ObjectId reader : readers) add_to_charset(document, reader, name);
}

}  // namespace blank_space_impl
}  // namespace

std::map<std::uint32_t, std::string> program_builtin_encoding(std::span<const std::uint8_t> program) {
    std::map<std::uint32_t, std::string> out;
    if (const auto parsed = parse_type1_program(program)) {
        for (const auto& [code, name] : parsed->encoding) out.emplace(code, name);
        return out;
    }
    const auto table = cff_parser::cff::Table::parse(program);
    if (!table || table->is_cid()) return out;
    for (const auto& [code, glyph] : parse_cff_encoding_map(program))
        if (glyph != 0)
            if (const auto name = table->glyph_name(cff_parser::GlyphId{glyph}); name && *name != ".notdef")
                out.emplace(code, std::string(*name));
    return out;
}

std::optional<Bytes> add_blank_space_glyph(Document& document, ObjectId font_id, std::optional<double> width) {
    using namespace blank_space_impl;
    const Dictionary* font = dict_at(document, font_id);
    if (font == nullptr) return std::nullopt;
    const auto subtype = get_name(*font, "Subtype");
    if (subtype != "Type1" && subtype != "MMType1") return std::nullopt;
    const Object* descriptor_ref = font->find("FontDescriptor");
    if (descriptor_ref == nullptr || !descriptor_ref->is_reference()) return std::nullopt;
    const ObjectId descriptor = *descriptor_ref->as_reference();
    const auto key = embedded_font_program_key(document, descriptor);
    if (!key || key->first == "FontFile2") return std::nullopt;
    const auto program = read_embedded_font_data(document, descriptor);
    if (!program) return std::nullopt;
    const auto declared = width ? width : declared_space_width(document, *font);

    Bytes rewritten;
    std::optional<Type1Rewrite> type1;
    if (key->first == "FontFile") {
        const auto parsed = parse_type1_program(*program);
        if (!parsed) return std::nullopt;
        const double scale = parsed->font_matrix_scale != 0.0 ? parsed->font_matrix_scale : 0.001;
        double advance = (declared ? *declared : DEFAULT_SPACE_WIDTH) / (1000.0 * scale);
        if (!declared) {
            std::optional<double> widest;
            for (const std::string_view name : SPACE_LIKE)
                if (const auto it = parsed->widths.find(name); it != parsed->widths.end())
                    widest = std::max(widest.value_or(it->second), it->second);
            if (widest) advance = *widest;
        }
        type1 = type1_append_blank_space(*program, advance);
        if (!type1) return std::nullopt;
        rewritten = type1->program;
    } else {
        const auto table = cff_parser::cff::Table::parse(*program);
        if (!table || table->is_cid()) return std::nullopt;
        double advance = (declared ? *declared : DEFAULT_SPACE_WIDTH) / cff_text_scale(*table);
        if (!declared) {
            std::optional<double> widest;
            for (const std::string_view name : SPACE_LIKE)
                if (const auto glyph = table->glyph_index_by_name(name))
                    if (const auto glyph_advance = table->glyph_width_f64(*glyph))
                        widest = std::max(widest.value_or(*glyph_advance), *glyph_advance);
            if (widest) advance = *widest;
        }
        auto appended = cff_append::try_append_blank_glyph(*program, advance);
        if (!appended) return std::nullopt;
        rewritten = std::move(*appended);
    }

    // The program: in place, or as a new stream when other descriptors
    // read the same one (their fonts may declare another space width).
    const Stream& old_stream = *stored_object(document, key->second)->if_stream();
    Stream stream(old_stream.dict, {});
    stream.set_plain_content(rewritten);
    if (type1) {
        stream.dict.set("Length1", Object(type1->length1));
        stream.dict.set("Length2", Object(type1->length2));
        stream.dict.set("Length3", Object(type1->length3));
    }
    if (program_is_shared(document, key->second, descriptor)) {
        const ObjectId added = document.add_object(Object(std::move(stream)));
        (*document.objects.find(descriptor)->second.as_dict_mut())->set(key->first, Object(added));
    } else {
        document.objects.find(key->second)->second = Object(std::move(stream));
    }
    write_space_encoding(document, font_id, program_builtin_encoding(*program));
    add_space_to_charset(document, descriptor);
    return rewritten;
}

std::optional<std::string> add_type1_notdef_copy(Document& document, ObjectId font_id, std::string_view name) {
    using namespace blank_space_impl;
    const auto held = program_under(document, font_id, "FontFile");
    if (!held) return std::nullopt;
    const Bytes* program = &held->program;
    // A program converted before has the copy already; a glyph of that
    // name that draws something else is no copy, and the program is left.
    if (const auto parsed = parse_type1_program(*program); parsed && parsed->widths.contains(name)) {
        if (!same_charstrings(*program, ".notdef", name)) return std::nullopt;
        return std::string(name);
    }
    const auto rewrite = type1_append_glyph_copy(*program, ".notdef", name);
    if (!rewrite) return std::nullopt;

    // In place, also when other descriptors read the same program: the new
    // glyph has the .notdef's own advance and only names reach it, so their
    // fonts draw as before; their /CharSet lists it like any other glyph.
    const ObjectId stream_id = held->stream;
    Stream stream(stored_object(document, stream_id)->if_stream()->dict, {});
    stream.set_plain_content(rewrite->program);
    stream.dict.set("Length1", Object(rewrite->length1));
    stream.dict.set("Length2", Object(rewrite->length2));
    stream.dict.set("Length3", Object(rewrite->length3));
    document.objects.find(stream_id)->second = Object(std::move(stream));
    add_to_charsets_of_readers(document, stream_id, "FontFile", name);
    return std::string(name);
}

std::optional<std::string> add_cff_notdef_copy(Document& document, ObjectId font_id, std::string_view name) {
    using namespace blank_space_impl;
    const auto held = program_under(document, font_id, "FontFile3");
    if (!held) return std::nullopt;
    const Bytes* program = &held->program;
    const auto table = cff_parser::cff::Table::parse(*program);
    if (!table || table->is_cid()) return std::nullopt;
    // A program converted before has the copy already: the same charstring
    // as glyph 0. A glyph of that name that draws otherwise is no copy.
    if (const auto glyph = table->glyph_index_by_name(name)) {
        const auto spans = cff_append::top_dict_spans(*program);
        const auto charstrings = spans ? cff_append::parse_index(*program, spans->charstrings_offset) : std::nullopt;
        if (!charstrings || glyph->value >= charstrings->items.size() || glyph->value == 0 ||
            charstrings->items[glyph->value] != charstrings->items[0])
            return std::nullopt;
        return std::string(name);
    }
    const auto rewritten = cff_append::append_notdef_copy(*program, name);
    if (!rewritten) return std::nullopt;

    // In place, as for a Type 1 program: only the new name reaches the copy.
    const ObjectId stream_id = held->stream;
    Stream stream(stored_object(document, stream_id)->if_stream()->dict, {});
    stream.set_plain_content(*rewritten);
    document.objects.find(stream_id)->second = Object(std::move(stream));
    add_to_charsets_of_readers(document, stream_id, "FontFile3", name);
    return std::string(name);
}

}  // namespace pdf_manip::pdfa_fonts
