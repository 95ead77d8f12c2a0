// Parsed font programs the interpreter draws from, whether embedded in the
// document or supplied by the font resolver: TrueType and OpenType (one face
// of a collection too) through FreeType, bare CFF and Type 1 through our own
// parsers. Each blob is parsed once, kept in the resource cache and shared by
// every font (on every thread) that uses the same program; copies share it.
//
// Outlines come in glyph-space thousandths (1000 units per em, y up), so that
// the renderer can cache them per glyph and scale them with the text matrix.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pdf_font/font.hpp"
#include "pdf_interpret/geometry.hpp"

namespace pdf_font::font::cff {
class Table;
}
namespace pdf_font::font::type1 {
class Table;
}

namespace pdf_interpret::font {

// Vertical metrics of a font in thousandths.
struct VerticalMetrics {
    std::optional<double> cap_height;
    double ascent = 0;
    double descent = 0;
    std::optional<double> x_height;
    friend bool operator==(const VerticalMetrics&, const VerticalMetrics&) = default;
};

}  // namespace pdf_interpret::font

namespace pdf_interpret::font::blob {

using ProgramData = std::shared_ptr<const std::vector<std::uint8_t>>;

// The sink every outline is drawn into. A line, curve or close before the
// first move is dropped: such a segment has no start point.
class OutlinePath final : public pdf_font::font::OutlineBuilder {
public:
    explicit OutlinePath(geometry::BezPath& path) : path_(path) {}
    void move_to(float x, float y) override;
    void line_to(float x, float y) override;
    void quad_to(float x1, float y1, float x, float y) override;
    void curve_to(float x1, float y1, float x2, float y2, float x, float y) override;
    void close() override;

private:
    geometry::BezPath& path_;
};

// A bare CFF program (SID-keyed or CID-keyed) with the bytes it reads.
class CffFontBlob {
public:
    // None when the bytes are not a usable CFF program.
    static std::optional<CffFontBlob> create(ProgramData data);

    // The glyph's outline mapped by its font matrix × 1000; empty for an
    // unknown glyph or a charstring that fails before drawing anything.
    geometry::BezPath outline_glyph(std::uint32_t glyph_id) const;

    const pdf_font::font::cff::Table& table() const;
    const ProgramData& data() const;

private:
    struct Inner;
    explicit CffFontBlob(std::shared_ptr<const Inner> inner) : inner_(std::move(inner)) {}
    std::shared_ptr<const Inner> inner_;
};

// A Type 1 program. Its glyphs are found by name.
class Type1FontBlob {
public:
    static std::optional<Type1FontBlob> create(const ProgramData& data);

    // The named glyph's outline mapped by the FontMatrix × 1000.
    geometry::BezPath outline_glyph(std::string_view glyph_name) const;

    const pdf_font::font::type1::Table& table() const;

private:
    struct Inner;
    explicit Type1FontBlob(std::shared_ptr<const Inner> inner) : inner_(std::move(inner)) {}
    std::shared_ptr<const Inner> inner_;
};

// One cmap subtable of an sfnt face, in the order of the cmap records.
struct CmapSubtable {
    std::uint16_t platform = 0;
    std::uint16_t encoding = 0;
    // The subtable format (0, 4, 6, 12, ...); -1 when unknown.
    std::int32_t format = -1;
};

// A TrueType or OpenType face opened by FreeType. A FreeType face is not
// thread-safe: every query takes the blob's own lock.
class OpenTypeFontBlob {
public:
    // The face `face_index` of a collection, or index 0 of a single font.
    // None when FreeType cannot open it as an sfnt face or its post table
    // has a version other than 1.0, 2.0, 2.5 and 3.0.
    static std::optional<OpenTypeFontBlob> create(ProgramData data, std::uint32_t face_index);

    // Whether FreeType opens the bytes as an sfnt font or collection.
    static bool is_sfnt(const ProgramData& data);

    // The glyph drawn at 1000 units per em, hinted only for faces that rely
    // on their instructions; what was drawn before an error is kept.
    geometry::BezPath outline_glyph(std::uint32_t glyph_id) const;
    // The advance width in thousandths; none for a glyph the face lacks.
    std::optional<float> advance(std::uint32_t glyph_id) const;
    // Ascent and descent, with cap height and x height when OS/2 has them.
    std::optional<VerticalMetrics> metrics() const;
    // Glyph count from maxp; 0 without one.
    std::uint32_t glyph_count() const;

    std::vector<CmapSubtable> cmap_subtables() const;
    // The glyph of `code` in the cmap subtable at `index` of
    // `cmap_subtables()`; 0 when it has none.
    std::uint32_t cmap_lookup(std::size_t index, std::uint32_t code) const;
    // The post table's glyph name.
    std::optional<std::string> glyph_name(std::uint32_t glyph_id) const;
    // Glyph name to id from the post table, for every glyph below the glyph
    // count that has a name; of two glyphs with one name the higher id wins.
    absl::flat_hash_map<std::string, std::uint32_t> post_name_map() const;
    // A copy of the table with this tag, when the face has it.
    std::optional<std::vector<std::uint8_t>> table(std::string_view tag) const;

    // OS/2 weight class; none without OS/2.
    std::optional<std::uint32_t> weight_class() const;
    bool is_italic_style() const;
    bool is_monospace() const;

    // Glyph id to Unicode from the face's Unicode cmap subtables; built by
    // the first caller, shared by every copy.
    const absl::flat_hash_map<std::uint32_t, char32_t>& glyph_id_to_unicode() const;

    const ProgramData& data() const;
    std::uint32_t face_index() const;

private:
    struct Inner;
    struct UnicodeMap;
    OpenTypeFontBlob(std::shared_ptr<Inner> inner, std::shared_ptr<UnicodeMap> unicode)
        : inner_(std::move(inner)), unicode_(std::move(unicode)) {}
    std::shared_ptr<Inner> inner_;
    std::shared_ptr<UnicodeMap> unicode_;
};

// The glyph-id-to-Unicode map of a face, built as `glyph_id_to_unicode`
// describes: Unicode subtables by priority, later code points replacing
// earlier ones. Empty when the face cannot be opened.
absl::flat_hash_map<std::uint32_t, char32_t> build_truetype_cmap_inverse(const ProgramData& data,
                                                                         std::uint32_t face_index);

// A program whose kind the document does not declare (descendants of Type 0
// fonts): an sfnt face if FreeType opens one, else CFF, else Type 1.
struct FontType {
    std::variant<OpenTypeFontBlob, CffFontBlob, Type1FontBlob> value;
    static std::optional<FontType> parse(const ProgramData& data);
};

}  // namespace pdf_interpret::font::blob
