// The 14 standard fonts: recognising them (and common aliases and look-alike
// names) in a font dictionary, drawing them with the program the font
// resolver supplies, and their published widths and metrics, so that text
// keeps its widths whatever the substitute looks like.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "pdf_interpret/cache.hpp"
#include "pdf_interpret/font.hpp"
#include "pdf_interpret/font/blob.hpp"
#include "pdf_interpret/font/encoding.hpp"
#include "pdf_interpret/font/glyph_simulator.hpp"
#include "pdf_interpret/font/simple.hpp"
#include "pdf_interpret/interpret/settings.hpp"

namespace pdf_font::font::cff {
class Table;
}

namespace pdf_interpret::font::standard_font {

// For the first twelve the value is family × 4 + italic × 2 + bold, with the
// families Helvetica 0, Courier 1 and Times 2.
enum class StandardFont : std::uint8_t {
    Helvetica,
    HelveticaBold,
    HelveticaOblique,
    HelveticaBoldOblique,
    Courier,
    CourierBold,
    CourierOblique,
    CourierBoldOblique,
    TimesRoman,
    TimesBold,
    TimesItalic,
    TimesBoldItalic,
    ZapfDingbats,
    Symbol,
};
inline constexpr std::size_t STANDARD_FONT_COUNT = 14;

// "Helvetica", "Times-BoldItalic", ...
std::string_view postscript_name(StandardFont font);
// "Helvetica Bold", "Times Roman", ...; empty for ZapfDingbats and Symbol.
std::string_view display_name(StandardFont font);
// The standard font of an exact PostScript name.
std::optional<StandardFont> from_postscript_name(std::string_view name);
// The Latin standard font of a family (0 Helvetica, 1 Courier, 2 Times) with
// these styles.
StandardFont latin_font(std::uint8_t family, bool italic, bool bold);
// Courier when fixed pitch, else Times when serif, else Helvetica, in the
// query's slant and weight.
StandardFont substitute_for_query(const FallbackFontQuery& query);

// The published advance of a glyph name: ".notdef" is 250 in every font,
// "nbspace" is "space", other names are normalised except those of seven
// characters.
std::optional<float> get_width(StandardFont font, std::string_view glyph_name);
VerticalMetrics canonical_metrics(StandardFont font);

// The standard font a dictionary names, and whether the name was exact
// (one of the 14 PostScript names) rather than an alias or a guess.
std::optional<std::pair<StandardFont, bool>> select_standard_font(const pdf_syntax::object::Dict& font_dict,
                                                                  const pdf_syntax::object::Dict& descriptor);

// A glyph name for each code, where there is one.
using CodeNames = std::array<std::optional<std::string>, 256>;

// A parsed bare CFF program together with the bytes it reads.
class CffProgram {
public:
    // None when the bytes are not a usable SID-keyed CFF program.
    static std::shared_ptr<const CffProgram> parse(std::shared_ptr<const std::vector<std::uint8_t>> data);
    ~CffProgram();

    const pdf_font::font::cff::Table& table() const { return *table_; }
    const std::shared_ptr<const std::vector<std::uint8_t>>& data() const { return data_; }

private:
    CffProgram() = default;
    std::shared_ptr<const std::vector<std::uint8_t>> data_;
    std::unique_ptr<pdf_font::font::cff::Table> table_;
};

// The substitute program: bare CFF, or an sfnt face with its post names.
struct StandardFontBlob {
    struct OpenType {
        blob::OpenTypeFontBlob blob;
        std::shared_ptr<const absl::flat_hash_map<std::string, std::uint32_t>> names;
    };
    std::variant<blob::CffFontBlob, OpenType> program;

    static std::optional<StandardFontBlob> from_data(const blob::ProgramData& data, std::uint32_t face_index);
};

// A standard font drawn with a substitute program: widths from the
// dictionary or the published metrics, codes through Differences and the
// encoding (the font's own for the symbol fonts), outlines stretched to the
// width the document expects.
class StandardKind final : public FontKind {
public:
    // When the dictionary names a standard font (substitute flag set unless
    // the name was exact); none without a match, a program or widths.
    static std::shared_ptr<const StandardKind> create(const pdf_syntax::object::Dict& font_dict,
                                                      const interpret::FontResolver& resolver,
                                                      const cache::Cache& cache);
    // `program_names` (when set) are the names a document's own program,
    // refused as a whole, still gives the codes the dictionary leaves to it:
    // those codes are drawn, measured and read by them instead of by the
    // substitute's own encoding.
    static std::shared_ptr<const StandardKind> new_with_standard(
        const pdf_syntax::object::Dict& font_dict, StandardFont font, bool substitute,
        const interpret::FontResolver& resolver, const cache::Cache& cache,
        std::shared_ptr<const CodeNames> program_names = nullptr);
    // A standard font with no dictionary (substitute flag set).
    static std::shared_ptr<const StandardKind> create(StandardFont font, const interpret::FontResolver& resolver,
                                                      const cache::Cache& cache);

    // A copy that reads codes through `encoding` instead of the font's own;
    // with `high_codes_only`, only codes of 128 and above. The symbol fonts
    // keep their own encoding.
    std::shared_ptr<const StandardKind> with_encoding(Encoding encoding, bool high_codes_only) const;

    FontType font_type() const override { return FontType::Type1; }
    std::uint32_t map_code(std::uint32_t code) const override;
    Advance code_advance(std::uint32_t code) const override { return Advance{glyph_width(code).value_or(0), 0}; }
    // Stretched to the width the document expects for `code` when `code`
    // maps to `glyph_id`; as drawn by the program otherwise.
    geometry::BezPath outline_glyph(std::uint32_t glyph_id, std::uint32_t code) const override;
    std::optional<std::string> char_code_to_unicode(std::uint32_t code) const override;
    std::optional<std::string> postscript_name() const override {
        return std::string(standard_font::postscript_name(font_));
    }
    std::optional<VerticalMetrics> font_metrics() const override { return canonical_metrics(font_); }

    // Table entry, MissingWidth when declared, else the published width of
    // the code's glyph name.
    std::optional<float> glyph_width(std::uint32_t code) const;
    std::optional<std::string_view> code_to_ps_name(std::uint8_t code) const;
    // The text of a code of Symbol or ZapfDingbats by the first of its
    // `pdf_standard_fonts::symbol_font_text_names` that reads as a
    // character (the font's own glyph names first: ZapfDingbats' a1 ...
    // a206 are its dingbats, not "a" and a number); none for other fonts.
    std::optional<std::string> symbol_text(std::uint8_t code) const;

    StandardFont standard_font() const { return font_; }
    bool is_substitute() const { return substitute_; }
    const std::optional<std::string>& base_font() const { return base_font_; }
    const Widths& widths() const { return widths_; }
    bool has_missing_width() const { return has_missing_width_; }
    const StandardFontBlob& program() const { return blob_; }

protected:
    // The text of a code comes from the font's own tables alone.
    bool unicode_depends_on_code_only() const override { return true; }

private:
    explicit StandardKind(StandardFontBlob blob) : blob_(std::move(blob)) {}

    StandardFont font_ = StandardFont::Helvetica;
    Widths widths_;
    bool has_missing_width_ = false;
    SimpleEncoding encoding_;
    StandardFontBlob blob_;
    std::optional<std::string> base_font_;
    bool substitute_ = true;
    // See `new_with_standard`; they stand before the font's own encoding.
    std::shared_ptr<const CodeNames> program_names_;
    // For Symbol and ZapfDingbats: the predefined encoding the dictionary
    // names (`encoding_` keeps the font's own, which it draws by), for the
    // text alone.
    std::optional<Encoding> named_encoding_;
    // Set by `with_encoding`.
    std::optional<Encoding> override_;
    bool high_codes_only_ = false;
    // Glyph ids found by name, per code.
    glyph_simulator::CodeGlyphs glyphs_;
};

}  // namespace pdf_interpret::font::standard_font
