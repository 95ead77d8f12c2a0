// Lexical rules on how objects are written: hexadecimal strings, object
// headers and the encoding of names.
#pragma once

#include <cstdint>
#include <vector>

#include "pdf_compliance/check/object_cache.hpp"
#include "pdf_compliance/check/stream_cache.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_syntax/bytes.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

enum class HexScan : std::uint8_t { Clean, OddCount, NonHex };

// One pass over `bytes`: the first hexadecimal string with an odd number of
// digits, or with a byte that is neither a digit nor white space. Literal
// strings and dictionary brackets are passed over; with `skip_stream_data`
// the bytes between "stream" and its end-of-line and "endstream" too.
HexScan scan_for_invalid_hex_string(pdf_syntax::Bytes bytes, bool skip_stream_data);

// The objects the table names (stream data skipped), then each page's
// content with inline image data left out; the first fault, under "6.1.6"
// ("6.1.5" at part 4).
// Then every other content stream a page shows, decoded (forms, tiling
// patterns, Type 3 glyph procedures, appearances); `streams` is the run's
// cache, when it has one.
void check_hex_strings(const pdf_syntax::pdf::Pdf& pdf, PdfALevel level, std::vector<ComplianceIssue>& issues,
                       DecodedStreamCache* streams = nullptr);

// Object headers "N G obj" with one white-space byte between the parts, at
// the start of a line and followed by white space, and "endobj" between
// end-of-line markers, in the objects the table names (stream data
// skipped). The first fault, under "6.1.8" (parts 1 and 4) or "6.1.9".
void check_object_syntax_spacing(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                 std::vector<ComplianceIssue>& issues);

// Every name of the cached objects, as a key or a value, valid UTF-8
// without a NUL byte; the first fault under "6.1.7-names".
void check_name_utf8_cached(const ObjectCache& cache, std::vector<ComplianceIssue>& issues);

namespace check_name_utf8_obj {

// Whether the dictionary, as far as examined (dictionaries to a depth of 4,
// the names directly in arrays), holds an invalid name. References are not
// followed: their objects are cache entries of their own.
bool check_dict_entries(const pdf_syntax::object::Dict& dict, int depth);

}  // namespace check_name_utf8_obj

}  // namespace pdf_compliance::check
