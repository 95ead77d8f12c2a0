// Glyph metrics from font dictionaries alone: widths with a deliberately
// wide fallback where the font gives none, and the vertical extent. The
// filter boxes glyphs with them; no font program is opened.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "folivane_extract/text.hpp"
#include "folivane_support/text.hpp"
#include "pdf_font/cid_metrics.hpp"
#include "pdf_font/cmap.hpp"
#include "pdf_redact/area_filter.hpp"
#include "pdf_standard_fonts/encoding.hpp"
#include "pdf_standard_fonts/metrics.hpp"
#include "pdf_standard_fonts/standard_fonts.hpp"

namespace pdf_redact::area_filter {

namespace {

using folivane_objkit::object::Array;
using Table = std::array<std::uint16_t, 95>;

// Truncation to unsigned 32 bits: negative values and NaN give 0, values
// past the range its top.
std::uint32_t to_u32(double v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

// Codes 32 to 126 through WinAnsiEncoding's glyph names (39 quotesingle, 96
// grave) in one of the standard fonts' width tables.
Table winansi_table(pdf_standard_fonts::StandardFont font) {
    Table t{};
    const std::size_t index = pdf_standard_fonts::metrics_index(font);
    for (int code = 32; code <= 126; ++code) {
        const auto name =
            pdf_standard_fonts::map_code(pdf_standard_fonts::Encoding::WinAnsi, static_cast<std::uint8_t>(code));
        const auto width = name ? pdf_standard_fonts::published_width(index, *name) : std::nullopt;
        t[static_cast<std::size_t>(code - 32)] = static_cast<std::uint16_t>(std::lround(width.value_or(0.0F)));
    }
    return t;
}

std::uint16_t glyph_width(pdf_standard_fonts::StandardFont font, std::string_view name) {
    const auto w = pdf_standard_fonts::published_width(pdf_standard_fonts::metrics_index(font), name);
    return static_cast<std::uint16_t>(std::lround(w.value_or(0.0F)));
}

struct StandardTable {
    Table widths;
    // The width of the glyphs StandardEncoding puts at 39 and 96.
    std::uint16_t quote;
};

const StandardTable& table_of(pdf_standard_fonts::StandardFont font) {
    using SF = pdf_standard_fonts::StandardFont;
    auto make = [](SF f) { return StandardTable{winansi_table(f), glyph_width(f, "quoteright")}; };
    static const StandardTable courier = make(SF::Courier);
    static const StandardTable helvetica = make(SF::Helvetica);
    static const StandardTable helvetica_bold = make(SF::HelveticaBold);
    static const StandardTable times = make(SF::TimesRoman);
    static const StandardTable times_bold = make(SF::TimesBold);
    static const StandardTable times_italic = make(SF::TimesItalic);
    static const StandardTable times_bold_italic = make(SF::TimesBoldItalic);
    switch (font) {
        case SF::Helvetica:
            return helvetica;
        case SF::HelveticaBold:
            return helvetica_bold;
        case SF::TimesRoman:
            return times;
        case SF::TimesBold:
            return times_bold;
        case SF::TimesItalic:
            return times_italic;
        case SF::TimesBoldItalic:
            return times_bold_italic;
        default:
            return courier;
    }
}

std::optional<double> finite_number(const Document& document, const Object* value) {
    if (!value) return std::nullopt;
    return number(document, *value);
}

// The widths of a simple font's /Widths from /FirstChar, each times
// `scale`; NaN where an entry is not a number.
void read_widths(const Document& document, const Dictionary& font, const Array& widths, double scale, FontMetrics& m) {
    if (const Object* first = get(document, font, "FirstChar")) {
        const Object& once_more = resolve(document, *first);
        if (once_more.is_integer() || once_more.is_real()) m.first_char = to_u32(*number(document, once_more));
    }
    std::vector<double> list;
    list.reserve(widths.size());
    // An entry that is not a number gives no width: readers differ on
    // what they take for it (none, half an em, the font's own advance),
    // so the glyph and every one after it on the line have open places.
    // Taken as exactly 1200, the filter put the later glyphs of a word
    // past their drawn places and left them on the page.
    for (const Object& item : widths) {
        const auto w = number(document, item);
        list.push_back(w ? *w * scale : std::numeric_limits<double>::quiet_NaN());
    }
    m.widths = std::move(list);
}

// The box a glyph procedure declares with the d1 that opens it, or none
// (d0, another first operator, content that cannot be read).
std::optional<std::array<double, 4>> declared_glyph_box(const Document& document, const Object& procedure) {
    const Stream* stream = resolve(document, procedure).if_stream();
    if (!stream) return std::nullopt;
    auto bytes = content_bytes(document, *stream);
    if (!bytes) return std::nullopt;
    auto content = read_content(*bytes);
    if (!content || content->operations.empty()) return std::nullopt;
    const auto& first = content->operations.front();
    if (first.operator_ != "d1" || first.operands.size() != 6) return std::nullopt;
    auto values = nums(first.operands);
    if (!values) return std::nullopt;
    const auto& v = *values;
    return std::array{std::min(v[2], v[4]), std::min(v[3], v[5]), std::max(v[2], v[4]), std::max(v[3], v[5])};
}

// A Type 3 glyph is placed as a simple font's is: its width from /Widths and
// its height from /FontBBox, both in glyph space, which the font matrix
// carries into the thousandths of text space every other font is measured
// in. A /FontBBox of zeros (the font makes no claim) is made up from the
// d1 box each glyph procedure declares. A matrix that turns or moves the
// glyphs, or a glyph whose procedure declares no box where the font gives
// none, cannot be bounded: text in the font refuses.
FontMetrics type3_font(const Document& document, const Dictionary& font) {
    FontMetrics m;
    std::array<double, 6> fm{0.001, 0, 0, 0.001, 0, 0};
    if (const Object* value = get(document, font, "FontMatrix")) {
        const Array* list = value->if_array();
        bool read = list && list->size() == 6;
        for (std::size_t i = 0; read && i < 6; ++i) {
            const auto v = number(document, (*list)[i]);
            read = v && std::isfinite(*v);
            if (read) fm[i] = *v;
        }
        if (!read) {
            m.refusal = "text in a Type3 font whose /FontMatrix is not six numbers";
            return m;
        }
    }
    if (fm[1] != 0 || fm[2] != 0 || fm[4] != 0 || fm[5] != 0 || fm[0] == 0 || fm[3] == 0) {
        m.refusal = "text in a Type3 font whose /FontMatrix turns or moves its glyphs: they cannot be bounded";
        return m;
    }
    const double sx = fm[0] * 1000.0, sy = fm[3] * 1000.0;
    if (const Object* widths = get(document, font, "Widths"); widths && widths->if_array())
        read_widths(document, font, *widths->if_array(), sx, m);

    std::optional<std::array<double, 4>> box;
    if (const Object* value = get(document, font, "FontBBox")) {
        const Array* list = value->if_array();
        if (list && list->size() == 4) {
            std::array<double, 4> b{};
            bool read = true;
            for (std::size_t i = 0; read && i < 4; ++i) {
                const auto v = number(document, (*list)[i]);
                read = v && std::isfinite(*v);
                if (read) b[i] = *v;
            }
            if (read && std::max(b[1], b[3]) > std::min(b[1], b[3]))
                box =
                    std::array{std::min(b[0], b[2]), std::min(b[1], b[3]), std::max(b[0], b[2]), std::max(b[1], b[3])};
        }
    }
    if (!box) {
        const Object* procs_value = get(document, font, "CharProcs");
        const Dictionary* procs = procs_value ? procs_value->if_dict() : nullptr;
        if (!procs || procs->empty()) {
            m.refusal = "text in a Type3 font without /FontBBox or glyph procedures: its glyphs cannot be bounded";
            return m;
        }
        for (const auto& [name, procedure] : *procs) {
            const auto b = declared_glyph_box(document, procedure);
            if (!b) {
                m.refusal = fmt::format(
                    "text in a Type3 font without /FontBBox whose glyph /{} declares no box (d1): it cannot be bounded",
                    folivane_support::text::lossy_utf8(name));
                return m;
            }
            box = box ? std::array{std::min((*box)[0], (*b)[0]), std::min((*box)[1], (*b)[1]),
                                   std::max((*box)[2], (*b)[2]), std::max((*box)[3], (*b)[3])}
                      : *b;
        }
    }
    // The filter judges a glyph from its baseline up to the ascent; a font
    // whose glyphs all lie below the baseline has none.
    const double top = std::max((*box)[1] * sy, (*box)[3] * sy), bottom = std::min((*box)[1] * sy, (*box)[3] * sy);
    if (!(top > 0)) {
        m.refusal = "text in a Type3 font whose glyphs lie below their baseline: they cannot be bounded";
        return m;
    }
    m.ascent = top;
    m.descent = std::min(bottom, 0.0);
    if (m.widths)
        for (double w : *m.widths)
            if (!std::isnan(w)) m.fallback_width = std::max(m.fallback_width, std::abs(w));
    return m;
}

}  // namespace

namespace {

std::optional<pdf_standard_fonts::StandardFont> standard_font_of(std::string_view name) {
    using SF = pdf_standard_fonts::StandardFont;
    std::optional<SF> font;
    if (name == "Courier" || name == "Courier-Bold" || name == "Courier-Oblique" || name == "Courier-BoldOblique")
        font = SF::Courier;
    else if (name == "Helvetica" || name == "Helvetica-Oblique")
        font = SF::Helvetica;
    else if (name == "Helvetica-Bold" || name == "Helvetica-BoldOblique")
        font = SF::HelveticaBold;
    else if (name == "Times-Roman")
        font = SF::TimesRoman;
    else if (name == "Times-Bold")
        font = SF::TimesBold;
    else if (name == "Times-Italic")
        font = SF::TimesItalic;
    else if (name == "Times-BoldItalic")
        font = SF::TimesBoldItalic;
    return font;
}

using HighTable = std::array<std::uint16_t, 128>;

// Codes 128 to 255 through a Latin encoding's glyph names in one of the
// standard fonts' width tables; 0 where the encoding names no glyph there.
HighTable high_table(pdf_standard_fonts::StandardFont font, pdf_standard_fonts::Encoding encoding) {
    HighTable t{};
    const std::size_t index = pdf_standard_fonts::metrics_index(font);
    for (int code = 128; code <= 255; ++code) {
        const auto name = pdf_standard_fonts::map_code(encoding, static_cast<std::uint8_t>(code));
        const auto width = name ? pdf_standard_fonts::published_width(index, *name) : std::nullopt;
        t[static_cast<std::size_t>(code - 128)] = static_cast<std::uint16_t>(std::lround(width.value_or(0.0F)));
    }
    return t;
}

const HighTable* high_table_of(pdf_standard_fonts::StandardFont font, pdf_standard_fonts::Encoding encoding) {
    using SF = pdf_standard_fonts::StandardFont;
    using E = pdf_standard_fonts::Encoding;
    static const std::array<SF, 7> fonts = {SF::Courier,   SF::Helvetica,   SF::HelveticaBold,  SF::TimesRoman,
                                            SF::TimesBold, SF::TimesItalic, SF::TimesBoldItalic};
    static const std::array<E, 3> encodings = {E::Standard, E::MacRoman, E::WinAnsi};
    static const auto tables = [] {
        std::array<std::array<HighTable, 3>, 7> all{};
        for (std::size_t f = 0; f < fonts.size(); ++f)
            for (std::size_t e = 0; e < encodings.size(); ++e) all[f][e] = high_table(fonts[f], encodings[e]);
        return all;
    }();
    const auto f = std::find(fonts.begin(), fonts.end(), font);
    const auto e = std::find(encodings.begin(), encodings.end(), encoding);
    if (f == fonts.end() || e == encodings.end()) return nullptr;
    return &tables[static_cast<std::size_t>(f - fonts.begin())][static_cast<std::size_t>(e - encodings.begin())];
}

pdf_standard_fonts::Encoding latin_encoding_named(std::string_view name) {
    if (name == "WinAnsiEncoding") return pdf_standard_fonts::Encoding::WinAnsi;
    if (name == "StandardEncoding") return pdf_standard_fonts::Encoding::Standard;
    if (name == "MacRomanEncoding") return pdf_standard_fonts::Encoding::MacRoman;
    return pdf_standard_fonts::Encoding::BuiltIn;
}

}  // namespace

std::optional<std::pair<const Table*, std::uint16_t>> standard_table(std::string_view name) {
    const auto font = standard_font_of(name);
    if (!font) return std::nullopt;
    const StandardTable& t = table_of(*font);
    return std::pair{&t.widths, t.quote};
}

namespace {

const std::array<std::uint16_t, 128>* standard_high_table(std::string_view name,
                                                          pdf_standard_fonts::Encoding encoding) {
    const auto font = standard_font_of(name);
    return font ? high_table_of(*font, encoding) : nullptr;
}

}  // namespace

bool is_latin_base_encoding(std::string_view name) {
    return name == "WinAnsiEncoding" || name == "StandardEncoding" || name == "MacRomanEncoding";
}

std::pair<double, double> vertical_extent(const Document& document, const Dictionary* descriptor,
                                          const Dictionary& font) {
    auto bbox = [&](const Dictionary& dict) -> std::optional<std::pair<double, double>> {
        const Object* value = get(document, dict, "FontBBox");
        const Array* box = value ? value->if_array() : nullptr;
        if (!box || box->size() != 4) return std::nullopt;
        auto top = number(document, (*box)[3]);
        auto bottom = number(document, (*box)[1]);
        if (!top || !bottom) return std::nullopt;
        return std::pair{*top, *bottom};
    };
    std::optional<std::pair<double, double>> found;
    if (descriptor) {
        auto ascent = finite_number(document, get(document, *descriptor, "Ascent"));
        auto descent = finite_number(document, get(document, *descriptor, "Descent"));
        if (ascent && descent) found = std::pair{*ascent, *descent};
        if (!found) found = bbox(*descriptor);
    }
    if (!found) found = bbox(font);
    // A standard Latin font named without a descriptor or box: its published
    // ascender and descender. The guess below stands a third taller than
    // Helvetica's letters, and a mark along the tails of one line's g and y
    // then covered a tenth of the line below, whose words went too.
    if (!found) {
        const Object* base = get(document, font, "BaseFont");
        if (const auto* name = base ? base->if_name() : nullptr) {
            using SF = pdf_standard_fonts::StandardFont;
            if (const auto standard = standard_font_of(folivane_support::text::lossy_utf8(*name))) {
                if (*standard == SF::Courier) return {629.0, -157.0};
                if (*standard == SF::Helvetica || *standard == SF::HelveticaBold) return {718.0, -207.0};
                return {683.0, -217.0};
            }
        }
    }
    if (!found) return {950.0, -250.0};
    auto [ascent, descent] = *found;
    if (!(ascent > descent) || !(ascent > 0)) return {950.0, -250.0};
    return {ascent, std::min(descent, 0.0)};
}

std::optional<std::pair<double, double>> font_vertical_extent(const Document& document, const Dictionary& font) {
    const Object* subtype_value = get(document, font, "Subtype");
    const std::string* subtype = subtype_value ? subtype_value->if_name() : nullptr;
    // A Type 3 font's glyph space is its own matrix's, not thousandths of an
    // em: its /FontBBox (or its glyphs' d1 boxes) through that matrix, as the
    // filter bounds its glyphs.
    if (subtype && *subtype == "Type3") {
        const FontMetrics type3 = type3_font(document, font);
        if (type3.refusal) return std::nullopt;
        return std::pair{type3.ascent, type3.descent};
    }
    const Dictionary* measured = &font;
    if (subtype && *subtype == "Type0") {
        const Object* descendants = get(document, font, "DescendantFonts");
        const Array* list = descendants ? descendants->if_array() : nullptr;
        measured = list && !list->empty() ? dict_of(document, list->front()) : nullptr;
        // Without a descendant the composite font is judged by the guess
        // every font without metrics gets.
        if (!measured) return vertical_extent(document, nullptr, font);
    }
    const Object* fd = get(document, *measured, "FontDescriptor");
    return vertical_extent(document, fd ? fd->if_dict() : nullptr, *measured);
}

void parse_cid_widths(const Document& document, std::span<const Object> elements,
                      absl::flat_hash_map<std::uint32_t, double>& widths) {
    const auto entries = pdf_font::cid_metrics::metric_entries(
        elements, [&](const Object& value) { return number(document, value); },
        [&](const Object& value) { return resolve(document, value).if_array(); });
    for (const auto& [cid, width] : pdf_font::cid_metrics::widths_by_cid(entries, CID_WIDTH_LIMIT))
        widths.insert_or_assign(cid, width);
}

FontMetrics build_font(const Document& document, const Dictionary& font) {
    FontMetrics m;
    const Object* subtype_value = get(document, font, "Subtype");
    const std::string* subtype = subtype_value ? subtype_value->if_name() : nullptr;
    if (subtype && *subtype == "Type3") return type3_font(document, font);
    auto largest = [](double a, double b) { return std::isnan(b) ? a : std::max(a, b); };
    if (subtype && *subtype == "Type0") {
        m.code_layout = CodeLayout::Unsplit;
        if (const Object* encoding = get(document, font, "Encoding")) {
            if (const std::string* name = encoding->if_name()) {
                if (*name == "Identity-H")
                    m.code_layout = CodeLayout::TwoByteCid;
                else if (name->ends_with("-V"))
                    m.refusal = fmt::format("vertical writing (CMap {}) is not supported",
                                            folivane_support::text::lossy_utf8(*name));
            } else if (const Stream* cmap = encoding->if_stream()) {
                if (auto mode = finite_number(document, cmap->dict.find("WMode")); mode && *mode == 1.0)
                    m.refusal = "vertical writing (embedded CMap, WMode 1) is not supported";
            }
            // Another CMap splits the strings into its codes and gives their
            // CIDs: each glyph is judged on its own, not the whole string.
            if (m.code_layout == CodeLayout::Unsplit && !m.refusal) {
                m.cid_encoding = folivane_extract::text::font_encoding_cmap(document, font);
                if (m.cid_encoding && m.cid_encoding->metadata.writing_mode == pdf_font::cmap::WritingMode::Vertical)
                    m.refusal = "vertical writing (CMap WMode 1) is not supported";
                else if (m.cid_encoding)
                    m.code_layout = CodeLayout::ByCMap;
            }
        }
        const Object* descendants = get(document, font, "DescendantFonts");
        const Array* list = descendants ? descendants->if_array() : nullptr;
        const Dictionary* descendant = list && !list->empty() ? dict_of(document, list->front()) : nullptr;
        if (descendant) {
            const Object* fd = get(document, *descendant, "FontDescriptor");
            const Dictionary* descriptor = fd ? fd->if_dict() : nullptr;
            m.default_width = finite_number(document, get(document, *descendant, "DW")).value_or(1000.0);
            if (const Object* w = get(document, *descendant, "W"); w && w->if_array())
                parse_cid_widths(document, *w->if_array(), m.cid_widths);
            std::tie(m.ascent, m.descent) = vertical_extent(document, descriptor, *descendant);
        }
        for (const auto& [cid, w] : m.cid_widths) m.fallback_width = largest(m.fallback_width, w);
        if (m.default_width) m.fallback_width = largest(m.fallback_width, *m.default_width);
        return m;
    }
    const Object* fd = get(document, font, "FontDescriptor");
    const Dictionary* descriptor = fd ? fd->if_dict() : nullptr;
    const Object* widths_value = get(document, font, "Widths");
    if (const Array* widths = widths_value ? widths_value->if_array() : nullptr) {
        read_widths(document, font, *widths, 1.0, m);
        if (descriptor) m.missing_width = finite_number(document, get(document, *descriptor, "MissingWidth"));
    } else {
        const bool embedded =
            descriptor && (descriptor->has("FontFile") || descriptor->has("FontFile2") || descriptor->has("FontFile3"));
        std::string name;
        if (const Object* base = get(document, font, "BaseFont"); base && base->if_name())
            name = folivane_support::text::lossy_utf8(*base->if_name());
        if (const auto plus = name.find('+'); plus == 6) name.erase(0, 7);
        bool latin = false;
        // A standard Latin font without /Encoding, or over no base, uses
        // StandardEncoding, its own; BuiltIn stands for none of the three.
        pdf_standard_fonts::Encoding base_encoding = pdf_standard_fonts::Encoding::BuiltIn;
        const Object* encoding = get(document, font, "Encoding");
        if (!encoding) {
            latin = true;
            base_encoding = pdf_standard_fonts::Encoding::Standard;
        } else if (const std::string* enc = encoding->if_name()) {
            latin = is_latin_base_encoding(*enc);
            base_encoding = latin_encoding_named(*enc);
        } else if (const Dictionary* dict = encoding->if_dict()) {
            const Object* base = get(document, *dict, "BaseEncoding");
            latin = !base || (base->if_name() && is_latin_base_encoding(*base->if_name()));
            if (!base)
                base_encoding = pdf_standard_fonts::Encoding::Standard;
            else if (base->if_name())
                base_encoding = latin_encoding_named(*base->if_name());
            if (const Object* diffs = get(document, *dict, "Differences"); diffs && diffs->if_array()) {
                std::uint32_t code = 0;
                for (const Object& item : *diffs->if_array()) {
                    if (const std::int64_t* i = item.if_integer()) {
                        code = *i < 0 ? 0 : static_cast<std::uint32_t>(std::min<std::int64_t>(*i, UINT32_MAX));
                    } else if (item.if_name()) {
                        m.differences.insert(code);
                        if (code < std::numeric_limits<std::uint32_t>::max()) ++code;
                    }
                }
            }
        }
        if (latin && !embedded) {
            if (auto table = standard_table(name)) std::tie(m.standard_widths, m.quote_width) = *table;
            m.standard_high_widths = standard_high_table(name, base_encoding);
        }
    }
    if (m.widths)
        for (double w : *m.widths) m.fallback_width = largest(m.fallback_width, w);
    if (m.missing_width) m.fallback_width = largest(m.fallback_width, *m.missing_width);
    std::tie(m.ascent, m.descent) = vertical_extent(document, descriptor, font);
    return m;
}

CodeWidth code_width(const FontMetrics& m, std::uint32_t code, std::size_t length) {
    const CodeWidth fallback{m.fallback_width, 0.0};
    switch (m.code_layout) {
        case CodeLayout::TwoByteCid: {
            if (auto it = m.cid_widths.find(code); it != m.cid_widths.end()) return {it->second, it->second};
            if (m.default_width) return {*m.default_width, *m.default_width};
            return fallback;
        }
        case CodeLayout::ByCMap: {
            // A code the CMap does not map draws CID 0.
            const std::uint32_t cid =
                m.cid_encoding->lookup_cid_code(code, static_cast<std::uint8_t>(std::clamp<std::size_t>(length, 1, 4)))
                    .value_or(0);
            if (auto it = m.cid_widths.find(cid); it != m.cid_widths.end()) return {it->second, it->second};
            if (m.default_width) return {*m.default_width, *m.default_width};
            return fallback;
        }
        case CodeLayout::Unsplit:
            return {m.fallback_width * static_cast<double>(length), 0.0};
        case CodeLayout::OneByte:
            break;
    }
    if (m.widths) {
        if (code >= m.first_char && code - m.first_char < m.widths->size()) {
            const double w = (*m.widths)[code - m.first_char];
            if (std::isnan(w)) return fallback;
            return {w, w};
        }
        if (m.missing_width) return {*m.missing_width, *m.missing_width};
        return fallback;
    }
    if (m.standard_widths && code >= 32 && code <= 126 && !m.differences.contains(code)) {
        const double t = (*m.standard_widths)[code - 32];
        if (code == 39 || code == 96) {
            const double q = m.quote_width;
            return {std::max(t, q), std::min(t, q)};
        }
        return {t, t};
    }
    if (m.standard_high_widths && code >= 128 && code <= 255 && !m.differences.contains(code)) {
        const double t = (*m.standard_high_widths)[code - 128];
        if (t > 0) return {t, t};
    }
    return fallback;
}

}  // namespace pdf_redact::area_filter
