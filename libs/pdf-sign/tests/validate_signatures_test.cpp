// Signature validation on small signed documents made here: OpenSSL's
// CMS_sign over the byte range of a placeholder, then patched in.
#include "folivane_sign/validate_signatures.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/cms.h>
#include <openssl/pem.h>

#include <optional>
#include <string>
#include <vector>

#include "folivane_sign/byte_range.hpp"
#include "folivane_sign/signature_fields.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/peer_tools.hpp"
#include "folivane_test/sign_identities.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using folivane_sign::ValidationOptions;
using folivane_sign::ValidationStatus;
using folivane_test::PdfBuilder;
using Kind = ValidationStatus::Kind;

// Bytes kept free for the CMS in /Contents. Its DER must fit: 8192 bytes take 16384 hex digits.
constexpr std::size_t ROOM = 8192;

// What a test may vary in signed_document. The defaults give a document that validates as valid
// when ca.pem is trusted.
struct Signing {
    std::string sub_filter = "adbe.pkcs7.detached";
    // Null makes signed_document sign with SHA-256.
    const EVP_MD* md = nullptr;  // OpenSSL's default
    bool with_m = true;
    // Without /Contents there is nowhere to put a signature, so signed_document returns early and
    // /ByteRange keeps its zeros.
    bool with_contents = true;
    // Begins with the "[", as in "[0 100 200 50"; the closing bracket of the placeholder stays in
    // the file.
    std::string byte_range;  // instead of the computed one, without its "]"
    // Goes into a PDF string literal unescaped, so it must not hold a backslash or an unbalanced
    // parenthesis.
    std::string field_name = "Signature1";
    // How the form lists the field: "fields" in /AcroForm /Fields, "page"
    // only as the page's widget (/Fields empty), "no form" without an
    // /AcroForm.
    std::string listed = "fields";
};

// Turns an OpenSSL free function into a deleter type for std::unique_ptr. The function must return
// void, which is why the BIOs use BIO_free_all and not BIO_free, which returns int.
template <class T, void (*F)(T*)>
struct Free {
    void operator()(T* p) const { F(p); }
};

// A one-page document whose signature field "Signature1" holds a
// signature by the test leaf "José Signer" over its byte range.
std::string signed_document(const Signing& s = {}) {
    PdfBuilder b;
    // Pages, page and field refer to each other, so the first two need their numbers before their
    // dictionaries can be written.
    const auto pages = b.reserve();
    const auto page = b.reserve();
    const auto content = b.add_stream("", "0 0 1 rg 10 10 50 50 re f");
    // The zeros hold room for three numbers of up to ten digits. The real ones are known only once
    // the file is built.
    std::string sig = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /" + s.sub_filter +
                      " /ByteRange [0 0000000000 0000000000 0000000000]";
    if (s.with_contents) sig += " /Contents <" + std::string(2 * ROOM, '0') + ">";
    if (s.with_m) sig += " /M (D:20260101000000Z)";
    const auto sig_id = b.add(sig + " >>");
    // Field and widget are one dictionary. The page lists it in /Annots whatever s.listed says;
    // only the form's entry varies.
    const auto field = b.add("<< /FT /Sig /T (" + s.field_name + ") /V " + PdfBuilder::ref(sig_id) +
                             " /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /P " + PdfBuilder::ref(page) + " >>");
    b.set(page, "<< /Type /Page /Parent " + PdfBuilder::ref(pages) + " /MediaBox [0 0 612 792] /Contents " +
                    PdfBuilder::ref(content) + " /Annots [" + PdfBuilder::ref(field) + "] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    const std::string listed = s.listed == "fields" ? PdfBuilder::ref(field) : "";
    const std::string form = s.listed == "no form" ? "" : " /AcroForm << /Fields [" + listed + "] /SigFlags 3 >>";
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + form + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    // From here on each edit keeps the file's length, because the byte range consists of offsets
    // into it.
    std::string file = b.build();
    if (!s.with_contents) return file;

    // Finds the "<" of the signature. Searching with the bracket passes over the page's own
    // /Contents, which is a reference. The end lies one past the ">", so the gap includes both
    // brackets: with at = 1000 it is 1000 + 16384 + 2 = 17386.
    const std::size_t at = file.find("/Contents <") + std::string_view("/Contents ").size();
    const std::size_t end = file.find('>', at) + 1;
    const std::size_t range_at = file.find("/ByteRange [");
    // Two pairs of offset and length around the gap. In a file of 18000 bytes with the gap from
    // 1000 to 17386 this gives [0 1000 17386 614.
    std::string numbers = s.byte_range.empty() ? fmt::format("/ByteRange [0 {} {} {}", at, end, file.size() - end)
                                               : "/ByteRange " + s.byte_range;
    // Pads with blanks to the placeholder's 46 characters, so the "]" and everything after it stay
    // in place. A longer text would be cut.
    numbers.resize(file.find(']', range_at) - range_at, ' ');
    file.replace(range_at, numbers.size(), numbers);

    // Taken after the patch, since /ByteRange is itself among the signed bytes. It is everything
    // outside the gap, even when s.byte_range claims another range.
    const std::string covered = file.substr(0, at) + file.substr(end);
    const auto dir = sign_test::identities();
    std::unique_ptr<BIO, Free<BIO, BIO_free_all>> cert_in(BIO_new_file((dir / "leaf.pem").c_str(), "r"));
    std::unique_ptr<BIO, Free<BIO, BIO_free_all>> key_in(BIO_new_file((dir / "leaf.key").c_str(), "r"));
    std::unique_ptr<X509, Free<X509, X509_free>> cert(PEM_read_bio_X509(cert_in.get(), nullptr, nullptr, nullptr));
    std::unique_ptr<EVP_PKEY, Free<EVP_PKEY, EVP_PKEY_free>> key(
        PEM_read_bio_PrivateKey(key_in.get(), nullptr, nullptr, nullptr));
    // The BIO reads from covered without copying it, so covered must outlive it.
    std::unique_ptr<BIO, Free<BIO, BIO_free_all>> data(
        BIO_new_mem_buf(covered.data(), static_cast<int>(covered.size())));
    // Detached leaves the document out of the CMS. Binary keeps OpenSSL from rewriting line ends,
    // which would change the digest. Partial holds back the signing until CMS_final, so that a
    // signer with a chosen digest can be added first.
    const unsigned flags = CMS_DETACHED | CMS_BINARY | CMS_PARTIAL;
    std::unique_ptr<CMS_ContentInfo, Free<CMS_ContentInfo, CMS_ContentInfo_free>> cms(
        CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
    // The add1 call takes its own references, so cert and key are still freed by their
    // unique_ptrs. EXPECT is used because gtest's ASSERT macros cannot stand in a function that
    // returns a value.
    EXPECT_TRUE(CMS_add1_signer(cms.get(), cert.get(), key.get(), s.md ? s.md : EVP_sha256(), flags));
    EXPECT_EQ(CMS_final(cms.get(), data.get(), nullptr, flags), 1);
    // A null pointer tells i2d to allocate the buffer itself, which then has to go back through
    // OPENSSL_free.
    unsigned char* der = nullptr;
    const int len = i2d_CMS_ContentInfo(cms.get(), &der);
    // Upper-case digits, which the search in UnknownSignatureAlgorithm relies on.
    const std::string hex = fmt::format("{:02X}", fmt::join(std::span(der, static_cast<std::size_t>(len)), ""));
    OPENSSL_free(der);
    // Overwrites zeros from just after the "<". A DER of 1500 bytes fills 3000 digits and leaves
    // 13384 zeros behind it as padding.
    file.replace(at + 1, hex.size(), hex);
    return file;
}

// Opens the file and validates it with the test CA as the added trust anchor, or with none added
// when trust_ca is false.
std::vector<folivane_sign::ValidationResult> validate(const std::string& file, bool trust_ca = true) {
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(file));
    EXPECT_TRUE(pdf);
    ValidationOptions options;
    // Drops any directories the options start with, so that the machine's own certificates cannot
    // change a result.
    options.trust_anchor_dirs.clear();
    if (trust_ca) options.trust_anchor_files.push_back(sign_test::identities() / "ca.pem");
    return folivane_sign::validate_signatures(*pdf, options);
}

TEST(ValidateSignatures, IntactAndTrustedIsValid) {
    REQUIRE_IDENTITIES();
    const auto results = validate(signed_document());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].field_name, "Signature1");
    EXPECT_EQ(results[0].status, ValidationStatus::valid());
    EXPECT_EQ(results[0].signer, "José Signer");
    // The text of /M as it stands in the file, not converted.
    EXPECT_EQ(results[0].signing_time, "D:20260101000000Z");

    // Not trusted: unknown, still naming the signer and the time.
    const auto untrusted = validate(signed_document(), false);
    EXPECT_EQ(untrusted[0].status.kind(), Kind::Unknown);
    // Only both ends of the message are fixed; the reason for the failed certificate check stands
    // between them and is left open.
    EXPECT_TRUE(untrusted[0].status.message().starts_with("the signer's certificate could not be verified: "));
    EXPECT_TRUE(untrusted[0].status.message().ends_with("; revocation is not checked"));
    EXPECT_EQ(untrusted[0].signer, "José Signer");
    EXPECT_EQ(untrusted[0].signing_time, "D:20260101000000Z");
}

TEST(ValidateSignatures, ChangesAfterSigning) {
    REQUIRE_IDENTITIES();
    const std::string file = signed_document();
    // One byte inside either covered range.
    for (std::size_t at : {std::size_t{20}, file.size() - 30}) {
        std::string changed = file;
        // Makes sure the byte really changes: a blank becomes a line end, anything else a blank.
        // The length stays the same, so the ranges still fit and only the digest differs.
        changed[at] = changed[at] == ' ' ? '\n' : ' ';
        const auto results = validate(changed);
        ASSERT_EQ(results.size(), 1u) << at;
        EXPECT_EQ(results[0].status.to_string(), "invalid: byte range digest mismatch \u2014 document modified") << at;
    }
    // Bytes after the second range: a later update the signature does not cover.
    const auto appended = validate(file + "% appended after signing\n");
    EXPECT_EQ(appended[0].status.kind(), Kind::Unknown);
    EXPECT_TRUE(appended[0].status.message().starts_with("valid, but the document was changed after signing"));
}

TEST(ValidateSignatures, StatusTable) {
    REQUIRE_IDENTITIES();
    struct Case {
        Signing signing;
        std::string expected;
    };
    Signing rfc3161;
    rfc3161.sub_filter = "ETSI.RFC3161";
    Signing sha224;
    sha224.md = EVP_sha224();
    Signing no_contents;
    no_contents.with_contents = false;
    Signing short_range;  // the gap is more than the /Contents string
    // Covers bytes 0 to 99 and 200 to 249 only, while the /Contents string alone takes 16386
    // bytes.
    short_range.byte_range = "[0 100 200 50";
    // Each row departs from the default document in one setting, so its status comes from that
    // setting alone.
    const Case cases[] = {
        {rfc3161, "unknown: unsupported SubFilter"},
        {sha224, "invalid: unknown digest algorithm"},
        {no_contents, "invalid: cannot parse CMS SignedData"},
        {short_range, "invalid: byte range does not cover the document"},
    };
    for (const Case& c : cases) {
        const auto results = validate(signed_document(c.signing));
        ASSERT_EQ(results.size(), 1u) << c.expected;
        EXPECT_EQ(results[0].status.to_string(), c.expected);
    }
    // The time stamp's signer is still named; without /Contents there is none.
    EXPECT_EQ(validate(signed_document(rfc3161))[0].signer, "José Signer");
    // The signer's name is read from the CMS, so it is empty when there is none.
    EXPECT_FALSE(validate(signed_document(no_contents))[0].signer);
    // OpenSSL puts a signing time of its own into the CMS attributes, so an empty result here
    // shows that the reported time comes from /M.
    Signing no_m;
    no_m.with_m = false;
    EXPECT_FALSE(validate(signed_document(no_m))[0].signing_time);
}

TEST(ValidateSignatures, UnknownSignatureAlgorithm) {
    REQUIRE_IDENTITIES();
    std::string file = signed_document();
    // The SignerInfo's rsaEncryption OID is the last one in the CMS; make it
    // an OID nobody defined (…01 01 63).
    const std::string oid = "2A864886F70D010101";
    // Searches from the back because the certificate embedded in the CMS names the same OID for
    // its public key, and that one must stay as it is.
    const std::size_t at = file.rfind(oid);
    ASSERT_NE(at, std::string::npos);
    // Swaps the last two hex digits for two others, so the DER lengths still hold. The edit lies
    // in the gap between the ranges, so the digest still matches and the check gets as far as the
    // algorithm.
    file.replace(at + oid.size() - 2, 2, "63");
    const auto results = validate(file);
    EXPECT_EQ(results[0].status.to_string(), "unknown: crypto verification error: unknown signature algorithm OID");
}

TEST(ByteRange, PlacementChecks) {
    REQUIRE_IDENTITIES();
    // Supplies a real signature dictionary for the calls below; the file bytes and ranges there
    // are made up.
    const auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(signed_document()));
    ASSERT_TRUE(pdf);
    const auto fields = folivane_sign::signature_fields(*pdf);
    ASSERT_EQ(fields.size(), 1u);
    struct Case {
        std::size_t file_size;
        std::array<std::uint64_t, 4> range;
        std::string message;
    };
    // Each range is offset, length, offset, length. In the first row the second part starts at 50,
    // inside the first part's 0 to 99. In the third, 200 + 10 = 210 is past 150. In the fourth the
    // sum wraps round to 9, which must not pass as being within 150. The last is in order and
    // within 500 but leaves bytes uncovered.
    const Case cases[] = {
        {500, {0, 100, 50, 10}, "overlapping byte ranges"},
        {500, {10, 100, 200, 10}, "byte range does not start at offset 0"},
        {150, {0, 100, 200, 10}, "byte range exceeds PDF size"},
        {150, {0, 100, UINT64_MAX, 10}, "byte range exceeds PDF size"},
        {500, {0, 100, 200, 10}, "byte range does not cover the document"},
    };
    for (const Case& c : cases) {
        const Bytes file(c.file_size, ' ');
        const auto outcome = folivane_sign::byte_range::verify_byte_range_digest(file, c.range, fields[0].sig_dict);
        EXPECT_EQ(outcome, folivane_sign::byte_range::ByteRangeOutcome::failed(c.message)) << c.message;
    }
}

// Field trees for the naming rules: each case's /Fields entries and the
// names the walk gives.
TEST(SignatureFields, Naming) {
    struct Case {
        std::string fields;  // objects 10 and up, then the /Fields array
        std::vector<std::string> names;
    };
    // Enough keys to be taken for a signature dictionary. These tests only collect names, so the
    // contents need not parse.
    const std::string sig = "<< /Type /Sig /ByteRange [0 1 2 3] /Contents <00> /SubFilter /adbe.pkcs7.detached >>";
    // Names along /Kids are joined with dots, and a level without /T adds nothing, so a nameless
    // kid under "form" is just "form". When the walk finds no signed field, the object scan takes
    // over and calls each dictionary it finds "Signature1", without counting up. The last row gets
    // there because its text field has the wrong type and its signature field has no /V.
    const Case cases[] = {
        {"10 0 obj << /T (form) /Kids [11 0 R] >> endobj 11 0 obj << /FT /Sig /T (sig1) /V 12 0 R /Parent 10 0 R >> "
         "endobj 12 0 obj " +
             sig + " endobj|[10 0 R]",
         {"form.sig1"}},
        {"10 0 obj << /T (form) /Kids [11 0 R] >> endobj 11 0 obj << /FT /Sig /V 12 0 R >> endobj 12 0 obj " + sig +
             " endobj|[10 0 R]",
         {"form"}},
        // A nameless parent adds nothing.
        {"10 0 obj << /Kids [11 0 R] >> endobj 11 0 obj << /FT /Sig /T (S) /V 12 0 R >> endobj 12 0 obj " + sig +
             " endobj|[10 0 R]",
         {"S"}},
        // /FT only on the parent: not a signature field; the object scan finds the dictionary.
        {"10 0 obj << /FT /Sig /T (p) /Kids [11 0 R] >> endobj 11 0 obj << /T (k) /V 12 0 R >> endobj 12 0 obj " + sig +
             " endobj 13 0 obj " + sig + " endobj|[10 0 R]",
         {"Signature1", "Signature1"}},
        // A /Kids cycle is walked once.
        {"10 0 obj << /T (a) /Kids [11 0 R] >> endobj 11 0 obj << /FT /Sig /T (b) /V 12 0 R /Kids [10 0 R] >> endobj "
         "12 0 obj " +
             sig + " endobj|[10 0 R]",
         {"a.b"}},
        {"10 0 obj << /FT /Tx /T (t) /V 12 0 R >> endobj 11 0 obj << /FT /Sig /T (u) >> endobj 12 0 obj " + sig +
             " endobj|[10 0 R 11 0 R]",
         {"Signature1"}},
    };
    for (const Case& c : cases) {
        const std::size_t bar = c.fields.find('|');
        // The text after the bar becomes the /Fields array and the text before it the objects. The
        // file has no cross-reference table, so opening it depends on the objects being found by
        // their "obj" headers.
        const std::string body = "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R /AcroForm << /Fields " +
                                 c.fields.substr(bar + 1) +
                                 " >> >> endobj 2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj 3 0 obj << "
                                 "/Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >> endobj " +
                                 c.fields.substr(0, bar) + "\ntrailer << /Root 1 0 R >>\n%%EOF\n";
        auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(body));
        ASSERT_TRUE(pdf) << c.fields;
        std::vector<std::string> names;
        for (const auto& info : folivane_sign::signature_fields(*pdf)) names.push_back(info.field_name);
        EXPECT_EQ(names, c.names) << c.fields;
    }
}

// Signature fields the form does not list, found through the pages'
// widgets: each case's objects (10 and up), the catalog's /AcroForm entry,
// the /Annots of the two pages, and the names found.
TEST(SignatureFields, WidgetsOnPages) {
    struct Case {
        const char* label;
        std::string objects;
        std::string form;  // the catalog's entry, or nothing
        std::string annots1, annots2;
        std::vector<std::string> names;
    };
    const std::string sig = "<< /Type /Sig /ByteRange [0 1 2 3] /Contents <00> /SubFilter /adbe.pkcs7.detached >>";
    // Both signatures are in every row, used or not. An unused one must not show up as
    // "Signature1" beside a field that was found, so the object scan may run only when form and
    // pages give nothing.
    const std::string sigs = "20 0 obj " + sig + " endobj 21 0 obj " + sig + " endobj ";
    // Fields from the form come first, then those only on pages, and a field reached twice counts
    // once. For a widget the /Parent chain is climbed for type, value and name: 13 leads to 10 for
    // /FT and /V and on to 12, giving "form.sig". The rows that expect no name have no /AcroForm,
    // since with one the object scan would pick up 20 and 21. In the cycle row the climb from 10
    // to 12 and back must end.
    const Case cases[] = {
        {"only on the page, /Fields empty",
         sigs + "10 0 obj << /FT /Sig /T (Approval) /V 20 0 R /Subtype /Widget /Rect [0 0 0 0] >> endobj",
         "/AcroForm << /Fields [] >>",
         "10 0 R",
         "",
         {"Approval"}},
        {"no form at all",
         sigs + "10 0 obj << /FT /Sig /T (Approval) /V 20 0 R /Subtype /Widget >> endobj",
         "",
         "10 0 R",
         "",
         {"Approval"}},
        {"one listed, one only on the page",
         sigs + "10 0 obj << /FT /Sig /T (First) /V 20 0 R /Subtype /Widget >> endobj 11 0 obj << /FT /Sig /T "
                "(Second) /V 21 0 R /Subtype /Widget >> endobj",
         "/AcroForm << /Fields [10 0 R] >>",
         "10 0 R",
         "11 0 R",
         {"First", "Second"}},
        {"listed and on the page: once",
         sigs + "10 0 obj << /FT /Sig /T (First) /V 20 0 R /Subtype /Widget >> endobj",
         "/AcroForm << /Fields [10 0 R] >>",
         "10 0 R",
         "10 0 R",
         {"First"}},
        // The type and value on the field, its two widgets on both pages;
        // the name from the whole chain.
        {"a field's widgets",
         sigs + "12 0 obj << /T (form) /Kids [10 0 R] >> endobj 10 0 obj << /FT /Sig /T (sig) /V 20 0 R /Parent 12 "
                "0 R /Kids [13 0 R 14 0 R] >> endobj 13 0 obj << /Subtype /Widget /Parent 10 0 R >> endobj 14 0 obj "
                "<< /Subtype /Widget /Parent 10 0 R >> endobj",
         "/AcroForm << /Fields [] >>",
         "13 0 R",
         "14 0 R",
         {"form.sig"}},
        // /FT only on the parent: the form's walk passes over the kid, the
        // widget's chain finds it.
        {"type inherited by a listed kid",
         sigs + "12 0 obj << /FT /Sig /T (p) /Kids [10 0 R] >> endobj 10 0 obj << /T (k) /V 20 0 R /Parent 12 0 R "
                "/Subtype /Widget >> endobj",
         "/AcroForm << /Fields [12 0 R] >>",
         "10 0 R",
         "",
         {"p.k"}},
        {"a text field's widget",
         sigs + "10 0 obj << /FT /Tx /T (t) /V 20 0 R /Subtype /Widget >> endobj",
         "",
         "10 0 R",
         "",
         {}},
        {"a signature field not signed yet",
         sigs + "10 0 obj << /FT /Sig /T (s) /Subtype /Widget >> endobj",
         "",
         "10 0 R",
         "",
         {}},
        {"not a widget",
         sigs + "10 0 obj << /FT /Sig /T (s) /V 20 0 R /Subtype /Square >> endobj",
         "",
         "10 0 R",
         "",
         {}},
        {"a /Parent cycle",
         sigs + "10 0 obj << /Subtype /Widget /Parent 12 0 R >> endobj 12 0 obj << /Parent 10 0 R >> endobj",
         "",
         "10 0 R",
         "",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // An empty form leaves the catalog without /AcroForm, and empty annotations give a page an
        // empty /Annots array.
        const std::string body = "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R " + c.form +
                                 " >> endobj 2 0 obj << /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >> endobj 3 0 obj << "
                                 "/Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Annots [" +
                                 c.annots1 +
                                 "] >> endobj 4 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Annots [" +
                                 c.annots2 + "] >> endobj " + c.objects + "\ntrailer << /Root 1 0 R >>\n%%EOF\n";
        auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(body));
        ASSERT_TRUE(pdf);
        std::vector<std::string> names;
        for (const auto& info : folivane_sign::signature_fields(*pdf)) names.push_back(info.field_name);
        // Compares the order as well as the names.
        EXPECT_EQ(names, c.names);
    }
}

// A signature whose field only the page lists is validated like any other,
// under its field's name; pdfsig lists it too.
TEST(ValidateSignatures, AFieldOnlyThePageLists) {
    REQUIRE_IDENTITIES();
    // The two settings of Signing::listed that keep the field out of /Fields.
    for (const char* listed : {"page", "no form"}) {
        SCOPED_TRACE(listed);
        Signing s;
        s.field_name = "Approval";
        s.listed = listed;
        const std::string file = signed_document(s);
        const auto results = validate(file);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].field_name, "Approval");
        EXPECT_EQ(results[0].status, ValidationStatus::valid()) << results[0].status.to_string();
        // Without pdfsig the round ends here, with our own result already checked.
        if (!folivane_test::have_tool("pdfsig")) continue;
        folivane_test::TempDir dir("page-listed");
        const auto path = dir.file("signed.pdf");
        folivane_test::write_file(path, file);
        // -nocert skips the certificate check, which would depend on the trust store pdfsig uses
        // rather than on the document.
        const auto report =
            folivane_test::run_tool(fmt::format("pdfsig -nocert '{}'", path.string()), folivane_test::Stderr::Merge);
        EXPECT_NE(report.output.find("Signature Field Name: Approval"), std::string::npos) << report.output;
        EXPECT_NE(report.output.find("Signature is Valid."), std::string::npos) << report.output;
        // pdfsig prints this when the signed ranges reach the end of the file.
        EXPECT_NE(report.output.find("Total document signed"), std::string::npos) << report.output;
    }
}

// Object 4 has the keys the object scan goes by in the naming tests, but without an /AcroForm that
// scan must not run, so the document counts as unsigned.
TEST(SignatureFields, NoAcroFormNoScan) {
    const std::string body =
        "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj 2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> "
        "endobj 3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >> endobj 4 0 obj << /ByteRange [0 1 2 3] "
        "/Contents <00> /SubFilter /adbe.pkcs7.detached >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(body));
    ASSERT_TRUE(pdf);
    EXPECT_TRUE(folivane_sign::signature_fields(*pdf).empty());
    EXPECT_TRUE(folivane_sign::validate_signatures(*pdf).empty());
}

// Every row names the same instant, 2026-01-01 00:00:00 UTC, as a signer's
// clock west or east of UTC writes it: the offset's sign holds for its
// minutes too, also when its hours are zero.
TEST(PdfDate, Seconds) {
    constexpr std::int64_t NEW_YEAR = 1767225600;
    // UTC is the local time minus the offset: 23:30 at -00'30' is 23:30 + 0:30 = midnight. Were
    // the sign lost with the zero hours, the result would be 23:00, or 1767222000. At -02'30',
    // 21:30 + 2:30 gives midnight as well, and minutes counted with a plus would again end at
    // 23:00. Text without a date gives no value, not zero.
    const struct {
        const char* text;
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"D:20260101000000Z", NEW_YEAR},
        {"D:20260101000000", NEW_YEAR},  // no offset: read as UTC
        {"D:20260101000000+00'00'", NEW_YEAR},
        {"D:20260101000000-00'00'", NEW_YEAR},
        {"D:20260101020000+02'00'", NEW_YEAR},
        {"D:20260101053000+05'30'", NEW_YEAR},
        {"D:20260101003000+00'30'", NEW_YEAR},
        {"D:20251231233000-00'30'", NEW_YEAR},
        {"D:20251231231500-00'45'", NEW_YEAR},
        {"D:20251231213000-02'30'", NEW_YEAR},
        {"D:20251231190000-05'00'", NEW_YEAR},
        {"D:20251231190000-05", NEW_YEAR},     // hours only
        {"D:20251231233000-00'30", NEW_YEAR},  // no closing apostrophe
        {"D:20260101", NEW_YEAR},              // the date alone
        {"yesterday", std::nullopt},
        {"D:", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(folivane_sign::pdf_date_seconds(c.text), c.seconds) << c.text;
}

}  // namespace
