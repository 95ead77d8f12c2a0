// The 14 standard fonts and the font kind that draws one of them with the
// program the font resolver supplies (the built-in CFF programs by default).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "pdf_interpret/cache.hpp"
#include "pdf_interpret/font.hpp"
#include "pdf_interpret/font/encoding.hpp"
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
// The standard font of an exact PostScript name.
std::optional<StandardFont> from_postscript_name(std::string_view name);
// The Latin standard font of a family (0 Helvetica, 1 Courier, 2 Times) with
// these styles.
StandardFont latin_font(std::uint8_t family, bool italic, bool bold);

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

// A Type 1 font that draws a standard font with a substitute CFF program and
// no font dictionary: codes through the program's own encoding, widths and
// outlines from the program.
class StandardKind final : public FontKind {
public:
    // None when the resolver supplies no program or the program does not
    // parse. The parsed program is kept in the cache, keyed by its bytes.
    static std::shared_ptr<const StandardKind> create(StandardFont font, const interpret::FontResolver& resolver,
                                                      const cache::Cache& cache);

    // A copy that reads codes through `encoding` instead of the program's
    // own encoding; with `high_codes_only`, only codes of 128 and above. The
    // symbol fonts keep their own encoding.
    std::shared_ptr<const StandardKind> with_encoding(Encoding encoding, bool high_codes_only) const;

    FontType font_type() const override { return FontType::Type1; }
    std::uint32_t map_code(std::uint32_t code) const override;
    Advance code_advance(std::uint32_t code) const override;
    geometry::BezPath outline_glyph(std::uint32_t glyph_id, std::uint32_t code) const override;

    StandardFont standard_font() const { return font_; }
    // The glyph name the code selects, when the encoding in use has one.
    std::optional<std::string_view> code_to_ps_name(std::uint8_t code) const;

private:
    StandardKind(StandardFont font, std::shared_ptr<const CffProgram> program)
        : font_(font), program_(std::move(program)) {}

    struct CodeEntry {
        bool known = false;
        std::uint16_t glyph_id = 0;
        float width = 0;
    };
    const CodeEntry& entry(std::uint8_t code) const;
    // The encoding a code is read through; none: the program's own.
    std::optional<Encoding> encoding_for(std::uint8_t code) const;

    StandardFont font_;
    std::shared_ptr<const CffProgram> program_;
    std::optional<Encoding> encoding_;
    bool high_codes_only_ = false;
    // Filled on first use of each code: finding a glyph by name walks the
    // program's string table, and a width runs its charstring.
    mutable std::array<CodeEntry, 256> codes_{};
};

}  // namespace pdf_interpret::font::standard_font
