// The PDF/A rules that read a file's raw bytes, over arbitrary bytes: the
// stream keyword and length scan, the hexadecimal-string scanner (with and
// without skipping stream data, and over content with inline images), the
// object-header rule, and the header, cross-reference, trailer and
// fallback scans. The objects the table would name are guessed as every
// line that starts with a digit, so the spans cover most of the input. Any
// read past the input is an ASan finding; no scan may look at a byte twice
// per occurrence beyond its bounded windows.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "check/object_spans.hpp"
#include "check/raw_rules.hpp"
#include "check/raw_scans.hpp"
#include "pdf_compliance/check/objects.hpp"
#include "pdfa/identification_rules.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pdf_compliance;
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    std::vector<std::uint64_t> offsets;
    for (std::size_t i = 0; i < size; ++i) {
        if ((i == 0 || file[i - 1] == '\n') && file[i] >= '0' && file[i] <= '9') offsets.push_back(i);
    }
    const auto spans = check::object_spans(file, offsets);
    std::vector<ComplianceIssue> issues;
    check::check_stream_length(file, spans, pdf_syntax::xref::XRef(), issues);
    check::check_hex_strings_in_objects(file, spans, "6.1.6", issues);
    check::check_hex_strings_in_content(file, "6.1.6", issues);
    (void)check::scan_for_invalid_hex_string(pdf_syntax::Bytes(data, size), true);
    (void)check::scan_for_invalid_hex_string(pdf_syntax::Bytes(data, size), false);
    for (const std::uint8_t part : {1, 2, 4}) {
        check::check_object_syntax_spacing(file, spans, part, issues);
        check::check_file_header(file, part, issues);
        check::check_xref_syntax(file, part, issues);
        pdfa::rules::obj_keyword_fallback(file, part, issues, issues.size());
    }
    check::check_xref_format(file, issues);
    check::check_every_xref_keyword(file, issues);
    check::check_trailer_identifiers(file, issues);
    pdfa::rules::header_line(file, issues);
    pdfa::rules::empty_identifier_xref_stream(file, issues);
    pdfa::rules::data_after_end_marker(file, issues);
    pdfa::rules::external_file_fallback(file, issues);
    return 0;
}
