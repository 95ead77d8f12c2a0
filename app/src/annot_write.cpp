#include "folivane_lib/annot_write.hpp"

namespace folivane_lib::annot_write {

using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::real32;

folivane_objkit::object::ObjectId form_xobject(folivane_objkit::document::Document& document, Dictionary resources,
                                               std::vector<std::uint8_t> content, float width, float height) {
    Dictionary dict{{"Type", "XObject"}, {"Subtype", "Form"}};
    dict.set("BBox", Array{real32(0), real32(0), real32(width), real32(height)});
    dict.set("Resources", std::move(resources));
    return document.add_object(Object(folivane_objkit::object::Stream(std::move(dict), std::move(content))));
}

std::vector<float> remap_pairs(std::span<const float> coords, float x0, float y0, float tx0, float ty0, float sx,
                               float sy) {
    std::vector<float> out(coords.begin(), coords.end());
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
        out[i] = (coords[i] - x0) * sx + tx0;
        out[i + 1] = (coords[i + 1] - y0) * sy + ty0;
    }
    return out;
}

std::vector<float> remap(std::span<const float> coords, const std::array<float, 4>& source,
                         const std::array<float, 4>& target) {
    constexpr float MIN_SIDE = 1.1920929e-7f;
    const float sw = source[2] - source[0];
    const float sh = source[3] - source[1];
    const float sx = sw > MIN_SIDE ? (target[2] - target[0]) / sw : 1.0f;
    const float sy = sh > MIN_SIDE ? (target[3] - target[1]) / sh : 1.0f;
    return remap_pairs(coords, source[0], source[1], target[0], target[1], sx, sy);
}

}  // namespace folivane_lib::annot_write
