/*
 * Runs the PDF/A validator on an open document and turns its report into the result record of the
 * command layer. The verdict, the level text, both counters and the issue list are taken from one
 * and the same report, so they cannot disagree. Severities become lower-case words on the way.
 */
#include "folivane_lib/pdfa_results.hpp"

#include "pdf_compliance/pdfa/validate.hpp"

namespace folivane_lib {

namespace {

std::string severity_text(pdf_compliance::Severity severity) {
    switch (severity) {
        case pdf_compliance::Severity::Error:
            return "error";
        case pdf_compliance::Severity::Warning:
            return "warning";
        case pdf_compliance::Severity::Info:
            break;
    }
    // Info leaves the switch by its break, so a value outside the three enumerators also ends up
    // as "info".
    return "info";
}

}  // namespace

std::string pdfa_level_text(pdf_compliance::PdfALevel level) {
    // Part 2 with a conformance letter of "b" reads "PDF/A-2b".
    return "PDF/A-" + std::to_string(level.part()) + std::string(level.conformance_letter());
}

commands::PdfAValidationResult pdfa_validation_result(const pdf_engine::document::PdfDocument& document,
                                                      pdf_compliance::PdfALevel level) {
    const pdf_compliance::ComplianceReport report = pdf_compliance::pdfa::validate(document.pdf(), level);
    commands::PdfAValidationResult result;
    result.compliant = pdf_compliance::no_errors(report.issues);
    result.conformance_level = pdfa_level_text(report.level);
    result.issues.reserve(report.issues.size());
    for (const pdf_compliance::ComplianceIssue& issue : report.issues) {
        // Info issues raise neither counter, so the two counts can add up to less than the number
        // of issues.
        if (issue.severity == pdf_compliance::Severity::Error) ++result.error_count;
        if (issue.severity == pdf_compliance::Severity::Warning) ++result.warning_count;
        result.issues.push_back(commands::PdfAIssue{issue.rule, severity_text(issue.severity), issue.message,
                                                    issue.location, issue.code, issue.params});
    }
    return result;
}

}  // namespace folivane_lib
