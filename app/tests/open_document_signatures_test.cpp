// Verification of the open document's signatures: the records, the bytes
// an edited signed document is judged on, the usage-rights flag and the
// signature-field listing.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "folivane_lib/open_document.hpp"
#include "folivane_lib/open_document_signatures.hpp"
#include "folivane_lib/open_document_watermark.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "open_document_fixtures.hpp"

namespace {

using namespace open_document_test;
using folivane_lib::pdf_session::OpenDocument;
using folivane_lib::pdf_session::SignatureVerifyResult;
using folivane_objkit::object::ObjectId;
using folivane_test::PdfBuilder;

// No anchors at all: the fixture's signer is known to nobody.
folivane_sign::ValidationOptions no_anchors() {
    folivane_sign::ValidationOptions options;
    options.trust_anchor_dirs.clear();
    return options;
}

TEST(VerifySignatures, RecordOfASignature) {
    OpenDocument doc = open_ok(signed_document().bytes);
    const auto results = doc.verify_signatures(no_anchors());
    ASSERT_EQ(results.size(), 1u);
    const SignatureVerifyResult& r = results[0];
    EXPECT_EQ(r.field_name, "Signature1");
    EXPECT_EQ(r.timestamp, "D:20260101000000Z");
    EXPECT_TRUE(r.status.starts_with("unknown: the signer's certificate could not be verified: ")) << r.status;
    EXPECT_FALSE(r.valid);
    EXPECT_FALSE(r.usage_rights);
    const auto json = nlohmann::ordered_json::parse(r.to_json());
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"field_name", "signer", "timestamp", "status", "valid", "usage_rights",
                                              "intact", "trusted", "changed_after", "later_changes",
                                              "later_change_kinds", "certification", "signed_at", "signer_sha256"}));
    // Intact, by a signer nobody trusts: what the list shows as valid, signer
    // not trusted; the time as an instant and the certificate's fingerprint.
    EXPECT_TRUE(r.intact);
    EXPECT_FALSE(r.trusted);
    EXPECT_FALSE(r.changed_after);
    EXPECT_EQ(r.signed_at, "2026-01-01T00:00:00Z");
    ASSERT_TRUE(r.signer_sha256);
    EXPECT_EQ(r.signer_sha256->size(), 64u);
    EXPECT_EQ(folivane_lib::pdf_session::signature_results_json({}), "[]");
}

// An edit not yet saved is judged on the bytes the next save appends, so
// the earlier signature reads as changed after signing, not as broken; the
// saved file says the same.
TEST(VerifySignatures, EditedSignedDocumentIsChangedAfterSigningNotInvalid) {
    ScratchDir dir;
    const auto path = dir.write("signed.pdf", signed_document().bytes);
    auto opened = OpenDocument::open_checked(path.string(), std::nullopt);
    ASSERT_TRUE(opened.has_value());
    OpenDocument& doc = *opened;
    const std::string before = doc.verify_signatures(no_anchors())[0].status;
    EXPECT_EQ(before.find("changed after signing"), std::string::npos) << before;

    ASSERT_TRUE(folivane_lib::pdf_session::add_watermark(doc, "DRAFT", 0.3f).has_value());
    ASSERT_TRUE(doc.modified());
    const std::string edited = doc.verify_signatures(no_anchors())[0].status;
    EXPECT_TRUE(edited.starts_with("unknown: ")) << edited;
    EXPECT_TRUE(edited.ends_with("; the document was changed after signing")) << edited;

    EXPECT_TRUE(doc.verify_signatures(no_anchors())[0].changed_after);

    // Saved: the document (whose views are the full rewrite the edit made)
    // judges the bytes it saved, as the file reopened does; its /Contents
    // never reads as outside the byte range.
    ASSERT_TRUE(doc.save_to(path).has_value());
    EXPECT_EQ(doc.verify_signatures(no_anchors())[0].status, edited);
    OpenDocument reopened = open_ok(read_file(path));
    EXPECT_EQ(reopened.verify_signatures(no_anchors())[0].status, edited);
}

// Two signature fields, "UR" named by /Perms /UR3 and "Doc", or only a
// usage-rights signature that no field names (found by the object scan);
// with `doc_on_page` the form lists "UR" alone and "Doc" is only the page's
// widget.
std::string usage_rights_document(bool with_fields, bool doc_on_page = false) {
    PdfBuilder b;
    const auto pages = b.reserve();
    const auto page = b.reserve();
    const std::string sig = "<< /Type /Sig /SubFilter /adbe.pkcs7.detached /ByteRange [0 1 2 3] /Contents <00> >>";
    const auto ur = b.add(sig);
    const auto other = b.add(sig);
    std::string form = "/AcroForm << /Fields [] >>";
    std::string annots;
    if (with_fields) {
        const auto ur_field = b.add("<< /FT /Sig /T (UR) /V " + PdfBuilder::ref(ur) + " >>");
        const auto doc_field = b.add("<< /FT /Sig /T (Doc) /V " + PdfBuilder::ref(other) +
                                     " /Type /Annot /Subtype /Widget /Rect [0 0 0 0] >>");
        form = "/AcroForm << /Fields [" + PdfBuilder::ref(ur_field) +
               (doc_on_page ? "" : " " + PdfBuilder::ref(doc_field)) + "] >>";
        annots = " /Annots [" + PdfBuilder::ref(doc_field) + "]";
    }
    b.set(page, "<< /Type /Page /Parent " + PdfBuilder::ref(pages) + " /MediaBox [0 0 10 10]" + annots + " >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " " + form + " /Perms << /UR3 " +
                               PdfBuilder::ref(ur) + " >> >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

TEST(VerifySignatures, UsageRights) {
    OpenDocument both = open_ok(to_bytes(usage_rights_document(true)));
    const auto results = both.verify_signatures(no_anchors());
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].field_name, "UR");
    EXPECT_TRUE(results[0].usage_rights);
    EXPECT_EQ(results[1].field_name, "Doc");
    EXPECT_FALSE(results[1].usage_rights);

    // No collected field names either: the document's usage-rights signature
    // stands for every result.
    OpenDocument scanned = open_ok(to_bytes(usage_rights_document(false)));
    const auto fallback = scanned.verify_signatures(no_anchors());
    ASSERT_EQ(fallback.size(), 2u);
    EXPECT_TRUE(fallback[0].usage_rights);
    EXPECT_TRUE(fallback[1].usage_rights);

    // A document signature whose field only the page lists is no usage
    // rights signature, through the open document and the file alike.
    const std::string on_page = usage_rights_document(true, true);
    OpenDocument doc = open_ok(to_bytes(on_page));
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(on_page));
    ASSERT_TRUE(pdf);
    for (const auto& listed :
         {doc.verify_signatures(no_anchors()), folivane_lib::pdf_session::verify_pdf_signatures(*pdf, no_anchors())}) {
        ASSERT_EQ(listed.size(), 2u);
        EXPECT_EQ(listed[0].field_name, "UR");
        EXPECT_TRUE(listed[0].usage_rights);
        EXPECT_EQ(listed[1].field_name, "Doc");
        EXPECT_FALSE(listed[1].usage_rights);
    }
}

TEST(CollectSignatureFields, Naming) {
    PdfBuilder b;
    const auto pages = b.reserve();
    const auto page = b.add("<< /Type /Page /Parent " + PdfBuilder::ref(pages) + " /MediaBox [0 0 10 10] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    const auto v = b.add("<< /Type /Sig >>");
    const std::string vr = PdfBuilder::ref(v);
    const auto form = b.reserve();
    const auto sig1 = b.add("<< /FT /Sig /T (Sig1) /V " + vr + " >>");
    const auto unnamed = b.add("<< /FT /Sig /V " + vr + " >>");
    const auto inherits = b.add("<< /T (Kid) /V " + vr + " >>");
    const auto direct = b.add("<< /FT /Sig /T (Direct) /V << /Type /Sig >> >>");
    const auto kids =
        b.add("[" + PdfBuilder::ref(sig1) + " " + PdfBuilder::ref(unnamed) + " " + PdfBuilder::ref(inherits) + " " +
              PdfBuilder::ref(direct) + " " + PdfBuilder::ref(form) + "]");  // and a cycle
    b.set(form, "<< /FT /Sig /T (Form) /Kids " + PdfBuilder::ref(kids) + " >>");
    const auto s = b.add("<< /FT /Sig /T (S) /V " + vr + " >>");
    const auto nameless = b.add("<< /Kids [" + PdfBuilder::ref(s) + "] >>");
    const auto dict_kids = b.add("<< /T (D) /Kids << /Not (an array) >> >>");
    const auto catalog =
        b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " /AcroForm << /Fields [" + PdfBuilder::ref(form) +
              " " + PdfBuilder::ref(nameless) + " " + PdfBuilder::ref(dict_kids) + "] >> >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    OpenDocument doc = open_ok(to_bytes(b.build()));

    const auto* acro = doc.catalog()->find("AcroForm")->if_dict();
    std::vector<folivane_lib::pdf_session::SignatureFieldEntry> out;
    folivane_lib::pdf_session::collect_signature_fields(doc.document(), *acro->find("Fields")->if_array(), std::nullopt,
                                                        out);
    const ObjectId vid{v, 0};
    EXPECT_EQ(out, (std::vector<folivane_lib::pdf_session::SignatureFieldEntry>{
                       {"Form.Sig1", vid}, {"Form", vid}, {"S", vid}}));
}

}  // namespace
