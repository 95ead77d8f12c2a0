// The e-invoice a hybrid PDF carries as an embedded XML file (Factur-X,
// ZUGFeRD, XRechnung in CII): its content as the front end shows it, and the
// result of checking it against the EN 16931 business rules.
//
// Both operations only read the writable model. They look for the invoice
// under the names of pdf_invoice::embed::INVOICE_FILE_NAMES in order; the
// first that yields bytes is used, and a broken entry counts as absent (the
// document then carries no invoice, as far as these operations go).
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "folivane_lib/open_document.hpp"

namespace folivane_lib::pdf_session {

struct InvoiceLineItem {
    std::string id;
    std::string description;
    double quantity = 0;
    std::string unit_code;
    double unit_price = 0;
    double line_total = 0;
    double tax_rate = 0;
    std::string tax_category;
    // {"id","description","quantity","unit_code","unit_price","line_total","tax_rate","tax_category"}
    nlohmann::ordered_json to_json() const;
};

struct InvoiceParty {
    std::string name;
    std::optional<std::string> street;
    std::optional<std::string> city;
    std::optional<std::string> postal_code;
    std::string country_code;
    std::optional<std::string> tax_id;
    std::optional<std::string> registration_id;
    std::optional<std::string> email;
    // {"name","street","city","postal_code","country_code","tax_id","registration_id","email"}
    nlohmann::ordered_json to_json() const;
};

struct InvoiceData {
    std::string profile;
    std::string invoice_number;
    std::string type_code;
    // "%Y-%m-%d"; empty when the invoice states no readable issue date.
    std::string issue_date;
    std::string seller_name;
    std::string buyer_name;
    std::string currency;
    double tax_basis_total = 0;
    double tax_total = 0;
    double grand_total = 0;
    double due_payable = 0;
    std::vector<InvoiceLineItem> line_items;
    InvoiceParty seller;
    InvoiceParty buyer;
    std::optional<std::string> payment_terms;
    std::optional<std::string> buyer_reference;
    // The keys above in this order; absent texts as null.
    nlohmann::ordered_json to_json() const;
};

struct InvoiceValidationIssue {
    std::string rule;
    std::string severity;  // "error" or "warning"
    std::string message;
    // {"rule","severity","message"}
    nlohmann::ordered_json to_json() const;
};

struct InvoiceValidationResult {
    bool valid = false;
    std::string profile;
    std::uint64_t error_count = 0;
    std::uint64_t warning_count = 0;
    std::vector<InvoiceValidationIssue> issues;
    // {"valid","profile","error_count","warning_count","issues"}
    nlohmann::ordered_json to_json() const;
};

// None when the document carries no invoice. Failures: "Invoice XML is not
// valid UTF-8: {}" and "Failed to parse invoice XML: {}".
std::expected<std::optional<InvoiceData>, std::string> extract_invoice_data(const OpenDocument& doc);
std::expected<std::optional<InvoiceValidationResult>, std::string> validate_invoice_data(const OpenDocument& doc);

}  // namespace folivane_lib::pdf_session
