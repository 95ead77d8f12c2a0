/*
 * Gives glyph widths and descriptor figures for the standard fonts out of fixed tables. Spellings
 * of the space and hyphen names are folded to one name before the width lookup. Two font
 * numberings are in use here: descriptor_metrics indexes by StandardFont's own value, while
 * metrics_index renumbers the fonts in another order, so the two must not be mixed.
 */
#include "pdf_standard_fonts/metrics.hpp"

#include "pdf_standard_fonts/generated.hpp"

namespace pdf_standard_fonts {

// The result is either a literal or the argument's own view, so it must not outlive the characters
// passed in.
std::string_view normalized_glyph_name(std::string_view name) {
    if (name == "nbspace" || name == "nonbreakingspace") return "space";
    if (name == "sfthyphen" || name == "softhyphen") return "hyphen";
    return name;
}

std::optional<float> published_width(std::size_t font, std::string_view glyph_name) {
    // The answer for .notdef is the same for every font and never reaches the generated table.
    if (glyph_name == ".notdef") return 250.0f;
    std::string_view name = glyph_name;
    if (name == "nbspace") {
        name = "space";
    } else if (name.size() != 7) {
        // "nbspace" is the only alias of seven characters and is handled above, so other names of
        // that length skip the comparisons.
        name = normalized_glyph_name(name);
    }
    return generated::metrics::width(font, name);
}

// Courier comes before Times and ZapfDingbats before Symbol here, unlike in StandardFont: Courier
// is 4 here, but its descriptor row is 8.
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
    // Reached only by a value that is none of the enumerators; it then counts as Helvetica.
    return 0;
}

const DescriptorMetrics& descriptor_metrics(StandardFont font) {
    // In StandardFont's order.
    static constexpr std::array<DescriptorMetrics, StandardFont::COUNT> TABLE{{
        {{-166, -225, 1000, 931}, 718, -207, 718},    // Helvetica
        {{-170, -228, 1003, 962}, 718, -207, 718},    // Helvetica-Bold
        {{-170, -225, 1116, 931}, 718, -207, 718},    // Helvetica-Oblique
        {{-174, -228, 1114, 962}, 718, -207, 718},    // Helvetica-BoldOblique
        {{-168, -218, 1000, 898}, 683, -217, 662},    // Times-Roman
        {{-168, -218, 1000, 935}, 683, -217, 676},    // Times-Bold
        {{-169, -217, 1010, 883}, 683, -217, 653},    // Times-Italic
        {{-200, -218, 996, 921}, 683, -217, 669},     // Times-BoldItalic
        {{-23, -250, 715, 805}, 629, -157, 562},      // Courier
        {{-113, -250, 749, 801}, 629, -157, 562},     // Courier-Bold
        {{-27, -250, 849, 805}, 629, -157, 562},      // Courier-Oblique
        {{-57, -250, 869, 801}, 629, -157, 562},      // Courier-BoldOblique
        {{-180, -293, 1090, 1010}, 1010, -293, 700},  // Symbol
        {{-1, -143, 981, 820}, 820, -143, 700},       // ZapfDingbats
    }};
    return TABLE[static_cast<std::size_t>(static_cast<StandardFont::Value>(font))];
}

}  // namespace pdf_standard_fonts
