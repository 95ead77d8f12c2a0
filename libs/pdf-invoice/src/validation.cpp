/*
 * Checks a parsed invoice against a set of EN 16931 business rules and reports each outcome under
 * its rule id. validate_en16931 runs the rules one after another without stopping at a failure,
 * collecting passes, errors and warnings in one En16931ValidationResult. ValidationReport::from
 * then flattens the errors and warnings into a single issue list. The invoice is only read, and
 * values the reader defaulted are judged like values that were in the XML.
 */
#include "pdf_invoice/validation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "folivane_support/text.hpp"
#include "pdf_invoice/iso_codes.hpp"

namespace pdf_invoice::validation {

using pdf_invoice::zugferd::Address;
using pdf_invoice::zugferd::TradeParty;
using pdf_invoice::zugferd::VatCategory;
using pdf_invoice::zugferd::ZugferdProfile;

namespace {

bool blank(std::string_view text) { return folivane_support::text::trim_unicode_ws(text).empty(); }
bool blank(const std::string& text) { return blank(std::string_view(text)); }
// An absent value and one holding only white space are treated alike, so the rules need not tell
// them apart.
bool blank(const std::optional<std::string>& text) { return !text || blank(std::string_view(*text)); }

bool has_no_address(const Address& a) {
    return blank(a.country_code) && blank(a.street) && blank(a.city) && blank(a.postal_code);
}

// BR-06 and BR-07: the country code is what EN 16931 requires of an address;
// a missing city or street is worth a warning.
void check_address(En16931ValidationResult& r, const char* rule, const char* who, const TradeParty& party) {
    // Only the country decides between pass and fail. The warnings below share the rule id, so a
    // party with country "DE" but no city is listed both under passed and under warnings.
    if (blank(party.address.country_code))
        r.fail(rule, fmt::format("Invoice shall have {} address (missing country)", who));
    else
        r.pass(rule);
    // Picks the word from the first letter alone: who must be "seller" or "buyer" in lower case.
    const char* capitalised = who[0] == 's' ? "Seller" : "Buyer";
    if (blank(party.address.city)) r.warn(rule, fmt::format("{} city is not populated", capitalised));
    if (blank(party.address.street))
        r.warn(rule,
               fmt::format("{} street is not populated; KoSIT minimal examples omit the street line", capitalised));
}

}  // namespace

void En16931ValidationResult::pass(std::string rule) {
    // A rule is listed as passed once at most. Errors and warnings are not merged this way, since
    // one rule can fail for several lines or for both parties, each with its own message.
    if (std::find(passed.begin(), passed.end(), rule) == passed.end()) passed.push_back(std::move(rule));
}

void En16931ValidationResult::fail(std::string rule, std::string message) {
    errors.emplace_back(std::move(rule), std::move(message));
}

void En16931ValidationResult::warn(std::string rule, std::string message) {
    warnings.emplace_back(std::move(rule), std::move(message));
}

// Takes the result by value so that its strings can be moved out. Errors come before warnings,
// each group in the order it was recorded, and the list of passed rules is not carried over.
ValidationReport ValidationReport::from(En16931ValidationResult result) {
    ValidationReport report;
    report.issues.reserve(result.errors.size() + result.warnings.size());
    for (auto& [rule, message] : result.errors)
        report.issues.push_back({std::move(rule), std::move(message), Severity::Error});
    for (auto& [rule, message] : result.warnings)
        report.issues.push_back({std::move(rule), std::move(message), Severity::Warning});
    return report;
}

std::string fixed2(double value) { return fmt::format("{:.2f}", value); }
std::string fixed4(double value) { return fmt::format("{:.4f}", value); }

std::string shortest(double value) {
    // Fixed notation of a double needs at most about 330 characters.
    std::array<char, 400> buffer;
    // Without a precision argument, to_chars writes the fewest digits that read back as the same
    // double, so 0.1 prints as "0.1" and 3.0 as "3".
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    if (ec != std::errc()) return fmt::format("{}", value);
    return std::string(buffer.data(), end);
}

bool within_tolerance(double difference) {
    // Compared as a double: a huge difference never reaches an integer cast.
    if (!std::isfinite(difference)) return false;
    // Rounds to whole cents before comparing, which absorbs binary rounding noise: a difference of
    // 0.014 becomes 1 cent and is accepted, while 0.016 becomes 2 cents and is not.
    return std::round(std::abs(difference) * 100.0) <= 1.0;
}

// Rules that look at several lines or parties keep a flag and record the pass only after the loop,
// so such a rule never appears as both passed and failed.
En16931ValidationResult validate_en16931(const ZugferdInvoice& inv) {
    En16931ValidationResult r;
    // This warning changes nothing further down: apart from the exemptions for buyer address and
    // missing lines, lower profiles face the same rules and can still collect errors.
    if (inv.profile == ZugferdProfile::Minimum || inv.profile == ZugferdProfile::BasicWL ||
        inv.profile == ZugferdProfile::Basic) {
        r.warn("PROFILE-01", fmt::format("Invoice profile {} is not EN16931/XRechnung; EN 16931 results are advisory",
                                         pdf_invoice::zugferd::display_name(inv.profile)));
    }

    if (blank(inv.invoice_number))
        r.fail("BR-01", "Invoice shall have invoice number");
    else
        r.pass("BR-01");

    if (!inv.issue_date)
        r.fail("BR-02", "Invoice shall have issue date");
    else
        r.pass("BR-02");

    if (blank(inv.buyer_reference))
        r.warn("BR-03",
               "Invoice shall have buyer reference or order reference; the current model only exposes buyer_reference");
    else
        r.pass("BR-03");

    if (blank(inv.seller.name))
        r.fail("BR-04", "Invoice shall have seller name");
    else
        r.pass("BR-04");

    if (blank(inv.buyer.name))
        r.fail("BR-05", "Invoice shall have buyer name");
    else
        r.pass("BR-05");

    check_address(r, "BR-06", "seller", inv.seller);
    // A MINIMUM invoice carries no buyer address at all.
    const bool buyer_exempt = inv.profile == ZugferdProfile::Minimum && has_no_address(inv.buyer.address);
    // The exemption needs all four address fields to be blank. A MINIMUM invoice that gives just a
    // buyer city loses it, and then must have a country as well.
    if (buyer_exempt)
        r.pass("BR-07");
    else
        check_address(r, "BR-07", "buyer", inv.buyer);

    if (!inv.payment_means)
        r.warn("BR-08", "Invoice shall have payment means");
    else if (blank(inv.payment_means->type_code))
        r.warn("BR-08", "Invoice payment means shall have a type code");
    else
        r.pass("BR-08");

    if (!iso_codes::is_valid_currency(inv.currency))
        r.fail("BR-CL-01", fmt::format("Invoice currency code '{}' is not a valid ISO 4217 code", inv.currency));
    else
        r.pass("BR-CL-01");

    // Seller and buyer share one rule id, so two bad codes give two errors. The exempt buyer is
    // skipped here too, or its empty country code would be tested after all.
    bool codes_ok = true;
    if (!iso_codes::is_valid_country(inv.seller.address.country_code)) {
        r.fail("BR-CL-04", fmt::format("Seller country code '{}' is not a valid ISO 3166-1 alpha-2 code",
                                       inv.seller.address.country_code));
        codes_ok = false;
    }
    if (!buyer_exempt && !iso_codes::is_valid_country(inv.buyer.address.country_code)) {
        r.fail("BR-CL-04", fmt::format("Buyer country code '{}' is not a valid ISO 3166-1 alpha-2 code",
                                       inv.buyer.address.country_code));
        codes_ok = false;
    }
    if (codes_ok) r.pass("BR-CL-04");

    // Line-less MINIMUM and BASIC WL invoices state the net sum of lines they
    // do not list: there is nothing to add up.
    const bool lineless_profile =
        inv.line_items.empty() && (inv.profile == ZugferdProfile::Minimum || inv.profile == ZugferdProfile::BasicWL);
    // The profile alone is not enough: a MINIMUM invoice that does list lines is summed like the
    // others. For the remaining profiles an empty list sums to 0, so a net total of 100 without
    // charges then fails.
    if (lineless_profile) {
        r.pass("BR-CO-10");
    } else {
        double sum = 0;
        for (const auto& line : inv.line_items) sum += line.line_total;
        // Lines of 60 and 40 with charges of 10 and allowances of 5 must give a net total of 105,
        // within one cent.
        if (within_tolerance(sum + inv.charge_total - inv.allowance_total - inv.tax_basis_total))
            r.pass("BR-CO-10");
        else
            r.fail("BR-CO-10",
                   fmt::format("Line totals ({}) + charges ({}) - allowances ({}) does not match invoice total net "
                               "amount ({})",
                               fixed2(sum), fixed2(inv.charge_total), fixed2(inv.allowance_total),
                               fixed2(inv.tax_basis_total)));
    }

    // A net total of 100.00 and VAT of 19.00 need a grand total of 119.00, give or take a cent.
    if (within_tolerance(inv.tax_basis_total + inv.tax_total - inv.grand_total))
        r.pass("BR-CO-13");
    else
        r.fail("BR-CO-13", fmt::format("Invoice total with VAT ({}) does not equal invoice total without VAT ({}) + "
                                       "VAT amount ({})",
                                       fixed2(inv.grand_total), fixed2(inv.tax_basis_total), fixed2(inv.tax_total)));

    // Line-level allowances and charges are not part of this comparison.
    bool lines_ok = true;
    for (const auto& line : inv.line_items) {
        // Zero, negative and not-a-number bases all fail this test. Leaving the line here keeps
        // the division below from seeing a zero and limits the line to one error.
        if (!(line.price_basis_quantity > 0)) {
            r.fail("BR-CO-15", fmt::format("Line '{}' has invalid price base quantity {}", line.id,
                                           shortest(line.price_basis_quantity)));
            lines_ok = false;
            continue;
        }
        // The unit price applies to a base quantity: 50 per 100 pieces for 200 pieces gives 50 /
        // 100 * 200 = 100.
        const double expected = line.unit_price / line.price_basis_quantity * line.quantity;
        // Written so that a difference that is not a number fails too.
        if (!(std::abs(expected - line.line_total) <= 0.1)) {
            r.fail("BR-CO-15", fmt::format("Line '{}' net amount {} does not equal quantity {} × (unit price {} / base "
                                           "quantity {})",
                                           line.id, fixed2(line.line_total), shortest(line.quantity),
                                           fixed4(line.unit_price), fixed4(line.price_basis_quantity)));
            lines_ok = false;
        }
    }
    // An invoice without lines passes this rule and the rate rule below, as there is nothing that
    // could break them.
    if (lines_ok) r.pass("BR-CO-15");

    bool rates_ok = true;
    for (const auto& line : inv.line_items) {
        switch (line.tax_category) {
            case VatCategory::S:
                // Category S is also what the reader assumes for a missing or unknown code, and a
                // missing rate reads as 0, so a line with neither ends up here as an error.
                if (!(line.tax_rate > 0)) {
                    r.fail("BR-S-08", fmt::format("Line '{}' uses category 'S' but has non-positive VAT rate {}%",
                                                  line.id, fixed2(line.tax_rate)));
                    rates_ok = false;
                }
                break;
            case VatCategory::Z:
            case VatCategory::E:
            case VatCategory::AE:
            case VatCategory::K:
            case VatCategory::G:
            case VatCategory::O:
                // The cent tolerance is applied to a percentage here: 0.01 still counts as zero,
                // 0.02 does not.
                if (!within_tolerance(line.tax_rate)) {
                    r.fail("BR-S-08",
                           fmt::format("Line '{}' uses category '{}' but VAT rate must be 0.00%, got {}%", line.id,
                                       pdf_invoice::zugferd::code(line.tax_category), fixed2(line.tax_rate)));
                    rates_ok = false;
                }
                break;
            // These two categories put no condition on the rate. Listing them without a default
            // label lets the compiler warn when a new category is not handled.
            case VatCategory::L:
            case VatCategory::M:
                break;
        }
    }
    if (rates_ok) r.pass("BR-S-08");
    return r;
}

}  // namespace pdf_invoice::validation
