#include "pdf_standard_fonts/metrics.hpp"

#include "pdf_standard_fonts/generated.hpp"

namespace pdf_standard_fonts {

std::string_view normalized_glyph_name(std::string_view name) {
    if (name == "nbspace" || name == "nonbreakingspace") return "space";
    if (name == "sfthyphen" || name == "softhyphen") return "hyphen";
    return name;
}

std::optional<float> published_width(std::size_t font, std::string_view glyph_name) {
    if (glyph_name == ".notdef") return 250.0f;
    std::string_view name = glyph_name;
    if (name == "nbspace") {
        name = "space";
    } else if (name.size() != 7) {
        name = normalized_glyph_name(name);
    }
    return generated::metrics::width(font, name);
}

std::size_t metrics_index(StandardFont font) {
    switch (font) {
        case StandardFont::Helvetica:
            return 0;
        case StandardFont::HelveticaBold:
            return 1;
        case StandardFont::HelveticaOblique:
            return 2;
        case StandardFont::HelveticaBoldOblique:
            return 3;
        case StandardFont::Courier:
            return 4;
        case StandardFont::CourierBold:
            return 5;
        case StandardFont::CourierOblique:
            return 6;
        case StandardFont::CourierBoldOblique:
            return 7;
        case StandardFont::TimesRoman:
            return 8;
        case StandardFont::TimesBold:
            return 9;
        case StandardFont::TimesItalic:
            return 10;
        case StandardFont::TimesBoldItalic:
            return 11;
        case StandardFont::ZapfDingbats:
            return 12;
        case StandardFont::Symbol:
            return 13;
    }
    return 0;
}

}  // namespace pdf_standard_fonts
