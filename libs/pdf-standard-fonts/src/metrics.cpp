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

}  // namespace pdf_standard_fonts
