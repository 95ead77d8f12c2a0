/*
 * Builds the library's diagnostic records from three sources: recovery events of the parser,
 * warnings of the content interpreter, and rebuilds of the cross-reference table or the page tree.
 * Parser events bring their own code, message and level, so just the severity and category are
 * derived here, while interpreter warnings get fixed codes and texts chosen by kind. The functions
 * keep no state and take no lock; a caller that stores the results in a shared list does its own
 * locking.
 */
#include "folivane/diagnostics.hpp"

#include <fmt/format.h>

namespace folivane::diagnostics {

namespace {

using pdf_interpret::interpret::InterpreterWarning;

// Compares exact strings, so a code that is renamed or added elsewhere falls to Other without a
// compile error. "LZW_INVALID_CODE", for example, gives Stream, and an unlisted "SOMETHING_NEW"
// gives Other.
Category category_of(std::string_view code) {
    if (code == "INDIRECT_CYCLE" || code == "INDIRECT_DEPTH_EXCEEDED") return Category::Structure;
    if (code == "FLATE_BAD_BLOCK" || code == "FLATE_BROKEN_FALLBACK" || code == "LZW_INVALID_CODE" ||
        code == "LZW_PREMATURE_EOF" || code == "CCITT_PARTIAL_DECODE" || code == "STREAM_PARSE_FALLBACK" ||
        code == "JPX_BOXES_CUT" || code == "ASCII85_LENIENT_PARTIAL")
        return Category::Stream;
    return Category::Other;
}

// Levels of 2 and more, up to 255, become Severe, so an unexpected level is overstated rather than
// hidden.
Severity severity_of(std::uint8_t level) {
    switch (level) {
        case 0:
            return Severity::Info;
        case 1:
            return Severity::Warning;
        default:
            return Severity::Severe;
    }
}

// A file's structure that was broken and rebuilt by scanning: a warning
// of the structure category.
Diagnostic structure_recovered(std::string_view code, std::string_view message) {
    Diagnostic d;
    d.code = code;
    d.message = message;
    d.severity = Severity::Warning;
    d.category = Category::Structure;
    return d;
}

}  // namespace

// Passes code and message through and leaves detail unset. An event "QUIET_NEW" with level 0, for
// example, becomes Info and Other.
Diagnostic Diagnostic::from_leniency_event(const pdf_syntax::leniency::LeniencyEvent& event) {
    Diagnostic d;
    d.code = event.code;
    d.message = std::string(event.message);
    d.severity = severity_of(event.level);
    d.category = category_of(event.code);
    return d;
}

Diagnostic Diagnostic::from_interpreter_warning(const InterpreterWarning& warning) {
    Diagnostic d;
    // There is no default: a kind without a case would come back with an empty code and message,
    // so a new kind needs its own case here.
    switch (warning.kind) {
        case InterpreterWarning::Kind::UnsupportedFont:
            d.code = "FONT_UNSUPPORTED";
            d.severity = Severity::Warning;
            d.category = Category::Font;
            d.message =
                "An unsupported font was encountered; a fallback font was substituted, so text may render "
                "differently from the source.";
            break;
        case InterpreterWarning::Kind::ImageDecodeFailed:
            d.code = "IMAGE_DECODE_FAILED";
            d.severity = Severity::Warning;
            d.category = Category::Image;
            d.message = "An image could not be decoded and was omitted from the output.";
            break;
        case InterpreterWarning::Kind::StreamTooLarge:
            d.code = "STREAM_TOO_LARGE";
            d.severity = Severity::Severe;
            d.category = Category::Limit;
            d.message = fmt::format(
                "A stream's decompressed size ({} bytes) exceeded the configured limit ({} bytes); the operation "
                "was stopped.",
                warning.size, warning.limit);
            // Repeats the two numbers in a fixed key=value form, so a program need not pick them
            // out of the sentence: 5000000 against 1048576 gives "observed=5000000;limit=1048576".
            d.detail = fmt::format("observed={};limit={}", warning.size, warning.limit);
            break;
        case InterpreterWarning::Kind::NestingTooDeep:
            d.code = "NESTING_TOO_DEEP";
            d.severity = Severity::Warning;
            d.category = Category::Limit;
            d.message = fmt::format(
                "Content stream nesting exceeded the limit of {}; the nested content was not drawn, so paint may be "
                "missing from the page.",
                warning.nesting_limit);
            // The same form with one number: a limit of 64 gives "limit=64".
            d.detail = fmt::format("limit={}", warning.nesting_limit);
            break;
        case InterpreterWarning::Kind::AnnotationAppearanceUnresolved:
            d.code = "ANNOT_APPEARANCE_UNRESOLVED";
            d.severity = Severity::Warning;
            d.category = Category::Other;
            d.message =
                "An annotation has an appearance dictionary, but its normal appearance could not be selected or "
                "loaded, so the annotation was not drawn.";
            break;
    }
    return d;
}

Diagnostic Diagnostic::xref_rebuilt() {
    return structure_recovered("XREF_REBUILT",
                               "The cross-reference table was invalid and was rebuilt by scanning the file for "
                               "objects; recovery may be incomplete.");
}

Diagnostic Diagnostic::page_tree_rebuilt() {
    return structure_recovered("PAGE_TREE_REBUILT",
                               "The page tree was invalid and pages were recovered by a brute-force scan; page order "
                               "may differ from the source.");
}

}  // namespace folivane::diagnostics
