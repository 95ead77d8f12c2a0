// ToUnicode maps of simple fonts: worked out from the encoding, its
// /Differences, a standard font's built-in encoding or the program's own
// encoding, and the completion of maps that miss codes.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "cff_parser/cff.hpp"
#include "folivane_objkit/encodings/glyphnames.hpp"
#include "folivane_support/counted.hpp"
#include "folivane_support/text.hpp"
#include "pdf_compliance/check/encoding_tables.hpp"
#include "pdf_interpret/font/glyph_names.hpp"
#include "pdf_manip/encoding_utils.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/glyph_names.hpp"
#include "pdf_manip/pdfa_fonts/notdef.hpp"
#include "pdf_manip/pdfa_fonts/tounicode.hpp"
#include "pdf_manip/pdfa_fonts/tounicode_maps.hpp"
#include "pdf_manip/pdfa_fonts/type1.hpp"
#include "pdf_manip/pdfa_target.hpp"
#include "pdf_standard_fonts/encoding.hpp"
#include "pdf_standard_fonts/generated.hpp"
#include "pdf_standard_fonts/standard_fonts.hpp"

namespace pdf_manip::pdfa_fonts {

using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;
using pdf_standard_fonts::StandardFont;

namespace {
namespace tounicode_simple_impl {

using Differences = std::vector<std::pair<std::uint8_t, std::string>>;

// One value per one-byte code; `placeholder` marks values that stand for no
// known character (a code written as its own number), `literal` values a
// glyph name gave by their code point (uniFB01), which stay that character.
struct CodeTable {
    std::array<std::optional<char32_t>, 256> value;
    std::array<bool, 256> placeholder{};
    std::array<bool, 256> literal{};
    void set(std::size_t code, char32_t v, bool guess = false, bool named_by_code_point = false) {
        value[code] = v;
        placeholder[code] = guess;
        literal[code] = named_by_code_point;
    }
    void clear(std::size_t code) {
        value[code].reset();
        placeholder[code] = false;
        literal[code] = false;
    }
    std::size_t filled() const {
        return static_cast<std::size_t>(std::ranges::count_if(value, [](auto& v) { return v.has_value(); }));
    }
};

// A font's own built-in code list, with the standard font whose glyph names
// are asked first.
struct BuiltinList {
    std::vector<std::pair<std::uint8_t, std::string>> pairs;
    std::optional<StandardFont> font;
};
using BaseMeaning = std::variant<std::string, BuiltinList>;

// A character beyond U+FFFF (a /Differences name such as u1D45B) is stored
// as well: the writer takes it as its surrogate pair, where leaving the base
// encoding's letter in its place would give the code another character.
bool storable(char32_t c) { return c >= 1 && c <= 0x10FFFF && c != 0xFFFD && !(c >= 0xD800 && c <= 0xDFFF); }

// A glyph name that gives its character by number ("uniFB01", "u1D45B",
// also with a suffix after a period): text extractors read it as that one
// character, where they read the glyph list's ligature names ("fi") as
// their letters.
bool names_code_point(std::string_view name) {
    if (const auto dot = name.find('.'); dot != std::string_view::npos) name = name.substr(0, dot);
    std::string_view digits;
    if (name.size() == 7 && name.starts_with("uni"))
        digits = name.substr(3);
    else if (name.size() >= 5 && name.size() <= 7 && name.starts_with('u'))
        digits = name.substr(1);
    else
        return false;
    return std::ranges::all_of(digits, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == '+';
    });
}

std::u16string units_of(char32_t c, bool literal = false) {
    if (c <= 0xFFFF)
        return literal ? std::u16string(1, static_cast<char16_t>(c)) : tounicode_text_of(static_cast<char16_t>(c));
    const char32_t v = c - 0x10000;
    return {static_cast<char16_t>(0xD800 + (v >> 10)), static_cast<char16_t>(0xDC00 + (v & 0x3FF))};
}

const Dictionary* stored_dict(const Document& document, const Object* value) {
    if (value == nullptr) return nullptr;
    if (value->is_dict()) return value->if_dict();
    if (!value->is_reference()) return nullptr;
    const Object* target = stored_object(document, *value->if_reference());
    return target == nullptr ? nullptr : target->if_dict();
}

// The base encoding name and the /Differences pairs, as the ToUnicode
// builders read a simple font's /Encoding.
std::pair<std::string, Differences> read_encoding(const Document& document, const Dictionary& font) {
    const Object* value = font.find("Encoding");
    if (value == nullptr) return {"StandardEncoding", {}};
    if (const std::string* name = value->if_name()) return {folivane_support::text::lossy_utf8(*name), {}};
    if (const Dictionary* encoding = stored_dict(document, value)) return type1_enc_from_dict(*encoding);
    return {"StandardEncoding", {}};
}

// "uniXXXX" and "uXXXXX" (a "+" allowed in place of the first digit), for
// /Differences names only.
std::optional<char32_t> uni_form(std::string_view name) {
    std::string_view digits;
    if (name.size() == 7 && name.starts_with("uni"))
        digits = name.substr(3);
    else if (name.size() == 6 && name.starts_with('u'))
        digits = name.substr(1);
    else
        return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const char c = digits[i];
        if (i == 0 && c == '+') continue;
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        if (d < 0) return std::nullopt;
        v = v * 16 + static_cast<std::uint32_t>(d);
    }
    if (v >= 0xD800 && v <= 0xDFFF) return std::nullopt;
    return static_cast<char32_t>(v);
}

// The .notdef and the copies of it that "notdef_refs" gives a program for
// shown codes: they draw the .notdef's box, which stands for no character,
// so a second conversion maps them as the first mapped the .notdef (no
// entry), where reading the copy's name gave its code as a placeholder
// (notdef.copy) or left the base encoding's letter in place (uni0000).
bool draws_notdef(std::string_view name) {
    return name == ".notdef" || name == NOTDEF_COPY_NAME || name == NOTDEF_COPY_NAME_UNLISTED;
}

struct Chain {
    std::optional<StandardFont> font;  // step 1, with a built-in list
    bool symbol = false;               // step 3
    bool uni_forms = false;            // step 4, for /Differences names
};

std::optional<char32_t> name_to_char(std::string_view name, const Chain& chain) {
    if (chain.font)
        if (const auto c = chain.font->glyph_name_to_char(name)) return c;
    if (const auto c = encoding_utils::glyph_name_to_char(name)) return c;
    // TeX's math fonts name glyphs the glyph list lacks (angbracketleft,
    // circlecopyrt): the AMS names the text extraction reads too.
    if (const auto c = pdf_interpret::font::ams_glyph_names::get(name)) return c;
    if (chain.symbol)
        if (const auto c = pdf_standard_fonts::symbol_glyph_name_to_char(name)) return c;
    // The whole Adobe glyph list (openbullet in CMSY's own encoding), which
    // the short table above leaves out.
    if (const auto c = folivane_objkit::encodings::glyphnames::Glyph::from_name(name)) return static_cast<char32_t>(*c);
    if (chain.uni_forms)
        if (const auto c = uni_form(name)) return c;
    // A suffix after the first period names a variant of the glyph before
    // it (u1D466.alt, a.sc), as the glyph list's own rule reads names.
    if (const auto dot = name.find('.'); dot != std::string_view::npos && dot > 0)
        return name_to_char(name.substr(0, dot), chain);
    return std::nullopt;
}

// What a reader that knows only the standard glyph list gives a name: the
// list's own names, the uniXXXX and uXXXX to uXXXXXX forms, and a suffixed
// name as the name before its first period. TeX's names the list lacks
// ("prime", which it calls "minute"; "summationtext") give none.
std::optional<char32_t> standard_reading(std::string_view name) {
    if (const auto* entry = pdf_standard_fonts::generated::glyph_names::lookup(name); entry && entry->count > 0)
        return entry->code_points[0];
    if (const auto c = uni_form(name)) return c;
    if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u') {
        std::uint32_t v = 0;
        bool digits = true;
        for (const char d : name.substr(1)) {
            const bool decimal = d >= '0' && d <= '9', upper = d >= 'A' && d <= 'F', lower = d >= 'a' && d <= 'f';
            if (!decimal && !upper && !lower) digits = false;
            v = v * 16 + static_cast<std::uint32_t>(decimal ? d - '0' : upper ? d - 'A' + 10 : d - 'a' + 10);
        }
        if (digits) {
            if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
            return static_cast<char32_t>(v);
        }
    }
    if (const auto dot = name.find('.'); dot != std::string_view::npos && dot > 0)
        return standard_reading(name.substr(0, dot));
    return std::nullopt;
}

// Whether `c`, read from `name`, is what any reader of the glyph names
// gives the glyph: the standard list's reading, or a standard symbol font's
// own name for it.
bool certain_reading(std::string_view name, char32_t c, const Chain& chain) {
    if (chain.font && chain.font->glyph_name_to_char(name) == c) return true;
    return standard_reading(name) == c;
}

// A control character stands for no glyph: a text extractor prints it as
// it is, or as nothing.
bool control_character(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The placeholder of a code whose glyph has no known character: the code's
// own number, as readers of the glyph names fall back to it, or U+FFFD,
// the character that stands for an unknown one, where that number is a
// control character.
char32_t placeholder_of(std::size_t code) {
    const auto c = static_cast<char32_t>(code);
    return control_character(c) ? char32_t{0xFFFD} : c;
}

// A name's reading stored for a code. A name of the glyph list that reads as
// a control character (controlSI, controlDLE) names no text: where every
// glyph must map the code takes the placeholder U+FFFD, elsewhere no entry.
void store_reading(CodeTable& table, std::size_t code, char32_t c, std::string_view name, bool every_code) {
    if (!control_character(c))
        table.set(code, c, false, names_code_point(name));
    else if (every_code)
        table.set(code, char32_t{0xFFFD}, true);
    else
        table.clear(code);
}

// The codes of a named base encoding, as both builders start from it.
// What a TrueType font without /Encoding is read as: only its ASCII codes
// are sure (its program's cmap, often a Macintosh one, decides the rest).
constexpr std::string_view ASCII_ONLY = "ASCII";

void fill_named_base(CodeTable& table, std::string_view base) {
    if (base == ASCII_ONLY) {
        for (std::size_t code = 32; code <= 126; ++code) table.set(code, static_cast<char32_t>(code));
    } else if (base == "StandardEncoding") {
        // StandardEncoding's own characters: 39 and 96 are the curly quotes
        // its glyphs draw (quoteright, quoteleft), not U+0027 and U+0060, and
        // the codes above 127 it names count too.
        for (std::uint32_t code = 32; code <= 255; ++code) {
            if (!pdf_compliance::check::t1_standard_encoding_name(static_cast<std::uint8_t>(code))) continue;
            if (const char32_t c = encoding_to_char(code, base); c != 0xFFFF && storable(c))
                table.set(code, static_cast<char32_t>(c));
        }
    } else if (base == "WinAnsiEncoding" || base == "MacRomanEncoding") {
        // The codes WinAnsiEncoding leaves undefined (127, 129, 141, ...)
        // read as their own numbers, control characters: no glyph's text.
        for (std::uint32_t code = 32; code <= 255; ++code)
            if (const char32_t c = encoding_to_char(code, base); storable(c) && !control_character(c))
                table.set(code, static_cast<char32_t>(c));
        // WinAnsiEncoding names its 0xAD "hyphen", the glyph drawn there, and
        // readers of the name extract U+002D; its Latin-1 number, the soft
        // hyphen, is an invisible character and would turn "co-op" into
        // "coop" for every search and copy.
        if (base == "WinAnsiEncoding") table.set(0xAD, U'-');
    }
}

// The glyph names of a bare CFF program's codes, through its own encoding
// and charset: (code, name) for every code with a glyph other than 0.
template <class Visit>
void for_each_cff_code_name(std::span<const std::uint8_t> program, Visit&& visit) {
    const auto table = cff_parser::cff::Table::parse(program);
    if (!table || table->is_cid()) return;
    const cff_parser::cff::SidMetadata* sid = table->sid_metadata();
    if (sid == nullptr) return;
    for (std::uint32_t code = 0; code <= 255; ++code) {
        const auto glyph = sid->encoding.code_to_gid(table->charset, static_cast<std::uint8_t>(code));
        if (!glyph || *glyph == 0) continue;
        const auto name = table->glyph_name(cff_parser::GlyphId{*glyph});
        if (!name || !folivane_support::text::is_valid_utf8(*name)) continue;
        visit(static_cast<std::uint8_t>(code), *name);
    }
}

std::optional<ObjectId> descriptor_ref(const Dictionary& font) {
    const Object* d = font.find("FontDescriptor");
    if (d == nullptr || !d->is_reference()) return std::nullopt;
    return *d->if_reference();
}

// Stores the map as a new stream and points the font's /ToUnicode at it.
bool write_tounicode(Document& document, ObjectId font, std::vector<OneByteToUnicodeEntry> entries) {
    std::ranges::stable_sort(entries, {}, &OneByteToUnicodeEntry::code);
    const std::string text = build_type1_tounicode_cmap(entries);
    const ObjectId stream = document.add_object(Object(Stream(Dictionary(), Bytes(text.begin(), text.end()))));
    const auto it = document.objects.find(font);
    if (it == document.objects.end() || !it->second.is_dict()) return false;
    it->second.if_dict()->set("ToUnicode", Object(stream));
    return true;
}

bool write_table(Document& document, ObjectId font, const CodeTable& table, FontWarnings warnings) {
    std::vector<OneByteToUnicodeEntry> entries;
    std::size_t guesses = 0;
    for (std::size_t code = 0; code < 256; ++code) {
        if (!table.value[code]) continue;
        entries.push_back({static_cast<std::uint8_t>(code), units_of(*table.value[code], table.literal[code])});
        if (table.placeholder[code]) ++guesses;
    }
    if (entries.empty()) return false;
    if (!write_tounicode(document, font, std::move(entries))) return false;
    if (guesses > 0 && warnings) warnings.add(placeholder_warning(document, font, guesses));
    return true;
}

// The built-in code list of a standard font the BaseFont names exactly.
std::optional<BuiltinList> standard_builtin_list(const Dictionary& font, std::string_view subtype) {
    if (subtype != "Type1" && subtype != "MMType1") return std::nullopt;
    const auto base_font = get_name(font, "BaseFont");
    if (!base_font || base_font->find('+') != std::string::npos) return std::nullopt;
    if (*base_font != "Symbol" && *base_font != "SymbolMT" && *base_font != "Dingbats" && *base_font != "ZapfDingbats")
        return std::nullopt;
    const auto standard = StandardFont::from_base_font(*base_font);
    if (!standard) return std::nullopt;
    BuiltinList list{{}, standard};
    for (std::uint32_t code = 0; code <= 255; ++code) {
        const auto c = static_cast<std::uint8_t>(code);
        std::optional<std::string_view> name;
        if (*standard == StandardFont::Symbol)
            name = pdf_standard_fonts::symbol_code_to_name(c);
        else if (*standard == StandardFont::ZapfDingbats)
            name = pdf_standard_fonts::generated::metrics::zapf_dingbats_code_to_name(c);
        if (name && !name->empty() && *name != ".notdef") list.pairs.emplace_back(c, std::string(*name));
    }
    return list;
}

// The /Subtype of a simple font whose codes these maps cover.
std::optional<std::string> simple_subtype(const Dictionary& font) {
    auto subtype = get_name(font, "Subtype");
    if (subtype && (*subtype == "Type1" || *subtype == "MMType1" || *subtype == "Type3" || *subtype == "TrueType"))
        return subtype;
    return std::nullopt;
}

struct SimpleFont {
    ObjectId id;
    std::string base;
    Differences differences;
    BaseMeaning meaning;
};

}  // namespace tounicode_simple_impl
}  // namespace

std::u16string tounicode_text_of(char16_t c) {
    switch (c) {
        case 0xFB00:
            return u"ff";
        case 0xFB01:
            return u"fi";
        case 0xFB02:
            return u"fl";
        case 0xFB03:
            return u"ffi";
        case 0xFB04:
            return u"ffl";
        case 0xFB06:
            return u"st";
        default:
            return std::u16string(1, c);
    }
}

folivane_support::text::CodedText placeholder_warning(const Document& document, ObjectId font, std::size_t count) {
    using folivane_support::text::coded;
    using folivane_support::text::param;
    std::string name = fmt::format("{} {} R", font.number, font.generation);
    if (const Object* object = stored_object(document, font); object != nullptr && object->is_dict())
        if (auto base_font = get_name(*object->if_dict(), "BaseFont")) name = std::move(*base_font);
    if (count == 1)
        return coded("font-placeholder-characters",
                     "font {}: {} code has no known character; placeholder values were written", param("font", name),
                     param("count", count));
    return coded("font-placeholder-characters",
                 "font {}: {} codes have no known character; placeholder values were written", param("font", name),
                 param("count", count));
}

MapScope map_scope_of(pdfa::PdfATarget level) {
    return pdfa::conformance(level) == 'B' ? MapScope::CertainOnly : MapScope::EveryCode;
}

std::uint64_t add_encoding_tounicode(Document& document, bool symbolic_only, FontWarnings warnings, MapScope scope) {
    using namespace tounicode_simple_impl;
    std::vector<SimpleFont> fonts;
    for (const auto& [id, object] : std::as_const(document.objects)) {
        const Dictionary* font = object.if_dict();
        if (font == nullptr) continue;
        const auto subtype = simple_subtype(*font);
        if (!subtype) continue;
        if (font->has("ToUnicode")) continue;
        if (symbolic_only) {
            const Dictionary* encoding = stored_dict(document, font->find("Encoding"));
            if (*subtype != "TrueType" || encoding == nullptr || !encoding->has("Differences") ||
                !is_font_symbolic(document, *font))
                continue;
        }
        auto [base, differences] = read_encoding(document, *font);
        BaseMeaning meaning = base;
        if (auto list = standard_builtin_list(*font, *subtype)) {
            meaning = std::move(*list);
        } else if (!font->has("Encoding")) {
            meaning = std::string(*subtype == "TrueType" ? ASCII_ONLY : "StandardEncoding");
            const auto descriptor = descriptor_ref(*font);
            const Object* d = descriptor ? stored_object(document, *descriptor) : nullptr;
            if (d != nullptr && d->is_dict() && d->if_dict()->has("FontFile"))
                if (const auto program = read_embedded_font_data(document, *descriptor))
                    if (const auto parsed = parse_type1_program(*program);
                        parsed && parsed->encoding_name.empty() && !parsed->encoding.empty())
                        meaning = BuiltinList{{parsed->encoding.begin(), parsed->encoding.end()}, std::nullopt};
        }
        fonts.push_back({id, std::move(base), std::move(differences), std::move(meaning)});
    }

    const bool every_code = scope == MapScope::EveryCode;
    std::uint64_t count = 0;
    for (const SimpleFont& f : fonts) {
        CodeTable table;
        const BuiltinList* list = std::get_if<BuiltinList>(&f.meaning);
        const Chain base_chain{list ? list->font : std::nullopt, true, false};
        if (list) {
            for (const auto& [code, name] : list->pairs) {
                if (const auto c = name_to_char(name, base_chain)) {
                    if (storable(*c) && (every_code || certain_reading(name, *c, base_chain)))
                        store_reading(table, code, static_cast<char32_t>(*c), name, every_code);
                } else if (every_code && !list->font && code != 0 && name != ".notdef") {
                    // The program's own encoding names a glyph no list knows
                    // (CMEX10's producttext): its code stands in, as for an
                    // unknown /Differences name, so that the glyph still maps.
                    table.set(code, placeholder_of(code), true);
                }
            }
        } else {
            fill_named_base(table, std::get<std::string>(f.meaning));
        }
        const Chain differences_chain{base_chain.font, true, true};
        for (const auto& [code, name] : f.differences) {
            auto c = draws_notdef(name) ? std::nullopt : name_to_char(name, differences_chain);
            // A reading only this program's tables give leaves the glyph to
            // the reader's own at level B; the base encoding's letter goes
            // all the same, as the name replaces it.
            if (c && !every_code && !certain_reading(name, *c, differences_chain)) c.reset();
            if (c) {
                if (storable(*c)) store_reading(table, code, static_cast<char32_t>(*c), name, every_code);
            } else if (list != nullptr || symbolic_only || draws_notdef(name) || !every_code) {
                // .notdef draws nothing, so nothing stands for it (groff
                // writes it over every unused code below the space).
                table.clear(code);
            } else if (code != 0) {
                table.set(code, placeholder_of(code), true);
            }
        }
        if (table.filled() < 10) {
            const Object* font_object = stored_object(document, f.id);
            const auto descriptor =
                font_object && font_object->is_dict() ? descriptor_ref(*font_object->if_dict()) : std::nullopt;
            if (descriptor)
                if (const auto program = read_embedded_font_data(document, *descriptor))
                    for_each_cff_code_name(*program, [&](std::uint8_t code, std::string_view name) {
                        if (table.value[code]) return;
                        if (const auto c = encoding_utils::glyph_name_to_char(name);
                            c && storable(*c) && (every_code || certain_reading(name, *c, base_chain)))
                            store_reading(table, code, static_cast<char32_t>(*c), name, every_code);
                    });
        }
        // Nothing known about any code: ASCII is a guess, made only where
        // every glyph must map.
        if (every_code && !list && table.filled() == 0)
            for (std::size_t code = 32; code <= 126; ++code) table.set(code, static_cast<char32_t>(code));
        if (write_table(document, f.id, table, warnings)) ++count;
    }
    return count;
}

std::uint64_t fix_type1_tounicode_from_cff(Document& document) {
    using namespace tounicode_simple_impl;
    std::vector<std::pair<ObjectId, ObjectId>> work;
    for (const auto& [id, object] : std::as_const(document.objects)) {
        const Dictionary* font = object.if_dict();
        if (font == nullptr) continue;
        const auto subtype = get_name(*font, "Subtype");
        if (!subtype || (*subtype != "Type1" && *subtype != "MMType1") || font->has("ToUnicode")) continue;
        // An encoding that gives the codes a meaning is left to "type1_tounicode".
        if (const Object* encoding = font->find("Encoding"); encoding != nullptr) {
            if (const std::string* name = encoding->if_name()) {
                if (*name == "StandardEncoding" || *name == "MacRomanEncoding" || *name == "WinAnsiEncoding") continue;
            } else if (const Dictionary* dict = stored_dict(document, encoding)) {
                if (dict->has("Differences") || dict->has("BaseEncoding")) continue;
            }
        }
        const auto descriptor = descriptor_ref(*font);
        const Object* d = descriptor ? stored_object(document, *descriptor) : nullptr;
        if (d == nullptr || !d->is_dict() || !d->if_dict()->has("FontFile3")) continue;
        work.emplace_back(id, *descriptor);
    }
    std::uint64_t count = 0;
    for (const auto& [font, descriptor] : work) {
        const auto program = read_embedded_font_data(document, descriptor);
        if (!program) continue;
        std::vector<OneByteToUnicodeEntry> entries;
        for_each_cff_code_name(*program, [&](std::uint8_t code, std::string_view name) {
            if (name == ".notdef") return;
            const auto c = encoding_utils::glyph_name_to_char(name);
            if (c && storable(*c) && *c != 0xFEFF && *c != 0xFFFE && !control_character(*c))
                entries.push_back({code, units_of(*c, names_code_point(name))});
        });
        if (!entries.empty() && write_tounicode(document, font, std::move(entries))) ++count;
    }
    return count;
}

std::uint64_t fix_incomplete_tounicode_from_encoding(Document& document, FontWarnings warnings, MapScope scope) {
    using namespace tounicode_simple_impl;
    struct FontEncInfo {
        ObjectId id;
        std::string base;
        Differences differences;
    };
    std::vector<FontEncInfo> fonts;
    for (const auto& [id, object] : std::as_const(document.objects)) {
        const Dictionary* font = object.if_dict();
        if (font == nullptr) continue;
        const auto subtype = simple_subtype(*font);
        if (!subtype) continue;
        if (!font->has("ToUnicode")) continue;
        auto [base, differences] = read_encoding(document, *font);
        if (differences.empty()) continue;
        fonts.push_back({id, std::move(base), std::move(differences)});
    }

    std::uint64_t count = 0;
    for (const FontEncInfo& f : fonts) {
        const Object* object = stored_object(document, f.id);
        if (object == nullptr || !object->is_dict()) continue;
        // The present map read whole: a ligature, a surrogate pair or an array
        // entry is an entry like any other and is written back as it was.
        const auto bytes = read_tounicode_bytes(document, *object->if_dict());
        if (!bytes) continue;
        std::map<std::uint8_t, std::u16string> present;
        for (ToUnicodeEntry& e : tounicode_entries(*bytes))
            if (e.code <= 0xFF && !e.units.empty()) present[static_cast<std::uint8_t>(e.code)] = std::move(e.units);
        if (present.empty()) continue;

        CodeTable table;
        fill_named_base(table, f.base);
        const Chain chain{std::nullopt, false, true};
        const bool every_code = scope == MapScope::EveryCode;
        for (const auto& [code, name] : f.differences) {
            auto c = draws_notdef(name) ? std::nullopt : name_to_char(name, chain);
            if (c && !every_code && !certain_reading(name, *c, chain)) c.reset();
            if (draws_notdef(name) || (!c && !every_code)) {
                table.clear(code);
            } else if (c) {
                if (storable(*c)) store_reading(table, code, static_cast<char32_t>(*c), name, every_code);
            } else if (code != 0) {
                table.set(code, placeholder_of(code), true);
            }
        }
        std::vector<OneByteToUnicodeEntry> entries;
        std::size_t added = 0;
        std::size_t guesses = 0;
        for (const auto& [code, units] : present) entries.push_back({code, units});
        for (std::size_t code = 0; code < 256; ++code) {
            if (!table.value[code] || present.contains(static_cast<std::uint8_t>(code))) continue;
            entries.push_back({static_cast<std::uint8_t>(code), units_of(*table.value[code], table.literal[code])});
            ++added;
            if (table.placeholder[code]) ++guesses;
        }
        if (added == 0) continue;
        if (!write_tounicode(document, f.id, std::move(entries))) continue;
        ++count;
        if (guesses > 0 && warnings) warnings.add(placeholder_warning(document, f.id, guesses));
    }
    return count;
}

}  // namespace pdf_manip::pdfa_fonts
