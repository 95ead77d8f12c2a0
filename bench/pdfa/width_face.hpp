// A WidthFace over one opened program, for the width tools of bench/: cmaps
// and advances from the shared sfnt reader, glyph names from FreeType (the
// post table, or the CFF charset of an OpenType face).
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H

#include <optional>
#include <string>
#include <string_view>

#include "pdf_font/sfnt.hpp"
#include "pdf_manip/pdfa_fonts/widths_by_code.hpp"

namespace widths_bench {

using namespace pdf_manip::pdfa_fonts;

using namespace pdf_manip::pdfa_fonts;

class FreeTypeWidthFace final : public WidthFace {
public:
    FreeTypeWidthFace(const pdf_font::sfnt::Face& sfnt, FT_Face ft) : sfnt_(sfnt), ft_(ft) {
        const char* format = FT_Get_Font_Format(ft);
        cff_ = format && std::string_view(format) == "CFF";
    }
    std::uint16_t units_per_em() const override { return sfnt_.units_per_em(); }
    std::optional<std::uint16_t> advance(std::uint16_t g) const override { return sfnt_.advance(g); }
    std::optional<std::uint16_t> unicode_glyph(char32_t c) const override { return sfnt_.unicode_glyph(c); }
    std::optional<std::uint16_t> post_glyph(std::string_view n) const override {
        return cff_ ? std::nullopt : by_name(n);
    }
    std::optional<std::uint16_t> cff_glyph(std::string_view n) const override {
        return cff_ ? by_name(n) : std::nullopt;
    }
    std::span<const pdf_font::sfnt::EncodingRecord> cmap_records() const override { return sfnt_.encoding_records(); }
    std::optional<std::uint16_t> cmap_lookup(std::size_t r, std::uint32_t code) const override {
        return sfnt_.lookup(r, code);
    }

private:
    std::optional<std::uint16_t> by_name(std::string_view n) const {
        if (!FT_HAS_GLYPH_NAMES(ft_)) return std::nullopt;
        const std::string name(n);
        const FT_UInt g = FT_Get_Name_Index(ft_, name.c_str());
        if (g == 0 && name != ".notdef") return std::nullopt;
        return static_cast<std::uint16_t>(g);
    }
    const pdf_font::sfnt::Face& sfnt_;
    FT_Face ft_;
    bool cff_ = false;
};

}  // namespace widths_bench
