// The invoice record of a Cross Industry Invoice (the syntax ZUGFeRD 2,
// Factur-X and the CII form of XRechnung embed), and its reader.
//
// The reader is forgiving: every value is looked up by local name inside its
// section (namespaces and prefixes ignored), and what is missing or
// unreadable gets a fixed default; only XML that does not parse, and the two
// other invoice vocabularies we know of (ZUGFeRD 1.0 and UBL), are refused.
// The rule check reports what is missing.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_support/xml.hpp"
#include "pdf_invoice/error.hpp"

namespace pdf_invoice::zugferd {

using pdf_invoice::error::InvoiceError;
using Date = std::chrono::year_month_day;

enum class ZugferdProfile { Minimum, BasicWL, Basic, EN16931, Extended };
// "Minimum", "BasicWL", "Basic", "EN16931", "Extended".
std::string_view display_name(ZugferdProfile profile);

// The VAT category codes (UNTDID 5305) the reader knows.
enum class VatCategory { S, Z, E, AE, K, G, O, L, M };
// "S", "Z", "E", "AE", "K", "G", "O", "L", "M".
std::string_view code(VatCategory category);

struct Address {
    std::optional<std::string> street;
    std::optional<std::string> city;
    std::optional<std::string> postal_code;
    std::string country_code;  // empty when absent
    friend bool operator==(const Address&, const Address&) = default;
};

struct TradeParty {
    std::string name;
    Address address;
    std::optional<std::string> tax_id;
    std::optional<std::string> registration_id;
    std::optional<std::string> email;
    friend bool operator==(const TradeParty&, const TradeParty&) = default;
};

struct LineItem {
    std::string id = "1";
    std::string name;
    double quantity = 1;
    std::string unit_code = "C62";
    double unit_price = 0;
    double price_basis_quantity = 1;
    double line_total = 0;
    double tax_rate = 0;  // percent
    VatCategory tax_category = VatCategory::S;
    friend bool operator==(const LineItem&, const LineItem&) = default;
};

struct PaymentMeans {
    std::string type_code;  // empty when absent
    std::optional<std::string> information;
    friend bool operator==(const PaymentMeans&, const PaymentMeans&) = default;
};

struct PaymentTerms {
    std::optional<std::string> description;
    std::optional<Date> due_date;
    friend bool operator==(const PaymentTerms&, const PaymentTerms&) = default;
};

struct ZugferdInvoice {
    ZugferdProfile profile = ZugferdProfile::Minimum;
    std::string invoice_number;
    std::string type_code = "380";
    std::optional<Date> issue_date;
    TradeParty seller;
    TradeParty buyer;
    std::optional<std::string> buyer_reference;
    std::string currency = "EUR";
    std::vector<LineItem> line_items;
    std::optional<PaymentMeans> payment_means;
    std::optional<PaymentTerms> payment_terms;
    double tax_basis_total = 0;
    double tax_total = 0;
    double grand_total = 0;
    double due_payable = 0;
    double charge_total = 0;
    double allowance_total = 0;

    // Reads the invoice from its XML text (UTF-8). Fails only with Xml:
    // "CII parse: {}" with the parser's text, "CII parse: ZUGFeRD 1.0
    // invoices are not read" or "CII parse: UBL invoices are not read".
    // The tree's depth and node limits apply.
    static std::expected<ZugferdInvoice, InvoiceError> from_xml(std::string_view text);

    friend bool operator==(const ZugferdInvoice&, const ZugferdInvoice&) = default;
};

using folivane_support::xml::Node;

// The first element with this local name in the section's subtree, in
// document order and starting with the section itself; the search stops
// there even when that element has nothing usable.
std::optional<Node> first_element(std::optional<Node> section, std::string_view name);
// The text of that element (the text of its first child when that child is
// a text node), untrimmed.
std::optional<std::string> text_of(std::optional<Node> section, std::string_view name);
// The date that element holds: the text of its first DateTimeString, or else
// its own text, trimmed, as exactly eight digits YYYYMMDD of a real date.
std::optional<Date> date_of(std::optional<Node> section, std::string_view name);
// The party in that element; none when it has no Name text.
std::optional<TradeParty> parse_trade_party(std::optional<Node> section, std::string_view name);
// One line from an IncludedSupplyChainTradeLineItem element.
LineItem parse_line_item(Node element);

// The date as "%Y-%m-%d" (2024-03-01).
std::string iso_date(Date date);

// Where the bytes stop being well-formed UTF-8, as "invalid byte 0x{:02X} at
// offset {}" (the first byte of the ill-formed sequence); none for UTF-8.
std::optional<std::string> utf8_error(std::string_view bytes);

// A number as the reader takes it: trimmed, one leading "+" allowed, the
// whole text a decimal floating-point number; a non-finite value is none.
std::optional<double> parse_number(std::string_view text);
// Exactly eight ASCII digits YYYYMMDD forming a valid calendar date.
std::optional<Date> parse_date(std::string_view text);

}  // namespace pdf_invoice::zugferd
