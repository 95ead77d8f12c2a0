// The quick reading of the plain forms of numbers, for the readers of this
// library that must know a number's extent as the skipping of objects finds
// it: a number read here ends where that skipping ends it.
#pragma once

#include <optional>

#include "pdf_syntax/byte_reader.hpp"
#include "pdf_syntax/object/number.hpp"

namespace pdf_syntax::object::number {

// The number at the reader's offset when it is written plainly: an optional
// sign, at most eighteen digits with at most one "." among them, then white
// space or a delimiter; the reader after it. None, with the reader unmoved,
// for any other form and wherever the bytes left are too few to read it a
// word at a time (read_number then gives it).
std::optional<Number> read_plain_number(byte_reader::Reader& reader);

}  // namespace pdf_syntax::object::number
