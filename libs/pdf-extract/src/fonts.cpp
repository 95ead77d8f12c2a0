// The font map: everything the extractor knows of a font, read from the font
// dictionary alone, and the built-in encodings and glyph names behind it.
#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include "folivane_extract/text.hpp"
#include "folivane_support/text.hpp"
#include "pdf_font/cid_metrics.hpp"
#include "pdf_font/font/cff.hpp"
#include "pdf_font/font/type1.hpp"
#include "pdf_font/sfnt.hpp"
#include "pdf_interpret/font/blob.hpp"
#include "pdf_interpret/font/true_type.hpp"
#include "pdf_standard_fonts/code_pages.hpp"
#include "pdf_standard_fonts/encoding.hpp"
#include "pdf_standard_fonts/generated.hpp"
#include "pdf_standard_fonts/metrics.hpp"
#include "pdf_standard_fonts/standard_fonts.hpp"
#include "util.hpp"

namespace folivane_extract::text {

using detail::resolve;
using folivane_objkit::object::Array;
using folivane_objkit::object::Stream;

namespace {

constexpr int MAX_ANCESTORS = 20;

const Dictionary* resolve_dict_ptr(const Document& document, const Object* value) {
    const Object* v = resolve(document, value);
    return v ? v->if_dict() : nullptr;
}

const Array* resolve_array(const Document& document, const Object* value) {
    const Object* v = resolve(document, value);
    return v ? v->if_array() : nullptr;
}

const std::string* name_of(const Object* value) { return value ? value->if_name() : nullptr; }

// An integer's low 32 bits, or a real converted with saturation.
std::optional<std::uint32_t> u32_of(const Object* value) {
    if (!value) return std::nullopt;
    if (const std::int64_t* i = value->if_integer()) return static_cast<std::uint32_t>(*i);
    if (const double* d = value->if_real()) {
        if (!(*d > 0)) return 0u;
        if (*d >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
        return static_cast<std::uint32_t>(*d);
    }
    return std::nullopt;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_scalar(std::uint64_t v) { return v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF); }

Encoding latin_tail(const std::array<char32_t, 128>& high) {
    Encoding t{};
    for (char32_t c = 0x20; c <= 0x7E; ++c) t[c] = c;
    t[0x09] = U'\t';
    t[0x0A] = U'\n';
    t[0x0D] = U'\r';
    for (int i = 0; i < 128; ++i)
        if (high[i] != 0) t[0x80 + i] = high[i];
    return t;
}

}  // namespace

// ---- built-in tables -------------------------------------------------------

const Encoding& winansi_encoding() {
    static const Encoding table = [] {
        std::array<char32_t, 128> high{};
        std::copy(pdf_standard_fonts::CP1252_HIGH.begin(), pdf_standard_fonts::CP1252_HIGH.end(), high.begin());
        for (int i = 0x20; i < 0x80; ++i) high[i] = static_cast<char32_t>(0x80 + i);
        Encoding t = latin_tail(high);
        // The codes the encoding leaves unused above the space draw the
        // bullet, as the PDF reference says of WinAnsiEncoding and as the
        // font tables read them (PLMathSymbols' 127 is a bullet to mutool and
        // pdftotext).
        t[0x7F] = 0x2022;
        for (int i = 0; i < 0x20; ++i)
            if (high[i] == 0) t[0x80 + i] = 0x2022;
        return t;
    }();
    return table;
}

const Encoding& mac_roman_encoding() {
    static const Encoding table = [] {
        const auto& high = pdf_standard_fonts::MAC_ROMAN_HIGH;
        return latin_tail(high);
    }();
    return table;
}

// Adobe's standard Latin encoding, from the glyph names the interpreter's
// font data already holds for it.
const Encoding& standard_encoding() {
    static const Encoding table = [] {
        Encoding t{};
        for (int code = 1; code < 256; ++code) {
            const auto name =
                pdf_standard_fonts::map_code(pdf_standard_fonts::Encoding::Standard, static_cast<std::uint8_t>(code));
            if (name) t[code] = glyph_name_to_unicode(*name);
        }
        return t;
    }();
    return table;
}

// The names whose character here is not the glyph list's only one: Delta and
// Omega, which the list gives as U+2206 and U+2126, are read as the Greek
// letters, and "quotesinglebase", a spelling producers write beside the
// list's "quotesinglbase".
std::optional<char32_t> name_read_apart(std::string_view name) {
    if (name == "Delta") return U'\u0394';
    if (name == "Omega") return U'\u03A9';
    if (name == "quotesinglebase") return U'\u201A';
    return std::nullopt;
}

std::optional<char32_t> glyph_name_to_unicode(std::string_view name) {
    // "uni" with four hex digits; other names that start so ("universal",
    // "union") are the glyph list's.
    if (name.size() >= 7 && name.starts_with("uni") && std::all_of(name.begin() + 3, name.begin() + 7, is_hex)) {
        const std::string_view digits = name.substr(3, 4);
        const auto v = static_cast<char32_t>(std::stoul(std::string(digits), nullptr, 16));
        if (v >= 0xD800 && v <= 0xDFFF) return std::nullopt;
        return v;
    }
    if (name.size() >= 5 && name.front() == 'u' && std::all_of(name.begin() + 1, name.end(), is_hex)) {
        std::uint64_t v = 0;
        for (char c : name.substr(1)) {
            v = v * 16 + static_cast<std::uint64_t>(std::stoi(std::string(1, c), nullptr, 16));
            if (v > 0xFFFFFFFFull) return std::nullopt;
        }
        if (!is_scalar(v)) return std::nullopt;
        return static_cast<char32_t>(v);
    }
    if (const auto c = name_read_apart(name)) return c;
    // Names of several characters stay unmapped.
    if (const auto* entry = pdf_standard_fonts::generated::glyph_names::lookup(name); entry && entry->count == 1)
        return entry->code_points[0];
    if (name == "longst") return U'\uFB05';
    if (name == "st") return U'\uFB06';
    return std::nullopt;
}

// ---- resources -------------------------------------------------------------

std::optional<Dictionary> resolve_dict(const Document& document, const Dictionary& dict, std::string_view key) {
    const Object* v = resolve(document, dict.find(key));
    if (const Dictionary* d = v ? v->if_dict() : nullptr) return *d;
    return std::nullopt;
}

std::optional<Dictionary> get_page_resources(const Document& document, ObjectId page_id) {
    auto page = document.get_object(page_id);
    if (!page) return std::nullopt;
    const Dictionary* node = (*page)->if_dict();
    if (!node) return std::nullopt;
    if (auto res = resolve_dict(document, *node, "Resources")) return res;
    for (int i = 0; i < MAX_ANCESTORS; ++i) {
        const Object* parent = node->find("Parent");
        if (!parent || !parent->is_reference()) return std::nullopt;
        node = resolve_dict_ptr(document, parent);
        if (!node) return std::nullopt;
        if (auto res = resolve_dict(document, *node, "Resources")) return res;
    }
    return std::nullopt;
}

// ---- style and widths ------------------------------------------------------

std::tuple<std::optional<std::string>, bool, bool> derive_font_style(const Document& document, const Dictionary& font) {
    std::optional<std::string> base;
    bool bold = false;
    bool italic = false;
    if (const std::string* name = name_of(font.find("BaseFont"))) {
        std::string s = detail::lossy_utf8(*name);
        if (s.find('+') == 6) s.erase(0, 7);
        std::string lower = s;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        auto has = [&](std::string_view w) { return lower.find(w) != std::string::npos; };
        italic = has("italic") || has("oblique") || has("slant");
        bold = has("bold") || has("demi") || has("semibold") || has("heavy") || has("black");
        base = std::move(s);
    }
    if (const Dictionary* fd = resolve_dict_ptr(document, font.find("FontDescriptor"))) {
        if (auto w = u32_of(fd->find("FontWeight")); w && *w >= 700) bold = true;
        if (auto f = u32_of(fd->find("Flags"))) {
            if (*f & 0x40000u) bold = true;
            if (*f & 0x40u) italic = true;
        }
    }
    return {std::move(base), bold, italic};
}

void CidWidths::set(std::uint32_t code, float width) { singles_[code] = Single{width, next_++}; }

void CidWidths::set_range(std::uint32_t first, std::uint32_t last, float width) {
    if (first > last) return;
    // Cut what earlier ranges hold of [first, last].
    auto it = ranges_.upper_bound(first);
    if (it != ranges_.begin()) {
        auto prev = std::prev(it);
        if (prev->second.last >= first) {
            const Range old = prev->second;
            prev->second.last = first - 1;  // first > prev->first here, so no wrap
            if (prev->first == first) ranges_.erase(prev);
            if (old.last > last) ranges_[last + 1] = Range{old.last, old.width, old.order};
        }
    }
    it = ranges_.lower_bound(first);
    while (it != ranges_.end() && it->first <= last) {
        const Range old = it->second;
        it = ranges_.erase(it);
        if (old.last > last) {
            ranges_[last + 1] = old;
            break;
        }
    }
    ranges_[first] = Range{last, width, next_++};
}

std::optional<float> CidWidths::get(std::uint32_t code) const {
    std::optional<float> width;
    std::uint64_t order = 0;
    if (auto it = singles_.find(code); it != singles_.end()) {
        width = it->second.width;
        order = it->second.order;
    }
    auto it = ranges_.upper_bound(code);
    if (it != ranges_.begin()) {
        --it;
        if (code <= it->second.last && (!width || it->second.order > order)) width = it->second.width;
    }
    return width;
}

std::tuple<std::vector<std::optional<float>>, float, CidWidths> parse_font_widths(const Document& document,
                                                                                  const Dictionary& font,
                                                                                  bool is_type0) {
    std::vector<std::optional<float>> widths(256);
    float default_width = 1000.0F;
    CidWidths cid;
    if (is_type0) {
        const Array* descendants = resolve_array(document, font.find("DescendantFonts"));
        if (!descendants || descendants->empty()) return {std::move(widths), default_width, std::move(cid)};
        const Dictionary* desc = resolve_dict_ptr(document, &descendants->front());
        if (!desc) return {std::move(widths), default_width, std::move(cid)};
        if (auto dw = detail::number(desc->find("DW"))) default_width = static_cast<float>(*dw);
        if (const Array* w = resolve_array(document, desc->find("W"))) {
            const auto entries = pdf_font::cid_metrics::metric_entries(
                *w, [&](const Object& value) { return detail::number(resolve(document, &value)); },
                [&](const Object& value) { return resolve_array(document, &value); });
            // Ranges stay ranges: one may claim every CID there is.
            for (const auto& group : pdf_font::cid_metrics::read_groups(entries, pdf_font::cid_metrics::WIDTH_STRIDE)) {
                if (group.range) {
                    cid.set_range(group.first, group.last, static_cast<float>(*group.values.front()));
                    continue;
                }
                for (std::uint64_t c = group.first; c <= group.last; ++c)
                    if (const auto v =
                            group.value(static_cast<std::uint32_t>(c), 0, pdf_font::cid_metrics::WIDTH_STRIDE))
                        cid.set(static_cast<std::uint32_t>(c), static_cast<float>(*v));
            }
        }
        return {std::move(widths), default_width, std::move(cid)};
    }
    const std::int64_t* first = font.find("FirstChar") ? font.find("FirstChar")->if_integer() : nullptr;
    const Array* list = resolve_array(document, font.find("Widths"));
    if (first && list && *first >= 0) {
        for (std::size_t j = 0; j < list->size(); ++j) {
            const std::uint64_t code = static_cast<std::uint64_t>(*first) + j;
            if (code >= 256) break;
            if (auto v = detail::number(&(*list)[j])) widths[code] = static_cast<float>(*v);
        }
        // A code the array leaves out is as wide as the descriptor's
        // /MissingWidth, as the viewers place it.
        const Dictionary* descriptor = resolve_dict_ptr(document, font.find("FontDescriptor"));
        const Object* missing = descriptor ? descriptor->find("MissingWidth") : nullptr;
        if (const Object* value = missing ? resolve(document, missing) : nullptr) {
            if (auto v = detail::number(value))
                for (auto& w : widths)
                    if (!w) w = static_cast<float>(*v);
        }
        // A Type 3 font's widths are in its own glyph space: its matrix
        // carries them into the thousandths of text space the others use.
        // Taken as thousandths, a font of hundredths put every glyph of a
        // line at a tenth of its place, and search redaction of one word
        // boxed the wrong glyphs and took the whole line.
        const std::string* subtype = name_of(font.find("Subtype"));
        const Array* matrix =
            subtype && *subtype == "Type3" ? resolve_array(document, font.find("FontMatrix")) : nullptr;
        if (matrix && matrix->size() == 6) {
            const auto a = detail::number(resolve(document, &(*matrix)[0]));
            if (a && std::isfinite(*a) && *a != 0)
                for (auto& w : widths)
                    if (w) w = static_cast<float>(*w * *a * 1000.0);
        }
    }
    return {std::move(widths), default_width, std::move(cid)};
}

// ---- encodings -------------------------------------------------------------

namespace {

using GlyphNames = std::array<std::optional<std::string>, 256>;

std::optional<Stream> program_of_font(const Document& document, const Dictionary& font, std::string_view& key) {
    const Dictionary* fd = resolve_dict_ptr(document, font.find("FontDescriptor"));
    if (!fd) return std::nullopt;
    for (const std::string_view k : {"FontFile", "FontFile2", "FontFile3"}) {
        const Object* v = resolve(document, fd->find(k));
        if (const Stream* s = v ? v->if_stream() : nullptr) {
            key = k;
            return *s;
        }
    }
    return std::nullopt;
}

// The key under which what is read from a font program is kept: the stored
// bytes with what decodes them, so that a page does not pay for decoding
// the program again. Parameters (rare on font programs) would need more than
// names: such a program gets no key, and is read without the cache.
std::string program_cache_id(std::string_view key, const Stream& program) {
    std::string id;
    if (program.dict.has("DecodeParms")) return id;
    if (auto filters = program.filters()) {
        id = std::string(key);
        for (const std::string& f : *filters) id += "|" + f;
        id += '\n';
        id.append(reinterpret_cast<const char*>(program.content.data()), program.content.size());
    }
    return id;
}

// The glyph names that the program's own encoding gives the codes of a
// Type 1 font whose embedded program is Type 1 (FontFile) or bare CFF
// (FontFile3 of /Subtype /Type1C); none for other fonts and for a program
// that can't be read. Read once per program, not once per page that uses it.
std::shared_ptr<const GlyphNames> program_glyph_names(const Document& document, const Dictionary& font) {
    const std::string* subtype = name_of(font.find("Subtype"));
    if (!subtype || (*subtype != "Type1" && *subtype != "MMType1")) return nullptr;
    std::string_view key;
    const auto program = program_of_font(document, font, key);
    if (!program || key == "FontFile2") return nullptr;
    if (key == "FontFile3") {
        const std::string* kind = name_of(program->dict.find("Subtype"));
        if (!kind || *kind != "Type1C") return nullptr;
    }
    const std::string id = program_cache_id(key, *program);
    static detail::BytesCache<GlyphNames> cache;
    if (!id.empty())
        if (auto cached = cache.find(id)) return cached;
    auto bytes = program->get_plain_content();
    if (!bytes) return nullptr;
    auto names = std::make_shared<GlyphNames>();
    if (key == "FontFile") {
        if (const auto table = pdf_font::font::type1::Table::parse(*bytes)) {
            for (int code = 0; code < 256; ++code)
                if (auto n = table->encoding().encode(static_cast<std::uint8_t>(code)))
                    (*names)[code] = std::string(*n);
        } else {
            // A program whose private part cannot be read (cut off at or
            // after eexec) still names its codes in its clear text.
            auto salvaged = pdf_font::font::type1::builtin_glyph_names(*bytes);
            if (!salvaged) return nullptr;
            *names = std::move(*salvaged);
        }
    } else if (const auto table = pdf_font::font::cff::Table::parse(*bytes)) {
        if (!table->sid_keyed()) return nullptr;
        for (int code = 0; code < 256; ++code)
            if (auto n = table->builtin_glyph_name(static_cast<std::uint8_t>(code))) (*names)[code] = std::string(*n);
    } else {
        // A program damaged or cut off after its encoding and charset (a
        // stream that inflates only part of the way) still names its codes,
        // and other readers read its text by them: without the names a word
        // would read with a glyph missing, and a search for it would miss it.
        auto salvaged = pdf_font::font::cff::builtin_glyph_names(*bytes);
        if (!salvaged) return nullptr;
        *names = std::move(*salvaged);
    }
    std::shared_ptr<const GlyphNames> result = std::move(names);
    if (!id.empty()) cache.add(id, result);
    return result;
}

}  // namespace

void apply_base_encoding(Encoding& table, std::string_view name) {
    const Encoding* base = name == "WinAnsiEncoding"    ? &winansi_encoding()
                           : name == "MacRomanEncoding" ? &mac_roman_encoding()
                           : name == "StandardEncoding" ? &standard_encoding()
                                                        : nullptr;
    if (!base) return;
    for (int i = 0; i < 256; ++i)
        if ((*base)[i]) table[i] = (*base)[i];
}

void parse_encoding_dict(const Document& document, const Dictionary& encoding, Encoding& table, CtCodes& ct) {
    if (const std::string* base = name_of(encoding.find("BaseEncoding"))) apply_base_encoding(table, *base);
    const Array* diffs = resolve_array(document, encoding.find("Differences"));
    if (!diffs) return;
    std::optional<std::uint32_t> code;
    for (const Object& item : *diffs) {
        if (const std::int64_t* i = item.if_integer()) {
            code = static_cast<std::uint32_t>(*i);
            continue;
        }
        const Object* v = item.is_reference() ? resolve(document, &item) : &item;
        const std::string* name = name_of(v);
        if (!name || !code) continue;
        if (*code < 256) {
            if (*name == "ct") {
                table[*code].reset();
                ct[*code] = true;
            } else if (auto c = glyph_name_to_unicode(*name)) {
                table[*code] = c;
                ct[*code] = false;
            }
        }
        ++*code;
    }
}

namespace {

// Simple fonts whose own encoding is Adobe's standard one when the
// dictionary names none: the non-symbolic Type 1 and TrueType fonts.
bool uses_standard_by_default(const Document& document, const Dictionary& font) {
    const std::string* subtype = name_of(font.find("Subtype"));
    if (!subtype || (*subtype != "Type1" && *subtype != "MMType1" && *subtype != "TrueType")) return false;
    if (const Dictionary* fd = resolve_dict_ptr(document, font.find("FontDescriptor"))) {
        if (auto f = u32_of(fd->find("Flags"))) return (*f & 4u) == 0;
    }
    const std::string* base = name_of(font.find("BaseFont"));
    if (!base) return true;
    std::string_view name = *base;
    if (name.size() > 7 && name[6] == '+') name.remove_prefix(7);
    return !(name.starts_with("Symbol") || name.starts_with("ZapfDingbats"));
}

std::optional<pdf_standard_fonts::StandardFont> unembedded_symbol_font(const Document& document,
                                                                       const Dictionary& font);
Encoding symbol_font_encoding(const Document& document, const Dictionary& font,
                              pdf_standard_fonts::StandardFont standard, CtCodes& ct);

}  // namespace

namespace {

// The text each one-byte code of an embedded TrueType program reads as
// through the program alone: the post name of the glyph its cmap finds, else
// the character that cmap keys it by. The page view reads the codes an
// encoding leaves unnamed this way, so the blocks read the same words: a
// Mac-made subset without /Encoding draws its apostrophe at 0xD5 through a
// Mac Roman cmap, which Latin-1 would read as "Õ". Read once per program.
std::shared_ptr<const Encoding> true_type_program_text(const Document& document, const Dictionary& font) {
    const std::string* subtype = name_of(font.find("Subtype"));
    if (!subtype || *subtype != "TrueType") return nullptr;
    std::string_view key;
    const auto program = program_of_font(document, font, key);
    if (!program || key != "FontFile2") return nullptr;
    const std::string id = program_cache_id(key, *program);
    static detail::BytesCache<Encoding> cache;
    if (!id.empty())
        if (auto cached = cache.find(id)) return cached;
    auto bytes = program->get_plain_content();
    if (!bytes) return nullptr;
    auto face = pdf_interpret::font::blob::OpenTypeFontBlob::create(
        std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)), 0);
    auto texts = std::make_shared<Encoding>();
    if (face) {
        for (std::uint32_t code = 0; code < 256; ++code) {
            const auto text = pdf_interpret::font::true_type::program_code_text(*face, static_cast<std::uint8_t>(code));
            if (!text || text->empty()) continue;
            // One character per code: a ligature's name (f_i) reads through
            // a ToUnicode map or not at all, as before.
            std::string_view rest = *text;
            const auto c = folivane_support::text::next_utf8(rest);
            if (c && rest.empty()) (*texts)[code] = *c;
        }
    }
    std::shared_ptr<const Encoding> result = std::move(texts);
    if (!id.empty()) cache.add(id, result);
    return result;
}

// Codes of an embedded TrueType font that the encoding leaves without text
// read through the program.
void fill_from_true_type_program(const Document& document, const Dictionary& font, Encoding& table, const CtCodes& ct) {
    const auto texts = true_type_program_text(document, font);
    if (!texts) return;
    for (int code = 0; code < 256; ++code)
        if (!table[code] && !ct[code]) table[code] = (*texts)[code];
}

}  // namespace

std::pair<Encoding, CtCodes> build_encoding_map(const Document& document, const Dictionary& font) {
    Encoding table{};
    CtCodes ct{};
    const Object* enc = font.find("Encoding");
    const Object* v = enc ? resolve(document, enc) : nullptr;
    if (enc && !v) return {table, ct};
    // Unembedded Symbol and ZapfDingbats have their own encodings: a checked
    // box's "4" in ZapfDingbats is the check mark, Symbol's "a" is alpha,
    // unless the dictionary names another.
    if (const auto standard = unembedded_symbol_font(document, font))
        return {symbol_font_encoding(document, font, *standard, ct), ct};
    // Without a base encoding of its own, the font's codes mean what its
    // embedded program's encoding says (TeX's ligatures at 0x0C and 0x0D,
    // custom encodings such as L7x); /Differences apply over that.
    const Dictionary* differences = v ? v->if_dict() : nullptr;
    if (!enc || (differences && !name_of(differences->find("BaseEncoding")))) {
        if (const auto names = program_glyph_names(document, font)) {
            for (int code = 0; code < 256; ++code)
                if (const auto& name = (*names)[code]) table[code] = glyph_name_to_unicode(*name);
            if (differences) parse_encoding_dict(document, *differences, table, ct);
            return {table, ct};
        }
    }
    if (!enc) {
        if (uses_standard_by_default(document, font)) apply_base_encoding(table, "StandardEncoding");
    } else if (const std::string* name = v->if_name()) {
        apply_base_encoding(table, *name);
    } else if (const Dictionary* d = v->if_dict()) {
        parse_encoding_dict(document, *d, table, ct);
    }
    fill_from_true_type_program(document, font, table, ct);
    return {table, ct};
}

// ---- widths of fonts without /Widths ---------------------------------------
//
// A simple font without a /Widths array still has real widths: those the
// standard fonts publish when it is one of them and not embedded, or those of
// its own program when it is embedded. Boxes guessed at half an em instead
// are narrower than most capitals, and search redaction would leave the
// letters outside them on the page.

namespace {

// The glyph names the /Differences of the font's /Encoding dictionary give
// the codes; none elsewhere.
GlyphNames differences_of(const Document& document, const Dictionary& font) {
    GlyphNames names;
    const Object* enc = resolve(document, font.find("Encoding"));
    const Dictionary* d = enc ? enc->if_dict() : nullptr;
    const Array* diffs = d ? resolve_array(document, d->find("Differences")) : nullptr;
    if (!diffs) return names;
    std::optional<std::int64_t> code;
    for (const Object& item : *diffs) {
        if (const std::int64_t* i = item.if_integer()) {
            code = *i;
            continue;
        }
        const std::string* name = name_of(resolve(document, &item));
        if (!name || !code) continue;
        if (*code >= 0 && *code < 256) names[static_cast<std::size_t>(*code)] = *name;
        ++*code;
    }
    return names;
}

// The base encoding the font's /Encoding names, as a name or as an encoding
// dictionary's /BaseEncoding; none when it names none.
const std::string* base_encoding_name(const Document& document, const Dictionary& font) {
    const Object* enc = resolve(document, font.find("Encoding"));
    if (!enc) return nullptr;
    if (const std::string* name = enc->if_name()) return name;
    if (const Dictionary* d = enc->if_dict()) return name_of(resolve(document, d->find("BaseEncoding")));
    return nullptr;
}

// Glyph names of the codes the font's /Encoding names (base encoding, then
// /Differences); codes it leaves to the font keep `builtin`'s names.
GlyphNames glyph_names_of(const Document& document, const Dictionary& font, const GlyphNames& builtin) {
    GlyphNames names = builtin;
    if (const std::string* base = base_encoding_name(document, font)) {
        if (const auto encoding = pdf_standard_fonts::predefined_encoding(*base)) {
            for (int code = 0; code < 256; ++code) {
                const auto name = pdf_standard_fonts::map_code(*encoding, static_cast<std::uint8_t>(code));
                names[code] = name ? std::optional<std::string>(std::string(*name)) : std::nullopt;
            }
        }
    }
    const GlyphNames differences = differences_of(document, font);
    for (int code = 0; code < 256; ++code)
        if (differences[code]) names[code] = differences[code];
    return names;
}

GlyphNames names_from(std::optional<std::string_view> (*lookup)(std::uint8_t)) {
    GlyphNames names;
    for (int code = 0; code < 256; ++code)
        if (auto n = lookup(static_cast<std::uint8_t>(code))) names[code] = std::string(*n);
    return names;
}

std::optional<pdf_standard_fonts::StandardFont> unembedded_symbol_font(const Document& document,
                                                                       const Dictionary& font) {
    const std::string* subtype = name_of(font.find("Subtype"));
    if (!subtype || (*subtype != "Type1" && *subtype != "MMType1" && *subtype != "TrueType")) return std::nullopt;
    std::string_view key;
    if (program_of_font(document, font, key)) return std::nullopt;
    const std::string* base = name_of(font.find("BaseFont"));
    const auto standard = base ? pdf_standard_fonts::StandardFont::from_base_font(*base) : std::nullopt;
    if (!standard || (*standard != pdf_standard_fonts::StandardFont::Symbol &&
                      *standard != pdf_standard_fonts::StandardFont::ZapfDingbats))
        return std::nullopt;
    return standard;
}

// The characters of an unembedded Symbol or ZapfDingbats font's codes: each
// by the first of its names (`symbol_font_text_names`: the /Differences
// entry, the named base encoding's, the font's own) that reads, as that
// font's character first (ZapfDingbats' a20 is U+2714), then as the glyph
// list says. /ct is kept.
Encoding symbol_font_encoding(const Document& document, const Dictionary& font,
                              pdf_standard_fonts::StandardFont standard, CtCodes& ct) {
    const GlyphNames differences = differences_of(document, font);
    const std::string* base = base_encoding_name(document, font);
    const auto named = base ? pdf_standard_fonts::predefined_encoding(*base) : std::nullopt;
    Encoding table{};
    for (std::size_t code = 0; code < 256; ++code) {
        if (differences[code] == "ct") {
            ct[code] = true;
            continue;
        }
        const auto difference = differences[code] ? std::optional<std::string_view>(*differences[code]) : std::nullopt;
        for (const auto& name :
             pdf_standard_fonts::symbol_font_text_names(standard, difference, named, static_cast<std::uint8_t>(code))) {
            if (!name) continue;
            table[code] = standard.glyph_name_to_char(*name);
            if (!table[code]) table[code] = glyph_name_to_unicode(*name);
            if (table[code]) break;
        }
    }
    return table;
}

GlyphNames standard_names() {
    return names_from(
        [](std::uint8_t c) { return pdf_standard_fonts::map_code(pdf_standard_fonts::Encoding::Standard, c); });
}

// ---- the advance widths of a TrueType or OpenType program ----

// The face of a program whose advances can be read: unitsPerEm above 0 and
// at least one horizontal metric.
std::optional<pdf_font::sfnt::Face> sfnt_with_widths(std::span<const std::uint8_t> data) {
    auto face = pdf_font::sfnt::Face::parse(data);
    if (!face || face->units_per_em() == 0 || !face->advance(0)) return std::nullopt;
    return std::move(*face);
}

// The glyph of `c` in the first subtable (platform, encoding) that maps it to
// a glyph other than 0, or none.
std::optional<std::uint16_t> sfnt_glyph(const pdf_font::sfnt::Face& face, std::uint16_t platform,
                                        std::uint16_t encoding, std::uint32_t c) {
    const auto records = face.encoding_records();
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].platform_id != platform || records[i].encoding_id != encoding) continue;
        if (auto g = face.lookup(i, c); g && *g != 0) return g;
    }
    return std::nullopt;
}

void widths_from_sfnt(std::span<const std::uint8_t> data, const Encoding& unicode,
                      std::vector<std::optional<float>>& out) {
    const auto face = sfnt_with_widths(data);
    if (!face) return;
    const float upem = face->units_per_em();
    for (std::uint32_t code = 0; code < 256; ++code) {
        std::optional<std::uint16_t> gid = sfnt_glyph(*face, 3, 0, 0xF000 + code);
        if (!gid) gid = sfnt_glyph(*face, 3, 0, code);
        if (!gid && unicode[code]) gid = sfnt_glyph(*face, 3, 1, *unicode[code]);
        if (!gid) gid = sfnt_glyph(*face, 1, 0, code);
        if (!gid && unicode[code]) gid = sfnt_glyph(*face, 0, 3, *unicode[code]);
        if (!gid) continue;
        if (auto advance = face->advance(*gid)) out[code] = static_cast<float>(*advance) * 1000.0F / upem;
    }
}

void widths_from_type1(std::span<const std::uint8_t> data, const Document& document, const Dictionary& font,
                       std::vector<std::optional<float>>& out) {
    const auto program = pdf_font::font::type1::Table::parse(data);
    if (!program) return;
    GlyphNames builtin;
    for (int code = 0; code < 256; ++code)
        if (auto n = program->encoding().encode(static_cast<std::uint8_t>(code))) builtin[code] = std::string(*n);
    const GlyphNames names = glyph_names_of(document, font, builtin);
    const float scale = program->font_matrix()[0] * 1000.0F;
    for (int code = 0; code < 256; ++code)
        if (names[code])
            if (auto w = program->glyph_width(*names[code])) out[code] = *w * scale;
}

void widths_from_cff(std::span<const std::uint8_t> data, const Document& document, const Dictionary& font,
                     std::vector<std::optional<float>>& out) {
    const auto program = pdf_font::font::cff::Table::parse(data);
    if (!program || !program->sid_keyed()) return;
    const GlyphNames names = glyph_names_of(document, font, {});
    const float scale = program->font_matrix[0] * 1000.0F;
    for (int code = 0; code < 256; ++code) {
        std::optional<std::uint16_t> gid;
        if (names[code])
            gid = program->glyph_index_by_name(*names[code]);
        else
            gid = program->sid_keyed()->encoding.code_to_gid(program->charset, static_cast<std::uint8_t>(code));
        if (gid)
            if (auto w = program->glyph_width(*gid)) out[code] = static_cast<float>(*w) * scale;
    }
}

bool fill_widths_without_table(const Document& document, const Dictionary& font, FontInfo& info) {
    if (info.is_type0) return false;
    if (std::any_of(info.widths.begin(), info.widths.end(), [](const auto& w) { return w.has_value(); })) return false;
    std::string_view key;
    if (auto program = program_of_font(document, font, key)) {
        auto bytes = program->get_plain_content();
        if (!bytes) return false;
        const std::span<const std::uint8_t> data(*bytes);
        if (sfnt_with_widths(data))
            widths_from_sfnt(data, info.encoding, info.widths);
        else if (key == "FontFile")
            widths_from_type1(data, document, font, info.widths);
        else if (key == "FontFile3")
            widths_from_cff(data, document, font, info.widths);
    } else if (info.base_font) {
        const auto standard = pdf_standard_fonts::StandardFont::from_base_font(*info.base_font);
        if (!standard) return false;
        using SF = pdf_standard_fonts::StandardFont;
        const GlyphNames builtin = *standard == SF::Symbol ? names_from(pdf_standard_fonts::symbol_code_to_name)
                                   : *standard == SF::ZapfDingbats
                                       ? names_from(pdf_standard_fonts::generated::metrics::zapf_dingbats_code_to_name)
                                       : standard_names();
        const GlyphNames names = glyph_names_of(document, font, builtin);
        const std::size_t index = pdf_standard_fonts::metrics_index(*standard);
        for (int code = 0; code < 256; ++code)
            if (names[code]) info.widths[code] = pdf_standard_fonts::published_width(index, *names[code]);
    }
    return std::any_of(info.widths.begin(), info.widths.end(), [](const auto& w) { return w.has_value(); });
}

}  // namespace

// ---- fonts -----------------------------------------------------------------

namespace {

FontInfo font_info(const Document& document, const Dictionary& font) {
    FontInfo info;
    const std::string* subtype = name_of(font.find("Subtype"));
    info.is_type0 = subtype && *subtype == "Type0";
    info.to_unicode = parse_to_unicode_from_font(document, font);
    const Dictionary* to_unicode_holder = &font;
    if (info.is_type0 && info.to_unicode.empty()) {
        if (const Object* d = font.find("DescendantFonts"); d && d->if_array()) {
            for (const Object& item : *d->if_array()) {
                const Dictionary* desc = resolve_dict_ptr(document, &item);
                if (!desc) continue;
                auto map = parse_to_unicode_from_font(document, *desc);
                if (!map.empty()) {
                    info.to_unicode = std::move(map);
                    to_unicode_holder = desc;
                    break;
                }
            }
        }
    }
    if (!info.to_unicode.empty())
        info.to_unicode_by_length = to_unicode_by_length_from_font(document, *to_unicode_holder);
    if (!info.is_type0) std::tie(info.encoding, info.ct_codes) = build_encoding_map(document, font);
    std::tie(info.base_font, info.bold, info.italic) = derive_font_style(document, font);
    std::tie(info.widths, info.default_width, info.cid_widths) = parse_font_widths(document, font, info.is_type0);
    info.widths_from_font_data = fill_widths_without_table(document, font, info);
    info.dictionary = std::make_shared<const Dictionary>(font);
    if (info.is_type0) {
        const Object* encoding = resolve(document, font.find("Encoding"));
        const std::string* name = encoding ? encoding->if_name() : nullptr;
        if (!name || *name != "Identity-H") info.cid_encoding = font_encoding_cmap(document, font);
        if (info.to_unicode.empty())
            info.collection_unicode = collection_unicode_cmap(document, font, info.cid_encoding.get());
    }
    return info;
}

}  // namespace

std::optional<FontInfo> build_font_info_from_value(const Document& document, const Object& value) {
    const Dictionary* d = resolve_dict_ptr(document, &value);
    if (!d) return std::nullopt;
    return font_info(document, *d);
}

FontMap build_font_map(const Document& document, ObjectId page_id) {
    FontMap map;
    auto res = get_page_resources(document, page_id);
    if (!res) return map;
    const Dictionary* fonts = resolve_dict_ptr(document, res->find("Font"));
    if (!fonts) return map;
    for (const auto& entry : *fonts) {
        const Dictionary* d = resolve_dict_ptr(document, &entry.value);
        if (!d) continue;
        map.insert_or_assign(detail::lossy_utf8(entry.key), font_info(document, *d));
    }
    return map;
}

}  // namespace folivane_extract::text
