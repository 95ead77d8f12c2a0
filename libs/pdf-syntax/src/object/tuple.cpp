/*
 * Finds an array's extent by skipping over it, leaving its elements unparsed, and logs surplus
 * elements.
 */
#include "pdf_syntax/object/tuple.hpp"

#include <folivane_support/log.hpp>

namespace pdf_syntax::object::tuple {

std::optional<array::Array> read_array_extent(byte_reader::Reader& reader, const reader::ReaderContext& ctx) {
    const std::size_t start = reader.offset();
    if (!array::Array::skip(reader, ctx.in_content_stream())) {
        // On failure the reader returns to where it started.
        reader.jump(start);
        return std::nullopt;
    }
    // Leaves out both brackets: a skip from 10 to 15 shares 11 to 14.
    return array::Array(ctx, reader.share(start + 1, reader.offset() - 1));
}

void warn_excess_elements() {
    folivane_support::log::warn("pdf_syntax::object::array", "found excess elements in array");
}

}  // namespace pdf_syntax::object::tuple
