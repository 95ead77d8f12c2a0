#include "pdf_redact/glyph_top.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <variant>

#include "folivane_support/text.hpp"
#include "pdf_font/font/cff.hpp"
#include "pdf_font/font/type1.hpp"
#include "pdf_font/sfnt.hpp"
#include "pdf_redact/area_filter.hpp"
#include "pdf_standard_fonts/cff_programs.hpp"
#include "pdf_standard_fonts/glyph_list.hpp"
#include "pdf_standard_fonts/standard_fonts.hpp"

namespace pdf_redact::area_filter {

namespace {

using folivane_objkit::object::Bytes;
using folivane_objkit::object::Stream;

// Keeps the highest point a Type 1 outline passes through or bends towards.
class TopSink final : public pdf_font::font::OutlineBuilder {
public:
    float top = std::numeric_limits<float>::lowest();
    void move_to(float, float y) override { take(y); }
    void line_to(float, float y) override { take(y); }
    void quad_to(float, float y1, float, float y) override { take(y1), take(y); }
    void curve_to(float, float y1, float, float y2, float, float y) override { take(y1), take(y2), take(y); }
    void close() override {}

private:
    void take(float y) {
        if (y > top) top = y;
    }
};

// The glyph's top in glyph space carried into text space by a font matrix
// that only scales (a turned or skewed matrix gives none).
template <class M>
std::optional<double> scaled(double y, const M& m) {
    if (m[1] != 0 || m[2] != 0 || !(m[3] > 0)) return std::nullopt;
    const double top = y * m[3] + m[5];
    if (!std::isfinite(top) || !(top > 0)) return std::nullopt;
    return top;
}

// The int16 or uint16 at `at` of `data`, big-endian; none past its end.
std::optional<std::int32_t> be16(std::span<const std::uint8_t> data, std::size_t at, bool is_signed) {
    if (at + 2 > data.size()) return std::nullopt;
    const auto v = static_cast<std::uint16_t>((data[at] << 8) | data[at + 1]);
    return is_signed ? static_cast<std::int32_t>(static_cast<std::int16_t>(v)) : static_cast<std::int32_t>(v);
}

std::optional<std::uint32_t> be32(std::span<const std::uint8_t> data, std::size_t at) {
    if (at + 4 > data.size()) return std::nullopt;
    return (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) | (std::uint32_t{data[at + 2]} << 8) |
           data[at + 3];
}

}  // namespace

struct GlyphTops::Program {
    // The decoded program, which the readers below borrow.
    Bytes bytes;
    std::span<const std::uint8_t> data;
    std::variant<std::monostate, pdf_font::font::cff::Table, pdf_font::font::type1::Table, pdf_font::sfnt::Face> kind;

    std::optional<double> top_of(char32_t c) const {
        if (const auto* cff = std::get_if<pdf_font::font::cff::Table>(&kind)) {
            if (cff->is_cid()) return std::nullopt;
            for (const std::string_view name : pdf_standard_fonts::list_names_of(c)) {
                const auto gid = cff->glyph_index_by_name(name);
                if (!gid || *gid == 0) continue;
                pdf_font::font::DummyOutline sink;
                const auto box = cff->outline(*gid, sink);
                if (!box || box->y_max <= box->y_min) return std::nullopt;
                return scaled(box->y_max, cff->glyph_matrix(*gid));
            }
            return std::nullopt;
        }
        if (const auto* type1 = std::get_if<pdf_font::font::type1::Table>(&kind)) {
            for (const std::string_view name : pdf_standard_fonts::list_names_of(c)) {
                if (!type1->charstring_index(name)) continue;
                TopSink sink;
                if (!type1->outline(name, sink) || sink.top == std::numeric_limits<float>::lowest())
                    return std::nullopt;
                return scaled(sink.top, type1->font_matrix());
            }
            return std::nullopt;
        }
        if (const auto* face = std::get_if<pdf_font::sfnt::Face>(&kind)) {
            const auto glyph = face->unicode_glyph(c);
            if (!glyph || *glyph == 0 || face->units_per_em() == 0) return std::nullopt;
            // The glyph's header in glyf holds its box: yMax 8 bytes in.
            const auto head = pdf_font::sfnt::find_table(data, "head");
            const auto loca = pdf_font::sfnt::find_table(data, "loca");
            const auto glyf = pdf_font::sfnt::find_table(data, "glyf");
            if (!head || !loca || !glyf) return std::nullopt;
            const auto long_offsets = be16(*head, 50, true);
            if (!long_offsets) return std::nullopt;
            std::optional<std::uint32_t> start, end;
            if (*long_offsets == 0) {
                const auto a = be16(*loca, std::size_t{*glyph} * 2, false), b = be16(*loca, std::size_t{*glyph} * 2 + 2, false);
                if (a && b) start = static_cast<std::uint32_t>(*a) * 2, end = static_cast<std::uint32_t>(*b) * 2;
            } else {
                start = be32(*loca, std::size_t{*glyph} * 4), end = be32(*loca, std::size_t{*glyph} * 4 + 4);
            }
            if (!start || !end || *end <= *start || *end > glyf->size()) return std::nullopt;
            const auto y_max = be16(*glyf, std::size_t{*start} + 8, true);
            if (!y_max) return std::nullopt;
            const double top = static_cast<double>(*y_max) / face->units_per_em();
            if (!(top > 0)) return std::nullopt;
            return top;
        }
        return std::nullopt;
    }
};

GlyphTops::GlyphTops(const folivane_objkit::document::Document& document,
                     const folivane_objkit::object::Dictionary& font)
    : program_(std::make_unique<Program>()) {
    Program& p = *program_;
    const Object* subtype_value = get(document, font, "Subtype");
    const std::string* subtype = subtype_value ? subtype_value->if_name() : nullptr;
    // A composite font's glyphs are found by CID, a Type 3 font's drawn by
    // procedures: neither by character.
    if (subtype && (*subtype == "Type0" || *subtype == "Type3")) return;
    const Object* fd = get(document, font, "FontDescriptor");
    const Dictionary* descriptor = fd ? dict_of(document, *fd) : nullptr;
    const Stream* program = nullptr;
    std::string_view key;
    if (descriptor)
        for (const std::string_view k : {"FontFile", "FontFile2", "FontFile3"})
            if (const Object* v = get(document, *descriptor, k)) {
                program = resolve(document, *v).if_stream();
                key = k;
                break;
            }
    if (descriptor && !program && (descriptor->has("FontFile") || descriptor->has("FontFile2") || descriptor->has("FontFile3")))
        return;
    if (program) {
        auto bytes = content_bytes(document, *program);
        if (!bytes) return;
        p.bytes = std::move(*bytes);
        p.data = std::span<const std::uint8_t>(p.bytes.data(), p.bytes.size());
    } else {
        const Object* base = get(document, font, "BaseFont");
        const std::string* name = base ? base->if_name() : nullptr;
        if (!name) return;
        const auto standard = pdf_standard_fonts::StandardFont::from_base_font(folivane_support::text::lossy_utf8(*name));
        // The symbol fonts' glyphs are not found by the glyph list's names.
        if (!standard || *standard == pdf_standard_fonts::StandardFont::Symbol ||
            *standard == pdf_standard_fonts::StandardFont::ZapfDingbats)
            return;
        p.data = pdf_standard_fonts::cff_program(*standard);
        key = "FontFile3";
    }
    const bool sfnt = p.data.size() >= 4 && (be32(p.data, 0) == 0x00010000U || be32(p.data, 0) == 0x74727565U ||
                                             be32(p.data, 0) == 0x4F54544FU);
    if (sfnt) {
        // An OpenType program with CFF outlines holds them in its CFF table.
        if (be32(p.data, 0) == 0x4F54544FU) {
            if (const auto cff = pdf_font::sfnt::find_table(p.data, "CFF "))
                if (auto table = pdf_font::font::cff::Table::parse(*cff)) p.kind = std::move(*table);
            return;
        }
        if (auto face = pdf_font::sfnt::Face::parse(p.data)) p.kind = std::move(*face);
        return;
    }
    if (key == "FontFile3") {
        if (auto table = pdf_font::font::cff::Table::parse(p.data)) p.kind = std::move(*table);
    } else if (key == "FontFile") {
        if (auto table = pdf_font::font::type1::Table::parse(p.data)) p.kind = std::move(*table);
    }
}

GlyphTops::~GlyphTops() = default;
GlyphTops::GlyphTops(GlyphTops&&) noexcept = default;
GlyphTops& GlyphTops::operator=(GlyphTops&&) noexcept = default;

std::optional<double> GlyphTops::top_of(char32_t c) {
    if (!program_) return std::nullopt;
    auto found = tops_.find(c);
    if (found == tops_.end()) found = tops_.emplace(c, program_->top_of(c)).first;
    return found->second;
}

}  // namespace pdf_redact::area_filter
