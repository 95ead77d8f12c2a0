/*
 * Turns a redaction failure into one line of text for the caller. RedactError holds one of several
 * error kinds; to_string visits the held one with Display, whose matching overload writes the
 * message. The refused helper builds the general kind with a fixed prefix, and nothing is kept
 * between calls.
 */
#include "pdf_redact/error.hpp"

#include <fmt/format.h>

#include "folivane_support/counted.hpp"

namespace pdf_redact::error {

namespace {

// std::visit needs a call that fits each kind, so a new kind needs a message here.
struct Display {
    std::string operator()(const Pdf& e) const { return fmt::format("PDF error: {}", e.error.message()); }
    std::string operator()(const Io& e) const { return fmt::format("IO error: {}", e.text); }
    std::string operator()(const PageOutOfRange& e) const {
        return fmt::format("page {} out of range (document has {})", e.page,
                           folivane_support::text::counted(e.count, "page", "pages"));
    }
    std::string operator()(const NoAreas&) const { return "no redaction areas specified"; }
    std::string operator()(const UnsupportedImageFilter& e) const {
        return fmt::format("unsupported image filter: {}", e.filter);
    }
    std::string operator()(const UnsupportedToUnicode& e) const {
        return fmt::format(
            "unsupported /ToUnicode CMap on redacted page (font {}): redaction strip refuses to silently drop "
            "/ToUnicode; CMap shape not understood by the conservative pdf-redact parser ({})",
            e.font, e.reason);
    }
    std::string operator()(const Other& e) const { return e.message; }
};

}  // namespace

// The text is formatted into the message, so the view need not outlive the call.
RedactError RedactError::refused(std::string_view inner) {
    return Other{fmt::format("area redaction refused: {}", inner)};
}

std::string RedactError::to_string() const { return std::visit(Display{}, value_); }

}  // namespace pdf_redact::error
