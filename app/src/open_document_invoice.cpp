/*
 * Finds the invoice XML attached to an open PDF, parses it, and returns it either as plain display
 * data or as a validation result; both write themselves as ordered JSON. The two entry points
 * start from the same private reader and pass on its three outcomes: an error text, an empty
 * optional when there is no invoice, or the parsed record. Nothing is kept between calls, so each
 * one extracts and parses the attachment again.
 */
#include "folivane_lib/open_document_invoice.hpp"
#include "folivane_lib/records/json_or_null.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "pdf_invoice/embed.hpp"
#include "pdf_invoice/validation.hpp"
#include "pdf_invoice/zugferd.hpp"

namespace folivane_lib::pdf_session {

namespace {

using nlohmann::ordered_json;
using pdf_invoice::zugferd::ZugferdInvoice;

ordered_json text_or_null(const std::optional<std::string>& text) { return json_or_null(text); }

// The invoice record of the embedded XML, none without an invoice.
std::expected<std::optional<ZugferdInvoice>, std::string> read_invoice(const OpenDocument& doc) {
    std::optional<std::vector<std::uint8_t>> bytes;
    // The order of the names matters: the first one that yields an attachment wins, and later
    // names are not tried.
    for (const std::string_view name : pdf_invoice::embed::INVOICE_FILE_NAMES) {
        auto found = pdf_invoice::embed::extract_xml_attachment(doc.document(), name);
        // A broken entry under one name counts as its absence.
        if (found && *found) {
            bytes = std::move(*found);
            break;
        }
    }
    // No attachment is a success with an empty optional, so callers can tell an ordinary PDF from
    // one whose invoice is damaged.
    if (!bytes) return std::nullopt;
    // A view into `bytes`, not a copy, so `bytes` must stay alive and unchanged until parsing is
    // done.
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // Checked before parsing because these strings end up in JSON, and nlohmann's dump() throws by
    // default on invalid UTF-8.
    if (const auto bad = pdf_invoice::zugferd::utf8_error(text))
        return std::unexpected(fmt::format("Invoice XML is not valid UTF-8: {}", *bad));
    auto invoice = ZugferdInvoice::from_xml(text);
    if (!invoice) return std::unexpected(fmt::format("Failed to parse invoice XML: {}", invoice.error().display()));
    return std::optional<ZugferdInvoice>(std::move(*invoice));
}

// Filled by position: the values must follow the order in which InvoiceParty takes them. Most are
// text, so a swapped pair could still compile and put, say, the city under the street.
InvoiceParty party_of(const pdf_invoice::zugferd::TradeParty& p) {
    return {p.name,   p.address.street,  p.address.city, p.address.postal_code, p.address.country_code,
            p.tax_id, p.registration_id, p.email};
}

}  // namespace

ordered_json InvoiceLineItem::to_json() const {
    return {{"id", id},
            {"description", description},
            {"quantity", quantity},
            {"unit_code", unit_code},
            {"unit_price", unit_price},
            {"line_total", line_total},
            {"tax_rate", tax_rate},
            {"tax_category", tax_category}};
}

ordered_json InvoiceParty::to_json() const {
    // Optional parts are written as null when absent, so the set of keys is the same for every
    // party.
    return {{"name", name},
            {"street", text_or_null(street)},
            {"city", text_or_null(city)},
            {"postal_code", text_or_null(postal_code)},
            {"country_code", country_code},
            {"tax_id", text_or_null(tax_id)},
            {"registration_id", text_or_null(registration_id)},
            {"email", text_or_null(email)}};
}

ordered_json InvoiceData::to_json() const {
    // Made an array up front, because a default-constructed json is null: an invoice without lines
    // gives [] and not null.
    ordered_json lines = ordered_json::array();
    for (const auto& line : line_items) lines.push_back(line.to_json());
    return {{"profile", profile},
            {"invoice_number", invoice_number},
            {"type_code", type_code},
            {"issue_date", issue_date},
            {"seller_name", seller_name},
            {"buyer_name", buyer_name},
            {"currency", currency},
            {"tax_basis_total", tax_basis_total},
            {"tax_total", tax_total},
            {"grand_total", grand_total},
            {"due_payable", due_payable},
            {"line_items", std::move(lines)},
            {"seller", seller.to_json()},
            {"buyer", buyer.to_json()},
            {"payment_terms", text_or_null(payment_terms)},
            {"buyer_reference", text_or_null(buyer_reference)}};
}

ordered_json InvoiceValidationIssue::to_json() const {
    return {{"rule", rule}, {"severity", severity}, {"message", message}};
}

ordered_json InvoiceValidationResult::to_json() const {
    // Starts as an array for the same reason as the line items: a report without issues still
    // gives [].
    ordered_json list = ordered_json::array();
    for (const auto& issue : issues) list.push_back(issue.to_json());
    return {{"valid", valid},
            {"profile", profile},
            {"error_count", error_count},
            {"warning_count", warning_count},
            {"issues", std::move(list)}};
}

std::expected<std::optional<InvoiceData>, std::string> extract_invoice_data(const OpenDocument& doc) {
    auto read = read_invoice(doc);
    if (!read) return std::unexpected(std::move(read.error()));
    // Two layers are unwrapped here: `*read` is the optional invoice and `**read` the invoice
    // itself. The reference below points into `read`, which therefore has to outlive it.
    if (!*read) return std::nullopt;
    const ZugferdInvoice& inv = **read;
    InvoiceData data;
    data.profile = std::string(pdf_invoice::zugferd::display_name(inv.profile));
    data.invoice_number = inv.invoice_number;
    data.type_code = inv.type_code;
    // An invoice without a readable date sends "" rather than a made-up one.
    data.issue_date = inv.issue_date ? pdf_invoice::zugferd::iso_date(*inv.issue_date) : std::string();
    data.seller_name = inv.seller.name;
    data.buyer_name = inv.buyer.name;
    data.currency = inv.currency;
    data.tax_basis_total = inv.tax_basis_total;
    data.tax_total = inv.tax_total;
    data.grand_total = inv.grand_total;
    data.due_payable = inv.due_payable;
    for (const auto& line : inv.line_items) {
        // Also filled by position. The line's name becomes the description, and the tax category
        // is turned from its enum into its code text.
        data.line_items.push_back({line.id, line.name, line.quantity, line.unit_code, line.unit_price, line.line_total,
                                   line.tax_rate, std::string(pdf_invoice::zugferd::code(line.tax_category))});
    }
    data.seller = party_of(inv.seller);
    data.buyer = party_of(inv.buyer);
    // Without payment terms the field stays empty and reaches the JSON as null.
    if (inv.payment_terms) data.payment_terms = inv.payment_terms->description;
    data.buyer_reference = inv.buyer_reference;
    return data;
}

// The error side means only that the invoice could not be read. Broken rules are an ordinary
// result, listed as issues with `valid` set to false.
std::expected<std::optional<InvoiceValidationResult>, std::string> validate_invoice_data(const OpenDocument& doc) {
    auto read = read_invoice(doc);
    if (!read) return std::unexpected(std::move(read.error()));
    if (!*read) return std::nullopt;
    auto report = pdf_invoice::validation::ValidationReport::from(pdf_invoice::validation::validate_en16931(**read));
    InvoiceValidationResult result;
    result.profile = std::string(pdf_invoice::zugferd::display_name((*read)->profile));
    for (auto& issue : report.issues) {
        // Any severity other than Warning counts as an error, so each issue raises exactly one of
        // the two counters. Two warnings and one error add 2 to warning_count and 1 to
        // error_count.
        const bool warning = issue.severity == pdf_invoice::validation::Severity::Warning;
        (warning ? result.warning_count : result.error_count) += 1;
        result.issues.push_back({std::move(issue.rule), warning ? "warning" : "error", std::move(issue.message)});
    }
    // Must follow the loop, which does the counting. Warnings alone leave the invoice valid.
    result.valid = result.error_count == 0;
    return result;
}

}  // namespace folivane_lib::pdf_session
