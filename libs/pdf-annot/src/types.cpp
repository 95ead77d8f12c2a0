/*
 * Maps annotation types to their PDF names and back through one table, and picks a colour space by
 * counting the leading numbers of an array.
 */
#include "pdf_annot/types.hpp"

#include <algorithm>
#include <vector>

namespace pdf_annot::types {

namespace {

// The order must match the enumerator values of AnnotationType, because both lookups treat a table
// index as the enum value.
constexpr std::array<std::string_view, 22> NAMES = {
    "Text",           "Link",      "FreeText", "Line",      "Square", "Circle", "Polygon", "PolyLine",
    "Highlight",      "Underline", "Squiggly", "StrikeOut", "Stamp",  "Caret",  "Ink",     "Popup",
    "FileAttachment", "Sound",     "Widget",   "Watermark", "Redact", "Movie"};

}  // namespace

std::string_view name_of(AnnotationType type) { return NAMES[static_cast<std::size_t>(type)]; }

std::optional<AnnotationType> annotation_type_from_name(std::string_view name) {
    const auto it = std::find(NAMES.begin(), NAMES.end(), name);
    if (it == NAMES.end()) return std::nullopt;
    return static_cast<AnnotationType>(it - NAMES.begin());
}

Color color_from_array(const pdf_syntax::object::array::Array& array) {
    std::vector<float> values;
    auto it = array.iter<float>();
    // Up to five numbers are read so that four can be told from too many: [0 0 0 1 1] reaches five
    // and becomes Transparent.
    while (values.size() < 5) {
        auto v = it.next();
        if (!v) break;
        values.push_back(*v);
    }
    switch (values.size()) {
        case 1:
            return Gray{values[0]};
        case 3:
            return Rgb{{values[0], values[1], values[2]}};
        case 4:
            return Cmyk{{values[0], values[1], values[2], values[3]}};
        default:
            return Transparent{};
    }
}

}  // namespace pdf_annot::types
