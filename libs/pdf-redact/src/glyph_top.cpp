#include "pdf_redact/glyph_top.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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

// The big-endian uint16 or uint32 at `at` of `data`; none past its end.
std::optional<std::uint32_t> be16(std::span<const std::uint8_t> data, std::size_t at) {
    if (at + 2 > data.size()) return std::nullopt;
    return static_cast<std::uint32_t>((data[at] << 8) | data[at + 1]);
}

std::optional<std::uint32_t> be32(std::span<const std::uint8_t> data, std::size_t at) {
    if (at + 4 > data.size()) return std::nullopt;
    return (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) | (std::uint32_t{data[at + 2]} << 8) |
           data[at + 3];
}

constexpr std::uint32_t TAG_TRUE_TYPE = 0x00010000U, TAG_TRUE = 0x74727565U, TAG_OTTO = 0x4F54544FU;

}  // namespace

struct GlyphTops::Program {
    // The decoded program, which the readers below borrow.
    Bytes bytes;
    std::span<const std::uint8_t> data;
    std::variant<std::monostate, pdf_font::font::cff::Table, pdf_font::font::type1::Table, pdf_font::sfnt::Face> kind;
    // A composite font: glyphs by CID, which an Identity-H code is; its
    // /CIDToGIDMap stream's bytes when it has one.
    bool by_cid = false;
    Bytes cid_to_gid;
    bool cid_to_gid_stream = false;

    // A TrueType glyph's top from its header in glyf (yMax, 8 bytes in).
    std::optional<double> true_type_top(const pdf_font::sfnt::Face& face, std::uint32_t glyph) const {
        if (glyph == 0 || glyph >= face.glyph_count() || face.units_per_em() == 0) return std::nullopt;
        const auto head = pdf_font::sfnt::find_table(data, "head");
        const auto loca = pdf_font::sfnt::find_table(data, "loca");
        const auto glyf = pdf_font::sfnt::find_table(data, "glyf");
        if (!head || !loca || !glyf) return std::nullopt;
        const auto long_offsets = be16(*head, 50);
        if (!long_offsets) return std::nullopt;
        std::optional<std::uint32_t> start, end;
        if (*long_offsets == 0) {
            const auto a = be16(*loca, std::size_t{glyph} * 2), b = be16(*loca, std::size_t{glyph} * 2 + 2);
            if (a && b) start = *a * 2, end = *b * 2;
        } else {
            start = be32(*loca, std::size_t{glyph} * 4), end = be32(*loca, std::size_t{glyph} * 4 + 4);
        }
        if (!start || !end || *end <= *start || *end > glyf->size()) return std::nullopt;
        const auto y_max = be16(*glyf, std::size_t{*start} + 8);
        if (!y_max) return std::nullopt;
        const double top = static_cast<double>(static_cast<std::int16_t>(*y_max)) / face.units_per_em();
        if (!(top > 0)) return std::nullopt;
        return top;
    }

    std::optional<double> cff_top(const pdf_font::font::cff::Table& cff, std::uint16_t gid) const {
        if (gid == 0) return std::nullopt;
        pdf_font::font::DummyOutline sink;
        const auto box = cff.outline(gid, sink);
        if (!box || box->y_max <= box->y_min) return std::nullopt;
        return scaled(box->y_max, cff.glyph_matrix(gid));
    }

    std::optional<double> top_of(char32_t c, std::optional<std::uint32_t> code) const {
        if (by_cid) {
            if (!code || *code > 0xFFFF) return std::nullopt;
            if (const auto* face = std::get_if<pdf_font::sfnt::Face>(&kind)) {
                std::uint32_t glyph = *code;
                if (cid_to_gid_stream) {
                    const auto mapped = be16(std::span<const std::uint8_t>(cid_to_gid), std::size_t{*code} * 2);
                    if (!mapped) return std::nullopt;
                    glyph = *mapped;
                }
                return true_type_top(*face, glyph);
            }
            if (const auto* cff = std::get_if<pdf_font::font::cff::Table>(&kind)) {
                if (!cff->is_cid()) return cff_top(*cff, static_cast<std::uint16_t>(*code));
                const auto gid = cff->charset.sid_to_gid(static_cast<std::uint16_t>(*code));
                return gid ? cff_top(*cff, *gid) : std::nullopt;
            }
            return std::nullopt;
        }
        if (const auto* cff = std::get_if<pdf_font::font::cff::Table>(&kind)) {
            if (cff->is_cid()) return std::nullopt;
            for (const std::string_view name : pdf_standard_fonts::list_names_of(c))
                if (const auto gid = cff->glyph_index_by_name(name); gid && *gid != 0) return cff_top(*cff, *gid);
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
            if (const auto glyph = face->unicode_glyph(c); glyph && *glyph != 0) return true_type_top(*face, *glyph);
            // A symbolic font's cmap maps codes, (3, 0) ones from U+F000.
            if (!code || *code > 0xFF) return std::nullopt;
            const auto records = face->encoding_records();
            for (std::size_t r = 0; r < records.size(); ++r) {
                const bool symbol = records[r].platform_id == 3 && records[r].encoding_id == 0;
                const bool mac = records[r].platform_id == 1 && records[r].encoding_id == 0;
                if (!symbol && !mac) continue;
                auto glyph = face->lookup(r, *code);
                if ((!glyph || *glyph == 0) && symbol) glyph = face->lookup(r, 0xF000 + *code);
                if (glyph && *glyph != 0) return true_type_top(*face, *glyph);
            }
        }
        return std::nullopt;
    }
};

GlyphTops::GlyphTops(const folivane_objkit::document::Document& document,
                     const folivane_objkit::object::Dictionary& font)
    : program_(std::make_unique<Program>()) {
    Program& p = *program_;
    const auto subtype_of = [&](const Dictionary& dict) -> std::string {
        const Object* value = get(document, dict, "Subtype");
        const std::string* name = value ? value->if_name() : nullptr;
        return name ? *name : std::string();
    };
    const std::string subtype = subtype_of(font);
    // A Type 3 font's glyphs are drawn by procedures.
    if (subtype == "Type3") return;
    const Dictionary* measured = &font;
    if (subtype == "Type0") {
        // Codes are CIDs only through Identity-H.
        const Object* encoding = get(document, font, "Encoding");
        const std::string* encoding_name = encoding ? encoding->if_name() : nullptr;
        if (!encoding_name || *encoding_name != "Identity-H") return;
        const Object* descendants = get(document, font, "DescendantFonts");
        const auto* list = descendants ? descendants->if_array() : nullptr;
        measured = list && !list->empty() ? dict_of(document, list->front()) : nullptr;
        if (!measured) return;
        p.by_cid = true;
        if (const Object* map = get(document, *measured, "CIDToGIDMap")) {
            if (const Stream* stream = resolve(document, *map).if_stream()) {
                auto bytes = content_bytes(document, *stream);
                if (!bytes) return;
                p.cid_to_gid = std::move(*bytes);
                p.cid_to_gid_stream = true;
            } else if (const std::string* name = map->if_name(); !name || *name != "Identity") {
                return;
            }
        }
    }
    const Object* fd = get(document, *measured, "FontDescriptor");
    const Dictionary* descriptor = fd ? dict_of(document, *fd) : nullptr;
    const Stream* program = nullptr;
    std::string_view key;
    if (descriptor)
        for (const std::string_view k : {"FontFile", "FontFile2", "FontFile3"})
            if (const Object* v = get(document, *descriptor, k)) {
                program = resolve(document, *v).if_stream();
                key = k;
                if (!program) return;
                break;
            }
    if (program) {
        auto bytes = content_bytes(document, *program);
        if (!bytes) return;
        p.bytes = std::move(*bytes);
        p.data = std::span<const std::uint8_t>(p.bytes.data(), p.bytes.size());
    } else {
        if (p.by_cid) return;
        const Object* base = get(document, font, "BaseFont");
        const std::string* name = base ? base->if_name() : nullptr;
        if (!name) return;
        const auto standard =
            pdf_standard_fonts::StandardFont::from_base_font(folivane_support::text::lossy_utf8(*name));
        // The symbol fonts' glyphs are not found by the glyph list's names.
        if (!standard || *standard == pdf_standard_fonts::StandardFont::Symbol ||
            *standard == pdf_standard_fonts::StandardFont::ZapfDingbats)
            return;
        p.data = pdf_standard_fonts::cff_program(*standard);
        key = "FontFile3";
    }
    const auto tag = be32(p.data, 0);
    if (tag == TAG_OTTO) {
        // An OpenType program with CFF outlines holds them in its CFF table.
        if (const auto cff = pdf_font::sfnt::find_table(p.data, "CFF "))
            if (auto table = pdf_font::font::cff::Table::parse(*cff)) p.kind = std::move(*table);
    } else if (tag == TAG_TRUE_TYPE || tag == TAG_TRUE) {
        if (auto face = pdf_font::sfnt::Face::parse(p.data)) p.kind = std::move(*face);
    } else if (key == "FontFile3") {
        if (auto table = pdf_font::font::cff::Table::parse(p.data)) p.kind = std::move(*table);
    } else if (key == "FontFile") {
        if (auto table = pdf_font::font::type1::Table::parse(p.data)) p.kind = std::move(*table);
    }
}

GlyphTops::~GlyphTops() = default;
GlyphTops::GlyphTops(GlyphTops&&) noexcept = default;
GlyphTops& GlyphTops::operator=(GlyphTops&&) noexcept = default;

std::optional<double> GlyphTops::top_of(char32_t c, std::optional<std::uint32_t> code) {
    if (!program_) return std::nullopt;
    const std::uint64_t key = (code ? (std::uint64_t{1} << 63) | (std::uint64_t{*code} << 32) : 0) | c;
    auto found = tops_.find(key);
    if (found == tops_.end()) found = tops_.emplace(key, program_->top_of(c, code)).first;
    return found->second;
}

}  // namespace pdf_redact::area_filter
