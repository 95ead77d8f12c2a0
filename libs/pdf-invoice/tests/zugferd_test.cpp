/*
 * Builds small Cross Industry Invoice documents as strings, passes them to
 * ZugferdInvoice::from_xml and compares the invoice that comes back. Pieces holds the parts of a
 * valid one-line invoice and xml() joins them; a case swaps one part and then checks the fields
 * that depend on it. read() serves the cases that expect success, while the tests for missing
 * sections and refused input call from_xml themselves to look at the raw result. The number, date
 * and UTF-8 helpers are also tested directly. The tests share no state, so they can run in any
 * order.
 */
#include "pdf_invoice/zugferd.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zugferd_test {

namespace {

using namespace pdf_invoice::zugferd;
using namespace std::chrono;

// An invoice with one line; each piece can be replaced by a case.
struct Pieces {
    // Goes inside the guideline parameter element, so a replacement has to bring its own ram:ID
    // element and not just the identifier text.
    std::string guideline = "<ram:ID>urn:cen.eu:en16931:2017</ram:ID>";
    // Format 102 is the plain YYYYMMDD form, so 20240301 is read as 1 March 2024.
    std::string document =
        "<ram:ID>INV-1</ram:ID><ram:TypeCode>380</ram:TypeCode>"
        "<ram:IssueDateTime><udt:DateTimeString format=\"102\">20240301</udt:DateTimeString></ram:IssueDateTime>";
    // The numbers differ so that a mix-up between fields shows: gross price 12, net price 10 per 2
    // units, quantity 3, which gives the line total 3 * 10 / 2 = 15. The gross price stands before
    // the net one, so a reader that took the first ChargeAmount would return 12.
    std::string lines =
        "<ram:IncludedSupplyChainTradeLineItem>"
        "<ram:AssociatedDocumentLineDocument><ram:LineID>7</ram:LineID></ram:AssociatedDocumentLineDocument>"
        "<ram:SpecifiedTradeProduct><ram:Name>Widget</ram:Name></ram:SpecifiedTradeProduct>"
        "<ram:SpecifiedLineTradeAgreement>"
        "<ram:GrossPriceProductTradePrice><ram:ChargeAmount>12</ram:ChargeAmount></ram:GrossPriceProductTradePrice>"
        "<ram:NetPriceProductTradePrice><ram:ChargeAmount>10</ram:ChargeAmount>"
        "<ram:BasisQuantity unitCode=\"H87\">2</ram:BasisQuantity></ram:NetPriceProductTradePrice>"
        "</ram:SpecifiedLineTradeAgreement>"
        "<ram:SpecifiedLineTradeDelivery><ram:BilledQuantity unitCode=\"H87\">3</ram:BilledQuantity>"
        "</ram:SpecifiedLineTradeDelivery>"
        "<ram:SpecifiedLineTradeSettlement><ram:ApplicableTradeTax><ram:TypeCode>VAT</ram:TypeCode>"
        "<ram:CategoryCode>Z</ram:CategoryCode><ram:RateApplicablePercent>0</ram:RateApplicablePercent>"
        "</ram:ApplicableTradeTax><ram:SpecifiedTradeSettlementLineMonetarySummation>"
        "<ram:LineTotalAmount>15.00</ram:LineTotalAmount></ram:SpecifiedTradeSettlementLineMonetarySummation>"
        "</ram:SpecifiedLineTradeSettlement></ram:IncludedSupplyChainTradeLineItem>";
    // The address children stand in another order than the fields of Address, so values have to be
    // found by element name. Of the two tax registrations, the FC one, which stands first, is the
    // one expected in the result.
    std::string seller =
        "<ram:Name>Seller GmbH</ram:Name>"
        "<ram:SpecifiedLegalOrganization><ram:ID>HRB 1</ram:ID></ram:SpecifiedLegalOrganization>"
        "<ram:DefinedTradeContact><ram:EmailURIUniversalCommunication><ram:URIID>a@b.de</ram:URIID>"
        "</ram:EmailURIUniversalCommunication></ram:DefinedTradeContact>"
        "<ram:PostalTradeAddress><ram:PostcodeCode>10115</ram:PostcodeCode><ram:LineOne>Hauptstr. 1</ram:LineOne>"
        "<ram:CityName>Berlin</ram:CityName><ram:CountryID>DE</ram:CountryID></ram:PostalTradeAddress>"
        "<ram:SpecifiedTaxRegistration><ram:ID schemeID=\"FC\">12/345</ram:ID></ram:SpecifiedTaxRegistration>"
        "<ram:SpecifiedTaxRegistration><ram:ID schemeID=\"VA\">DE123</ram:ID></ram:SpecifiedTaxRegistration>";
    // Only a name, so that the buyer shows what a party looks like when its optional parts are
    // absent: an empty Address and three empty optionals.
    std::string buyer = "<ram:Name>Buyer AG</ram:Name>";
    std::string currency = "<ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>";
    std::string means =
        "<ram:SpecifiedTradeSettlementPaymentMeans><ram:TypeCode>58</ram:TypeCode>"
        "<ram:Information>SEPA</ram:Information></ram:SpecifiedTradeSettlementPaymentMeans>";
    std::string terms =
        "<ram:SpecifiedTradePaymentTerms><ram:Description>30 days</ram:Description><ram:DueDateDateTime>"
        "<udt:DateTimeString format=\"102\">20240331</udt:DateTimeString></ram:DueDateDateTime>"
        "</ram:SpecifiedTradePaymentTerms>";
    // The amounts agree with each other: 15 + 1 charge - 2 allowance = 14, plus 0 tax = 14. The
    // second TaxTotalAmount is 9 so that taking the last one, or adding both, would be noticed.
    std::string totals =
        "<ram:LineTotalAmount>15.00</ram:LineTotalAmount><ram:ChargeTotalAmount>1</ram:ChargeTotalAmount>"
        "<ram:AllowanceTotalAmount>2</ram:AllowanceTotalAmount><ram:TaxBasisTotalAmount>14.00</ram:TaxBasisTotalAmount>"
        "<ram:TaxTotalAmount currencyID=\"EUR\">0</ram:TaxTotalAmount>"
        "<ram:TaxTotalAmount currencyID=\"USD\">9</ram:TaxTotalAmount>"
        "<ram:GrandTotalAmount>14.00</ram:GrandTotalAmount><ram:DuePayableAmount>14.00</ram:DuePayableAmount>";

    // Joins the pieces as raw text with no escaping or checking, so a replacement must keep its
    // tags balanced and use the ram, udt and rsm prefixes bound on the root. lines, currency,
    // means and terms are whole elements, and clearing one removes the element; guideline,
    // document, seller, buyer and totals are inner content, and clearing one leaves an empty
    // parent behind.
    std::string xml() const {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<rsm:CrossIndustryInvoice xmlns:rsm=\"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100\" "
               "xmlns:ram=\"urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100\" "
               "xmlns:udt=\"urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100\">"
               "<rsm:ExchangedDocumentContext><ram:GuidelineSpecifiedDocumentContextParameter>" +
               guideline +
               "</ram:GuidelineSpecifiedDocumentContextParameter></rsm:ExchangedDocumentContext>"
               "<rsm:ExchangedDocument>" +
               document + "</rsm:ExchangedDocument><rsm:SupplyChainTradeTransaction>" + lines +
               "<ram:ApplicableHeaderTradeAgreement><ram:BuyerReference>REF-9</ram:BuyerReference>"
               "<ram:SellerTradeParty>" +
               seller + "</ram:SellerTradeParty><ram:BuyerTradeParty>" + buyer +
               "</ram:BuyerTradeParty></ram:ApplicableHeaderTradeAgreement><ram:ApplicableHeaderTradeDelivery/>"
               "<ram:ApplicableHeaderTradeSettlement>" +
               currency + means + terms + "<ram:SpecifiedTradeSettlementHeaderMonetarySummation>" + totals +
               "</ram:SpecifiedTradeSettlementHeaderMonetarySummation></ram:ApplicableHeaderTradeSettlement>"
               "</rsm:SupplyChainTradeTransaction></rsm:CrossIndustryInvoice>";
    }
};

// Reads an invoice that is expected to parse. A failure is recorded with EXPECT, because ASSERT
// returns without a value and cannot be used in a function that returns one. The caller then goes
// on with a default invoice, and checks that happen to match the defaults still hold, so the
// recorded failure is the one to look at first.
ZugferdInvoice read(const Pieces& p) {
    auto r = ZugferdInvoice::from_xml(p.xml());
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    return r ? *r : ZugferdInvoice{};
}

TEST(CiiReader, ReadsEveryField) {
    const ZugferdInvoice inv = read(Pieces{});
    EXPECT_EQ(inv.profile, ZugferdProfile::EN16931);
    EXPECT_EQ(inv.invoice_number, "INV-1");
    EXPECT_EQ(inv.type_code, "380");
    EXPECT_EQ(inv.issue_date, year{2024} / March / 1);
    // The braces fill TradeParty by position: name, address (street, city, postcode, country), tax
    // registration, legal registration, e-mail. Reordering those fields changes what this line
    // means.
    EXPECT_EQ(inv.seller, (TradeParty{"Seller GmbH", Address{"Hauptstr. 1", "Berlin", "10115", "DE"}, "12/345", "HRB 1",
                                      "a@b.de"}));
    EXPECT_EQ(inv.buyer, (TradeParty{"Buyer AG", Address{}, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(inv.buyer_reference, "REF-9");
    EXPECT_EQ(inv.currency, "EUR");
    // ASSERT ends the test here when the count is wrong, since indexing an empty vector below
    // would be undefined.
    ASSERT_EQ(inv.line_items.size(), 1u);
    // The net price wins over the gross one.
    EXPECT_EQ(inv.line_items[0], (LineItem{"7", "Widget", 3, "H87", 10, 2, 15, 0, VatCategory::Z}));
    // An empty optional is unequal to any plain value, so this also checks that the payment means
    // are present.
    EXPECT_EQ(inv.payment_means, (PaymentMeans{"58", "SEPA"}));
    EXPECT_EQ(inv.payment_terms, (PaymentTerms{"30 days", year{2024} / March / 31}));
    EXPECT_EQ(inv.tax_basis_total, 14);
    EXPECT_EQ(inv.tax_total, 0);  // the first of two TaxTotalAmount counts
    EXPECT_EQ(inv.grand_total, 14);
    EXPECT_EQ(inv.due_payable, 14);
    EXPECT_EQ(inv.charge_total, 1);
    EXPECT_EQ(inv.allowance_total, 2);
}

// Several identifiers begin with the EN 16931 one and are told apart by what follows: the suffix
// ending in basic gives Basic, while the XRechnung suffix names no profile of its own and stays
// EN16931. "basicwl" also contains "basic", so the longer name must not be taken for the shorter.
// Letter case is ignored, and an unknown identifier gives Minimum.
TEST(CiiReader, Profiles) {
    const std::pair<const char*, ZugferdProfile> cases[] = {
        {"urn:factur-x.eu:1p0:minimum", ZugferdProfile::Minimum},
        {"urn:factur-x.eu:1p0:basicwl", ZugferdProfile::BasicWL},
        {"urn:cen.eu:en16931:2017#compliant#urn:factur-x.eu:1p0:basic", ZugferdProfile::Basic},
        {"urn:cen.eu:en16931:2017", ZugferdProfile::EN16931},
        {"urn:cen.eu:en16931:2017#conformant#urn:factur-x.eu:1p0:extended", ZugferdProfile::Extended},
        {"urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0", ZugferdProfile::EN16931},
        {"URN:CEN.EU:EN16931:2017", ZugferdProfile::EN16931},
        {"urn:ferd:invoice:rc:comfort", ZugferdProfile::Minimum},
    };
    for (const auto& [id, profile] : cases) {
        Pieces p;
        p.guideline = std::string("<ram:ID>") + id + "</ram:ID>";
        EXPECT_EQ(read(p).profile, profile) << id;
    }
    // An identifier element without text is treated like an unknown identifier and is not an
    // error.
    Pieces no_text;
    no_text.guideline = "<ram:ID/>";
    EXPECT_EQ(read(no_text).profile, ZugferdProfile::Minimum);
    EXPECT_EQ(display_name(ZugferdProfile::BasicWL), "BasicWL");
}

TEST(CiiReader, EdgeCases) {
    struct Case {
        const char* what;
        // Plain function pointers are enough because the lambdas capture nothing; a case that
        // captured a variable would not convert to this type.
        void (*change)(Pieces&);
        bool (*check)(const ZugferdInvoice&);
    };
    const Case cases[] = {
        {"no TypeCode", [](Pieces& p) { p.document = "<ram:ID>INV-1</ram:ID>"; },
         [](const ZugferdInvoice& i) { return i.type_code == "380" && !i.issue_date; }},
        {"no currency", [](Pieces& p) { p.currency.clear(); },
         [](const ZugferdInvoice& i) { return i.currency == "EUR"; }},
        {"dashed date",
         [](Pieces& p) {
             // The dashes make the text ten characters instead of eight digits. Only the date is
             // lost: the invoice itself still reads without error.
             p.document =
                 "<ram:ID>X</ram:ID><ram:IssueDateTime><udt:DateTimeString format=\"102\">2024-03-15"
                 "</udt:DateTimeString></ram:IssueDateTime>";
         },
         [](const ZugferdInvoice& i) { return !i.issue_date.has_value(); }},
        {"spaced date",
         [](Pieces& p) {
             // The space in front and the line feed behind are trimmed before the eight digits are
             // counted.
             p.document =
                 "<ram:ID>X</ram:ID><ram:IssueDateTime><udt:DateTimeString format=\"102\"> 20240315\n"
                 "</udt:DateTimeString></ram:IssueDateTime>";
         },
         [](const ZugferdInvoice& i) { return i.issue_date == year{2024} / March / 15; }},
        {"date as the element's own text",
         [](Pieces& p) { p.document = "<ram:ID>X</ram:ID><ram:IssueDateTime>20240229</ram:IssueDateTime>"; },
         [](const ZugferdInvoice& i) { return i.issue_date == year{2024} / February / 29; }},
        {"party without Name",
         [](Pieces& p) { p.seller = p.seller.substr(p.seller.find("<ram:SpecifiedLegalOrganization>")); },
         [](const ZugferdInvoice& i) { return i.seller == TradeParty{}; }},
        {"LineTwo street",
         [](Pieces& p) {
             // The empty LineOne is passed over and LineTwo becomes the street. LineThree is then
             // ignored, not appended.
             p.buyer =
                 "<ram:Name>B</ram:Name><ram:PostalTradeAddress><ram:LineOne/><ram:LineTwo>Hof 2</ram:LineTwo>"
                 "<ram:LineThree>x</ram:LineThree><ram:CountryID>AT</ram:CountryID></ram:PostalTradeAddress>";
         },
         [](const ZugferdInvoice& i) {
             return i.buyer.address == Address{"Hof 2", std::nullopt, std::nullopt, "AT"};
         }},
        {"gross price only",
         [](Pieces& p) {
             // Cuts from the net price's opening tag up to the end of the agreement, which takes
             // the BasisQuantity along. The price therefore falls back to the gross 12 and the
             // basis to its default of 1. Both markers must stay in Pieces::lines: if the first
             // were not found, erase would throw.
             const auto from = p.lines.find("<ram:NetPriceProductTradePrice>");
             const auto to = p.lines.find("</ram:SpecifiedLineTradeAgreement>");
             p.lines.erase(from, to - from);
         },
         [](const ZugferdInvoice& i) {
             return i.line_items[0].unit_price == 12 && i.line_items[0].price_basis_quantity == 1;
         }},
        {"space and decimal comma",
         [](Pieces& p) {
             // "1 234,56" is refused as a whole and counts as 0; it is not cut to 1 or read as
             // 1234.56. " +1.5e3 " is trimmed, and its sign and exponent are accepted, giving
             // 1500.
             p.totals =
                 "<ram:TaxBasisTotalAmount>1 234,56</ram:TaxBasisTotalAmount>"
                 "<ram:GrandTotalAmount> +1.5e3 </ram:GrandTotalAmount>";
         },
         [](const ZugferdInvoice& i) { return i.tax_basis_total == 0 && i.grand_total == 1500; }},
        {"nested line", [](Pieces& p) { p.lines = "<ram:Wrapper>" + p.lines + "</ram:Wrapper>"; },
         [](const ZugferdInvoice& i) { return i.line_items.empty(); }},
        {"lower-case and unknown categories",
         [](Pieces& p) {
             std::string two = p.lines + p.lines;
             two.replace(two.find(">Z<"), 3, ">s<");
             two.replace(two.find(">Z<"), 3, ">XX<");
             p.lines = two;
         },
         [](const ZugferdInvoice& i) {
             return i.line_items.size() == 2 && i.line_items[0].tax_category == VatCategory::S &&
                    i.line_items[1].tax_category == VatCategory::S;
         }},
        {"category with spaces", [](Pieces& p) { p.lines.replace(p.lines.find(">Z<"), 3, "> AE<"); },
         [](const ZugferdInvoice& i) { return i.line_items[0].tax_category == VatCategory::S; }},
        {"line without LineID and BilledQuantity",
         [](Pieces& p) {
             // Only the category is given, so the rest of the expected item shows the defaults:
             // line id "1", empty name, quantity 1, unit C62, price 0 per 1, total 0 and rate 0.
             // The category is read although the tax has no TypeCode.
             p.lines =
                 "<ram:IncludedSupplyChainTradeLineItem><ram:SpecifiedLineTradeSettlement>"
                 "<ram:ApplicableTradeTax><ram:CategoryCode>AE</ram:CategoryCode></ram:ApplicableTradeTax>"
                 "</ram:SpecifiedLineTradeSettlement></ram:IncludedSupplyChainTradeLineItem>";
         },
         [](const ZugferdInvoice& i) {
             // The size is tested first so that the index is not evaluated on an empty list.
             return i.line_items.size() == 1 &&
                    i.line_items[0] == LineItem{"1", "", 1, "C62", 0, 1, 0, 0, VatCategory::AE};
         }},
        {"non-finite amounts count as absent",
         [](Pieces& p) {
             // 1e999 is written as an ordinary number but lies beyond the range of a double (about
             // 1.8e308), so it is dropped like the spelled-out infinities and becomes 0.
             p.totals =
                 "<ram:TaxBasisTotalAmount>inf</ram:TaxBasisTotalAmount>"
                 "<ram:TaxTotalAmount>nan</ram:TaxTotalAmount>"
                 "<ram:GrandTotalAmount>-infinity</ram:GrandTotalAmount>"
                 "<ram:DuePayableAmount>1e999</ram:DuePayableAmount>";
         },
         [](const ZugferdInvoice& i) {
             return i.tax_basis_total == 0 && i.tax_total == 0 && i.grand_total == 0 && i.due_payable == 0;
         }},
        {"first element decides even without text",
         [](Pieces& p) { p.document = "<ram:ID><x>no</x></ram:ID><ram:ID>INV-2</ram:ID>"; },
         [](const ZugferdInvoice& i) { return i.invoice_number.empty(); }},
        {"no payment means or terms",
         [](Pieces& p) {
             p.means.clear();
             p.terms.clear();
         },
         [](const ZugferdInvoice& i) { return !i.payment_means && !i.payment_terms; }},
        {"payment means without type code", [](Pieces& p) { p.means = "<ram:SpecifiedTradeSettlementPaymentMeans/>"; },
         [](const ZugferdInvoice& i) {
             // An empty element still yields payment means, with an empty type code; only a
             // missing element leaves the optional empty, as the case before shows.
             return i.payment_means == PaymentMeans{"", std::nullopt};
         }},
    };
    // A fresh Pieces for each case keeps one change from leaking into the next, and EXPECT lets
    // the remaining cases run after a failure.
    for (const auto& c : cases) {
        Pieces p;
        c.change(p);
        EXPECT_TRUE(c.check(read(p))) << c.what;
    }
}

TEST(CiiReader, NumbersAndDates) {
    // The whole trimmed text must be one decimal number: a single leading plus is allowed, but a
    // second sign, a decimal comma, a hex prefix or trailing letters give no value. The last case
    // starts with a no-break space, which is trimmed too. Its literal is split because a hex
    // escape takes in all hex digits that follow, so the 4 would become part of it.
    const std::pair<const char*, std::optional<double>> numbers[] = {
        {"12.5", 12.5},
        {" 7 ", 7},
        {"+3", 3},
        {"-0.25", -0.25},
        {"1e2", 100},
        {"+-1", {}},
        {"++1", {}},
        {"1,5", {}},
        {"0x10", {}},
        {"", {}},
        {"inf", {}},
        {"NaN", {}},
        {"12.5abc", {}},
        {"\xC2\xA0"
         "4",
         4},
    };
    for (const auto& [text, value] : numbers) EXPECT_EQ(parse_number(text), value) << text;
    // Eight ASCII digits that name a real day are required, so 31 February and month 13 are
    // refused. "+2024031" is eight characters long, and the last case is eight bytes (4 + 2 + 2)
    // with a non-ASCII digit in the middle, so a length check alone would let both through.
    const std::pair<const char*, std::optional<Date>> dates[] = {
        {"20240301", year{2024} / March / 1},
        {" 20240301\t", year{2024} / March / 1},
        {"20240231", {}},
        {"20241301", {}},
        {"2024031", {}},
        {"202403011", {}},
        {"+2024031", {}},
        {"2024-03-01", {}},
        {"2024\xD9\xA3"
         "01",
         {}},
    };
    for (const auto& [text, value] : dates) EXPECT_EQ(parse_date(text), value) << text;
}

// The message names the first byte of the bad sequence and its offset in bytes. In "ab\xE2\x82"
// the lead byte E2 calls for three bytes and only two are there, so offset 2 is reported and not
// the end of the text.
TEST(CiiReader, Utf8Errors) {
    EXPECT_EQ(utf8_error("Z\xC3\xBCrich \xF0\x9F\x98\x80"), std::nullopt);
    EXPECT_EQ(utf8_error("Z\xFCrich"), "invalid byte 0xFC at offset 1");
    EXPECT_EQ(utf8_error("ab\xE2\x82"), "invalid byte 0xE2 at offset 2");    // cut short
    EXPECT_EQ(utf8_error("\xED\xA0\x80"), "invalid byte 0xED at offset 0");  // a surrogate
}

TEST(CiiReader, MissingSectionsGiveDefaults) {
    // Well-formed XML with an unfamiliar root is no error and gives a default invoice. The root
    // name Invoice alone does not cause a refusal; in the refusal cases it comes with the UBL
    // namespace.
    auto r = ZugferdInvoice::from_xml("<Invoice xmlns=\"urn:example\"><Other/></Invoice>");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, ZugferdInvoice{});
    // A transaction without settlement keeps what came before it.
    auto partial = ZugferdInvoice::from_xml(
        "<a:X xmlns:a=\"urn:a\"><a:SupplyChainTradeTransaction><a:ApplicableHeaderTradeAgreement>"
        "<a:BuyerTradeParty><a:Name>B</a:Name></a:BuyerTradeParty></a:ApplicableHeaderTradeAgreement>"
        "</a:SupplyChainTradeTransaction></a:X>");
    ASSERT_TRUE(partial.has_value());
    EXPECT_EQ(partial->buyer.name, "B");
    EXPECT_EQ(partial->currency, "EUR");
}

TEST(CiiReader, RefusalsAndBadXml) {
    // An expected text ending in * is compared only up to the star, because the rest comes from
    // the XML parser. The document that declares an entity is refused, not expanded.
    const std::pair<std::string, std::string> cases[] = {
        {"<CrossIndustryDocument xmlns=\"urn:ferd:CrossIndustryDocument:invoice:1p0\"/>",
         "XML error: CII parse: ZUGFeRD 1.0 invoices are not read"},
        {"<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\"/>",
         "XML error: CII parse: UBL invoices are not read"},
        {"<CreditNote xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2\"/>",
         "XML error: CII parse: UBL invoices are not read"},
        {"not xml at all", "XML error: CII parse: *"},
        {"<!DOCTYPE x [<!ENTITY e \"boom\">]><x>&e;</x>", "XML error: CII parse: *"},
        {std::string(300, '<'), "XML error: CII parse: *"},
    };
    for (const auto& [text, expected] : cases) {
        // Calls from_xml directly, as read() would record the wanted refusal as a failure.
        auto r = ZugferdInvoice::from_xml(text);
        ASSERT_FALSE(r.has_value()) << text;
        EXPECT_EQ(r.error().kind(), pdf_invoice::error::InvoiceError::Kind::Xml);
        // Drops the star and compares the remaining characters as a prefix.
        if (expected.ends_with('*'))
            EXPECT_TRUE(r.error().display().starts_with(expected.substr(0, expected.size() - 1)))
                << r.error().display();
        else
            EXPECT_EQ(r.error().display(), expected);
    }
    // 300 nested elements pass the tree's depth limit.
    std::string deep;
    // As many closing as opening tags keep the document well-formed, so the nesting depth is the
    // only reason left to refuse it.
    for (int i = 0; i < 300; ++i) deep += "<a>";
    for (int i = 0; i < 300; ++i) deep += "</a>";
    auto r = ZugferdInvoice::from_xml(deep);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().display().starts_with("XML error: CII parse: ")) << r.error().display();
    // A byte-order mark in front is read past.
    Pieces p;
    // xml() begins with an XML declaration, which may stand only at the very start of a document,
    // so the three mark bytes have to be skipped before parsing.
    auto bom = ZugferdInvoice::from_xml("\xEF\xBB\xBF" + p.xml());
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a result that holds an invoice.
    ASSERT_TRUE(bom.has_value()) << bom.error().display();
    EXPECT_EQ(bom->invoice_number, "INV-1");
}

}  // namespace

}  // namespace zugferd_test
