/*
 * Turns an InvoiceError into text: message gives the bare cause, and display puts a prefix chosen
 * by the kind in front, as in "parse error: catalog not a dict".
 */
#include "pdf_invoice/error.hpp"

#include <fmt/format.h>

namespace pdf_invoice::error {

std::string InvoiceError::message() const {
    // A wrapped PDF library error supplies its own message; otherwise the cause is read as the
    // stored string.
    if (const auto* cause = std::get_if<folivane_objkit::error::Error>(&cause_)) return cause->message();
    return std::get<std::string>(cause_);
}

std::string InvoiceError::display() const {
    const char* prefix = "";
    switch (kind_) {
        case Kind::Pdf:
            prefix = "PDF error: ";
            break;
        case Kind::Io:
            prefix = "I/O error: ";
            break;
        case Kind::Xml:
            prefix = "XML error: ";
            break;
        case Kind::MissingField:
            prefix = "missing required field: ";
            break;
        case Kind::Parse:
            prefix = "parse error: ";
            break;
        case Kind::ProfileValidation:
            prefix = "profile validation: ";
            break;
    }
    return fmt::format("{}{}", prefix, message());
}

}  // namespace pdf_invoice::error
