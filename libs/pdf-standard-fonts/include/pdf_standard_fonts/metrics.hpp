// The published advance widths of the 14 standard fonts by glyph name, with
// the spellings producers use for the same glyph.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "pdf_standard_fonts/standard_fonts.hpp"

namespace pdf_standard_fonts {

// The spelling under which a font program is searched for the glyph.
std::string_view normalized_glyph_name(std::string_view name);

// The published advance of a glyph name in the standard font numbered as in
// `generated::metrics`: ".notdef" is 250 in every font, "nbspace" is
// "space", other names are normalised except those of seven characters.
std::optional<float> published_width(std::size_t font, std::string_view glyph_name);

// The number under which the width tables (`generated::metrics`) keep a
// standard font; they count in another order than `StandardFont`.
std::size_t metrics_index(StandardFont font);

// The published bounding box of a standard font's glyphs and its vertical
// metrics, in thousandths of the text size: the ones its built-in program
// is drawn to. The two symbol fonts publish no capital height; their box's
// top and bottom stand for their ascent and descent.
struct DescriptorMetrics {
    std::array<std::int64_t, 4> box;
    std::int64_t ascent;
    std::int64_t descent;
    std::int64_t cap_height;
};
const DescriptorMetrics& descriptor_metrics(StandardFont font);

}  // namespace pdf_standard_fonts
