/*
 * Reads a rectangle from the first four numbers of an array and orders its corners, failing if
 * fewer can be read.
 */
#include "pdf_syntax/object/rect.hpp"

#include <algorithm>

#include "pdf_syntax/object/tuple.hpp"

namespace pdf_syntax::object::rect {

std::optional<Rect> Rect::read(byte_reader::Reader& reader, const reader::ReaderContext& ctx) {
    auto array = tuple::read_array_extent(reader, ctx);
    if (!array) return std::nullopt;
    return from_arr(*array);
}

std::optional<Rect> from_arr(const array::Array& array) {
    auto it = array.iter<float>();
    double v[4];
    for (double& x : v) {
        auto f = it.next();
        if (!f) return std::nullopt;
        x = *f;
    }
    // Opposite corners may come in either order: 10 20 0 5 gives 0 5 10 20.
    return Rect{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
}

}  // namespace pdf_syntax::object::rect
