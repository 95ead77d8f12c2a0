// Type 3 fonts: each glyph is a small content stream of the document (a
// glyph procedure of the font's CharProcs), drawn by running it in a context
// of its own. Codes are single bytes; they map to glyph names through the
// font's encoding and Differences, and to text through ToUnicode or the
// glyph names.
//
// A renderer draws a Type 3 glyph from its draw_glyph with
// `Type3::render_glyph`: a coloured glyph (d0) runs on the renderer itself,
// a shape glyph (d1) through `Type3ShapeGlyphDevice`, which paints
// everything with the text's paint.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "pdf_font/cmap.hpp"
#include "pdf_interpret/device.hpp"
#include "pdf_interpret/font.hpp"
#include "pdf_interpret/font/encoding.hpp"
#include "pdf_interpret/font/glyph_simulator.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_interpret::font::type3 {

// Operators one outermost Type 3 glyph may run, counting the glyph
// procedures of every Type 3 glyph drawn inside it: glyphs that show glyphs
// of their own font several times would otherwise multiply the work with
// every level of nesting.
// Each glyph drawn inside weighs as much as a form XObject: it makes a
// context and loads its font anew.
inline constexpr std::uint64_t GLYPH_OPERATOR_BUDGET = 100'000;
inline constexpr std::uint64_t NESTED_GLYPH_WEIGHT = 100;

// Width of a FontBBox side below which the box counts as unknown ([0 0 0 0]
// is common): the glyph's context is then not bounded by it.
inline constexpr double UNKNOWN_BBOX_EXTENT = 1.0 / 256.0;

class Type3 final : public FontKind {
public:
    // None when FirstChar, LastChar and Widths are all present and LastChar
    // is below FirstChar. The ToUnicode map is read with the settings' CMap
    // resolver and warning sink.
    static std::shared_ptr<const Type3> create(const pdf_syntax::object::Dict& dict,
                                               const interpret::InterpreterSettings& settings,
                                               const cache::Cache& cache);

    FontType font_type() const override { return FontType::Type3; }
    // The glyph number of the code's glyph name (Differences, else the base
    // encoding); names are numbered as they are first met, 0 for ".notdef"
    // and for codes without name.
    std::uint32_t map_code(std::uint32_t code) const override;
    // The Widths entry (else MissingWidth) scaled by the font matrix, in
    // thousandths of a text space unit.
    Advance code_advance(std::uint32_t code) const override;
    std::optional<std::string> char_code_to_unicode(std::uint32_t code) const override;

    // The text of the code's glyph name (Differences, then the base encoding).
    std::optional<std::string> encoding_name_to_unicode(std::uint8_t code) const;
    // The glyph name of a glyph number.
    std::optional<std::string> glyph_name(std::uint32_t glyph_id) const { return glyphs_.glyph_to_string(glyph_id); }
    // The glyph procedure of a glyph name.
    std::optional<pdf_syntax::object::Stream> glyph_procedure(std::string_view name) const;

    const geometry::Affine& font_matrix() const { return font_matrix_; }
    // x0 y0 x1 y1; all 0 when the font has none.
    const std::array<double, 4>& font_bbox() const { return font_bbox_; }
    const pdf_syntax::object::Dict& dict() const { return dict_; }

    // Draws a glyph of a Type 3 font on `device`: `transform` and
    // `glyph_transform` as the device's draw_glyph received them. Nothing is
    // drawn for a glyph without procedure or whose procedure does not decode.
    // A glyph procedure that (through any number of levels) draws the glyph
    // it belongs to stops there with the nesting warning.
    static void render_glyph(const Type3Glyph& glyph, const geometry::Affine& transform,
                             const geometry::Affine& glyph_transform, const types::Paint& paint,
                             device::Device& device);

private:
    Type3() = default;

    std::vector<std::optional<float>> widths_;
    float missing_width_ = 0;
    std::shared_ptr<const pdf_font::cmap::CMap> to_unicode_;
    Encoding base_encoding_ = Encoding::BuiltIn;
    absl::flat_hash_map<std::uint8_t, std::string> differences_;
    pdf_syntax::object::Dict dict_;
    // The key of the dictionary's source bytes.
    cache::Key key_ = 0;
    absl::flat_hash_map<std::string, pdf_syntax::object::Stream> procedures_;
    glyph_simulator::GlyphSimulator glyphs_;
    glyph_simulator::CodeGlyphs code_glyphs_;
    // The first of the five ligature codes (ff, fi, fl, ffi, ffl) when the
    // font names a TeX text font whose encoding puts them there.
    std::optional<std::uint8_t> tex_ligatures_;
    std::array<double, 4> font_bbox_{0, 0, 0, 0};
    geometry::Affine font_matrix_{0.001, 0, 0, 0.001, 0, 0};
};

// The text of a Type 3 glyph: the code's reading, or, when that is a single
// combining mark, the reading with combining-mark readings set aside.
std::optional<std::string> as_unicode(const Type3Glyph& glyph);

// Runs a shape glyph's content: paths, rectangles and image masks are
// painted with one paint, raster images are dropped, glyphs pass on with
// their own paint, clips pass on, and soft masks, blend modes, groups and
// marked content have no effect.
class Type3ShapeGlyphDevice final : public device::Device {
public:
    Type3ShapeGlyphDevice(types::Paint paint, device::Device& inner) : paint_(std::move(paint)), inner_(inner) {}

    void draw_path(const geometry::BezPath& path, const geometry::Affine& transform, const types::Paint& paint,
                   const types::PathDrawMode& mode) override;
    void draw_rect(const geometry::Rect& rect, const geometry::Affine& transform, const types::Paint& paint,
                   const types::PathDrawMode& mode) override;
    void draw_glyph(const Glyph& glyph, const geometry::Affine& transform, const geometry::Affine& glyph_transform,
                    const types::Paint& paint, const types::GlyphDrawMode& mode) override;
    void draw_image(const types::Image& image, const geometry::Affine& transform) override;
    void push_clip_path(const geometry::BezPath& path, types::FillRule rule) override;
    void pop_clip_path() override;
    // The glyph's own graphics state reaches what it paints: a soft mask
    // (glyphs painted through one, as PDF.js test files have them), a blend
    // mode and transparency groups.
    void set_soft_mask(const std::optional<soft_mask::SoftMask>& mask) override;
    void set_blend_mode(types::BlendMode mode) override;
    void push_transparency_group(float opacity, const std::optional<soft_mask::SoftMask>& mask,
                                 types::BlendMode mode) override;
    void pop_transparency_group() override;

private:
    types::Paint paint_;
    device::Device& inner_;
};

// The font a Type3 dictionary describes; none when it cannot be used.
std::optional<Font> load_type3(const pdf_syntax::object::Dict& dict, const interpret::InterpreterSettings& settings,
                               const cache::Cache& cache);

}  // namespace pdf_interpret::font::type3
