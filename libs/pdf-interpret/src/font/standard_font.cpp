/*
 * Matches a font dictionary to one of the fourteen standard fonts and draws, measures and reads
 * text with it. select_standard_font picks the font from names and descriptor entries,
 * new_with_standard asks the resolver for a program and fills a StandardKind, and its methods then
 * work on the low byte of a character code. code_to_ps_name is the centre: glyph lookup, published
 * widths and text all start from the name it gives. Encoding, widths and program must be set
 * before the first lookup, so a change of encoding is made on a copy.
 */
#include "pdf_interpret/font/standard_font.hpp"

#include <absl/container/flat_hash_map.h>

#include <array>
#include <cmath>

#include "pdf_font/font/cff.hpp"
#include "pdf_font/font/type1.hpp"
#include "pdf_interpret/font/generated.hpp"
#include "pdf_interpret/font/glyph_names.hpp"
#include "pdf_interpret/util.hpp"
#include "pdf_standard_fonts/metrics.hpp"
#include "pdf_standard_fonts/standard_fonts.hpp"

namespace pdf_interpret::font::standard_font {

namespace {

using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Number;

// Indexed by the enum's value, so the order is fixed: four faces per family (regular, bold,
// oblique, bold oblique), then the two symbol fonts. latin_font and the width lookup count on the
// same order.
constexpr std::array<std::string_view, STANDARD_FONT_COUNT> NAMES = {
    "Helvetica",    "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Courier",      "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
    "Times-Roman",  "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
    "ZapfDingbats", "Symbol",
};

// Same order as NAMES; the two symbol fonts have an empty display name.
constexpr std::array<std::string_view, STANDARD_FONT_COUNT> DISPLAY_NAMES = {
    "Helvetica",
    "Helvetica Bold",
    "Helvetica Oblique",
    "Helvetica Bold Oblique",
    "Courier",
    "Courier Bold",
    "Courier Oblique",
    "Courier Bold Oblique",
    "Times Roman",
    "Times Bold",
    "Times Italic",
    "Times Bold Italic",
    "",
    "",
};

bool is_symbolic(StandardFont font) { return font == StandardFont::ZapfDingbats || font == StandardFont::Symbol; }

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

std::string_view postscript_name(StandardFont font) { return NAMES[static_cast<std::size_t>(font)]; }
std::string_view display_name(StandardFont font) { return DISPLAY_NAMES[static_cast<std::size_t>(font)]; }

std::optional<StandardFont> from_postscript_name(std::string_view name) {
    for (std::size_t i = 0; i < NAMES.size(); ++i) {
        if (NAMES[i] == name) return static_cast<StandardFont>(i);
    }
    return std::nullopt;
}

// Family 0 is Helvetica, 1 Courier and 2 Times; a higher number reads as 0. Bold italic Times is 2
// * 4 + 2 + 1 = 11, the slot of Times-BoldItalic.
StandardFont latin_font(std::uint8_t family, bool italic, bool bold) {
    const unsigned value = (family > 2 ? 0u : family) * 4u + (italic ? 2u : 0u) + (bold ? 1u : 0u);
    return static_cast<StandardFont>(value);
}

StandardFont substitute_for_query(const FallbackFontQuery& query) {
    // Fixed pitch is asked first, so a query that is both fixed and serif gets Courier.
    const std::uint8_t family = query.is_fixed_pitch ? 1 : query.is_serif ? 2 : 0;
    return latin_font(family, query.is_italic, query.is_bold);
}

// get_width passes the enum's value straight on as a table index, so a reordered enum would
// silently read another font's widths.
static_assert(static_cast<std::size_t>(StandardFont::Helvetica) == generated::metrics::HELVETICA_INDEX &&
                  static_cast<std::size_t>(StandardFont::Symbol) == 13,
              "the standard fonts are counted as the width tables count them");

std::optional<float> get_width(StandardFont font, std::string_view glyph_name) {
    return pdf_standard_fonts::published_width(static_cast<std::size_t>(font), glyph_name);
}

// The values stand in the order cap height, ascent, descent, x-height. The symbol fonts have
// neither cap height nor x-height, so those stay empty.
VerticalMetrics canonical_metrics(StandardFont font) {
    switch (font) {
        case StandardFont::Helvetica:
        case StandardFont::HelveticaOblique:
            return {718, 718, -207, 523};
        case StandardFont::HelveticaBold:
        case StandardFont::HelveticaBoldOblique:
            return {718, 718, -207, 532};
        case StandardFont::Courier:
        case StandardFont::CourierOblique:
            return {562, 629, -157, 426};
        case StandardFont::CourierBold:
        case StandardFont::CourierBoldOblique:
            return {562, 629, -157, 439};
        case StandardFont::TimesRoman:
            return {662, 683, -217, 450};
        case StandardFont::TimesBold:
            return {676, 683, -217, 461};
        case StandardFont::TimesItalic:
            return {653, 683, -217, 441};
        case StandardFont::TimesBoldItalic:
            return {669, 683, -217, 462};
        case StandardFont::ZapfDingbats:
            return {std::nullopt, 820, -143, std::nullopt};
        case StandardFont::Symbol:
            return {std::nullopt, 1010, -293, std::nullopt};
    }
    return {};
}

// The bool tells whether the font itself was named (true) or merely stands in for another design
// (false). StandardKind::create passes on its negation as substitute, which decides the widths
// that outlines are fitted to. The tests run from exact name to known alias to words within the
// name, and the first match wins.
std::optional<std::pair<StandardFont, bool>> select_standard_font(const Dict& font_dict, const Dict& descriptor) {
    const auto base = base_font_name(font_dict);
    if (!base) return std::nullopt;
    if (auto exact = from_postscript_name(*base)) return std::pair{*exact, true};
    const std::string lower = ascii_lower(*base);
    // The names every reader takes for a standard font (ArialMT, Times New
    // Roman, SymbolMT,Bold, ...) are listed once, with the fonts' own data.
    // A spelling of the standard name itself ("Helvetica,Bold") draws as
    // that font does, and so does Symbol under the names Windows gives it
    // (pdftoppm and mutool draw SymbolMT as Symbol); another design under an
    // alias is fitted to the file's widths.
    if (auto known = pdf_standard_fonts::StandardFont::from_base_font(*base)) {
        if (auto font = from_postscript_name(known->base_font_name())) {
            const bool own_name = *font == StandardFont::Symbol || contains(lower, "helvetica") ||
                                  (contains(lower, "courier") && !contains(lower, "couriernew")) ||
                                  (contains(lower, "times") && !contains(lower, "timesnewroman"));
            return std::pair{*font, own_name};
        }
    }
    std::string family;
    if (auto f = descriptor.get<Name>("FontFamily")) family = ascii_lower(f->as_str());
    const auto weight = descriptor.get<Number>("FontWeight");
    const bool bold = (weight && weight->as_f64() >= 600) || contains(lower, "bold") || contains(lower, "demi") ||
                      contains(family, "bold") || contains(family, "demi");
    bool italic = false;
    // An angle beyond 5 degrees either way settles it, so -12 is italic. An angle of -3 or 0
    // doesn't rule italic out: the names are still searched. The negated comparison also lets NaN
    // count as italic.
    if (auto angle = descriptor.get<Number>("ItalicAngle"); angle && !(std::fabs(angle->as_f64()) <= 5.0)) {
        italic = true;
    } else {
        italic = contains(lower, "italic") || contains(lower, "oblique") || contains(family, "italic") ||
                 contains(family, "oblique");
    }
    // The space keeps a word from being found across the seam of the two names.
    const std::string combined = family.empty() ? lower : lower + " " + family;
    auto pick = [&](std::uint8_t fam, bool exact) { return std::pair{latin_font(fam, italic, bold), exact}; };
    if (contains(combined, "helvetica")) return pick(0, true);
    // Tested before serif, because a name with \"sans-serif\" in it contains both words and
    // belongs to Helvetica.
    if (contains(combined, "arial") || contains(combined, "sans")) return pick(0, false);
    if (contains(combined, "courier")) return pick(1, true);
    if (contains(combined, "mono")) return pick(1, false);
    if (contains(combined, "times")) return pick(2, true);
    // No guess at the symbol fonts: a name the list above does not give for
    // them ("ITCZapfDingbats", "Symbol-Bold") reads and draws as the Latin
    // fallback, as pdftotext and mutool read it.
    if (contains(combined, "serif")) return pick(2, false);
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Programs

std::shared_ptr<const CffProgram> CffProgram::parse(std::shared_ptr<const std::vector<std::uint8_t>> data) {
    if (!data) return nullptr;
    auto table = pdf_font::font::cff::Table::parse(std::span<const std::uint8_t>(*data));
    // Glyphs are found by name: a CID-keyed program has no names to find them by.
    if (!table || table->is_cid()) return nullptr;
    std::shared_ptr<CffProgram> program(new CffProgram());
    // The table was parsed from a span over these bytes, so the program keeps the data beside it
    // for as long as it lives.
    program->data_ = std::move(data);
    program->table_ = std::make_unique<pdf_font::font::cff::Table>(std::move(*table));
    return program;
}

// Defined here because deleting the table through its unique_ptr needs the complete type from
// cff.hpp.
CffProgram::~CffProgram() = default;

// Tries the data as a bare CFF program first and as OpenType second; nullopt means it is neither.
// face_index matters just for OpenType. The glyph names of an OpenType face are collected once
// into a shared map, so copies of the blob don't repeat the work.
std::optional<StandardFontBlob> StandardFontBlob::from_data(const blob::ProgramData& data, std::uint32_t face_index) {
    if (auto cff = blob::CffFontBlob::create(data)) return StandardFontBlob{std::move(*cff)};
    if (auto open_type = blob::OpenTypeFontBlob::create(data, face_index)) {
        auto names =
            std::make_shared<const absl::flat_hash_map<std::string, std::uint32_t>>(open_type->post_name_map());
        return StandardFontBlob{OpenType{std::move(*open_type), std::move(names)}};
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// StandardKind

std::shared_ptr<const StandardKind> StandardKind::create(const Dict& font_dict, const interpret::FontResolver& resolver,
                                                         const cache::Cache& cache) {
    const auto descriptor = font_dict.get<Dict>("FontDescriptor").value_or(Dict::empty());
    const auto selected = select_standard_font(font_dict, descriptor);
    if (!selected) return nullptr;
    return new_with_standard(font_dict, selected->first, !selected->second, resolver, cache);
}

std::shared_ptr<const StandardKind> StandardKind::create(StandardFont font, const interpret::FontResolver& resolver,
                                                         const cache::Cache& cache) {
    // The empty dictionary leaves the width table empty and the encoding built in, so glyph_width
    // answers with published widths and outline_glyph has no file width to stretch to.
    return new_with_standard(Dict::empty(), font, true, resolver, cache);
}

std::shared_ptr<const StandardKind> StandardKind::new_with_standard(const Dict& font_dict, StandardFont font,
                                                                    bool substitute,
                                                                    const interpret::FontResolver& resolver,
                                                                    const cache::Cache& cache,
                                                                    std::shared_ptr<const CodeNames> program_names) {
    const auto descriptor = font_dict.get<Dict>("FontDescriptor").value_or(Dict::empty());
    auto widths = read_widths(font_dict, descriptor);
    // Null is the answer to each failure from here on: a reversed code range, no resolver, no data
    // from it, or data that is no usable program.
    if (!widths) return nullptr;
    if (!resolver) return nullptr;
    auto answer = resolver(FontQuery{font});
    if (!answer || !answer->data) return nullptr;
    // The face index is hashed with the bytes, since one font collection can hold several faces
    // and each needs its own blob.
    const cache::Key key = util::hash128("standard", answer->face_index, pdf_syntax::Bytes(*answer->data));
    auto blob = cache.get_or_insert_some<StandardFontBlob>(
        key, [&] { return StandardFontBlob::from_data(answer->data, answer->face_index); });
    if (!blob) return nullptr;
    std::shared_ptr<StandardKind> kind(new StandardKind(std::move(*blob)));
    kind->font_ = font;
    kind->widths_ = std::move(*widths);
    // missing_width is 0 both when the entry is absent and when it says 0; this flag tells the two
    // apart for glyph_width.
    kind->has_missing_width_ = descriptor.contains_key("MissingWidth");
    kind->encoding_ = read_encoding(font_dict);
    // A symbol font ignores the base encoding a dictionary names, so codes fall through to the
    // font's own table, though Differences still apply. The named encoding, given directly or as
    // BaseEncoding, is kept aside for symbol_text alone.
    if (is_symbolic(font)) {
        kind->encoding_.base = Encoding::BuiltIn;
        auto base = font_dict.get<Name>("Encoding");
        if (!base) {
            if (auto dict = font_dict.get<Dict>("Encoding")) base = dict->get<Name>("BaseEncoding");
        }
        if (base) kind->named_encoding_ = pdf_standard_fonts::predefined_encoding(base->view());
    }
    kind->base_font_ = base_font_name(font_dict);
    kind->substitute_ = substitute;
    kind->program_names_ = std::move(program_names);
    return kind;
}

std::shared_ptr<const StandardKind> StandardKind::with_encoding(Encoding encoding, bool high_codes_only) const {
    // glyphs_ is not carried over: its answers follow from the encoding, and those of the old one
    // would be wrong for the copy.
    std::shared_ptr<StandardKind> copy(new StandardKind(blob_));
    copy->font_ = font_;
    copy->widths_ = widths_;
    copy->has_missing_width_ = has_missing_width_;
    copy->encoding_ = encoding_;
    copy->base_font_ = base_font_;
    copy->substitute_ = substitute_;
    copy->program_names_ = program_names_;
    copy->named_encoding_ = named_encoding_;
    // The symbol fonts keep their own encoding whatever a dictionary names.
    if (!is_symbolic(font_)) {
        copy->override_ = encoding;
        copy->high_codes_only_ = high_codes_only;
    }
    return copy;
}

std::optional<std::string_view> StandardKind::code_to_ps_name(std::uint8_t code) const {
    // An override is final for the codes it covers: a code it has no name for gets none, and
    // Differences aren't asked. With high_codes_only_ set, 0x41 goes on to the steps below while
    // 0x80 is read through the override.
    if (override_ && *override_ != Encoding::BuiltIn && (!high_codes_only_ || code >= 0x80)) {
        return font::map_code(*override_, code);
    }
    if (auto it = encoding_.differences.find(code); it != encoding_.differences.end()) return it->second;
    if (encoding_.base == Encoding::BuiltIn) {
        // Names handed in by the caller come before the built-in tables; an empty slot falls
        // through to them.
        if (program_names_) {
            if (const auto& name = (*program_names_)[code]) return *name;
        }
        if (font_ == StandardFont::ZapfDingbats) return generated::metrics::zapf_dingbats_code_to_name(code);
        if (font_ == StandardFont::Symbol) return symbol_code_to_name(code);
        return pdf_font::font::type1::standard_encoding_name(code);
    }
    return font::map_code(encoding_.base, code);
}

std::uint32_t StandardKind::map_code(std::uint32_t code) const {
    const auto byte = static_cast<std::uint8_t>(code);
    // Glyph 0 stands for no glyph: a code without a name, or a name the program doesn't have, ends
    // there.
    return glyphs_.get(byte, [&]() -> std::uint32_t {
        auto name = code_to_ps_name(byte);
        if (!name) return 0;
        if (const auto* cff = std::get_if<blob::CffFontBlob>(&blob_.program)) {
            return cff->table().glyph_index_by_name(*name).value_or(0);
        }
        const auto& ot = std::get<StandardFontBlob::OpenType>(blob_.program);
        // An OpenType face is searched by its own glyph names first. If that fails, the name's
        // first code point is looked up in each cmap subtable in turn until one gives a glyph
        // other than 0.
        if (auto it = ot.names->find(std::string(*name)); it != ot.names->end()) return it->second;
        std::uint32_t gid = 0;
        if (const auto* entry = generated::glyph_names::lookup(*name)) {
            const auto subtables = ot.blob.cmap_subtables();
            for (std::size_t i = 0; i < subtables.size() && gid == 0; ++i) {
                gid = ot.blob.cmap_lookup(i, entry->code_points[0]);
            }
        }
        return gid;
    });
}

// Functions marked hot run for every glyph or operator shown: the linker puts
// them side by side, so the path stays in the instruction cache.
[[gnu::hot]] std::optional<float> StandardKind::glyph_width(std::uint32_t code) const {
    const auto byte = static_cast<std::uint8_t>(code);
    // The file's width comes first. For a code without one, MissingWidth answers if the descriptor
    // has it, and otherwise the published width of the glyph's name. If no table was read, entries
    // is empty and even a present MissingWidth is passed over.
    if (byte < widths_.entries.size()) {
        if (const auto& w = widths_.entries[byte]) return *w;
        if (has_missing_width_) return widths_.missing_width;
    }
    if (auto name = code_to_ps_name(byte)) return get_width(font_, *name);
    return std::nullopt;
}

geometry::BezPath StandardKind::outline_glyph(std::uint32_t glyph_id, std::uint32_t code) const {
    if (glyph_id == 0) return {};
    geometry::BezPath path;
    std::optional<float> advance;
    if (const auto* cff = std::get_if<blob::CffFontBlob>(&blob_.program)) {
        path = cff->outline_glyph(glyph_id);
    } else {
        const auto& ot = std::get<StandardFontBlob::OpenType>(blob_.program);
        path = ot.blob.outline_glyph(glyph_id);
        // Just OpenType supplies an advance here; for CFF the published width takes its place
        // below.
        advance = ot.blob.advance(glyph_id);
    }
    // The width to stretch to belongs to the code drawn; a code that maps to
    // another glyph says nothing about this one.
    if (code > 0xFF || map_code(code) != glyph_id) return path;
    const auto byte = static_cast<std::uint8_t>(code);
    const auto name = code_to_ps_name(byte);
    if (!advance && name) advance = get_width(font_, *name);
    if (!advance) return path;
    std::optional<float> target;
    // A substitute is fitted to the width the file lists for the code, and a font used under its
    // own name to its published width. With an advance of 556 and a listed width of 500, x is
    // scaled by 500 / 556, about 0.9, and heights stay as they are. For CFF under its own name
    // both values are the published width, so nothing is scaled.
    if (substitute_) {
        if (byte < widths_.entries.size()) target = widths_.entries[byte];
    } else if (name) {
        target = get_width(font_, *name);
    }
    // Also keeps a zero advance out of the division below.
    if (!target || *advance == 0 || *advance == *target) return path;
    path.apply_affine(geometry::Affine{static_cast<double>(*target) / *advance, 0, 0, 1, 0, 0});
    return path;
}

std::optional<std::string> StandardKind::symbol_text(std::uint8_t code) const {
    if (!is_symbolic(font_)) return std::nullopt;
    const pdf_standard_fonts::StandardFont font = font_ == StandardFont::Symbol
                                                      ? pdf_standard_fonts::StandardFont::Symbol
                                                      : pdf_standard_fonts::StandardFont::ZapfDingbats;
    std::optional<std::string_view> difference;
    if (auto it = encoding_.differences.find(code); it != encoding_.differences.end()) difference = it->second;
    // The candidate names are tried in the order given, and the first that yields text wins. Each
    // is looked up in the symbol font's own list before the general reading of glyph names.
    for (const auto& name : pdf_standard_fonts::symbol_font_text_names(font, difference, named_encoding_, code)) {
        if (!name) continue;
        if (auto c = font.glyph_name_to_char(*name)) return to_utf8(*c);
        if (auto reading = glyph_name_reading(*name)) return std::move(reading->text);
    }
    return std::nullopt;
}

std::optional<std::string> StandardKind::char_code_to_unicode(std::uint32_t code) const {
    // Goes from the most specific source to the least: the symbol font's reading, the name in the
    // current encoding, the Standard encoding's name, and last the byte itself if it is printable
    // ASCII.
    const auto byte = static_cast<std::uint8_t>(code);
    if (auto text = symbol_text(byte)) return text;
    if (auto name = code_to_ps_name(byte)) {
        if (auto reading = glyph_name_reading(*name)) return std::move(reading->text);
    }
    if (auto name = font::map_code(Encoding::Standard, byte)) {
        if (auto c = glyph_name_to_unicode(*name)) return to_utf8(*c);
    }
    if (byte >= 32 && byte <= 126) return std::string(1, static_cast<char>(byte));
    return std::nullopt;
}

}  // namespace pdf_interpret::font::standard_font
