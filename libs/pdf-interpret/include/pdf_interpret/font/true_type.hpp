// Simple fonts of Subtype TrueType and OpenType: an embedded TrueType or
// OpenType program (FontFile2), a substitute for a standard font, or, when
// neither can be had but the font still describes its text, a text-only
// font that extraction can read and the renderer draws empty.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <array>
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

namespace pdf_interpret::font::true_type {

// An embedded program as the resource cache keeps it.
struct EmbeddedProgram {
    blob::OpenTypeFontBlob blob;
    // Glyph names of the post table.
    std::shared_ptr<const absl::flat_hash_map<std::string, std::uint32_t>> names;
    // The program's CFF table, when it has one.
    std::optional<blob::CffFontBlob> cff;

    // The program of a FontFile2 stream's decoded bytes; none when FreeType
    // cannot open them as a face.
    static std::optional<EmbeddedProgram> read(const blob::ProgramData& bytes);
};

// The glyph of a one-byte code through the program's own cmap: (3,0)/(3,1)
// at the code and in the 0xF000, 0xF100 and 0xF200 pages, then (1,0); 0
// when none has it.
std::uint32_t cmap_glyph(const blob::OpenTypeFontBlob& face, std::uint8_t code);

// The character a code stands for in the cmap subtable that finds its
// glyph: the (1,0) cmap is keyed by Mac OS Roman codes, a (3,1) cmap by the
// character itself, and the (3,0) symbol cmap (or the 0xF000 pages) by
// Windows ANSI codes. None when no subtable has the code, or when it stands
// for a control character.
std::optional<char32_t> cmap_character(const blob::OpenTypeFontBlob& face, std::uint8_t code);

// The text of a code that neither a ToUnicode map nor an encoding name
// gives, read from the program alone, as the read side reads it: the post
// table's name of the glyph the cmap finds, else the cmap's character.
std::optional<std::string> program_code_text(const blob::OpenTypeFontBlob& face, std::uint8_t code);

class EmbeddedKind {
public:
    EmbeddedKind(Widths widths, SimpleEncoding encoding, std::optional<std::uint32_t> flags, EmbeddedProgram program,
                 std::optional<std::string> base_font)
        : widths(std::move(widths)),
          encoding(std::move(encoding)),
          flags(flags),
          program(std::move(program)),
          base_font(std::move(base_font)) {}

    std::uint32_t map_code(std::uint8_t code) const;
    // The Differences name, else the base encoding's.
    std::optional<std::string_view> code_to_name(std::uint8_t code) const { return encoding.name(code); }

    Widths widths;
    SimpleEncoding encoding;
    // Descriptor Flags when made only of defined bits.
    std::optional<std::uint32_t> flags;
    EmbeddedProgram program;
    std::optional<std::string> base_font;
    // The font's /Encoding is a dictionary without /BaseEncoding: a
    // nonsymbolic font reads the codes it leaves unnamed as WinAnsiEncoding's.
    bool unnamed_codes_are_winansi = false;

private:
    std::uint32_t lookup(std::uint8_t code) const;
    // A glyph name through the (3,1) cmap, the (1,0) cmap, the post names and "gNN".
    std::uint32_t lookup_name(std::string_view name) const;
    glyph_simulator::CodeGlyphs glyphs_;
};

struct TextOnlyKind {
    Widths widths;
    std::optional<std::string> base_font;
    std::uint32_t weight = 400;
    bool fixed_pitch = false;
    bool serif = false;
    bool italic = false;
};

using Kind = std::variant<std::shared_ptr<const standard_font::StandardKind>, EmbeddedKind, TextOnlyKind>;

class TrueTypeFont final : public FontKind {
public:
    // None when there is neither program, substitute nor Unicode information.
    static std::shared_ptr<const TrueTypeFont> create(const pdf_syntax::object::Dict& font_dict,
                                                      const interpret::InterpreterSettings& settings,
                                                      const cache::Cache& cache);

    FontType font_type() const override { return FontType::TrueType; }
    std::uint32_t map_code(std::uint32_t code) const override;
    Advance code_advance(std::uint32_t code) const override { return Advance{glyph_width(code), 0}; }
    geometry::BezPath outline_glyph(std::uint32_t glyph_id, std::uint32_t code) const override;
    std::optional<std::string> char_code_to_unicode(std::uint32_t code) const override;
    std::optional<std::string> postscript_name() const override;
    std::optional<VerticalMetrics> font_metrics() const override;
    std::optional<outline::OutlineFontData> font_data() const override;

    // In thousandths; 0 when unknown.
    float glyph_width(std::uint32_t code) const;
    const Kind& kind() const { return kind_; }

protected:
    // The text of a code comes from the font's own tables alone.
    bool unicode_depends_on_code_only() const override { return true; }

private:
    TrueTypeFont() = default;
    std::optional<std::string_view> glyph_name_of(std::uint8_t code) const;

    Kind kind_;
    std::shared_ptr<const pdf_font::cmap::CMap> to_unicode_;
    std::optional<SynthesizedMap> synthesized_;
    cache::Key cache_key_ = 0;
};

}  // namespace pdf_interpret::font::true_type
