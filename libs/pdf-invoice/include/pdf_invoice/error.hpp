// The one error of the e-invoice library. Each kind owns its cause (the
// object model's error for an object that cannot be fetched, a text for the
// others), so an error outlives the document and the XML it came from.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "folivane_objkit/error.hpp"

namespace pdf_invoice::error {

class InvoiceError {
public:
    enum class Kind { Pdf, Io, Xml, MissingField, Parse, ProfileValidation };

    static InvoiceError pdf(folivane_objkit::error::Error cause) { return InvoiceError(std::move(cause)); }
    static InvoiceError io(std::string message) { return InvoiceError(Kind::Io, std::move(message)); }
    static InvoiceError xml(std::string message) { return InvoiceError(Kind::Xml, std::move(message)); }
    static InvoiceError missing_field(std::string message) {
        return InvoiceError(Kind::MissingField, std::move(message));
    }
    static InvoiceError parse(std::string message) { return InvoiceError(Kind::Parse, std::move(message)); }
    static InvoiceError profile_validation(std::string message) {
        return InvoiceError(Kind::ProfileValidation, std::move(message));
    }

    Kind kind() const { return kind_; }
    // The cause without the kind's prefix: the object model's text for Pdf.
    std::string message() const;
    // "PDF error: {}", "I/O error: {}", "XML error: {}", "missing required
    // field: {}", "parse error: {}" or "profile validation: {}".
    std::string display() const;

private:
    explicit InvoiceError(folivane_objkit::error::Error cause) : kind_(Kind::Pdf), cause_(std::move(cause)) {}
    InvoiceError(Kind kind, std::string message) : kind_(kind), cause_(std::move(message)) {}

    Kind kind_;
    std::variant<std::string, folivane_objkit::error::Error> cause_;
};

}  // namespace pdf_invoice::error
