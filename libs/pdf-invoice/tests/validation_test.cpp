/*
 * Runs the EN 16931 checks on one consistent invoice and on copies of it that are each changed in
 * one respect, comparing the complete lists of findings. complete() supplies the base, a row's
 * change function alters it, and validate_en16931 turns it into passed rules, errors and warnings.
 * Codes, wording and order are all part of what is expected. Further tests cover the turning of a
 * result into a report, the number texts and tolerance behind the messages, and the country and
 * currency lists, which are compared with an independent source.
 */
#include "pdf_invoice/validation.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "folivane_test/peer_tools.hpp"
#include "pdf_invoice/iso_codes.hpp"

namespace validation_test {

namespace {

using namespace pdf_invoice::validation;
using namespace pdf_invoice::zugferd;
using Finding = std::pair<std::string, std::string>;

// Every value present and consistent: one line of 3 × 10 at 19 %.
ZugferdInvoice complete() {
    // The rows of the table below change a few fields and rely on the rest being free of findings,
    // so a change here can alter the expected result of many rows.
    ZugferdInvoice inv;
    inv.profile = ZugferdProfile::EN16931;
    inv.invoice_number = "INV-1";
    inv.issue_date = std::chrono::year{2024} / std::chrono::March / 1;
    inv.seller = TradeParty{"Seller GmbH", Address{"Hauptstr. 1", "Berlin", "10115", "DE"}, "DE1", "HRB 1", {}};
    inv.buyer = TradeParty{"Buyer AG", Address{"Markt 5", "Wien", "1010", "AT"}, {}, {}, {}};
    inv.buyer_reference = "PO-1";
    inv.currency = "EUR";
    // The values are, in order: line id, name, quantity, unit code, unit price, base quantity of
    // the price, net amount, VAT rate and category. The net amount must agree with quantity ×
    // price / base quantity, here 3 × 10 / 1 = 30.
    inv.line_items = {LineItem{"1", "Widget", 3, "C62", 10, 1, 30, 19, VatCategory::S}};
    inv.payment_means = PaymentMeans{"58", {}};
    inv.tax_basis_total = 30;
    // 19 % of 30, and 30 + 5.7 gives the grand total. The rules tested here do not work this out
    // again from the line rates: the row with Z and L lines keeps 5.7 and passes.
    inv.tax_total = 5.7;
    inv.grand_total = 35.7;
    inv.due_payable = 35.7;
    return inv;
}

TEST(En16931Check, ACompleteInvoicePassesEveryRuleInOrder) {
    const auto r = validate_en16931(complete());
    EXPECT_TRUE(r.errors.empty());
    EXPECT_TRUE(r.warnings.empty());
    // A rule is listed once even where it covers two parties, as BR-CL-04 does with the seller's
    // and the buyer's country. PROFILE-01 is absent from the list although the profile raises no
    // warning.
    EXPECT_EQ(r.passed,
              (std::vector<std::string>{"BR-01", "BR-02", "BR-03", "BR-04", "BR-05", "BR-06", "BR-07", "BR-08",
                                        "BR-CL-01", "BR-CL-04", "BR-CO-10", "BR-CO-13", "BR-CO-15", "BR-S-08"}));
}

// One change to the complete invoice and the findings it must cause; an empty list means that none
// may appear. `change` is a plain function pointer, so the lambdas cannot capture anything.
struct Case {
    const char* what;
    void (*change)(ZugferdInvoice&);
    std::vector<Finding> errors;
    std::vector<Finding> warnings;
};

TEST(En16931Check, Findings) {
    // In the messages, amounts and rates have two decimals, prices and base quantities four, while
    // a quantity or a refused base quantity appears in its shortest form, such as 2.5 or -0.5.
    const Case cases[] = {
        {"Basic profile",
         [](ZugferdInvoice& i) { i.profile = ZugferdProfile::Basic; },
         {},
         {{"PROFILE-01", "Invoice profile Basic is not EN16931/XRechnung; EN 16931 results are advisory"}}},
        {"Basic profile first among warnings",
         [](ZugferdInvoice& i) {
             i.profile = ZugferdProfile::Basic;
             i.buyer_reference.reset();
         },
         {},
         {{"PROFILE-01", "Invoice profile Basic is not EN16931/XRechnung; EN 16931 results are advisory"},
          {"BR-03",
           "Invoice shall have buyer reference or order reference; the current model only exposes buyer_reference"}}},
        {"blank number and no date",
         [](ZugferdInvoice& i) {
             // Spaces and tabs alone count as missing, just like an empty text.
             i.invoice_number = " \t";
             i.issue_date.reset();
         },
         {{"BR-01", "Invoice shall have invoice number"}, {"BR-02", "Invoice shall have issue date"}},
         {}},
        {"no parties' names",
         [](ZugferdInvoice& i) {
             i.seller.name = "";
             i.buyer.name = "  ";
         },
         {{"BR-04", "Invoice shall have seller name"}, {"BR-05", "Invoice shall have buyer name"}},
         {}},
        {"seller without city and country",
         [](ZugferdInvoice& i) {
             // A missing city is only a warning, a missing country an error. The empty country is
             // reported twice, once as missing under BR-06 and once as an invalid code under
             // BR-CL-04.
             i.seller.address.city.reset();
             i.seller.address.country_code = "";
         },
         {{"BR-06", "Invoice shall have seller address (missing country)"},
          {"BR-CL-04", "Seller country code '' is not a valid ISO 3166-1 alpha-2 code"}},
         {{"BR-06", "Seller city is not populated"}}},
        {"seller without street",
         [](ZugferdInvoice& i) { i.seller.address.street = " "; },
         {},
         {{"BR-06", "Seller " + std::string("street is not populated; KoSIT minimal examples omit the street line")}}},
        {"buyer without city and street",
         [](ZugferdInvoice& i) {
             // One field is empty and the other unset: both count as not populated and lead to the
             // same kind of warning.
             i.buyer.address.city = "";
             i.buyer.address.street.reset();
         },
         {},
         {{"BR-07", "Buyer city is not populated"},
          {"BR-07", "Buyer street is not populated; KoSIT minimal examples omit the street line"}}},
        {"no buyer reference, no payment means",
         [](ZugferdInvoice& i) {
             i.buyer_reference = "";
             i.payment_means.reset();
         },
         {},
         {{"BR-03",
           "Invoice shall have buyer reference or order reference; the current model only exposes buyer_reference"},
          {"BR-08", "Invoice shall have payment means"}}},
        {"payment means without type code",
         [](ZugferdInvoice& i) { i.payment_means->type_code = " "; },
         {},
         {{"BR-08", "Invoice payment means shall have a type code"}}},
        {"lower-case currency, spaced country",
         [](ZugferdInvoice& i) {
             // Codes are compared exactly. Unlike the tests for blank text, this one neither trims
             // nor changes case, so a known code in small letters or with a leading space is
             // refused.
             i.currency = "eur";
             i.buyer.address.country_code = " DE";
         },
         {{"BR-CL-01", "Invoice currency code 'eur' is not a valid ISO 4217 code"},
          {"BR-CL-04", "Buyer country code ' DE' is not a valid ISO 3166-1 alpha-2 code"}},
         {}},
        {"line totals 100.00 + 50.004 against 150.00",
         [](ZugferdInvoice& i) {
             // The lines sum to 150.004, which is 0.004 away from the stated 150 and within
             // tolerance. The sum is compared unrounded in the sense that no line has to be a
             // whole cent.
             i.line_items = {LineItem{"1", "", 1, "C62", 100, 1, 100, 19, VatCategory::S},
                             LineItem{"2", "", 1, "C62", 50.004, 1, 50.004, 19, VatCategory::S}};
             i.tax_basis_total = 150;
             i.tax_total = 28.5;
             i.grand_total = 178.5;
         },
         {},
         {}},
        {"line totals off by 0.02",
         [](ZugferdInvoice& i) {
             // 30 - 29.98 = 0.02 is too much. The grand total moves along, 29.98 + 5.7 = 35.68, so
             // that BR-CO-13 stays quiet and only the line sum is reported.
             i.tax_basis_total = 29.98;
             i.grand_total = 35.68;
         },
         {{"BR-CO-10",
           "Line totals (30.00) + charges (0.00) - allowances (0.00) does not match invoice total net "
           "amount (29.98)"}},
         {}},
        {"charges and allowances count",
         [](ZugferdInvoice& i) {
             // 30 + 5 - 2.5 = 32.5 is the expected net amount, and 32.5 + 5.7 = 38.2 the grand
             // total.
             i.charge_total = 5;
             i.allowance_total = 2.5;
             i.tax_basis_total = 32.5;
             i.grand_total = 38.2;
         },
         {},
         {}},
        {"grand total 119.01",
         [](ZugferdInvoice& i) {
             // 119.01 against 100 + 19 is one cent off and accepted by BR-CO-13. The error comes
             // from the cleared lines alone: in this profile an invoice without lines is still
             // held to its sum, 0 against 100.
             i.line_items.clear();
             i.tax_basis_total = 100;
             i.tax_total = 19;
             i.grand_total = 119.01;
         },
         {{"BR-CO-10",
           "Line totals (0.00) + charges (0.00) - allowances (0.00) does not match invoice total net "
           "amount (100.00)"}},
         {}},
        {"grand total 119.02",
         [](ZugferdInvoice& i) {
             i.tax_basis_total = 100;
             i.tax_total = 19;
             i.grand_total = 119.02;
             // The line is raised to 100 to match the new tax basis, which leaves the difference
             // of 0.02 in the grand total as the only finding.
             i.line_items[0] = LineItem{"1", "", 1, "C62", 100, 1, 100, 19, VatCategory::S};
         },
         {{"BR-CO-13",
           "Invoice total with VAT (119.02) does not equal invoice total without VAT (100.00) + VAT "
           "amount (19.00)"}},
         {}},
        {"net amount 30.05",
         [](ZugferdInvoice& i) {
             // The line rule is wider than the one for totals: 30.05 against 3 × 10 passes
             // although it is 0.05 off, while the next row fails at 0.20. Both rows shift the tax
             // basis and grand total by the same amount so that the other sums still hold.
             i.line_items[0].line_total = 30.05;
             i.tax_basis_total = 30.05;
             i.grand_total = 35.75;
         },
         {},
         {}},
        {"net amount 30.2",
         [](ZugferdInvoice& i) {
             i.line_items[0].line_total = 30.2;
             i.tax_basis_total = 30.2;
             i.grand_total = 35.9;
         },
         {{"BR-CO-15",
           "Line '1' net amount 30.20 does not equal quantity 3 × (unit price 10.0000 / base quantity "
           "1.0000)"}},
         {}},
        {"base quantity 0",
         [](ZugferdInvoice& i) { i.line_items[0].price_basis_quantity = 0; },
         {{"BR-CO-15", "Line '1' has invalid price base quantity 0"}},
         {}},
        {"fractional quantity and base quantity in the message",
         [](ZugferdInvoice& i) { i.line_items[0] = LineItem{"A7", "", 2.5, "C62", 12.5, 10, 30, 19, VatCategory::S}; },
         {{"BR-CO-15",
           "Line 'A7' net amount 30.00 does not equal quantity 2.5 × (unit price 12.5000 / base quantity "
           "10.0000)"}},
         {}},
        {"negative base quantity",
         [](ZugferdInvoice& i) { i.line_items[0].price_basis_quantity = -0.5; },
         {{"BR-CO-15", "Line '1' has invalid price base quantity -0.5"}},
         {}},
        {"Z at 0.01, L at 7",
         [](ZugferdInvoice& i) {
             // A rate of 0.01 still counts as zero for category Z, and L may carry a positive
             // rate. The second line has quantity and amount 0, so the sum stays at 30.
             i.line_items = {LineItem{"1", "", 3, "C62", 10, 1, 30, 0.01, VatCategory::Z},
                             LineItem{"2", "", 0, "C62", 0, 1, 0, 7, VatCategory::L}};
         },
         {},
         {}},
        {"Z at 0.02, S at 0, AE at 19",
         [](ZugferdInvoice& i) {
             // The three findings share one code and follow the order of the lines. S is the
             // opposite case to the others: it needs a rate above zero, where Z and AE need zero
             // within the tolerance.
             i.line_items = {LineItem{"1", "", 3, "C62", 10, 1, 30, 0.02, VatCategory::Z},
                             LineItem{"2", "", 0, "C62", 0, 1, 0, 0, VatCategory::S},
                             LineItem{"3", "", 0, "C62", 0, 1, 0, 19, VatCategory::AE}};
         },
         {{"BR-S-08", "Line '1' uses category 'Z' but VAT rate must be 0.00%, got 0.02%"},
          {"BR-S-08", "Line '2' uses category 'S' but has non-positive VAT rate 0.00%"},
          {"BR-S-08", "Line '3' uses category 'AE' but VAT rate must be 0.00%, got 19.00%"}},
         {}},
        {"no lines compares charges minus allowances with the tax basis",
         [](ZugferdInvoice& i) {
             // 0 + 40 - 10 = 30 equals the unchanged tax basis, so having no lines is not an error
             // in itself.
             i.line_items.clear();
             i.charge_total = 40;
             i.allowance_total = 10;
         },
         {},
         {}},
        {"a line-less MINIMUM invoice without buyer address",
         [](ZugferdInvoice& i) {
             // Under Minimum the missing lines are not held against the tax basis of 100, and a
             // wholly empty buyer address brings no finding. The seller's city and street and the
             // payment means are still reported as warnings.
             i.profile = ZugferdProfile::Minimum;
             i.line_items.clear();
             i.tax_basis_total = 100;
             i.tax_total = 19;
             i.grand_total = 119;
             i.buyer.address = Address{};
             i.seller.address = Address{{}, {}, {}, "DE"};
             i.payment_means.reset();
         },
         {},
         {{"PROFILE-01", "Invoice profile Minimum is not EN16931/XRechnung; EN 16931 results are advisory"},
          {"BR-06", "Seller city is not populated"},
          {"BR-06", "Seller street is not populated; KoSIT minimal examples omit the street line"},
          {"BR-08", "Invoice shall have payment means"}}},
        {"a line-less BASIC WL invoice",
         [](ZugferdInvoice& i) {
             // The tax basis stays at 30 with no lines to support it, which would be a BR-CO-10
             // error under EN16931 or Basic.
             i.profile = ZugferdProfile::BasicWL;
             i.line_items.clear();
         },
         {},
         {{"PROFILE-01", "Invoice profile BasicWL is not EN16931/XRechnung; EN 16931 results are advisory"}}},
        {"a line-less BASIC invoice is held to the sum",
         [](ZugferdInvoice& i) {
             // Same invoice as in the row above but for the profile: Basic gets no exemption, so 0
             // against 30 is an error.
             i.profile = ZugferdProfile::Basic;
             i.line_items.clear();
         },
         {{"BR-CO-10",
           "Line totals (0.00) + charges (0.00) - allowances (0.00) does not match invoice total net "
           "amount (30.00)"}},
         {{"PROFILE-01", "Invoice profile Basic is not EN16931/XRechnung; EN 16931 results are advisory"}}},
        {"a MINIMUM buyer with a street only is checked",
         [](ZugferdInvoice& i) {
             // The exemption covers only an address with nothing in it. A street alone brings back
             // the country check as an error and the city check as a warning.
             i.profile = ZugferdProfile::Minimum;
             i.buyer.address = Address{"Markt 5", {}, {}, ""};
         },
         {{"BR-07", "Invoice shall have buyer address (missing country)"},
          {"BR-CL-04", "Buyer country code '' is not a valid ISO 3166-1 alpha-2 code"}},
         {{"PROFILE-01", "Invoice profile Minimum is not EN16931/XRechnung; EN 16931 results are advisory"},
          {"BR-07", "Buyer city is not populated"}}},
        {"amounts that are not finite never pass",
         [](ZugferdInvoice& i) {
             // A comparison with NaN is false, so a rule that looks for a difference above a limit
             // would let NaN through; the rules have to ask whether the difference is within it.
             // The long digits in the messages are the exact value of the double nearest to 1e308,
             // written without an exponent.
             i.grand_total = std::numeric_limits<double>::quiet_NaN();
             i.line_items[0].line_total = std::numeric_limits<double>::infinity();
             i.tax_basis_total = 1e308;
         },
         {{"BR-CO-10",
           "Line totals (inf) + charges (0.00) - allowances (0.00) does not match invoice total net amount "
           "(100000000000000001097906362944045541740492309677311846336810682903157585404911491537163328978494"
           "688899061249669721172515611590283743140088328307009198146046031271664502933027185697489699588559"
           "043338384466165001178426897626212945177628091195786707458122783970171784415105291802893207873272"
           "974885715430223118336.00)"},
          {"BR-CO-13",
           "Invoice total with VAT (nan) does not equal invoice total without VAT (100000000000000001097906"
           "362944045541740492309677311846336810682903157585404911491537163328978494688899061249669721172"
           "515611590283743140088328307009198146046031271664502933027185697489699588559043338384466165001"
           "178426897626212945177628091195786707458122783970171784415105291802893207873272974885715430223"
           "118336.00) + VAT amount (5.70)"},
          {"BR-CO-15",
           "Line '1' net amount inf does not equal quantity 3 × (unit price 10.0000 / base quantity "
           "1.0000)"}},
         {}},
    };
    for (const auto& c : cases) {
        // A fresh copy for each row, so that no change carries over into the next.
        ZugferdInvoice inv = complete();
        c.change(inv);
        const auto r = validate_en16931(inv);
        // Whole lists are compared, so an extra finding or a different order fails too. The passed
        // rules are not looked at here.
        EXPECT_EQ(r.errors, c.errors) << c.what;
        EXPECT_EQ(r.warnings, c.warnings) << c.what;
    }
}

TEST(En16931Check, ReportHoldsErrorsThenWarnings) {
    // The calls are mixed on purpose of order: the warning comes first here and last in the
    // report, while the errors keep their own sequence.
    En16931ValidationResult r;
    r.warn("W-1", "first warning");
    r.fail("E-1", "first error");
    r.pass("P");
    r.pass("P");
    r.fail("E-2", "second error");
    // A rule passed twice is kept once. This is checked before the result is moved into the
    // report, as it must not be read afterwards.
    EXPECT_EQ(r.passed, std::vector<std::string>{"P"});
    const auto report = ValidationReport::from(std::move(r));
    EXPECT_EQ(report.issues, (std::vector<ValidationIssue>{{"E-1", "first error", Severity::Error},
                                                           {"E-2", "second error", Severity::Error},
                                                           {"W-1", "first warning", Severity::Warning}}));
}

TEST(En16931Check, NumberFormsAndTolerance) {
    // shortest() gives the fewest digits that identify the value and never uses an exponent,
    // neither for 1e21 nor for 1.5e-7.
    EXPECT_EQ(shortest(0), "0");
    EXPECT_EQ(shortest(3), "3");
    EXPECT_EQ(shortest(0.1), "0.1");
    EXPECT_EQ(shortest(1e21), "1000000000000000000000");
    EXPECT_EQ(shortest(1.5e-7), "0.00000015");
    // The double nearest to 119.015 lies slightly above it, so two decimals give 119.02.
    EXPECT_EQ(fixed2(119.015), "119.02");
    EXPECT_EQ(fixed4(10), "10.0000");
    // The sign does not matter, and the limit lies somewhere above 0.0149 and below 0.02. It
    // cannot be exactly 0.01: in doubles 119.01 - 119 comes out slightly larger than that, and a
    // difference of one cent has to pass.
    const std::pair<double, bool> tolerance[] = {
        {0.0, true},
        {0.004, true},
        {-0.01, true},
        {0.0149, true},
        {0.02, false},
        {-0.02, false},
        {1e300, false},
        {std::numeric_limits<double>::infinity(), false},
        {std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const auto& [d, ok] : tolerance) EXPECT_EQ(within_tolerance(d), ok) << d;
}

// Debian's iso-codes is the independent source of both lists.
TEST(IsoCodes, MatchDebiansLists) {
    const char* countries_file = "/usr/share/iso-codes/json/iso_3166-1.json";
    const char* currencies_file = "/usr/share/iso-codes/json/iso_4217.json";
    // A stream is false when its file could not be opened. Without the skip, parsing such a stream
    // would throw and fail the test on machines that lack the package.
    if (!std::ifstream(countries_file) || !std::ifstream(currencies_file))
        GTEST_SKIP() << "iso-codes is not installed (scripts/setup installs it)";
    const auto country_list = nlohmann::json::parse(std::ifstream(countries_file));
    const auto currency_list = nlohmann::json::parse(std::ifstream(currencies_file));
    // Sets make the comparison independent of the order in which either side lists its codes.
    std::set<std::string> countries;
    for (const auto& c : country_list["3166-1"]) countries.insert(c["alpha_2"].get<std::string>());
    std::set<std::string> currencies;
    for (const auto& c : currency_list["4217"]) currencies.insert(c["alpha_3"].get<std::string>());
    // Withdrawn since our list was made: the Croatian kuna (2023) and the old
    // Sierra Leonean leone, which iso-codes 4.15 still lists.
    currencies.erase("HRK");
    // Erasing a code that is not there does nothing, so the test also works with a list that has
    // already dropped these two.
    currencies.erase("SLL");
    const std::set<std::string> ours_countries(pdf_invoice::iso_codes::COUNTRIES.begin(),
                                               pdf_invoice::iso_codes::COUNTRIES.end());
    const std::set<std::string> ours_currencies(pdf_invoice::iso_codes::CURRENCIES.begin(),
                                                pdf_invoice::iso_codes::CURRENCIES.end());
    // The sizes are taken from the lists themselves, because a code entered twice would vanish in
    // the sets and go unnoticed by the comparison below.
    EXPECT_EQ(pdf_invoice::iso_codes::COUNTRIES.size(), 249u);
    EXPECT_EQ(pdf_invoice::iso_codes::CURRENCIES.size(), 179u);
    EXPECT_EQ(ours_countries, countries);
    EXPECT_EQ(ours_currencies, currencies);
    // AD and ZW are the first and last country codes in alphabetical order and AED the first
    // currency, so a lookup that misses an end of its list shows up here.
    for (const char* code : {"DE", "ZW", "AD"}) EXPECT_TRUE(pdf_invoice::iso_codes::is_valid_country(code)) << code;
    // Only an exact match counts: small letters, a space on either side, an unassigned code and an
    // empty text are all refused.
    for (const char* code : {"de", " DE", "DE ", "XX", ""})
        EXPECT_FALSE(pdf_invoice::iso_codes::is_valid_country(code)) << code;
    for (const char* code : {"EUR", "XTS", "AED"}) EXPECT_TRUE(pdf_invoice::iso_codes::is_valid_currency(code)) << code;
    // HRK must be unknown here, in line with its removal from the reference set above, and EURO
    // shows that starting with a valid code is not enough.
    for (const char* code : {"eur", "HRK", "EURO", ""})
        EXPECT_FALSE(pdf_invoice::iso_codes::is_valid_currency(code)) << code;
}

}  // namespace

}  // namespace validation_test
