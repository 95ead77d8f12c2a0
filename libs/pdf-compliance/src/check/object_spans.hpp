// Where the objects of the cross-reference table stand in the file: the raw
// scans of stream keywords, stream lengths, hexadecimal strings and object
// headers judge these bytes only. A left-over object whose entry is free, a
// comment or junk between objects is not part of the document, and stream
// data is not syntax. Library-internal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

struct ObjectSpan {
    // From the object number of "N G obj" to the end of its "endobj" (or to
    // the next object, or the end of the file, when none follows first).
    std::size_t begin = 0;
    std::size_t end = 0;
    // The stream data, from after the end-of-line that follows "stream" up
    // to its "endstream"; empty when the object holds no stream.
    std::size_t data_begin = 0;
    std::size_t data_end = 0;

    bool has_stream() const { return data_begin != 0; }
};

// The spans of the in-use entries that stand at a byte offset of the file
// (objects in object streams are inside their container's span), in file
// order, each starting at or after the end of the one before.
std::vector<ObjectSpan> object_spans(const pdf_syntax::pdf::Pdf& pdf);

// The same over raw bytes, for objects starting at the given offsets (file
// order not required).
std::vector<ObjectSpan> object_spans(std::string_view file, std::vector<std::uint64_t> offsets);

// Whether a "stream" keyword stands at `at`: not the tail of "endstream",
// and the bytes before it, white space passed over (TAB, LF, CR, space, no
// further back than `floor`), end a dictionary with ">".
bool is_stream_keyword(std::string_view file, std::size_t at, std::size_t floor);

}  // namespace pdf_compliance::check
