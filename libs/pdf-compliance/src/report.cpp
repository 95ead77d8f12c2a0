/*
 * Turns a part and conformance, or a level's name, into a PdfALevel, gives severities their text
 * and tells whether a list of issues holds an error. detect_pdfa_level chains the XMP look-up, the
 * lenient parse and from_parts, so its answer is what the document claims, not a verdict on it.
 */
#include "pdf_compliance/report.hpp"

#include <algorithm>

#include "folivane_support/text.hpp"
#include "pdf_compliance/check/xmp_text.hpp"

namespace pdf_compliance {

std::optional<PdfALevel> PdfALevel::from_parts(std::uint8_t part, std::string_view conformance) {
    // ASCII case only, and only a one-byte text counts as a letter.
    auto is = [&](std::string_view letter) {
        return folivane_support::text::ascii_eq_ignore_case(conformance, letter);
    };
    switch (part) {
        case 1:
            return is("A") ? A1a : A1b;
        case 2:
            // Unknown letters fall to the part's last choice: part 2 with "u" gives A2u, with "X"
            // or an empty text A2b.
            return is("A") ? A2a : is("U") ? A2u : A2b;
        case 3:
            return is("A") ? A3a : is("U") ? A3u : A3b;
        case 4:
            return is("F") ? A4f : is("E") ? A4e : A4;
        default:
            return std::nullopt;
    }
}

std::optional<PdfALevel> PdfALevel::from_name(std::string_view name) {
    for (const PdfALevel level : all()) {
        if (level.name() == name) return level;
    }
    return std::nullopt;
}

std::string_view to_string(Severity severity) {
    switch (severity) {
        case Severity::Error:
            return "error";
        case Severity::Warning:
            return "warning";
        case Severity::Info:
            return "info";
    }
    // Reached for a value outside the enumerators, which then reads as an error.
    return "error";
}

bool no_errors(const std::vector<ComplianceIssue>& issues) {
    return std::none_of(issues.begin(), issues.end(),
                        [](const ComplianceIssue& issue) { return issue.severity == Severity::Error; });
}

std::optional<PdfALevel> detect_pdfa_level(const pdf_syntax::pdf::Pdf& pdf) {
    const auto packet = check::get_xmp_metadata(pdf);
    if (!packet) return std::nullopt;
    const auto claim = check::parse_xmp_pdfa_lenient(*packet);
    if (!claim) return std::nullopt;
    // A claim without conformance passes as empty text: part 4 then gives A4, part 1 A1b.
    return PdfALevel::from_parts(claim->part, claim->conformance.value_or(""));
}

}  // namespace pdf_compliance
