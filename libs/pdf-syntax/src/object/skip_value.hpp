// The stepping over of one value where "N G R" counts as one, as dictionaries
// and arrays outside content streams are skipped.
#pragma once

#include <cstddef>
#include <optional>

#include "pdf_syntax/byte_reader.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_syntax::detail {

// Where a sign and decimal digits from `at` end when a white-space or
// delimiter byte (or the end) follows them, as `number::skip_i32` accepts an
// integer; none otherwise. In line: every number of every dictionary and
// array goes through here.
inline std::optional<std::size_t> plain_integer_end(Bytes data, std::size_t at) {
    const std::size_t n = data.size();
    std::size_t i = at;
    if (i < n && (data[i] == '-' || data[i] == '+')) ++i;
    if (i >= n || !byte_reader::is_digit(data[i])) return std::nullopt;
    while (i < n && byte_reader::is_digit(data[i])) ++i;
    if (i < n && !byte_reader::is_stop(data[i])) return std::nullopt;
    return i;
}

// A reference when the whole "N G R" form is there, else one object. An
// integer that starts no reference is the value itself: the reference
// attempt has already found its extent, which is where the number skipping
// ends it, so it is not read a second time (most numbers in dictionaries
// and arrays are no reference). Names, strings, arrays and dictionaries
// start no integer and go to the object skipping at once. The depth limit
// is kept as the object skipping applies it.
inline bool skip_reference_or_object(byte_reader::Reader& reader, bool in_content_stream) {
    using object::MAX_NESTING_DEPTH;
    using object::Object;
    if (in_content_stream) return Object::skip(reader, true);
    const std::size_t start = reader.offset();
    if (const auto after_first = plain_integer_end(reader.data(), start)) {
        reader.jump(*after_first);
        reader.skip_white_spaces();
        if (const auto after_second = plain_integer_end(reader.data(), reader.offset())) {
            reader.jump(*after_second);
            reader.skip_white_spaces();
            if (reader.forward_tag("R")) return true;
        }
        if (reader.depth() < MAX_NESTING_DEPTH) {
            reader.jump(*after_first);
            return true;
        }
    }
    reader.jump(start);
    return Object::skip(reader, false);
}

}  // namespace pdf_syntax::detail
