// Rectangles: four numbers in an array, normalised so that x0 <= x1 and y0 <= y1.
#pragma once

#include <optional>

#include "pdf_syntax/object/array.hpp"

namespace pdf_syntax::object::rect {

struct Rect {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;

    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    friend bool operator==(const Rect&, const Rect&) = default;

    static std::optional<Rect> read(byte_reader::Reader& reader, const reader::ReaderContext& ctx);
};

// The first four elements as 32-bit floats (references followed); further
// elements are ignored; fewer than four numbers give none.
std::optional<Rect> from_arr(const array::Array& array);

}  // namespace pdf_syntax::object::rect
