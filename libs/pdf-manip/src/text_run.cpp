/*
 * Turns a list of content operators into text runs, one for each text-showing operator, holding
 * its text, position, advance and text state. Fonts come first: build_run_font resolves a font
 * dictionary into widths, an encoding and Unicode lookups, and FontMap keeps the results under
 * their resource names. extract_text_runs then walks the operators once, in order, carrying a
 * stack of graphics states and two text matrices, and asks the current RunFont to split, measure
 * and decode each string. A run points back to its operator by index, so it is meaningful only
 * beside the same operator list. Bad operands and unreadable fonts leave earlier values or
 * defaults in place instead of ending the walk.
 */
#include "pdf_manip/text_run.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "cff_parser/cff.hpp"
#include "folivane_support/text.hpp"
#include "object_lookup.hpp"
#include "pdf_font/cmap.hpp"
#include "pdf_font/font/type1.hpp"
#include "pdf_interpret/font/glyph_names.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/pages.hpp"
#include "pdf_standard_fonts/encoding.hpp"
#include "pdf_standard_fonts/generated.hpp"
#include "pdf_standard_fonts/metrics.hpp"
#include "pdf_standard_fonts/standard_fonts.hpp"

namespace pdf_manip::text_run {

namespace {

using folivane_objkit::object::Array;
using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;
using pdf_font::cmap::CMap;
using pdf_font::cmap::CMapName;
using Matrix = content_editor::Matrix;

// Six numbers a b c d e f: the first two carry the horizontal axis, the next two the vertical one,
// and the last two the translation.
constexpr Matrix IDENTITY{1, 0, 0, 1, 0, 0};

using object_lookup::array_of;
using object_lookup::dict_of;
using object_lookup::name_of;
using object_lookup::number_of;
using object_lookup::resolve;

// ---- CMaps -------------------------------------------------------------

using folivane_extract::text::predefined_cmap;

// Callers must allow for null: RunFont::width and RunFont::append_text then take the code itself
// as the CID.
std::shared_ptr<const CMap> encoding_cmap(const Document& document, const Dictionary& font) {
    return folivane_extract::text::font_encoding_cmap(document, font);
}

// ---- simple-font widths ------------------------------------------------

// The glyph names the codes of an unembedded standard font select: its
// /Encoding (a name, or a dictionary with /BaseEncoding and /Differences)
// over the font's own encoding.
std::array<std::optional<std::string_view>, 256> standard_glyph_names(const Document& document, const Dictionary& font,
                                                                      pdf_standard_fonts::StandardFont standard) {
    namespace fonts = pdf_standard_fonts;
    // An entry left empty means the code selects no named glyph, and fill_simple_widths then gives
    // it the missing width.
    std::array<std::optional<std::string_view>, 256> names{};
    // Rewrites all 256 entries, also emptying codes the new encoding lacks. A base encoding
    // therefore has to be filled in before /Differences, or it would wipe them.
    auto fill = [&](auto&& lookup) {
        for (int code = 0; code < 256; ++code) names[code] = lookup(static_cast<std::uint8_t>(code));
    };
    auto fill_encoding = [&](fonts::Encoding e) { fill([e](std::uint8_t code) { return fonts::map_code(e, code); }); };
    if (standard == fonts::StandardFont::Symbol) {
        fill([](std::uint8_t code) { return fonts::symbol_code_to_name(code); });
    } else if (standard == fonts::StandardFont::ZapfDingbats) {
        fill([](std::uint8_t code) { return fonts::generated::metrics::zapf_dingbats_code_to_name(code); });
    } else {
        fill_encoding(fonts::Encoding::Standard);
    }
    const Object* encoding = resolve(document, font.find("Encoding"));
    if (!encoding) return names;
    // Symbol and ZapfDingbats keep their own code table whatever base encoding is named;
    // /Differences still apply to them.
    const bool symbolic = standard == fonts::StandardFont::Symbol || standard == fonts::StandardFont::ZapfDingbats;
    auto base = [&](const std::string& name) {
        if (symbolic) return;
        if (auto e = fonts::encoding_from_name(name)) fill_encoding(*e);
        if (name == "MacExpertEncoding") fill_encoding(fonts::Encoding::MacExpert);
    };
    if (const std::string* name = encoding->if_name()) {
        base(*name);
        return names;
    }
    const Dictionary* dict = encoding->if_dict();
    if (!dict) return names;
    if (const std::string* name = name_of(document, dict->find("BaseEncoding"))) base(*name);
    // Applied last, over the base: with [65 /B], code 65 selects B while code 66 keeps the name
    // the base gave it.
    object_lookup::for_each_difference(document, *dict,
                                       [&](std::size_t code, const std::string& name) { names[code] = name; });
    return names;
}

// An embedded Type 1 or bare CFF program's own encoding, for the codes a simple font
// without /Encoding (or with only /Differences over a symbolic font's
// built-in encoding) leaves to the program. None when the font embeds no
// Type 1 program or it does not parse.
std::optional<folivane_extract::text::Encoding> builtin_encoding(const Document& document, const Dictionary& font) {
    const Dictionary* descriptor = dict_of(document, font.find("FontDescriptor"));
    if (!descriptor) return std::nullopt;
    // 64 << 20 is 67,108,864 bytes (64 MiB), the limit handed to decode_stream for either kind of
    // program. A failed decode ends in no encoding, not in an error.
    constexpr std::size_t FONT_PROGRAM_LIMIT = 64u << 20;
    // Owned copies, because each parsed table goes out of scope at the end of its branch, before
    // the names are turned into text below.
    std::array<std::optional<std::string>, 256> names;
    // A /FontFile stream decides the outcome alone: if it fails to decode or parse, /FontFile3 is
    // not tried.
    if (const Object* file = resolve(document, descriptor->find("FontFile")); file && file->if_stream()) {
        auto bytes = document.decode_stream(*file->if_stream(), FONT_PROGRAM_LIMIT, false);
        if (!bytes) return std::nullopt;
        auto table = pdf_font::font::type1::Table::parse(*bytes);
        if (!table) return std::nullopt;
        for (int code = 0; code < 256; ++code) {
            if (auto name = table->encoding().encode(static_cast<std::uint8_t>(code))) names[code] = std::string(*name);
        }
    } else if (const Object* file3 = resolve(document, descriptor->find("FontFile3")); file3 && file3->if_stream()) {
        // A bare CFF program (/Subtype /Type1C); CID-keyed ones have no
        // encoding of their own.
        const Stream* stream = file3->if_stream();
        const std::string* kind = name_of(document, stream->dict.find("Subtype"));
        if (!kind || *kind != "Type1C") return std::nullopt;
        auto bytes = document.decode_stream(*stream, FONT_PROGRAM_LIMIT, false);
        if (!bytes) return std::nullopt;
        auto table = cff_parser::cff::Table::parse(*bytes);
        if (!table || table->is_cid()) return std::nullopt;
        for (int code = 0; code < 256; ++code) {
            auto glyph = table->glyph_index(static_cast<std::uint8_t>(code));
            // Glyph 0 is .notdef, the placeholder for a missing glyph, so a code that leads to it
            // gets no name and no text.
            if (!glyph || glyph->value == 0) continue;
            if (auto name = table->glyph_name(*glyph)) names[code] = std::string(*name);
        }
    } else {
        return std::nullopt;
    }
    folivane_extract::text::Encoding encoding{};
    for (int code = 0; code < 256; ++code) {
        const auto& name = names[code];
        if (!name) continue;
        // The extraction's lookup (its table, then the whole glyph list);
        // the read side's table of the AMS fonts' names gives the rest
        // (TeX's math fonts: angbracketleft, Rfractur, circlecopyrt).
        encoding[code] = folivane_extract::text::glyph_name_to_unicode(*name);
        if (!encoding[code]) encoding[code] = pdf_interpret::font::ams_glyph_names::get(*name);
    }
    return encoding;
}

// Codes whose text the font program's own encoding decides.
void apply_builtin_encoding(const Document& document, const Dictionary& font, RunFont& out) {
    // A ToUnicode map answers first; the program is read only when the map
    // leaves out a code the font gives a width.
    if (!out.info.to_unicode.empty()) {
        // Looks for the first code with a positive width and no ToUnicode entry. If the map covers
        // 65 to 90 but the font also gives 97 a width of 500, the gap is at 97 and the program
        // gets read; a code without a width, or with width 0, never counts.
        bool gap = false;
        for (std::uint32_t code = 0; code < 256 && !gap; ++code)
            gap = out.info.widths[code].value_or(0.0F) > 0.0F && !out.info.to_unicode.contains(code);
        if (!gap) return;
    }
    const std::string* subtype = name_of(document, font.find("Subtype"));
    if (!subtype || (*subtype != "Type1" && *subtype != "MMType1")) return;
    const Object* encoding = resolve(document, font.find("Encoding"));
    const Dictionary* differences = encoding ? encoding->if_dict() : nullptr;
    if (encoding && !differences) return;  // a named encoding replaces the program's
    if (differences) {
        // A named base settles what lies under the differences, so the program's encoding has no
        // say.
        if (differences->has("BaseEncoding")) return;
        // Over a non-symbolic font the base is the standard encoding.
        const Dictionary* descriptor = dict_of(document, font.find("FontDescriptor"));
        const auto flags = descriptor ? number_of(resolve(document, descriptor->find("Flags"))) : std::nullopt;
        // Value 4 is the descriptor's Symbolic flag: flags of 4 or 6 go on, 32 returns. Missing or
        // unreadable flags count as non-symbolic.
        if (!flags || (static_cast<std::int64_t>(*flags) & 4) == 0) return;
    }
    auto builtin = builtin_encoding(document, font);
    if (!builtin) return;
    // Replaces the table as a whole, so the ligature marks that went with the old one are cleared
    // too. The differences must be parsed after this, over the new base, or the assignment would
    // discard them.
    out.info.encoding = *builtin;
    out.info.ct_codes = {};
    if (differences)
        folivane_extract::text::parse_encoding_dict(document, *differences, out.info.encoding, out.info.ct_codes);
}

// Tests only that a key is present, not that the program can be read. A font with a damaged
// program still counts as embedded and does not get the published standard widths.
bool embeds_program(const Document& document, const Dictionary& font) {
    const Dictionary* descriptor = dict_of(document, font.find("FontDescriptor"));
    if (!descriptor) return false;
    return descriptor->has("FontFile") || descriptor->has("FontFile2") || descriptor->has("FontFile3");
}

// Codes a /Differences array names by a glyph the extraction's table left
// without text (TeX's math fonts: angbracketleft, prime): the extraction's
// lookup and the read side's table of the names it lacks give them their
// text, as mutool reads them.
void fill_unlisted_glyph_names(const Document& document, const Dictionary& font, RunFont& out) {
    const Object* encoding = resolve(document, font.find("Encoding"));
    const Dictionary* differences = encoding ? encoding->if_dict() : nullptr;
    if (!differences) return;
    object_lookup::for_each_difference(document, *differences, [&](std::size_t code, const std::string& name) {
        // Fills gaps only, so text already found for a code is kept. The size check comes first
        // because a /Differences array can count past 255.
        if (code >= out.info.encoding.size() || out.info.encoding[code]) return;
        out.info.encoding[code] = folivane_extract::text::glyph_name_to_unicode(name);
        if (!out.info.encoding[code]) out.info.encoding[code] = pdf_interpret::font::ams_glyph_names::get(name);
    });
}

// `glyph_scale` carries a width of the font's own units into thousandths of
// text space (a Type 3 font's matrix times 1000; 1 for the others).
void fill_simple_widths(const Document& document, const Dictionary& font, RunFont& out, double glyph_scale) {
    // Scaled here because the widths in out.info are already in thousandths. With a Type 3 matrix
    // starting 0.01, the scale is 10 and a MissingWidth of 50 becomes 500.
    float missing = 0.0F;
    if (const Dictionary* descriptor = dict_of(document, font.find("FontDescriptor"))) {
        if (auto w = number_of(resolve(document, descriptor->find("MissingWidth"))))
            missing = static_cast<float>(*w * glyph_scale);
    }
    // Published metrics stand in only when there is no /Widths array at all; with one, the codes
    // it leaves out get the missing width.
    const bool has_widths = array_of(document, font.find("Widths")) != nullptr;
    std::optional<std::array<std::optional<std::string_view>, 256>> standard_names;
    std::optional<std::size_t> standard_index;
    if (!has_widths && out.kind == RunFont::Kind::Simple && !embeds_program(document, font)) {
        if (const std::string* base = name_of(document, font.find("BaseFont"))) {
            if (auto standard = pdf_standard_fonts::StandardFont::from_base_font(*base)) {
                // The names and the metrics index are set together; the loop below checks only the
                // names before it dereferences the index.
                standard_names = standard_glyph_names(document, font, *standard);
                standard_index = pdf_standard_fonts::metrics_index(*standard);
            }
        }
    }
    // The font's own width wins, then the published one, then the missing width. Helvetica without
    // /Widths maps code 65 to the name A and so gets 667.
    for (std::size_t code = 0; code < 256; ++code) {
        if (const auto& w = out.info.widths[code]) {
            out.simple_widths[code] = *w;
            continue;
        }
        out.simple_widths[code] = missing;
        if (standard_names && (*standard_names)[code]) {
            if (auto w = pdf_standard_fonts::published_width(*standard_index, *(*standard_names)[code]))
                out.simple_widths[code] = *w;
        }
    }
}

// Surrogates are excluded because they have no valid UTF-8 form: 0xD7FF and 0xE000 pass, while
// 0xD800 does not.
bool is_scalar(std::uint32_t v) { return v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF); }

}  // namespace

// ---- fonts -------------------------------------------------------------

RunFont build_run_font(const Document& document, const Dictionary& font) {
    // If no font info can be built, out.info keeps its defaults and the font goes down the simple
    // path below, so the caller still gets a usable RunFont.
    RunFont out;
    if (auto info = folivane_extract::text::build_font_info_from_value(document, Object(font)))
        out.info = std::move(*info);
    const std::string* subtype = name_of(document, font.find("Subtype"));
    // Composite fonts return early: the steps after this fill tables of 256 single-byte codes,
    // which do not fit multi-byte codes and CIDs.
    if (out.info.is_type0) {
        out.kind = RunFont::Kind::Type0;
        out.encoding = encoding_cmap(document, font);
        // Without a ToUnicode map, the Unicode map of the Adobe collection the
        // font's CIDs are numbered in, as the extraction library reads it.
        if (out.info.to_unicode.empty()) out.cid_to_unicode = out.info.collection_unicode;
        return out;
    }
    double glyph_scale = 1.0;
    if (subtype && *subtype == "Type3") {
        out.kind = RunFont::Kind::Type3;
        // Text extraction gives a Type 3 font's widths in thousandths of
        // text space already, through the font matrix, as for every font.
        if (const Array* matrix = array_of(document, font.find("FontMatrix")); matrix && matrix->size() == 6) {
            // A first matrix entry of 0.001 gives a scale of 1, and 0.01 gives 10. A zero or
            // unreadable entry keeps 1, since a scale of 0 would erase the missing width.
            if (auto a = number_of(resolve(document, &matrix->front())); a && std::isfinite(*a) && *a != 0)
                glyph_scale = *a * 1000.0;
        }
    }
    fill_simple_widths(document, font, out, glyph_scale);
    // The order matters: this step may replace the whole encoding, and the next one fills only
    // what is still empty. Swapped, the filled entries could be lost.
    apply_builtin_encoding(document, font, out);
    fill_unlisted_glyph_names(document, font, out);
    return out;
}

// Returns the code's length in bytes, then the code. The span must not be empty, as a simple font
// reads its first byte unchecked; show_string calls this only while bytes remain.
std::pair<std::size_t, std::uint32_t> RunFont::next_code(std::span<const std::uint8_t> bytes) const {
    if (kind != Kind::Type0) return {1, bytes[0]};
    return folivane_extract::text::next_cmap_code(encoding.get(), bytes);
}

double RunFont::width(std::uint32_t code, std::size_t length) const {
    // The mask keeps the index inside the 256-entry table whatever code is passed.
    if (kind != Kind::Type0) return simple_widths[code & 0xFF] * width_scale;
    std::uint32_t cid = code;
    // The byte length is part of the lookup, because <41> and <0041> have the same value but are
    // different codes. A code the CMap lacks is measured as CID 0.
    if (encoding) cid = encoding->lookup_cid_code(code, static_cast<std::uint8_t>(length)).value_or(0);
    return static_cast<double>(info.cid_widths.get(cid).value_or(info.default_width)) * width_scale;
}

void RunFont::append_text(std::uint32_t code, std::size_t length, std::string& out) const {
    if (kind != Kind::Type0) {
        const std::uint8_t byte = static_cast<std::uint8_t>(code);
        folivane_extract::text::DecodedPdfString decoded;
        // The decoder yields the text together with marks at matching positions; a marked position
        // stands for the ligature and its character is not written.
        folivane_extract::text::decode_code(std::span(&byte, 1), code, &info, decoded);
        for (std::size_t i = 0; i < decoded.text.size(); ++i) {
            // The "ct" ligature has no character of its own.
            if (i < decoded.marks.size() && decoded.marks[i])
                out += "ct";
            else
                folivane_support::text::append_utf8(out, decoded.text[i]);
        }
        return;
    }
    std::string scratch;
    if (auto text = folivane_extract::text::to_unicode_text(info, code, length, scratch)) {
        out += *text;
        return;
    }
    // build_run_font sets this map only for a font without ToUnicode entries. In a font that has
    // them, a code they leave out adds no text.
    if (!cid_to_unicode) return;
    std::uint32_t cid = code;
    if (encoding) {
        auto found = encoding->lookup_cid_code(code, static_cast<std::uint8_t>(length));
        // Unlike width, which falls back to CID 0, an unmapped code adds nothing here: it still
        // takes up space but has no known text.
        if (!found) return;
        cid = *found;
    }
    // The collection map is keyed by CID, not by character code. An entry is one character or a
    // whole string; a character that is not a scalar value is dropped and still ends the search.
    if (auto text = cid_to_unicode->lookup_bf_string_inner(cid, true)) {
        if (const char32_t* c = std::get_if<char32_t>(&*text)) {
            if (is_scalar(*c)) folivane_support::text::append_utf8(out, *c);
        } else {
            out += std::get<std::string>(*text);
        }
        return;
    }
    // The map may hold the CID under a key of one to four bytes, so each length is tried, shortest
    // first, until one gives a valid character.
    for (std::uint8_t n = 1; n <= 4; ++n) {
        if (auto value = cid_to_unicode->lookup_cid_code(cid, n); value && is_scalar(*value)) {
            folivane_support::text::append_utf8(out, static_cast<char32_t>(*value));
            return;
        }
    }
}

void FontMap::add_fonts(const Document& document, const Object* fonts) {
    const Dictionary* dict = dict_of(document, fonts);
    if (!dict) return;
    for (const auto& entry : *dict) {
        const Object* value = resolve(document, &entry.value);
        const Dictionary* font = value ? value->if_dict() : nullptr;
        if (!font) continue;
        // The key goes through the same lossy UTF-8 conversion as the operand of Tf, so names with
        // odd bytes still match. A name already in the map is replaced, which lets a form's fonts
        // override those of its base.
        fonts_.insert_or_assign(folivane_support::text::lossy_utf8(entry.key),
                                std::make_shared<const RunFont>(build_run_font(document, *font)));
    }
}

std::expected<FontMap, ManipError> FontMap::from_page(const Document& document, std::uint32_t page_number) {
    const auto page = document.page_at(page_number);
    if (!page)
        return std::unexpected(
            ManipError::page_out_of_range(page_number, static_cast<std::uint32_t>(document.page_iter().count())));
    return from_page_object(document, *page);
}

FontMap FontMap::from_page_object(const Document& document, ObjectId page_id) {
    FontMap map;
    auto page = document.get_dictionary(page_id);
    // An unreadable page gives an empty map, not an error; names are then served by
    // find_or_missing.
    if (!page) return map;
    // Resources inherited from the page tree count as the page's own.
    if (const Dictionary* own = dict_of(document, (*page)->find("Resources"))) {
        // The page's own resources replace inherited ones as a whole: even without a /Font entry
        // here, the page tree is not consulted.
        map.add_fonts(document, own->find("Font"));
        return map;
    }
    for (const auto& [key, value] : pages::inherited_attributes(document, page_id)) {
        if (key != "Resources") continue;
        if (const Dictionary* inherited = dict_of(document, &value)) map.add_fonts(document, inherited->find("Font"));
    }
    return map;
}

FontMap FontMap::from_xobject_stream(const Document& document, ObjectId stream_id, const FontMap& base) {
    // Starting from a copy lets a form without its own /Resources use the fonts of the content
    // that draws it. The copy shares the built RunFont objects, so no font is parsed again.
    FontMap map = base;
    auto object = document.get_object(stream_id);
    if (!object) return map;
    const Stream* stream = (*object)->if_stream();
    if (!stream) return map;
    if (const Dictionary* resources = dict_of(document, stream->dict.find("Resources")))
        map.add_fonts(document, resources->find("Font"));
    return map;
}

// Returns null for an unknown name. The pointer is borrowed, so the map, or a copy sharing the
// entry, must outlive its use.
const RunFont* FontMap::find(std::string_view name) const {
    auto it = fonts_.find(absl::string_view(name.data(), name.size()));
    return it == fonts_.end() ? nullptr : it->second.get();
}

const RunFont& FontMap::find_or_missing(std::string_view name) const {
    if (const RunFont* font = find(name)) return *font;
    // Built once, on first use, and shared by all maps. An unembedded Helvetica without /Widths
    // takes its widths from the published metrics, so text under an unknown font name still
    // advances and decodes.
    static const RunFont missing = build_run_font(Document{}, Dictionary{{"Type", Object::name("Font")},
                                                                         {"Subtype", Object::name("Type1")},
                                                                         {"BaseFont", Object::name("Helvetica")}});
    return missing;
}

// ---- runs --------------------------------------------------------------

namespace {

struct TextParams {
    // While this is null, show_string steps one byte at a time, counts each as a code and applies
    // spacing, but adds no glyph width and no text.
    const RunFont* font = nullptr;
    std::string font_name;
    double size = 0.0;
    double char_spacing = 0.0;
    double word_spacing = 0.0;
    double scale = 1.0;  // Tz / 100
    double leading = 0.0;
    double rise = 0.0;
};

// What q saves and Q restores. The text matrices are kept outside it, so a Q between two strings
// brings back font and spacing but does not move the text position.
struct State {
    Matrix ctm = IDENTITY;
    TextParams text;
};

// All or nothing: with fewer than six operands, or one that is not a number, the operator leaves
// its matrix as it was. Operands past the sixth are ignored.
std::optional<Matrix> matrix_operands(std::span<const Object> operands) {
    if (operands.size() < 6) return std::nullopt;
    Matrix m{};
    for (std::size_t i = 0; i < 6; ++i) {
        auto v = number_of(&operands[i]);
        if (!v) return std::nullopt;
        m[i] = *v;
    }
    return m;
}

// A missing operand and one that is not a number look the same to the caller, which then keeps the
// earlier value.
std::optional<double> number_operand(std::span<const Object> operands, std::size_t index) {
    if (index >= operands.size()) return std::nullopt;
    return number_of(&operands[index]);
}

Matrix translate(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }

// A view into the object's own bytes, valid only while the object lives; anything but a string
// gives an empty span.
std::span<const std::uint8_t> bytes_of(const Object& value) {
    const auto* s = value.if_string();
    if (!s) return {};
    return {reinterpret_cast<const std::uint8_t*>(s->bytes.data()), s->bytes.size()};
}

// Shows one string: appends its text and returns the advance in unscaled
// text space; `spacing` becomes the spacing after the last code.
double show_string(std::span<const std::uint8_t> bytes, const TextParams& p, TextRun& run, double& spacing) {
    double advance = 0.0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t length = 1;
        std::uint32_t code = bytes[i];
        double glyph_width = 0.0;
        if (p.font) {
            std::tie(length, code) = p.font->next_code(bytes.subspan(i));
            glyph_width = p.font->width(code, length);
            p.font->append_text(code, length, run.text);
        }
        double space = p.char_spacing;
        // Word spacing belongs to the single-byte code 32 alone; a two-byte 0x0020 in a composite
        // font does not get it.
        if (length == 1 && code == 32) space += p.word_spacing;
        // Horizontal scaling covers the spacing as well as the glyph. With a glyph width of 0.5,
        // size 10, character spacing 1 and scale 0.5, the step is (5 + 1) * 0.5 = 3.
        advance += (glyph_width * p.size + space) * p.scale;
        // Overwritten for each code, so the last one's spacing remains. An empty string leaves the
        // caller's value untouched.
        spacing = space * p.scale;
        ++run.codes;
        i += length;
    }
    return advance;
}

// An advance along the baseline, measured in the list's space; a backward
// advance keeps its sign.
double baseline_length(double advance, const Matrix& trm) {
    // The advance is purely horizontal, so only the first matrix row matters: with a row of 2 0,
    // an advance of 10 measures 20 and one of -10 measures -20. A result that is not finite
    // becomes 0.
    const double length = std::hypot(advance * trm[0], advance * trm[1]);
    if (!std::isfinite(length)) return 0.0;
    return advance < 0 ? -length : length;
}

}  // namespace

std::vector<TextRun> extract_text_runs(std::span<const Operation> operations, const FontMap& font_map) {
    std::vector<TextRun> runs;
    State state;
    std::vector<State> saved;
    // The text matrix moves along with each shown string, while the line matrix stays at the start
    // of the line, from which the next line move is measured.
    Matrix tm = IDENTITY;
    Matrix lm = IDENTITY;
    // The number of the open text object, counted from 0; empty outside BT and ET, and runs shown
    // there carry no number.
    std::optional<std::size_t> text_object;
    std::size_t text_objects = 0;
    // One entry per open marked-content sequence: whether it carries
    // /ActualText and whether it has an /MCID.
    std::vector<std::pair<bool, bool>> marked;
    // Moves from the start of the current line, not from the end of the last string. The
    // translation goes on the left so that the line matrix scales it: at scale 2, a move of 5
    // shifts the text by 10.
    auto next_line = [&](double tx, double ty) {
        lm = content_editor::multiply_matrix(translate(tx, ty), lm);
        tm = lm;
    };
    for (std::size_t index = 0; index < operations.size(); ++index) {
        const Operation& op = operations[index];
        const std::string_view name = op.operator_;
        const std::span<const Object> operands = op.operands;
        TextParams& p = state.text;
        if (name == "q") {
            // Deep nesting in hostile content costs memory only, one state
            // per q, and is bounded by the number of operations.
            saved.push_back(state);
        } else if (name == "Q") {
            // A Q without a matching q is ignored and the current state stays.
            if (!saved.empty()) {
                state = std::move(saved.back());
                saved.pop_back();
            }
        } else if (name == "cm") {
            // The new matrix is applied before the existing one, so successive cm operators nest.
            if (auto m = matrix_operands(operands)) state.ctm = content_editor::multiply_matrix(*m, state.ctm);
        } else if (name == "BT") {
            tm = IDENTITY;
            lm = IDENTITY;
            text_object = text_objects++;
        } else if (name == "ET") {
            text_object.reset();
        } else if (name == "BMC" || name == "BDC") {
            const Dictionary* properties = name == "BDC" && operands.size() >= 2 ? operands[1].if_dict() : nullptr;
            // BMC, and a BDC whose second operand is not an inline dictionary, push a pair of
            // false values. The entry is still needed so that each EMC closes its own sequence.
            marked.emplace_back(properties && properties->has("ActualText"), properties && properties->has("MCID"));
        } else if (name == "EMC") {
            if (!marked.empty()) marked.pop_back();
        } else if (name == "Tf") {
            if (!operands.empty()) {
                if (const std::string* font = operands[0].if_name()) {
                    p.font_name = folivane_support::text::lossy_utf8(*font);
                    // A name the resources lack still reads as the read
                    // side shows it; an empty one selects nothing.
                    p.font = p.font_name.empty() ? font_map.find(p.font_name) : &font_map.find_or_missing(p.font_name);
                }
            }
            if (auto size = number_operand(operands, 1)) p.size = *size;
        } else if (name == "Tc") {
            if (auto v = number_operand(operands, 0)) p.char_spacing = *v;
        } else if (name == "Tw") {
            if (auto v = number_operand(operands, 0)) p.word_spacing = *v;
        } else if (name == "Tz") {
            if (auto v = number_operand(operands, 0)) p.scale = *v / 100.0;
        } else if (name == "TL") {
            if (auto v = number_operand(operands, 0)) p.leading = *v;
        } else if (name == "Ts") {
            if (auto v = number_operand(operands, 0)) p.rise = *v;
        } else if (name == "Td" || name == "TD") {
            auto tx = number_operand(operands, 0);
            auto ty = number_operand(operands, 1);
            // Both numbers are required; otherwise neither the position nor the leading changes.
            if (tx && ty) {
                // TD also sets the leading: 0 -14 TD stores 14, so a following T* moves down by 14
                // again.
                if (name == "TD") p.leading = -*ty;
                next_line(*tx, *ty);
            }
        } else if (name == "Tm") {
            if (auto m = matrix_operands(operands)) {
                // Tm replaces both matrices and does not build on the earlier position.
                tm = *m;
                lm = *m;
            }
        } else if (name == "T*") {
            next_line(0.0, -p.leading);
        } else if (name == "Tj" || name == "TJ" || name == "'" || name == "\"") {
            const Object* shown = nullptr;
            if (name == "\"") {
                // The spacings are stored in the state, so they apply to this string and stay in
                // force for later ones.
                if (auto aw = number_operand(operands, 0)) p.word_spacing = *aw;
                if (auto ac = number_operand(operands, 1)) p.char_spacing = *ac;
                if (operands.size() >= 3) shown = &operands[2];
            } else if (!operands.empty()) {
                shown = &operands[0];
            }
            // Must come before trm is computed, or the run would be placed on the previous line.
            // The move happens even when the operand is missing or not a string.
            if (name == "'" || name == "\"") next_line(0.0, -p.leading);
            const Matrix trm = content_editor::multiply_matrix(tm, state.ctm);
            TextRun run;
            run.first_op = index;
            // The range is half open: first_op is the showing operator and end_op the index after
            // it.
            run.end_op = index + 1;
            run.font = p.font_name;
            double advance = 0.0;
            // Numbers before the first code move where the run starts.
            double lead = 0.0;
            double tail = 0.0;
            if (shown && name == "TJ") {
                if (const Array* items = shown->if_array()) {
                    for (const Object& item : *items) {
                        if (item.is_string()) {
                            const std::size_t before = run.codes;
                            double spacing = 0.0;
                            advance += show_string(bytes_of(item), p, run, spacing);
                            // An empty string inside the array shows no code, so it must not reset
                            // the gap gathered since the last one.
                            if (run.codes != before) tail = spacing;
                        } else if (auto n = number_of(&item)) {
                            // Numbers are thousandths of the font size, and positive ones move
                            // back: at size 12 and scale 1, -250 adds 3 and 100 takes away 1.2.
                            const double shift = -*n / 1000.0 * p.size * p.scale;
                            if (run.codes == 0)
                                lead += shift;
                            else
                                advance += shift;
                            // Gathers what follows the last code. For [(A) -250 (B) 100] at size
                            // 12, showing B resets the tail to its spacing, and the 100 then
                            // lowers it by 1.2; the 3 before B counts only in the advance.
                            tail += shift;
                        }
                    }
                }
            } else if (shown && shown->is_string()) {
                advance = show_string(bytes_of(*shown), p, run, tail);
            }
            // Without codes there is no first glyph to place, so the shift becomes advance and the
            // run starts at the current position. The sum of the two stays the same.
            if (run.codes == 0) {
                advance += lead;
                lead = 0.0;
            }
            // Maps the point (lead, rise) through the combined matrix. With 2 0 0 2 100 700, a
            // lead of 3 and a rise of 5, the run starts at 106, 710.
            run.x = lead * trm[0] + p.rise * trm[2] + trm[4];
            run.y = lead * trm[1] + p.rise * trm[3] + trm[5];
            run.width = baseline_length(advance, trm);
            run.tail = run.codes == 0 ? run.width : baseline_length(tail, trm);
            run.size = p.size;
            run.char_spacing = p.char_spacing;
            run.word_spacing = p.word_spacing;
            run.horizontal_scale = p.scale * 100.0;
            run.along = std::hypot(trm[0], trm[1]);
            run.across = std::hypot(trm[2], trm[3]);
            // A collapsed horizontal axis has no direction; the check avoids dividing by zero and
            // leaves the run's default direction.
            if (run.along > 0) {
                run.direction_x = trm[0] / run.along;
                run.direction_y = trm[1] / run.along;
            }
            run.text_object = text_object;
            // Looks at every open sequence, not just the innermost, so a run inside a plain span
            // nested in a tagged one still counts as tagged.
            for (const auto& [actual, tagged] : marked) {
                run.actual_text = run.actual_text || actual;
                run.tagged = run.tagged || tagged;
            }
            // Done even when nothing was shown, so a TJ holding only numbers still shifts the text
            // after it. The line matrix is left alone, keeping later line moves relative to the
            // line start.
            tm = content_editor::multiply_matrix(translate(lead + advance, 0.0), tm);
            runs.push_back(std::move(run));
        }
    }
    return runs;
}

std::shared_ptr<const CMap> builtin_predefined_cmap(std::string_view name) { return predefined_cmap(name); }

std::shared_ptr<const CMap> font_encoding_cmap(const Document& document, const Dictionary& font) {
    return encoding_cmap(document, font);
}

}  // namespace pdf_manip::text_run
