// The conversion of the open document to PDF/A as the application runs it:
// the user's level text read, the serialised model converted, the result
// re-opened, written and validated at that level.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "folivane_lib/records/answer_records.hpp"
#include "folivane_objkit/document.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_manip/pdfa.hpp"

namespace folivane_lib {

struct ParsedPdfALevel {
    pdf_compliance::PdfALevel level;
    // None for the PDF/A-4 levels, which the converter does not make.
    std::optional<pdf_manip::pdfa::PdfATarget> target;
};

// "PDF/A-2B", " pdfa-2b ", "pdf/a2b", "A-2B", "2b" and "2" all name 2b:
// trimmed, lower-cased (Unicode, root locale), the first of the prefixes
// "pdf/a-", "pdfa-", "pdf/a", "pdfa", "a-", "a" removed and trimmed again.
// Anything else gives "Unknown PDF/A level: '{}'. Expected: 1a, 1b, 2a, 2b,
// 2u, 3a, 3b, 3u, 4, 4f, 4e" with the lower-cased text.
std::expected<ParsedPdfALevel, std::string> parse_pdfa_level(std::string_view text);

// The bytes-to-bytes conversion, which calls its last argument once it no
// longer needs the input; tests pass their own.
using PdfABytesConverter =
    std::function<std::expected<std::pair<folivane_objkit::object::Bytes, pdf_manip::pdfa::PdfAConvertReport>,
                                pdf_manip::pdfa::PdfAConvertError>(
        std::span<const std::uint8_t>, const pdf_manip::pdfa::PdfAConvertOptions&, const std::function<void()>&)>;

// Converts the document (serialised in full) at the level, opens the
// converted bytes with the engine, writes them over `output_path` only once
// they open, and validates them at that level. The failure texts: the two
// level texts, "PDF/A-4 is not supported by the converter; choose 1b, 2a,
// 2b, 2u, 3a, 3b or 3u", "Failed to serialize document: {}", "PDF/A
// conversion failed: {}", "The PDF/A output could not be re-parsed: {}"
// (nothing written) and "Failed to save PDF/A document: {}". The document is
// only serialised, not changed.
std::expected<commands::PdfAConvertResult, std::string> convert_doc_to_pdfa(
    folivane_objkit::document::Document& document, std::string_view level_text, const std::string& output_path,
    const PdfABytesConverter& convert = pdf_manip::pdfa::convert_bytes_releasing_input);

}  // namespace folivane_lib
