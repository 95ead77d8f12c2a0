// The open document's watermark, the OCR hand-over and the page XObject
// resources that drawing operations write into.
#include "folivane_lib/open_document_watermark.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "folivane_lib/open_document_ocr.hpp"
#include "folivane_lib/open_document_pages.hpp"
#include "folivane_lib/page_xobjects.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/peer_tools.hpp"
#include "open_document_fixtures.hpp"

namespace open_document_watermark_test {

namespace {

using namespace folivane_lib::pdf_session;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_test::PdfBuilder;
using open_document_test::open_ok;
using open_document_test::to_bytes;

// The OCR cases open the same encrypted fixture with one or the other of these as its permissions,
// so this value alone decides between the refused and the allowed opening with the user password.
constexpr std::int64_t ALL = 0xF3C;
constexpr std::int64_t PRINT_ONLY = 4;

// Two A4 pages inheriting their box and resources from a nested node.
std::string a4_document() {
    // The numbers of both tree nodes are reserved first because the pages name mid as their parent
    // and mid names root, while the nodes' own contents need the finished kids list. They are
    // filled in with set at the end.
    PdfBuilder b;
    const auto root = b.reserve();
    const auto mid = b.reserve();
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
    std::string kids;
    for (const char* label : {"first", "second"}) {
        const auto c = b.add_stream("", fmt::format("BT /F1 12 Tf 72 72 Td ({}) Tj ET", label));
        kids += PdfBuilder::ref(b.add(fmt::format("<< /Type /Page /Parent {} /Contents {} >>", PdfBuilder::ref(mid),
                                                  PdfBuilder::ref(c)))) +
                " ";
    }
    // Box and font stand here and not on the pages, so a page dictionary starts with only /Type,
    // /Parent and /Contents. Code that stamps a page has to find its size and resources through
    // /Parent.
    b.set(mid, fmt::format("<< /Type /Pages /Parent {} /Kids [{}] /Count 2 /MediaBox [0 0 595 842] /Resources << "
                           "/Font << /F1 {} >> >> >>",
                           PdfBuilder::ref(root), kids, PdfBuilder::ref(font)));
    b.set(root, fmt::format("<< /Type /Pages /Kids [{}] /Count 2 >>", PdfBuilder::ref(mid)));
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(root) + " >>")));
    return b.build();
}

// Quotes a path for the command lines given to run_tool. It holds for paths that contain no single
// quote of their own.
std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// The /ca of the graphics state page 1's GS_WM names.
double page_opacity(const OpenDocument& doc) {
    // Call this only after add_watermark has succeeded. The lookups are dereferenced unchecked and
    // rely on the layout a stamp leaves: /Resources on the page itself as a reference, a direct
    // /ExtGState in it, and GS_WM again a reference. An unstamped page of a4_document has no
    // /Resources entry of its own.
    const auto& d = doc.document();
    const Dictionary& page = *d.get_dictionary(d.get_pages().at(1)).value();
    const Dictionary& res = *d.get_dictionary(*page.find("Resources")->if_reference()).value();
    const Dictionary& gs = *d.get_dictionary(*res.find("ExtGState")->if_dict()->find("GS_WM")->if_reference()).value();
    return *gs.find("ca")->if_real();
}

// Checks the stamp twice: first in the open document (history label, revision, opacity,
// fingerprint), then in the saved file as other programs read it. The edit goes through
// edit_with_undo because the undo label comes from there; add_watermark itself is given no label.
TEST(OpenDocumentWatermark, StampsEveryPageForThePeers) {
    OpenDocument doc = open_ok(to_bytes(a4_document()));
    const auto revision = doc.revision();
    const auto fingerprint = doc.fingerprint();
    auto r = edit_with_undo(doc, "add-watermark", [](OpenDocument& d) { return add_watermark(d, "SAMPLE", 0.25f); });
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_TRUE(doc.modified());
    EXPECT_GT(doc.revision(), revision);
    EXPECT_EQ(doc.history_state().undo_label, "add-watermark");
    // 0.25 is exact in binary, so the float handed in and the double read back can be compared
    // without a tolerance.
    EXPECT_DOUBLE_EQ(page_opacity(doc), 0.25);
    // The engine view was rebuilt from the stamped model.
    EXPECT_NE(doc.fingerprint(), fingerprint);

    // The skip ends the test here, so it has to stay below the checks that need no outside
    // program; those run on every machine.
    if (!folivane_test::have_tool("qpdf") || !folivane_test::have_tool("pdftotext"))
        GTEST_SKIP() << "qpdf or pdftotext is not installed";
    folivane_test::TempDir dir("watermark-app");
    const auto path = dir.file("stamped.pdf");
    ASSERT_TRUE(doc.save_to(path).has_value());
    // Stderr is merged into the output so that the search for WARNING below also sees messages
    // qpdf prints there. Exit status and text are checked separately, and the output is shown when
    // either check fails.
    const auto check = folivane_test::run_tool("qpdf --check " + quoted(path), folivane_test::Stderr::Merge);
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
    // pdftotext counts pages from 1. The page number is used for both -f and -l, so each run
    // yields one page, and a stamp missing from page 2 can't be hidden by the one on page 1.
    for (int page : {1, 2}) {
        // In content order, white space aside: the turned letters may come
        // out one per line.
        auto text = folivane_test::run_tool(fmt::format("pdftotext -raw -f {0} -l {0} {1} -", page, quoted(path)),
                                            folivane_test::Stderr::Discard);
        // The cast matters: std::isspace is undefined for negative values other than EOF, and a
        // plain char holding a byte of 0x80 or more may be negative.
        std::erase_if(text.output, [](char ch) { return std::isspace(static_cast<unsigned char>(ch)); });
        EXPECT_NE(text.output.find("SAMPLE"), std::string::npos) << "page " << page << ": " << text.output;
    }
}

// Covers both places where the opacity shows: the options built from the input and the /ca written
// to the page. 1.5 becomes 1, -1 becomes 0 and 0.5 stays. NaN needs its own row because every
// ordering comparison with it is false, so a clamp made only of comparisons could let it through;
// 0 is expected.
TEST(OpenDocumentWatermark, OpacityIsClamped) {
    struct Case {
        float given;
        double written;
    };
    for (const Case& c :
         {Case{1.5f, 1.0}, Case{-1.0f, 0.0}, Case{0.5f, 0.5}, Case{std::numeric_limits<float>::quiet_NaN(), 0.0}}) {
        EXPECT_EQ(watermark_options("x", c.given).opacity, static_cast<float>(c.written));
        // Each case gets a new document, so page 1 carries only the stamp of this case when
        // page_opacity reads it.
        OpenDocument doc = open_ok(to_bytes(a4_document()));
        ASSERT_TRUE(add_watermark(doc, "x", c.given).has_value());
        EXPECT_DOUBLE_EQ(page_opacity(doc), c.written) << c.given;
    }
}

TEST(OpenDocumentWatermark, ARefusalChangesNothing) {
    OpenDocument doc = open_ok(to_bytes(a4_document()));
    // A plain auto copies the object table instead of referring to it, so the comparison after the
    // refused edit is against the state from before it.
    const auto objects = doc.document().objects;
    const auto revision = doc.revision();
    const auto fingerprint = doc.fingerprint();
    // 40000 bytes is 7233 above the 32767 the message names, so add_watermark fails inside
    // edit_with_undo. The wrapper then has to leave model, revision, modified flag and fingerprint
    // as they were, and must not record an undo step for an edit that did not happen.
    auto r = edit_with_undo(doc, "add-watermark",
                            [](OpenDocument& d) { return add_watermark(d, std::string(40000, 'w'), 0.5f); });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(),
              "Failed to add watermark: watermark error: the text is 40000 bytes long; at most 32767 bytes fit in one "
              "string");
    EXPECT_EQ(doc.document().objects, objects);
    EXPECT_FALSE(doc.modified());
    EXPECT_EQ(doc.revision(), revision);
    EXPECT_EQ(doc.fingerprint(), fingerprint);
    EXPECT_FALSE(doc.history_state().can_undo);
}

// ---- OCR hand-over ------------------------------------------------------------

open_document_test::Bytes encrypted_signed_document() {
    // Loads the signed fixture, encrypts it in memory and writes it out again, which gives a
    // document that is both signed and short of rights. EXPECT is used throughout because gtest's
    // ASSERT macros return without a value and don't compile in a function that returns one.
    const auto signed_bytes = open_document_test::signed_document().bytes;
    auto plain = folivane_objkit::document::Document::load_mem(signed_bytes);
    EXPECT_TRUE(plain.has_value());
    // The owner password comes first here, while encrypted_document in the cases below is called
    // with the user password first. The passwords are spelled like their roles, so a swapped pair
    // shows up as the wrong case being refused.
    auto state = folivane_objkit::encryption::aes256_encryption_state("owner", "user", PRINT_ONLY);
    EXPECT_TRUE(state.has_value());
    EXPECT_TRUE(plain->encrypt(*state).has_value());
    open_document_test::Bytes out;
    folivane_objkit::writer::VecSink sink(out);
    EXPECT_TRUE(plain->save_internal(sink).has_value());
    return out;
}

// Runs ocr_inputs on documents that differ in signature, rights and the password used. An allowed
// document must hand over the engine, fingerprint and objects it holds at that moment.
TEST(OpenDocumentOcr, WhoMayRunIt) {
    struct Case {
        const char* what;
        open_document_test::Bytes bytes;
        std::optional<std::string> password;
        const char* refusal;  // none: allowed
    };
    // A signature is reported ahead of missing rights: the signed and encrypted row lacks both and
    // still expects OCR_SIGNED_DOCUMENT. Rights depend on the password as well as the file, since
    // the same print-only encryption is refused for "user" and allowed for "owner".
    const Case cases[] = {
        {"plain", to_bytes(a4_document()), std::nullopt, nullptr},
        {"signed", open_document_test::signed_document().bytes, std::nullopt, "OCR_SIGNED_DOCUMENT"},
        {"signed, encrypted, no rights", encrypted_signed_document(), "user", "OCR_SIGNED_DOCUMENT"},
        {"encrypted, no rights", open_document_test::encrypted_document("user", "owner", PRINT_ONLY), "user",
         "OCR_NOT_PERMITTED"},
        {"encrypted, owner", open_document_test::encrypted_document("user", "owner", PRINT_ONLY), "owner", nullptr},
        {"encrypted, may change", open_document_test::encrypted_document("user", "owner", ALL), "user", nullptr},
    };
    for (const Case& c : cases) {
        OpenDocument doc = open_ok(c.bytes, c.password);
        auto inputs = ocr_inputs(doc);
        if (c.refusal) {
            ASSERT_FALSE(inputs.has_value()) << c.what;
            EXPECT_EQ(inputs.error(), c.refusal) << c.what;
            // A refused result holds no inputs, so the checks below must not be reached for it.
            continue;
        }
        ASSERT_TRUE(inputs.has_value()) << c.what << ": " << inputs.error();
        EXPECT_EQ(inputs->engine, doc.engine());
        // The fingerprint pairs the engine's address with the generation of the views. The address
        // alone could not tell an engine from a later one placed at the same address; the counter
        // can.
        EXPECT_EQ(inputs->fingerprint, (OcrFingerprint{doc.engine().get(), doc.views_generation()}));
        EXPECT_EQ(inputs->document.objects, doc.document().objects);
    }
}

// Marks the copy the way a text layer would: one more object.
folivane_objkit::document::Document ocr_result(const OcrInputs& inputs) {
    // Works on a clone because the inputs are const and are used more than once. Two calls on the
    // same inputs give separate documents with equal objects, which is what lets the test below
    // compute its expectation with one call and install the result of another.
    auto result = inputs.document.clone();
    result.add_object(Object::string("ocr"));
    return result;
}

// A result is accepted only if its fingerprint still matches the document. The first block shows
// the accepted case; the loop then makes one change between taking the inputs and applying the
// result, and expects a refusal without side effects.
TEST(OpenDocumentOcr, ResultInstalledOnlyOnAnUnchangedDocument) {
    // Right after the inputs: installed, counted, modified.
    {
        OpenDocument doc = open_ok(to_bytes(a4_document()));
        auto inputs = ocr_inputs(doc);
        ASSERT_TRUE(inputs.has_value());
        const auto expected_objects = ocr_result(*inputs).objects;
        const auto revision = doc.revision();
        auto r = apply_ocr_result(doc, ocr_result(*inputs), inputs->fingerprint);
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_EQ(doc.document().objects, expected_objects);
        EXPECT_TRUE(doc.modified());
        EXPECT_GT(doc.revision(), revision);
        // Installing the result must also replace the engine, or pages would still be drawn from
        // the document without the added object.
        EXPECT_NE(doc.engine(), inputs->engine);
    }
    // Any change in between: an edit, an undo, a redo, a plain view rebuild.
    using Change = std::function<void(OpenDocument&)>;
    // ASSERT inside a lambda returns only from that lambda. A failed edit marks the test as
    // failed, but the loop body that called it goes on.
    auto edit = [](OpenDocument& d) {
        ASSERT_TRUE(edit_with_undo(d, "watermark", [](OpenDocument& e) { return add_watermark(e, "w", 1); }));
    };
    struct Case {
        const char* what;
        Change before;  // before the inputs are taken
        Change between;
    };
    // The fingerprint follows the views, not the content. After "undo" the document is back at its
    // opened content, and "rebuild" edits no object at all, yet both make the earlier inputs
    // stale.
    const Case cases[] = {
        {"edit", [](OpenDocument&) {}, edit},
        {"undo", edit, [](OpenDocument& d) { ASSERT_TRUE(d.undo().value()); }},
        {"redo",
         [&](OpenDocument& d) {
             // Edit and undo both happen before the inputs are taken, so that there is something
             // to redo and the redo is the only change in between.
             edit(d);
             ASSERT_TRUE(d.undo().value());
         },
         [](OpenDocument& d) { ASSERT_TRUE(d.redo().value()); }},
        {"rebuild", [](OpenDocument&) {}, [](OpenDocument& d) { ASSERT_TRUE(d.rebuild_views().has_value()); }},
    };
    for (const Case& c : cases) {
        OpenDocument doc = open_ok(to_bytes(a4_document()));
        c.before(doc);
        auto inputs = ocr_inputs(doc);
        ASSERT_TRUE(inputs.has_value());
        c.between(doc);
        // These are taken after the change, not before it. The change may alter all three itself;
        // what has to stay the same is the state across the refused apply.
        const auto objects = doc.document().objects;
        const auto revision = doc.revision();
        const bool modified = doc.modified();
        auto r = apply_ocr_result(doc, ocr_result(*inputs), inputs->fingerprint);
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_EQ(r.error(), "OCR_DOCUMENT_CHANGED") << c.what;
        EXPECT_EQ(doc.document().objects, objects) << c.what;
        EXPECT_EQ(doc.revision(), revision) << c.what;
        EXPECT_EQ(doc.modified(), modified) << c.what;
    }
}

// ---- page XObject resources ------------------------------------------------------

TEST(PageXObjects, FoundMadeOrCopiedNeverShared) {
    // page_xobjects_mut must give a page an XObject dictionary that can be written to without the
    // name appearing on any other page. The test writes a name through it, then compares every
    // shared object with a copy taken earlier.
    PdfBuilder b;
    const auto root = b.reserve();
    // Sharing is two levels deep: pages 2 and 3 refer to one resources object, which refers to one
    // XObject dictionary. Copying just the outer one would still let a write reach page 3 through
    // the inner reference.
    const auto shared_x = b.add("<< /Im0 << /Type /XObject >> >>");
    const auto shared_res = b.add(fmt::format("<< /XObject {} /ProcSet [/PDF] >>", PdfBuilder::ref(shared_x)));
    const auto bad_res = b.add("42");
    const auto bad_x = b.add("[1 2]");
    // Position in this list is the page number used below, as get_pages counts from 1 in /Kids
    // order. Insert a row and the numbers in both loops and the checks after them shift.
    const std::vector<std::string> page_entries = {
        "/Resources << /XObject << /A 1 0 R >> >>",                           // 1 direct: used as it is
        fmt::format("/Resources {}", PdfBuilder::ref(shared_res)),            // 2 shared by reference
        fmt::format("/Resources {}", PdfBuilder::ref(shared_res)),            // 3 the other sharer
        "",                                                                   // 4 inherits the root's
        "/Resources << /XObject /NotADict >>",                                // 5 replaced by an empty one
        fmt::format("/Resources {}", PdfBuilder::ref(bad_res)),               // 6 refused
        "/Resources [1 2]",                                                   // 7 refused
        fmt::format("/Resources << /XObject {} >>", PdfBuilder::ref(bad_x)),  // 8 refused
    };
    std::string kids;
    for (const auto& e : page_entries)
        kids += PdfBuilder::ref(b.add(fmt::format("<< /Type /Page /Parent {} {} >>", PdfBuilder::ref(root), e))) + " ";
    b.set(root, fmt::format("<< /Type /Pages /Kids [{}] /Count {} /Resources << /XObject << /R 7 0 R >> >> >>", kids,
                            page_entries.size()));
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(root) + " >>")));
    auto loaded = folivane_objkit::document::Document::load_mem(to_bytes(b.build()));
    ASSERT_TRUE(loaded.has_value());
    auto& doc = *loaded;
    const auto pages = doc.get_pages();
    // Copies of the objects, not references into the document, so later writes can't change what
    // they are compared with.
    const Object shared_before = *doc.get_object({shared_res, 0}).value();
    const Object shared_x_before = *doc.get_object({shared_x, 0}).value();
    const Object root_before = *doc.get_object({root, 0}).value();

    struct Case {
        std::uint32_t page;
        std::vector<std::string> keys;  // of the XObject dictionary found
    };
    // Page 3 is left out on purpose: it has to stay untouched so that the check after the loop can
    // show it still refers to the shared resources.
    for (const Case& c : {Case{1, {"A"}}, Case{2, {"Im0"}}, Case{4, {"R"}}, Case{5, {}}}) {
        auto x = page_xobjects_mut(doc, pages.at(c.page));
        ASSERT_TRUE(x.has_value()) << c.page;
        std::vector<std::string> keys;
        for (const auto& e : **x) keys.emplace_back(e.key.begin(), e.key.end());
        EXPECT_EQ(keys, c.keys) << "page " << c.page;
        (*x)->set("FolivaneFlat9_0", Object::reference(9, 0));
        // The page now owns direct dictionaries holding the new name.
        const Dictionary& page = *doc.get_dictionary(pages.at(c.page)).value();
        // For page 2 this was a reference and for page 4 there was no entry, so a direct
        // dictionary here shows that the page received its own copy.
        ASSERT_TRUE(page.find("Resources")->is_dict());
        EXPECT_TRUE(page.find("Resources")->if_dict()->find("XObject")->if_dict()->has("FolivaneFlat9_0"));
        // A second call finds the same dictionary.
        EXPECT_TRUE((*page_xobjects_mut(doc, pages.at(c.page)))->has("FolivaneFlat9_0"));
    }
    // The copy has to take along the whole resources dictionary. With only /XObject carried over,
    // page 2 would lose its other entries, such as /ProcSet.
    EXPECT_TRUE(doc.get_dictionary(pages.at(2)).value()->find("Resources")->if_dict()->has("ProcSet"));
    EXPECT_EQ(*doc.get_object({shared_res, 0}).value(), shared_before);
    EXPECT_EQ(*doc.get_object({shared_x, 0}).value(), shared_x_before);
    EXPECT_EQ(*doc.get_object({root, 0}).value(), root_before);
    EXPECT_TRUE(doc.get_dictionary(pages.at(3)).value()->find("Resources")->is_reference());

    // A refusal must come before anything is written, so the page object is compared whole. Note
    // the difference between pages 5 and 8: a direct /XObject of the wrong type is replaced by an
    // empty dictionary, while a reference to an array is refused.
    for (std::uint32_t page : {6u, 7u, 8u}) {
        const Object before = *doc.get_object(pages.at(page)).value();
        auto x = page_xobjects_mut(doc, pages.at(page));
        ASSERT_FALSE(x.has_value()) << page;
        EXPECT_EQ(x.error(), "Failed to flatten the form: a page has no usable resources");
        EXPECT_EQ(*doc.get_object(pages.at(page)).value(), before);
    }
    // The document has far fewer than 999 objects, so this id names nothing; a missing page gives
    // the same error as unusable resources.
    EXPECT_EQ(page_xobjects_mut(doc, {999, 0}).error(), "Failed to flatten the form: a page has no usable resources");
}

}  // namespace

}  // namespace open_document_watermark_test
