#include "pdf_redact/glyph_top.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "folivane_extract/text.hpp"
#include "folivane_support/text.hpp"
#include "pdf_font/cmap.hpp"
#include "pdf_font/font/cff.hpp"
#include "pdf_font/font/type1.hpp"
#include "pdf_font/sfnt.hpp"
#include "pdf_interpret/font/true_type.hpp"
#include "pdf_interpret/font/type1.hpp"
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

namespace font = pdf_interpret::font;

// A simple font's /Encoding as the renderer reads it from its own model of
// the dictionary: a name is the base (an unknown one stands for
// StandardEncoding, none for the program's own), a dictionary gives its
// /BaseEncoding and /Differences, each code taken to eight bits.
font::SimpleEncoding simple_encoding(const Document& document, const Dictionary& dict) {
    const auto base_of = [](const Object* value) {
        const std::string* name = value ? value->if_name() : nullptr;
        if (!name) return font::Encoding::BuiltIn;
        if (*name == "MacRomanEncoding") return font::Encoding::MacRoman;
        if (*name == "WinAnsiEncoding") return font::Encoding::WinAnsi;
        if (*name == "MacExpertEncoding") return font::Encoding::MacExpert;
        return font::Encoding::Standard;
    };
    font::SimpleEncoding out;
    const Object* value = get(document, dict, "Encoding");
    const Dictionary* encoding = value && value->if_dict() ? value->if_dict() : nullptr;
    if (!encoding) {
        out.base = base_of(value);
        return out;
    }
    out.base = base_of(get(document, *encoding, "BaseEncoding"));
    const Object* differences = get(document, *encoding, "Differences");
    const auto* list = differences ? differences->if_array() : nullptr;
    if (!list) return out;
    std::uint8_t code = 0;
    for (const Object& item : *list) {
        const Object& entry = resolve(document, item);
        if (const std::int64_t* number = entry.if_integer()) {
            code = static_cast<std::uint8_t>(*number & 0xFF);
        } else if (const std::string* name = entry.if_name()) {
            out.differences[code] = *name;
            code = static_cast<std::uint8_t>(code + 1);
        }
    }
    return out;
}

// The descriptor's /Flags when made only of the bits the format defines, as
// the renderer takes them; none otherwise.
std::optional<std::uint32_t> descriptor_flags(const Document& document, const Dictionary* descriptor) {
    constexpr std::int64_t DEFINED_FLAGS = 0x7006F;
    const Object* value = descriptor ? get(document, *descriptor, "Flags") : nullptr;
    const std::int64_t* flags = value ? value->if_integer() : nullptr;
    if (!flags || *flags < 0 || (*flags & ~DEFINED_FLAGS) != 0) return std::nullopt;
    return static_cast<std::uint32_t>(*flags);
}

}  // namespace

struct GlyphTops::Program {
    // The decoded program, which the readers below borrow.
    font::blob::ProgramData bytes;
    std::span<const std::uint8_t> data;
    std::variant<std::monostate, pdf_font::font::cff::Table, pdf_font::font::type1::Table, pdf_font::sfnt::Face> kind;
    // A composite font: glyphs by CID, which an Identity-H code is and any
    // other encoding's CMap gives; its /CIDToGIDMap stream's bytes when it
    // has one.
    bool by_cid = false;
    std::shared_ptr<const pdf_font::cmap::CMap> code_to_cid;
    Bytes cid_to_gid;
    bool cid_to_gid_stream = false;
    // An embedded simple font as the renderer reads it, which finds the
    // glyph a code draws: by its encoding's names where the program has
    // them, else through the program's own encoding or cmap, as a subset
    // whose glyphs bear no names and whose cmap maps codes is addressed.
    std::optional<font::true_type::EmbeddedKind> true_type_kind;
    std::optional<font::type1::CffKind> cff_kind;
    std::optional<font::type1::Type1Kind> type1_kind;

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

    // A glyph by the glyph list's names of the character, where the code
    // finds none.
    std::optional<double> by_name_cff(const pdf_font::font::cff::Table& cff, char32_t c) const {
        if (cff.is_cid()) return std::nullopt;
        for (const std::string_view name : pdf_standard_fonts::list_names_of(c))
            if (const auto gid = cff.glyph_index_by_name(name); gid && *gid != 0) return cff_top(cff, *gid);
        return std::nullopt;
    }

    std::optional<double> by_name_type1(const pdf_font::font::type1::Table& type1, char32_t c) const {
        for (const std::string_view name : pdf_standard_fonts::list_names_of(c))
            if (type1.charstring_index(name)) return type1_top(type1, name);
        return std::nullopt;
    }

    std::optional<double> type1_top(const pdf_font::font::type1::Table& type1, std::string_view name) const {
        TopSink sink;
        if (!type1.outline(name, sink) || sink.top == std::numeric_limits<float>::lowest()) return std::nullopt;
        return scaled(sink.top, type1.font_matrix());
    }

    // The CID a composite font's code of `length` bytes selects: the code
    // itself under Identity-H, else what the encoding's CMap maps it to at
    // that length. The value alone does not tell the code (under a CMap of
    // one-byte codes from <80> and two-byte ones below, <C5> and <00C5> are
    // two glyphs).
    std::optional<std::uint32_t> cid_of(std::uint32_t code, std::size_t length) const {
        if (!code_to_cid) return code;
        if (length < 1 || length > 4) return std::nullopt;
        return code_to_cid->lookup_cid_code(code, static_cast<std::uint8_t>(length));
    }

    // The glyph the renderer draws for a simple font's code, and its top;
    // none when the renderer does not read the program or finds no glyph.
    std::optional<double> drawn_top(std::uint32_t code) const {
        if (code > 0xFF) return std::nullopt;
        const auto byte = static_cast<std::uint8_t>(code);
        if (true_type_kind) {
            const std::uint32_t glyph = true_type_kind->map_code(byte);
            if (glyph == 0) return std::nullopt;
            // A TrueType wrapper of CFF outlines numbers the CFF's glyphs.
            if (true_type_kind->program.cff)
                return glyph <= 0xFFFF
                           ? cff_top(true_type_kind->program.cff->table(), static_cast<std::uint16_t>(glyph))
                           : std::nullopt;
            if (const auto* face = std::get_if<pdf_font::sfnt::Face>(&kind)) return true_type_top(*face, glyph);
            return std::nullopt;
        }
        if (cff_kind) {
            const std::uint32_t glyph = cff_kind->map_code(byte);
            if (glyph == 0 || glyph > 0xFFFF) return std::nullopt;
            return cff_top(cff_kind->program.table(), static_cast<std::uint16_t>(glyph));
        }
        if (type1_kind) {
            const auto name = type1_kind->code_to_ps_name(byte);
            if (!name || *name == ".notdef") return std::nullopt;
            return type1_top(type1_kind->program.table(), *name);
        }
        return std::nullopt;
    }

    std::optional<double> top_of(char32_t c, std::optional<std::uint32_t> code, std::size_t length) const {
        if (by_cid) {
            if (!code) return std::nullopt;
            const auto cid = cid_of(*code, length);
            if (!cid || *cid > 0xFFFF) return std::nullopt;
            if (const auto* face = std::get_if<pdf_font::sfnt::Face>(&kind)) {
                std::uint32_t glyph = *cid;
                if (cid_to_gid_stream) {
                    const auto mapped = be16(std::span<const std::uint8_t>(cid_to_gid), std::size_t{*cid} * 2);
                    if (!mapped) return std::nullopt;
                    glyph = *mapped;
                }
                return true_type_top(*face, glyph);
            }
            if (const auto* cff = std::get_if<pdf_font::font::cff::Table>(&kind)) {
                if (!cff->is_cid()) return cff_top(*cff, static_cast<std::uint16_t>(*cid));
                const auto gid = cff->charset.sid_to_gid(static_cast<std::uint16_t>(*cid));
                return gid ? cff_top(*cff, *gid) : std::nullopt;
            }
            return std::nullopt;
        }
        if (code)
            if (const auto top = drawn_top(*code)) return top;
        if (cff_kind) return by_name_cff(cff_kind->program.table(), c);
        if (type1_kind) return by_name_type1(type1_kind->program.table(), c);
        if (const auto* cff = std::get_if<pdf_font::font::cff::Table>(&kind)) return by_name_cff(*cff, c);
        if (const auto* type1 = std::get_if<pdf_font::font::type1::Table>(&kind)) return by_name_type1(*type1, c);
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
        // Codes are CIDs through Identity-H; any other encoding's CMap (a
        // predefined one or a stream) tells the CID of each code. Vertical
        // writing is refused before any box is drawn.
        const Object* encoding = get(document, font, "Encoding");
        const std::string* encoding_name = encoding ? encoding->if_name() : nullptr;
        if (!encoding_name || *encoding_name != "Identity-H") {
            p.code_to_cid = folivane_extract::text::font_encoding_cmap(document, font);
            if (!p.code_to_cid || p.code_to_cid->metadata.writing_mode == pdf_font::cmap::WritingMode::Vertical) return;
        }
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
        p.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
        p.data = std::span<const std::uint8_t>(*p.bytes);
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
    // An embedded simple font is read as the renderer reads it, by its
    // subtype and the key of its program.
    if (program && !p.by_cid) {
        font::type1::EmbeddedCommon common;
        common.encoding = simple_encoding(document, font);
        const bool type1 = subtype == "Type1" || subtype == "MMType1";
        if (type1 && key == "FontFile3") {
            if (auto blob = font::blob::CffFontBlob::create(p.bytes)) {
                p.cff_kind.emplace(font::type1::CffKind{std::move(common), std::move(*blob)});
                return;
            }
        } else if (type1 && key == "FontFile") {
            if (auto blob = font::blob::Type1FontBlob::create(p.bytes)) {
                p.type1_kind.emplace(font::type1::Type1Kind{std::move(common), std::move(*blob), {}, {}});
                return;
            }
        } else if ((subtype == "TrueType" || subtype == "OpenType") && key == "FontFile2") {
            if (auto read = font::true_type::EmbeddedProgram::read(p.bytes)) {
                const Object* encoding = get(document, font, "Encoding");
                const Dictionary* encoding_dict = encoding ? encoding->if_dict() : nullptr;
                font::true_type::EmbeddedKind embedded({}, std::move(common.encoding),
                                                       descriptor_flags(document, descriptor), std::move(*read),
                                                       std::nullopt);
                embedded.unnamed_codes_are_winansi = encoding_dict && !encoding_dict->has("BaseEncoding");
                p.true_type_kind.emplace(std::move(embedded));
            }
        }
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

std::optional<double> GlyphTops::top_of(char32_t c, std::optional<std::uint32_t> code, std::size_t length) {
    if (!program_) return std::nullopt;
    const Key key{c, code, code ? length : 0};
    auto found = tops_.find(key);
    if (found == tops_.end()) found = tops_.emplace(key, program_->top_of(c, code, length)).first;
    return found->second;
}

}  // namespace pdf_redact::area_filter
