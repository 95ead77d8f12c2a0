// The e-invoice commands through the dispatcher, on documents built here
// whose embedded files are named and filled case by case.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "command_harness.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "open_document_fixtures.hpp"

namespace invoice_commands_test {

namespace {

using namespace command_test;
namespace odt = open_document_test;
using folivane_test::PdfBuilder;

// Builds small PDFs in memory with chosen embedded files and checks what extract_invoice_data and
// validate_invoice answer for them. invoice_xml fills an XML invoice, with_files embeds it under a
// given name, and open_bytes hands the result to the harness, after which commands are called by
// name. Answers are compared as text: "ok:" followed by JSON, or "err:" followed by a JSON string.
// A document has to be open before either command gives anything but an error, so each test opens
// one first or checks that refusal.
struct InvoiceHarness : Harness {
    InvoiceHarness() { register_document_commands(dispatcher); }
    void open_bytes(const std::string& pdf) { open(odt::open_ok(odt::to_bytes(pdf))); }
};

// Cuts the three characters "ok:" and parses the rest. The check on the prefix is not fatal, so
// after an error answer the function still returns, with a null value, and the failure shows the
// whole answer instead of a parse exception. The ordered type keeps keys in the order the command
// wrote them, which the tests on key order rely on.
nlohmann::ordered_json ok_json(const std::string& answer) {
    EXPECT_TRUE(answer.starts_with("ok:")) << answer;
    return answer.starts_with("ok:") ? nlohmann::ordered_json::parse(answer.substr(3)) : nlohmann::ordered_json();
}

// Dumping the text as JSON adds the quotes and escapes, so err("No PDF file open") gives err:"No
// PDF file open". The text has to be valid UTF-8, because dump throws on anything else.
std::string err(std::string_view text) { return "err:" + nlohmann::json(std::string(text)).dump(); }

// Fills an otherwise complete invoice whose sums agree: one hour at 30.00, 19 percent tax of 5.70,
// 35.70 in total. That way a test sees only the issues its own arguments cause. The values go in
// without XML escaping, so they must not hold a bare < or &. buyer_reference is the whole element,
// not just its text, so passing "" removes the element altogether.
std::string invoice_xml(std::string_view number, std::string_view date = "20240301",
                        std::string_view buyer_reference = "<ram:BuyerReference>PO-1</ram:BuyerReference>") {
    // The three {} places are filled in order of appearance: number, date, buyer reference. Any
    // other brace added to this text would have to be doubled, since fmt reads single ones as
    // fields.
    return fmt::format(
        R"(<?xml version="1.0" encoding="UTF-8"?>
<rsm:CrossIndustryInvoice xmlns:rsm="urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100" xmlns:ram="urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100" xmlns:udt="urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100">
<rsm:ExchangedDocumentContext><ram:GuidelineSpecifiedDocumentContextParameter><ram:ID>urn:cen.eu:en16931:2017</ram:ID></ram:GuidelineSpecifiedDocumentContextParameter></rsm:ExchangedDocumentContext>
<rsm:ExchangedDocument><ram:ID>{}</ram:ID><ram:TypeCode>380</ram:TypeCode><ram:IssueDateTime><udt:DateTimeString format="102">{}</udt:DateTimeString></ram:IssueDateTime></rsm:ExchangedDocument>
<rsm:SupplyChainTradeTransaction>
<ram:IncludedSupplyChainTradeLineItem><ram:AssociatedDocumentLineDocument><ram:LineID>1</ram:LineID></ram:AssociatedDocumentLineDocument><ram:SpecifiedTradeProduct><ram:Name>Hour</ram:Name></ram:SpecifiedTradeProduct><ram:SpecifiedLineTradeAgreement><ram:NetPriceProductTradePrice><ram:ChargeAmount>30.00</ram:ChargeAmount></ram:NetPriceProductTradePrice></ram:SpecifiedLineTradeAgreement><ram:SpecifiedLineTradeDelivery><ram:BilledQuantity unitCode="HUR">1</ram:BilledQuantity></ram:SpecifiedLineTradeDelivery><ram:SpecifiedLineTradeSettlement><ram:ApplicableTradeTax><ram:CategoryCode>S</ram:CategoryCode><ram:RateApplicablePercent>19</ram:RateApplicablePercent></ram:ApplicableTradeTax><ram:SpecifiedTradeSettlementLineMonetarySummation><ram:LineTotalAmount>30.00</ram:LineTotalAmount></ram:SpecifiedTradeSettlementLineMonetarySummation></ram:SpecifiedLineTradeSettlement></ram:IncludedSupplyChainTradeLineItem>
<ram:ApplicableHeaderTradeAgreement>{}<ram:SellerTradeParty><ram:Name>Seller GmbH</ram:Name><ram:PostalTradeAddress><ram:LineOne>Hauptstr. 1</ram:LineOne><ram:CityName>Berlin</ram:CityName><ram:CountryID>DE</ram:CountryID></ram:PostalTradeAddress></ram:SellerTradeParty><ram:BuyerTradeParty><ram:Name>Buyer AG</ram:Name><ram:PostalTradeAddress><ram:LineOne>Markt 5</ram:LineOne><ram:CityName>Wien</ram:CityName><ram:CountryID>AT</ram:CountryID></ram:PostalTradeAddress></ram:BuyerTradeParty></ram:ApplicableHeaderTradeAgreement>
<ram:ApplicableHeaderTradeSettlement><ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode><ram:SpecifiedTradeSettlementPaymentMeans><ram:TypeCode>58</ram:TypeCode></ram:SpecifiedTradeSettlementPaymentMeans><ram:SpecifiedTradePaymentTerms><ram:Description>30 days</ram:Description></ram:SpecifiedTradePaymentTerms><ram:SpecifiedTradeSettlementHeaderMonetarySummation><ram:TaxBasisTotalAmount>30.00</ram:TaxBasisTotalAmount><ram:TaxTotalAmount currencyID="EUR">5.70</ram:TaxTotalAmount><ram:GrandTotalAmount>35.70</ram:GrandTotalAmount><ram:DuePayableAmount>35.70</ram:DuePayableAmount></ram:SpecifiedTradeSettlementHeaderMonetarySummation></ram:ApplicableHeaderTradeSettlement>
</rsm:SupplyChainTradeTransaction></rsm:CrossIndustryInvoice>)",
        number, date, buyer_reference);
}

// A one-page document with these embedded files (name, bytes) in its root
// /Names array, in the order given; a file given as nullopt is a broken
// entry (a file specification without /EF).
std::string with_files(const std::vector<std::pair<std::string, std::optional<std::string>>>& files) {
    PdfBuilder b;
    // The page names its parent and the parent lists the page, so the parent's object number is
    // reserved first and its content set once the page exists.
    const auto pages = b.reserve();
    const auto page = b.add("<< /Type /Page /Parent " + PdfBuilder::ref(pages) + " /MediaBox [0 0 10 10] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    std::string names;
    for (const auto& [name, bytes] : files) {
        // The name is written straight into PDF literal strings, here and in the name array, so
        // test names should hold no backslash or unbalanced parenthesis.
        std::string filespec = "<< /Type /Filespec /F (" + name + ")";
        if (bytes) {
            // In a PDF name #2F stands for a slash, so the subtype reads text/xml.
            const auto stream = b.add_stream("/Type /EmbeddedFile /Subtype /text#2Fxml", *bytes);
            filespec += " /EF << /F " + PdfBuilder::ref(stream) + " >>";
        }
        // Each entry is a pair, the name and then a reference to its file specification. The added
        // " >>" closes the dictionary opened above, with or without /EF inside.
        names += "(" + name + ") " + PdfBuilder::ref(b.add(filespec + " >>")) + " ";
    }
    // With no files the catalog gets no /Names key at all, rather than an empty array.
    const auto catalog =
        b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) +
              (files.empty() ? "" : " /Names << /EmbeddedFiles << /Names [" + names + "] >> >>") + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

// Both commands are refused before a document is open. This differs from an open document without
// an invoice, which answers ok:null.
TEST(InvoiceCommands, ContentAndCheckOfTheEmbeddedInvoice) {
    InvoiceHarness h;
    EXPECT_EQ(h.call("extract_invoice_data"), err("No PDF file open"));
    EXPECT_EQ(h.call("validate_invoice"), err("No PDF file open"));
    h.open_bytes(with_files({{"factur-x.xml", invoice_xml("INV-2024-001")}}));
    const auto data = ok_json(h.call("extract_invoice_data"));
    // Collecting the keys in sequence pins their order as well as their presence. Comparing two
    // JSON objects of the ordered type by single values would not show a moved key.
    std::vector<std::string> keys;
    for (const auto& [key, value] : data.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"profile", "invoice_number", "type_code", "issue_date", "seller_name",
                                              "buyer_name", "currency", "tax_basis_total", "tax_total", "grand_total",
                                              "due_payable", "line_items", "seller", "buyer", "payment_terms",
                                              "buyer_reference"}));
    EXPECT_EQ(data["profile"], "EN16931");
    // The XML holds 20240301 under format 102, and the command answers with dashes.
    EXPECT_EQ(data["issue_date"], "2024-03-01");
    EXPECT_EQ(data["grand_total"], 35.7);
    EXPECT_EQ(data["payment_terms"], "30 days");
    // Comparing the dumped text also fixes the key order and the number type: a quantity of 1 in
    // the XML comes out as 1.0.
    EXPECT_EQ(data["line_items"].dump(),
              R"([{"id":"1","description":"Hour","quantity":1.0,"unit_code":"HUR","unit_price":30.0,"line_total":30.0,)"
              R"("tax_rate":19.0,"tax_category":"S"}])");
    // The XML has no postal code, tax id, registration or e-mail for the seller. Those keys stay
    // in the answer with null instead of being left out.
    EXPECT_EQ(data["seller"].dump(),
              R"({"name":"Seller GmbH","street":"Hauptstr. 1","city":"Berlin","postal_code":null,"country_code":"DE",)"
              R"("tax_id":null,"registration_id":null,"email":null})");
    EXPECT_EQ(h.call("validate_invoice"),
              R"(ok:{"valid":true,"profile":"EN16931","error_count":0,"warning_count":0,"issues":[]})");
}

// The attachment is chosen by exact name, and the names have a rank that does not depend on their
// place in the document. Each case gives its invoices different numbers, so the number in the
// answer tells which file was read.
TEST(InvoiceCommands, WhichAttachmentIsTheInvoice) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::optional<std::string>>> files;
        std::string number;  // empty: no invoice (null)
    };
    // In the fourth case xrechnung.xml is embedded first, yet FX is expected, so rank beats
    // position. In the sixth, factur-x.xml has no content and the search goes on to xrechnung.xml,
    // giving XR.
    const Case cases[] = {
        {"no embedded files", {}, ""},
        {"another name only", {{"invoice.xml", invoice_xml("A")}}, ""},
        {"letter case of the name matters", {{"Factur-X.xml", invoice_xml("A")}}, ""},
        {"factur-x.xml before xrechnung.xml",
         {{"xrechnung.xml", invoice_xml("XR")}, {"factur-x.xml", invoice_xml("FX")}},
         "FX"},
        {"ZUGFeRD 2.0 name", {{"zugferd-invoice.xml", invoice_xml("Z2")}}, "Z2"},
        {"a broken entry counts as absent",
         {{"factur-x.xml", std::nullopt}, {"xrechnung.xml", invoice_xml("XR")}},
         "XR"},
        {"a broken entry alone is no invoice", {{"factur-x.xml", std::nullopt}}, ""},
    };
    for (const auto& c : cases) {
        // A new harness for each case keeps the document of one case from being seen by the next.
        InvoiceHarness h;
        h.open_bytes(with_files(c.files));
        const auto data = h.call("extract_invoice_data");
        const auto check = h.call("validate_invoice");
        // Finding no invoice is a normal result, not an error: both commands answer ok:null.
        if (c.number.empty()) {
            EXPECT_EQ(data, "ok:null") << c.what;
            EXPECT_EQ(check, "ok:null") << c.what;
        } else {
            EXPECT_EQ(ok_json(data)["invoice_number"], c.number) << c.what;
            EXPECT_EQ(ok_json(check)["valid"], true) << c.what;
        }
    }
}

TEST(InvoiceCommands, RefusalsAndWarnings) {
    {
        InvoiceHarness h;
        h.open_bytes(with_files({{"factur-x.xml", std::string("plain text, not XML")}}));
        // Both commands report unreadable XML with the same message. Only its start is compared,
        // as the rest comes from the parser.
        for (const char* command : {"extract_invoice_data", "validate_invoice"}) {
            EXPECT_TRUE(h.call(command).starts_with(R"(err:"Failed to parse invoice XML: XML error: CII parse: )"))
                << h.call(command);
        }
    }
    {
        InvoiceHarness h;
        std::string latin1 = invoice_xml("L1");
        // Puts a Latin-1 byte into text that declares itself UTF-8. The \xFC escape ends before
        // the r, which is not a hex digit, so exactly one odd byte goes in.
        latin1.replace(latin1.find("Wien"), 4, "Z\xFCrich");
        h.open_bytes(with_files({{"factur-x.xml", latin1}}));
        // The offset in the message counts bytes from the start of the XML, not of the PDF. It is
        // searched for here so that edits to the template do not break the test.
        const auto offset = latin1.find('\xFC');
        EXPECT_EQ(h.call("validate_invoice"),
                  err(fmt::format("Invoice XML is not valid UTF-8: invalid byte 0xFC at offset {}", offset)));
    }
    {
        // No buyer reference and a dashed date: warnings only for the one,
        // the date is an error and reaches the front end as "".
        InvoiceHarness h;
        h.open_bytes(with_files({{"factur-x.xml", invoice_xml("W", "20240301", "")}}));
        // A warning is counted and listed but leaves valid at true; the error count stays 0.
        EXPECT_EQ(
            h.call("validate_invoice"),
            R"(ok:{"valid":true,"profile":"EN16931","error_count":0,"warning_count":1,"issues":[{"rule":"BR-03",)"
            R"("severity":"warning","message":"Invoice shall have buyer reference or order reference; the current )"
            R"(model only exposes buyer_reference"}]})");
        EXPECT_EQ(ok_json(h.call("extract_invoice_data"))["buyer_reference"], nullptr);
    }
    {
        InvoiceHarness h;
        // The dashed date does not fit format 102. Extraction still succeeds, with an empty date,
        // while the check lists BR-02 first and sets valid to false.
        h.open_bytes(with_files({{"factur-x.xml", invoice_xml("D", "2024-03-01")}}));
        EXPECT_EQ(ok_json(h.call("extract_invoice_data"))["issue_date"], "");
        const auto check = ok_json(h.call("validate_invoice"));
        EXPECT_EQ(check["valid"], false);
        EXPECT_EQ(check["issues"][0]["rule"], "BR-02");
    }
}

}  // namespace

}  // namespace invoice_commands_test
