/*
 * Reads Cross Industry Invoice XML into a ZugferdInvoice and supplies the small parsers for
 * numbers, dates and codes that this needs. from_xml parses the tree, refuses foreign
 * vocabularies, then fills the record section by section. Each lookup is confined to its section
 * because generic names such as ID, Name and TypeCode occur in many places. Absence travels
 * through the helpers as an empty optional, and the default is chosen where the value is stored.
 */
#include "pdf_invoice/zugferd.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <utility>

#include "folivane_support/text.hpp"

namespace pdf_invoice::zugferd {

namespace xml = folivane_support::xml;

namespace {

constexpr std::string_view ZUGFERD1_NAMESPACE = "urn:ferd:CrossIndustryDocument:invoice:1p0";
constexpr std::string_view UBL_INVOICE_NAMESPACE = "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2";
constexpr std::string_view UBL_CREDIT_NOTE_NAMESPACE = "urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2";

std::optional<std::string> own_text(Node element) {
    // Only the first child counts, so an element without content reads as absent, not as an empty
    // string. The text is copied because the record outlives the tree.
    const auto child = element.first_child();
    if (!child || !child->is_text()) return std::nullopt;
    return std::string(child->text());
}

std::optional<double> number_of(std::optional<Node> section, std::string_view name) {
    const auto text = text_of(section, name);
    // Missing and unreadable numbers both come back empty, so one value_or at the caller covers
    // the two cases.
    return text ? parse_number(*text) : std::nullopt;
}

// The profile from the guideline identifier. "extended" is tested before
// "en16931" and "cen.eu": the EXTENDED identifier names both
// ("urn:cen.eu:en16931:2017#conformant#urn:factur-x.eu:1p0:extended").
ZugferdProfile profile_of(Node root) {
    const auto context = first_element(root, "GuidelineSpecifiedDocumentContextParameter");
    const auto id = text_of(context, "ID");
    if (!id) return ZugferdProfile::Minimum;
    std::string lower = *id;
    // Folds ASCII letters only, independent of the locale, which is enough for the lower-case
    // words searched for below.
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
    // Plain substring tests, so the order matters: "basicwl" contains "basic" and must be tried
    // first, and the "cen.eu" test comes last because identifiers of other profiles can contain it
    // too. An identifier with none of these words counts as Minimum.
    if (has("minimum")) return ZugferdProfile::Minimum;
    if (has("basicwl")) return ZugferdProfile::BasicWL;
    if (has("basic")) return ZugferdProfile::Basic;
    if (has("extended")) return ZugferdProfile::Extended;
    if (has("en16931") || has("cen.eu")) return ZugferdProfile::EN16931;
    return ZugferdProfile::Minimum;
}

// The match is exact: lower case, surrounding spaces and unknown codes all fall back to S, just as
// an absent code does.
VatCategory category_of(const std::optional<std::string>& text) {
    static constexpr std::array<std::pair<std::string_view, VatCategory>, 9> CODES{{{"S", VatCategory::S},
                                                                                    {"Z", VatCategory::Z},
                                                                                    {"E", VatCategory::E},
                                                                                    {"AE", VatCategory::AE},
                                                                                    {"K", VatCategory::K},
                                                                                    {"G", VatCategory::G},
                                                                                    {"O", VatCategory::O},
                                                                                    {"L", VatCategory::L},
                                                                                    {"M", VatCategory::M}}};
    if (text) {
        for (const auto& [c, category] : CODES)
            if (*text == c) return category;
    }
    return VatCategory::S;
}

// Another vocabulary read by local names would give a record of defaults,
// which the check would then call an invalid invoice: such roots are refused.
std::optional<std::string_view> foreign_vocabulary(Node root) {
    // Name and namespace must both match. A root called "Invoice" in some other namespace is not
    // refused and is read like any other tree.
    const auto name = root.local_name();
    const auto uri = root.namespace_uri();
    if (name == "CrossIndustryDocument" && uri == ZUGFERD1_NAMESPACE) return "ZUGFeRD 1.0 invoices are not read";
    if ((name == "Invoice" && uri == UBL_INVOICE_NAMESPACE) ||
        (name == "CreditNote" && uri == UBL_CREDIT_NOTE_NAMESPACE))
        return "UBL invoices are not read";
    return std::nullopt;
}

}  // namespace

std::string_view display_name(ZugferdProfile profile) {
    switch (profile) {
        case ZugferdProfile::Minimum:
            return "Minimum";
        case ZugferdProfile::BasicWL:
            return "BasicWL";
        case ZugferdProfile::Basic:
            return "Basic";
        case ZugferdProfile::EN16931:
            return "EN16931";
        case ZugferdProfile::Extended:
            return "Extended";
    }
    // Reached only by a value outside the enumerators, which a cast could produce; the switch has
    // no default label, so compilers can report a profile it misses.
    return "Minimum";
}

std::string_view code(VatCategory category) {
    switch (category) {
        case VatCategory::S:
            return "S";
        case VatCategory::Z:
            return "Z";
        case VatCategory::E:
            return "E";
        case VatCategory::AE:
            return "AE";
        case VatCategory::K:
            return "K";
        case VatCategory::G:
            return "G";
        case VatCategory::O:
            return "O";
        case VatCategory::L:
            return "L";
        case VatCategory::M:
            return "M";
    }
    return "S";
}

std::string iso_date(Date date) {
    // fmt pads plain integers, hence the casts from the chrono types.
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                       static_cast<unsigned>(date.day()));
}

std::optional<std::string> utf8_error(std::string_view bytes) {
    // The fast check first; only a text that fails it is walked character
    // by character to find where (the walk is a third of a large invoice's
    // whole reading).
    if (folivane_support::text::is_valid_utf8(bytes)) return std::nullopt;
    std::string_view rest = bytes;
    while (!rest.empty()) {
        // Offset and first byte are taken before next_utf8, which moves rest forward. For the
        // bytes "ab" followed by 0xFF the walk stops at "invalid byte 0xFF at offset 2".
        const std::size_t offset = bytes.size() - rest.size();
        const auto first = static_cast<unsigned char>(rest.front());
        if (!folivane_support::text::next_utf8(rest))
            return fmt::format("invalid byte 0x{:02X} at offset {}", first, offset);
    }
    return std::nullopt;
}

std::optional<double> parse_number(std::string_view text) {
    std::string_view t = folivane_support::text::trim_unicode_ws(text);
    // from_chars accepts a leading minus but no plus, so the plus is removed by hand.
    if (!t.empty() && t.front() == '+') {
        t.remove_prefix(1);
        // One sign only: "+-1" is no number.
        if (!t.empty() && (t.front() == '-' || t.front() == '+')) return std::nullopt;
    }
    if (t.empty()) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::general);
    // Trailing characters make the whole text invalid: "12,50" stops at the comma and gives none,
    // not 12. A value out of the range of a double is refused here as well, while exponents such
    // as "1.5e3" are accepted.
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    // inf and nan parse, but an amount that is not finite cannot be summed,
    // compared or sent to the front end.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<Date> parse_date(std::string_view text) {
    const std::string_view t = folivane_support::text::trim_unicode_ws(text);
    // The length is checked after trimming and before the loop, which reads exactly eight
    // characters. A form such as "2024-03-01" has ten and is refused.
    if (t.size() != 8) return std::nullopt;
    int digits[8];
    for (std::size_t i = 0; i < 8; ++i) {
        if (t[i] < '0' || t[i] > '9') return std::nullopt;
        digits[i] = t[i] - '0';
    }
    const int y = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
    const unsigned m = static_cast<unsigned>(digits[4] * 10 + digits[5]);
    const unsigned d = static_cast<unsigned>(digits[6] * 10 + digits[7]);
    const Date date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
    // Digits alone do not make a date: ok() refuses month 13 and 20230229, but accepts 20240229
    // because 2024 is a leap year.
    if (!date.ok()) return std::nullopt;
    return date;
}

std::optional<Node> first_element(std::optional<Node> section, std::string_view name) {
    // An absent section gives an absent element, which lets callers chain lookups without testing
    // each step.
    if (!section) return std::nullopt;
    return section->first_element_named(name);
}

std::optional<std::string> text_of(std::optional<Node> section, std::string_view name) {
    const auto element = first_element(section, name);
    return element ? own_text(*element) : std::nullopt;
}

std::optional<Date> date_of(std::optional<Node> section, std::string_view name) {
    const auto element = first_element(section, name);
    if (!element) return std::nullopt;
    auto text = text_of(element, "DateTimeString");
    // The element's own text is tried only when DateTimeString is absent or has no text; a
    // DateTimeString with an unreadable date gives none.
    if (!text) text = own_text(*element);
    return text ? parse_date(*text) : std::nullopt;
}

std::optional<TradeParty> parse_trade_party(std::optional<Node> section, std::string_view name) {
    const auto party = first_element(section, name);
    if (!party) return std::nullopt;
    auto party_name = text_of(party, "Name");
    // Without a name the rest of the party is dropped too. from_xml then stores an empty
    // TradeParty, so the rule check sees a missing name and a missing country even if the XML had
    // an address.
    if (!party_name) return std::nullopt;
    TradeParty out;
    out.name = std::move(*party_name);
    if (const auto address = first_element(party, "PostalTradeAddress")) {
        out.address.street = text_of(address, "LineOne");
        // The later address lines are fallbacks, not additions: with both LineOne and LineTwo
        // filled, just LineOne is kept.
        if (!out.address.street) out.address.street = text_of(address, "LineTwo");
        if (!out.address.street) out.address.street = text_of(address, "LineThree");
        out.address.city = text_of(address, "CityName");
        out.address.postal_code = text_of(address, "PostcodeCode");
        out.address.country_code = text_of(address, "CountryID").value_or("");
    }
    // If the section occurs more than once, the first in document order supplies the ID; when that
    // one has no ID text, no further section is tried.
    out.tax_id = text_of(first_element(party, "SpecifiedTaxRegistration"), "ID");
    out.registration_id = text_of(first_element(party, "SpecifiedLegalOrganization"), "ID");
    out.email = text_of(first_element(party, "EmailURIUniversalCommunication"), "URIID");
    return out;
}

LineItem parse_line_item(Node element) {
    LineItem line;
    // Identifier, name and unit code keep the defaults of LineItem unless the XML gives a text.
    if (auto id = text_of(element, "LineID")) line.id = std::move(*id);
    if (auto name = text_of(element, "Name")) line.name = std::move(*name);
    if (const auto billed = first_element(element, "BilledQuantity")) {
        // The quantity falls back to 1 when its text is no number. The unit code is read
        // separately, so it is kept even then.
        if (const auto text = own_text(*billed)) line.quantity = parse_number(*text).value_or(1);
        if (const auto unit = billed->attribute("unitCode")) line.unit_code = std::string(*unit);
    }
    const auto agreement = first_element(element, "SpecifiedLineTradeAgreement");
    auto price = first_element(agreement, "NetPriceProductTradePrice");
    // The gross price is used only when the net price element is missing altogether. A net price
    // with an unreadable amount gives 0 and does not fall back.
    if (!price) price = first_element(agreement, "GrossPriceProductTradePrice");
    line.unit_price = number_of(price, "ChargeAmount").value_or(0);
    // Only a missing or unreadable base becomes 1. A base of 0 in the XML is kept, and the rule
    // check reports it.
    line.price_basis_quantity = number_of(price, "BasisQuantity").value_or(1);
    // These three are searched from the line element down, whatever section holds them; for a
    // repeated name the first in document order counts.
    line.line_total = number_of(element, "LineTotalAmount").value_or(0);
    line.tax_rate = number_of(element, "RateApplicablePercent").value_or(0);
    line.tax_category = category_of(text_of(element, "CategoryCode"));
    return line;
}

std::expected<ZugferdInvoice, InvoiceError> ZugferdInvoice::from_xml(std::string_view text) {
    // The tree is dropped before the call returns, so the caller's bytes
    // are read where they are (a large invoice is a megabyte or more).
    auto parsed = xml::parse_borrowed(text);
    if (!parsed) return std::unexpected(InvoiceError::xml(fmt::format("CII parse: {}", parsed.error().text())));
    const Node root = parsed->root_element();
    // Refused before any field is read, so a foreign invoice gives an error and never a partly
    // filled record.
    if (const auto refusal = foreign_vocabulary(root))
        return std::unexpected(InvoiceError::xml(fmt::format("CII parse: {}", *refusal)));

    ZugferdInvoice invoice;
    invoice.profile = profile_of(root);
    if (const auto document = first_element(root, "ExchangedDocument")) {
        // Looked up inside ExchangedDocument, because from the root the first ID in document order
        // would usually be the guideline identifier that profile_of reads.
        invoice.invoice_number = text_of(document, "ID").value_or("");
        if (auto type = text_of(document, "TypeCode")) invoice.type_code = std::move(*type);
        invoice.issue_date = date_of(document, "IssueDateTime");
    }
    const auto transaction = first_element(root, "SupplyChainTradeTransaction");
    // A missing transaction or settlement is no error: what has been read so far is returned and
    // the remaining fields keep their defaults.
    if (!transaction) return invoice;

    if (const auto agreement = first_element(transaction, "ApplicableHeaderTradeAgreement")) {
        invoice.seller = parse_trade_party(agreement, "SellerTradeParty").value_or(TradeParty{});
        invoice.buyer = parse_trade_party(agreement, "BuyerTradeParty").value_or(TradeParty{});
        invoice.buyer_reference = text_of(agreement, "BuyerReference");
    }
    // Lines can repeat, and first_element would only find the first, so the direct children are
    // walked. Document order is kept, and text nodes between the elements are skipped.
    for (auto child = transaction->first_child(); child; child = child->next_sibling()) {
        if (child->is_element() && child->local_name() == "IncludedSupplyChainTradeLineItem")
            invoice.line_items.push_back(parse_line_item(*child));
    }
    const auto settlement = first_element(transaction, "ApplicableHeaderTradeSettlement");
    if (!settlement) return invoice;
    if (auto currency = text_of(settlement, "InvoiceCurrencyCode")) invoice.currency = std::move(*currency);
    // Amounts that are absent stay 0 and look the same as a stated 0; the sum rules then compare
    // with that 0.
    if (const auto totals = first_element(settlement, "SpecifiedTradeSettlementHeaderMonetarySummation")) {
        invoice.tax_basis_total = number_of(totals, "TaxBasisTotalAmount").value_or(0);
        invoice.tax_total = number_of(totals, "TaxTotalAmount").value_or(0);
        invoice.grand_total = number_of(totals, "GrandTotalAmount").value_or(0);
        invoice.due_payable = number_of(totals, "DuePayableAmount").value_or(0);
        invoice.charge_total = number_of(totals, "ChargeTotalAmount").value_or(0);
        invoice.allowance_total = number_of(totals, "AllowanceTotalAmount").value_or(0);
    }
    if (const auto means = first_element(settlement, "SpecifiedTradeSettlementPaymentMeans")) {
        // The record is created as soon as the element exists, even without a type code. The rule
        // check relies on this to give different warnings for no payment means and for one lacking
        // its code.
        invoice.payment_means = PaymentMeans{text_of(means, "TypeCode").value_or(""), text_of(means, "Information")};
    }
    if (const auto terms = first_element(settlement, "SpecifiedTradePaymentTerms")) {
        // Terms with an unreadable due date are still kept, with the date empty.
        invoice.payment_terms = PaymentTerms{text_of(terms, "Description"), date_of(terms, "DueDateDateTime")};
    }
    return invoice;
}

}  // namespace pdf_invoice::zugferd
