// Simple fonts of Subtype Type1 and MMType1: an embedded Type 1 program
// (FontFile), an embedded bare CFF program (FontFile3), or a substitute for
// one of the standard fonts, which is also what a font whose program cannot
// be used falls back to.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "pdf_interpret/font.hpp"
#include "pdf_interpret/font/blob.hpp"
#include "pdf_interpret/font/glyph_names.hpp"
#include "pdf_interpret/font/glyph_simulator.hpp"
#include "pdf_interpret/font/simple.hpp"
#include "pdf_interpret/font/standard_font.hpp"

namespace pdf_interpret::font::type1 {

// What both embedded kinds read from the dictionary.
struct EmbeddedCommon {
    Widths widths;
    bool has_missing_width = false;
    SimpleEncoding encoding;
    // The standard font the dictionary names or resembles.
    std::optional<standard_font::StandardFont> standard;
    std::optional<std::string> base_font;
    std::optional<VerticalMetrics> metrics;

    // Widths read from the program for codes the dictionary gives none:
    // each costs a charstring run, and the same codes come back on every
    // line. One slot per code: 0 not read yet, 1 the program has none, else
    // the float's bits with bit 32 set. Fonts are shared between threads.
    struct ProgramWidths {
        std::array<std::atomic<std::uint64_t>, 256> slots{};
    };
    std::shared_ptr<ProgramWidths> program_widths = std::make_shared<ProgramWidths>();
};

struct Type1Kind : EmbeddedCommon {
    blob::Type1FontBlob program;
    // Program glyphs are found by name: each name gets a stable id.
    glyph_simulator::GlyphSimulator simulator;
    // The id of each code's name, found through the simulator on first use.
    glyph_simulator::CodeGlyphs code_glyphs;

    std::optional<std::string_view> code_to_ps_name(std::uint8_t code) const;
    // The charstring advance of the code's glyph (else of its normalised
    // name, else of .notdef), scaled by the font matrix.
    std::optional<float> font_program_width(std::uint8_t code) const;
};

struct CffKind : EmbeddedCommon {
    blob::CffFontBlob program;

    std::optional<std::string_view> code_to_ps_name(std::uint8_t code) const;
    std::uint32_t map_code(std::uint8_t code) const;

    // Glyph ids already mapped, one slot per code holding the id plus one
    // (zero: not mapped yet). Mapping goes by glyph name through the
    // program's string and charset tables, which costs far more than the
    // glyph it serves; fonts are shared between threads, hence atomics.
    struct MappedCodes {
        std::array<std::atomic<std::uint32_t>, 256> slots{};
    };
    std::shared_ptr<MappedCodes> mapped = std::make_shared<MappedCodes>();

private:
    std::uint32_t map_code_uncached(std::uint8_t code) const;
};

using Kind = std::variant<std::shared_ptr<const standard_font::StandardKind>, Type1Kind, CffKind>;

class Type1Font final : public FontKind {
public:
    // None only when even the standard substitute cannot be made.
    static std::shared_ptr<const Type1Font> create(const pdf_syntax::object::Dict& font_dict,
                                                   const interpret::InterpreterSettings& settings,
                                                   const cache::Cache& cache);
    // A standard font without dictionary: no ToUnicode, no synthesised map.
    static std::shared_ptr<const Type1Font> from_standard(std::shared_ptr<const standard_font::StandardKind> kind);

    FontType font_type() const override { return FontType::Type1; }
    std::uint32_t map_code(std::uint32_t code) const override;
    Advance code_advance(std::uint32_t code) const override { return Advance{glyph_width(code).value_or(0), 0}; }
    geometry::BezPath outline_glyph(std::uint32_t glyph_id, std::uint32_t code) const override;
    std::optional<std::string> char_code_to_unicode(std::uint32_t code) const override;
    std::optional<std::string> postscript_name() const override;
    std::optional<std::string> declared_name() const override;
    std::optional<VerticalMetrics> font_metrics() const override;
    std::optional<VerticalMetrics> substitute_metrics() const override;

    std::optional<float> glyph_width(std::uint32_t code) const;
    // BaseFont, else the standard font's name.
    std::optional<std::string> document_name() const;
    const Kind& kind() const { return kind_; }
    // The glyph name of a code by kind; for a substitute, the name a refused
    // program still gives the code comes first (see `StandardKind`).
    std::optional<std::string_view> code_to_ps_name(std::uint8_t code) const;

protected:
    // The text of a code comes from the font's own tables alone.
    bool unicode_depends_on_code_only() const override { return true; }

private:
    Type1Font() = default;
    std::optional<standard_font::StandardFont> matching_standard() const;

    Kind kind_;
    std::shared_ptr<const pdf_font::cmap::CMap> to_unicode_;
    std::optional<SynthesizedMap> synthesized_;
};

// The first two Unicode readings of a simple font's code: ToUnicode (a
// reading made only of control characters gives way to `glyph_name_text`
// when that has text), then the map synthesised from the encoding. None:
// neither knows the code.
std::optional<std::string> simple_table_unicode(const pdf_font::cmap::CMap* to_unicode,
                                                const std::optional<SynthesizedMap>& synthesized, std::uint32_t code,
                                                const std::function<std::optional<std::string>()>& glyph_name_text);

}  // namespace pdf_interpret::font::type1
