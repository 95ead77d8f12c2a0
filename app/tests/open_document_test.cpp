// The open document: opening and its failures, permissions, views and
// revisions, undo and redo, document information and encryption.
#include "folivane_lib/open_document.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "folivane_lib/open_document_page_images.hpp"
#include "folivane_lib/open_document_pages.hpp"
#include "folivane_objkit/document.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/peer_tools.hpp"
#include "folivane_test/xfa_pdf.hpp"
#include "folivane_test/xfa_variants.hpp"
#include "open_document_fixtures.hpp"

namespace open_document_test {

namespace {

using namespace open_document_test;
using folivane_lib::open_error::OpenErrorCode;
using folivane_lib::pdf_session::DocSnapshot;
using folivane_lib::pdf_session::OpenDocument;
using folivane_lib::pdf_session::OpenLimits;
using folivane_objkit::object::Object;
using folivane_test::PdfBuilder;

// Bits 3 to 6 and 9 to 12 of the permission number, counted from 1: 0xF3C is 0xF00 + 0x3C. Opened
// with the user password, a document with this value is not read-only.
constexpr std::int64_t ALL = 0xF3C;
// Bit 3 alone, the value 4. A user opening such a document may print, but the document counts as
// read-only.
constexpr std::int64_t PRINT_ONLY = 4;

// A counted edit recorded the way the edit path records it.
void edit_title(OpenDocument& doc, const std::string& title, const std::string& label = "set-title") {
    // The snapshot, its cost and the revision are all taken before the change: the history must
    // hold the state an undo goes back to, and the revision read here shows afterwards whether the
    // call changed anything. A failed ASSERT below leaves this helper, not the calling test, which
    // then goes on with an unedited document.
    DocSnapshot before = doc.capture_snapshot();
    const auto cost = doc.snapshot_cost();
    const auto revision = doc.revision();
    ASSERT_TRUE(doc.set_document_info(title, std::nullopt).has_value());
    // Recorded just when the revision moved, so a call that changes nothing leaves no undo step
    // behind. The snapshot is moved into the history and must not be used after this.
    if (doc.revision() != revision) doc.history().record(label, std::move(before), cost);
}

// Reads the title through the engine view and not through the writable model, so a test that sees
// the new title also knows that the views were rebuilt after the edit, undo or redo. The marker
// text stands for a missing title and keeps it apart from an empty one.
std::string engine_title(const OpenDocument& doc) { return doc.engine()->info().title.value_or("<none>"); }

// A ToUnicode map that reads the code of "A" as the hexadecimal UTF-16 unit.
std::string unicode_map(std::string_view unit) {
    // The map covers one-byte codes and holds a single entry, for code 41, which is "A". With the
    // unit 0058 the letter reads as "X", with 0059 as "Y". The text goes through fmt, so the one
    // pair of braces is the place of the unit; a literal brace added to the map would have to be
    // doubled.
    return fmt::format(
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n/CMapName /T def /CMapType 2 def\n"
        "1 begincodespacerange <00> <FF> endcodespacerange\n1 beginbfchar <41> <{}> endbfchar\n"
        "endcmap CMapName currentdict /CMap defineresource pop end end",
        unit);
}

// Runs a table of files that must not open, each with the code expected and, where the wording is
// fixed, the exact detail. The files live in a scratch folder, whose path the messages are then
// searched for.
TEST(OpenDocumentOpen, FailuresFromAPathCarryTheirCodes) {
    ScratchDir dir;
    const Bytes two_pages = to_bytes(folivane_test::simple_document(2));
    const Bytes locked = encrypted_document("user", "owner", ALL);
    const auto fifo = dir.path() / "pipe.pdf";
    // Nobody writes to this pipe, so a plain blocking open for reading would wait without end. The
    // row passes when the opener refuses the path for what it is, and a regression here can show
    // up as a hanging test and not as a failed expectation.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Like the pipe, the folder has a name ending in .pdf, so the refusal has to come from the
    // kind of the path and not from its extension.
    fs::create_directories(dir.path() / "folder.pdf");

    // One file that must be refused. The limits are written as a pair, bytes first and pages
    // second: {1u << 30, 1} leaves the size out of play and allows one page, {100, 50'000} does
    // the reverse. Empty braces take the defaults.
    struct Case {
        std::string name;
        fs::path path;
        std::optional<std::string> password;
        OpenLimits limits;
        OpenErrorCode code;
        std::string detail;  // exact when not empty
    };
    // The rows are told apart by what stops the open. A password that is missing or empty gives
    // the same code, while a wrong one gives another. A file without the PDF marker is NotPdf,
    // while one with the marker and nothing usable behind it is Corrupt. An empty detail here
    // means that the wording is not checked, not that it must be empty.
    const std::vector<Case> cases = {
        {"missing password",
         dir.write("locked.pdf", locked),
         std::nullopt,
         {},
         OpenErrorCode::EncryptedNeedsPassword,
         ""},
        {"empty password counts as none",
         dir.write("locked2.pdf", locked),
         "",
         {},
         OpenErrorCode::EncryptedNeedsPassword,
         ""},
        {"wrong password", dir.write("locked3.pdf", locked), "nope", {}, OpenErrorCode::WrongPassword, ""},
        {"too many pages",
         dir.write("two.pdf", two_pages),
         std::nullopt,
         {1u << 30, 1},
         OpenErrorCode::TooManyPages,
         "the document has 2 pages; the limit is 1"},
        {"empty file", dir.write("empty.pdf", {}), std::nullopt, {}, OpenErrorCode::Empty, "the file is 0 bytes"},
        {"not a PDF",
         dir.write("text.pdf", to_bytes("just some words, no marker here")),
         std::nullopt,
         {},
         OpenErrorCode::NotPdf,
         ""},
        {"damaged PDF",
         dir.write("damaged.pdf", to_bytes("%PDF-1.7\nthis is not the rest of a PDF")),
         std::nullopt,
         {},
         OpenErrorCode::Corrupt,
         ""},
        {"folder", dir.path() / "folder.pdf", std::nullopt, {}, OpenErrorCode::NotPdf, "the path is a folder"},
        {"too large",
         dir.write("big.pdf", two_pages),
         std::nullopt,
         {100, 50'000},
         OpenErrorCode::TooLarge,
         fmt::format("the file is {} bytes; the limit is 100", two_pages.size())},
        {"FIFO", fifo, std::nullopt, {}, OpenErrorCode::NotPdf, ""},
        {"missing file", dir.path() / "absent.pdf", std::nullopt, {}, OpenErrorCode::NotFound, ""},
    };
    // The trace names the row in a failure message. An open that wrongly succeeds ends the whole
    // test, because reading the error of a successful result is not allowed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = OpenDocument::open_checked(c.path.string(), c.password, c.limits);
        ASSERT_FALSE(opened.has_value());
        // The texts of the codes are compared instead of the enum values, so a failed row prints
        // something readable.
        EXPECT_EQ(folivane_lib::open_error::code_text(opened.error().code),
                  folivane_lib::open_error::code_text(c.code));
        if (!c.detail.empty()) {
            EXPECT_EQ(opened.error().detail, c.detail);
        }
        // Checked for every row, also those without an exact detail: the message may say what is
        // wrong with the file but must not repeat where it lies.
        EXPECT_EQ(opened.error().detail.find(dir.path().string()), std::string::npos) << opened.error().detail;
    }
}

// The parser refuses more than 50,000 pages on its own, before the page count
// is compared with the limit: the answer still names the page count.
TEST(OpenDocumentOpen, OnePageOverTheDefaultLimitIsTooManyPages) {
    // One page more than the 50,000 allowed. The byte limit of 1u << 30, which is 1,073,741,824,
    // is far above what is being tested, so the page count is the reason for the refusal.
    const Bytes over = to_bytes(folivane_test::simple_document(50'001));
    auto doc = OpenDocument::open_bytes_checked(over, std::nullopt, {1u << 30, 50'000});
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error().code, OpenErrorCode::TooManyPages);
    EXPECT_EQ(doc.error().detail, "the document has 50001 pages; the limit is 50000");
}

// Both limits are set to exactly what the file has, its own size in bytes and its two pages. A
// comparison with "greater or equal" in place of "greater" in either check would refuse the file.
TEST(OpenDocumentOpen, LimitsAreInclusive) {
    const Bytes two_pages = to_bytes(folivane_test::simple_document(2));
    auto doc = OpenDocument::open_bytes_checked(two_pages, std::nullopt, {two_pages.size(), 2});
    ASSERT_TRUE(doc.has_value()) << doc.error().detail;
    EXPECT_EQ(doc->engine()->page_count(), 2u);
}

// The string form of the open errors, compared in full including the word before the colon. The
// sentence for a wrong password is the same one that a refused decrypt gives.
TEST(OpenDocumentOpen, OneLineTextsForPasswordFailures) {
    const Bytes locked = encrypted_document("user", "owner", ALL);
    auto missing = OpenDocument::open_bytes_with_password(locked, std::nullopt);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "password-required: this PDF is protected with a password.");
    auto wrong = OpenDocument::open_bytes_with_password(locked, "wrong");
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error(), "password-incorrect: that password does not open this PDF.");
    EXPECT_TRUE(OpenDocument::open_bytes_with_password(locked, "user").has_value());
}

// State right after opening, before anything was asked of the document: revision 0 counts as the
// saved one, which is why the document is not modified, and no view has been rebuilt yet.
TEST(OpenDocumentOpen, FreshStateAndHash) {
    const Bytes file = to_bytes(folivane_test::simple_document(1));
    OpenDocument doc = open_ok(file);
    EXPECT_EQ(doc.revision(), 0u);
    EXPECT_EQ(doc.saved_revision(), std::optional<std::uint64_t>(0));
    EXPECT_FALSE(doc.modified());
    EXPECT_EQ(doc.views_generation(), 0u);
    // The view starts as the very bytes of the file; opening does not write the document anew.
    EXPECT_EQ(doc.view_bytes(), file);
    // Base bytes are kept for signed files; this one has no signature, so there are none.
    EXPECT_FALSE(doc.base_bytes().has_value());
    // A SHA-256 has 32 bytes, written as 64 hexadecimal digits, and here it is taken over the
    // file's bytes as they were opened.
    EXPECT_EQ(doc.content_hash().size(), 64u);
    EXPECT_EQ(doc.content_hash(), folivane_lib::pdf_session::sha256_hex(file));
    // Without a laid-out copy of a form, pages are drawn from the engine view itself, so the two
    // are equal.
    EXPECT_EQ(doc.render_doc(), doc.engine());
    EXPECT_EQ(doc.access(), folivane_lib::pdf_session::full_access());
}

// Opens the same kind of encrypted file with different passwords and permission numbers, and
// checks which role the password gives and what follows from it for printing and for read-only
// use.
TEST(OpenDocumentOpen, PermissionsFromTheEncryption) {
    struct Case {
        std::string name;
        std::string user, owner;
        std::int64_t permissions;
        std::optional<std::string> password;
        bool owner_access, can_print, read_only;
    };
    // The owner role lifts the restrictions: PRINT_ONLY gives a read-only document to the user but
    // not to the owner. Where both passwords are empty the file opens without one and as owner, so
    // its PRINT_ONLY has no effect. With an empty user password and a real owner password the file
    // also opens without asking, but as user, and the value 0 then forbids printing too.
    const std::vector<Case> cases = {
        {"owner password", "user", "owner", PRINT_ONLY, "owner", true, true, false},
        {"user password, print only", "user", "owner", PRINT_ONLY, "user", false, true, true},
        {"user password, everything", "user", "owner", ALL, "user", false, true, false},
        {"empty owner password opens as owner", "", "", PRINT_ONLY, std::nullopt, true, true, false},
        {"empty user password, no print", "", "owner", 0, std::nullopt, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenDocument doc = open_ok(encrypted_document(c.user, c.owner, c.permissions), c.password);
        EXPECT_TRUE(doc.access().encrypted);
        EXPECT_EQ(doc.access().owner, c.owner_access);
        EXPECT_EQ(doc.access().can_print, c.can_print);
        EXPECT_EQ(doc.access().read_only, c.read_only);
    }
}

// Base bytes are the sign that a file was taken as signed. The first document carries a signature
// dictionary written straight into the field's /V, the second a real signature as an object of its
// own, and only the second gets base bytes.
TEST(OpenDocumentOpen, OnlyAnIndirectSignatureDictionaryMarksASignedFile) {
    PdfBuilder b;
    const auto pages = b.reserve();
    // The literal 1 0 R for the parent, and for /Pages in the catalog, relies on the page tree
    // being the first object reserved. Reserving or adding something before it would point both at
    // the wrong object. Several documents below are built on the same rule.
    const auto page = b.add(
        "<< /Type /Page /Parent 1 0 R /MediaBox [0 0 612 792] /Annots [<< /Type /Annot "
        "/Subtype /Widget /FT /Sig /Rect [0 0 0 0] /V << /ByteRange [0 1 2 3] /Contents <00> >> "
        ">>] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages 1 0 R >>")));
    EXPECT_FALSE(open_ok(to_bytes(b.build())).base_bytes().has_value());

    const SignedFixture signed_file = signed_document();
    OpenDocument doc = open_ok(signed_file.bytes);
    // The base is the whole file as it was opened, byte for byte, since a signature covers byte
    // positions that must not shift.
    ASSERT_TRUE(doc.base_bytes().has_value());
    EXPECT_EQ(*doc.base_bytes(), signed_file.bytes);
}

// A signed document certified through /Perms /DocMDP tells the front end
// which changes its certification allows (its /P, 2 when left out, 1 for a
// value that is none of the three), so that the question before the first
// change does not promise that the certification holds after one it forbids.
TEST(OpenDocumentInfo, ACertifiedDocumentCarriesTheChangesItsCertificationAllows) {
    // One certified document: the text put into the transform parameters, whether the catalog
    // names the signature under /Perms /DocMDP, and the level that the information should report,
    // empty for none.
    struct Case {
        const char* params;
        bool perms;
        std::optional<int> expected;
    };
    // The last row has the same signature with /P 1, but the catalog does not name it. The
    // document still counts as signed and reports no certification, so the level depends on the
    // entry in /Perms and not on the signature's own reference alone. The row with /P 7 falls to
    // 1, the strictest level.
    for (const Case& c : {Case{"/P 1", true, 1}, Case{"/P 2", true, 2}, Case{"/P 3", true, 3}, Case{"", true, 2},
                          Case{"/P 7", true, 1}, Case{"/P 1", false, std::nullopt}}) {
        SCOPED_TRACE(fmt::format("{} perms={}", c.params, c.perms));
        PdfBuilder b;
        const auto pages = b.reserve();
        // The signature is an object of its own, because the field's /V and the catalog's /Perms
        // both refer to it, and because a signature written directly into the field would not mark
        // the file as signed.
        const auto sig = b.add(fmt::format(
            "<< /Type /Sig /Filter /Adobe.PPKLite /ByteRange [0 1 2 3] /Contents <00> /Reference [<< /Type /SigRef "
            "/TransformMethod /DocMDP /TransformParams << /Type /TransformParams {} /V /1.2 >> >>] >>",
            c.params));
        const auto page = b.add(fmt::format(
            "<< /Type /Page /Parent 1 0 R /MediaBox [0 0 612 792] /Annots [<< /Type /Annot /Subtype /Widget /FT /Sig "
            "/T (cert) /Rect [0 0 0 0] /V {} >>] >>",
            PdfBuilder::ref(sig)));
        b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
        const std::string perms = c.perms ? fmt::format(" /Perms << /DocMDP {} >>", PdfBuilder::ref(sig)) : "";
        b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages 1 0 R" + perms + " >>")));
        OpenDocument doc = open_ok(to_bytes(b.build()));
        const auto info = doc.document_info();
        EXPECT_TRUE(info.is_signed);
        EXPECT_EQ(info.certification, c.expected);
        const auto json = info.to_json();
        // Without a certification the key is left out of the JSON altogether; it is not written as
        // null.
        if (c.expected)
            EXPECT_EQ(json.at("certification"), *c.expected);
        else
            EXPECT_FALSE(json.contains("certification"));
    }
}

// Tells the two counters apart. The revision counts changes to the document, the generation counts
// replacements of the views, and a rebuild without a change moves only the second.
TEST(OpenDocumentViews, RevisionsAndGenerations) {
    OpenDocument doc = open_ok(to_bytes(folivane_test::simple_document(1)));
    const auto first_engine = doc.engine();
    const auto first_view = doc.fingerprint().first;
    ASSERT_TRUE(doc.sync_after_mutation().has_value());
    ASSERT_TRUE(doc.sync_after_mutation().has_value());
    EXPECT_EQ(doc.revision(), 2u);
    // Two syncs bring the generation from 0 to 4, two steps for each, while the revision goes up
    // by one for each. Code that waits for a new view has to test for a different number and not
    // for the next one.
    EXPECT_EQ(doc.views_generation(), 4u);
    EXPECT_TRUE(doc.modified());
    EXPECT_NE(doc.engine(), first_engine);
    // Every rebuilt view has an id of its own.
    EXPECT_GT(doc.fingerprint().first, first_view);

    const auto second_view = doc.fingerprint().first;
    // A rebuild on its own leaves the revision at 2, moves the generation by one, from 4 to 5, and
    // still gives the view a new id.
    ASSERT_TRUE(doc.rebuild_views().has_value());
    EXPECT_EQ(doc.revision(), 2u);
    EXPECT_EQ(doc.views_generation(), 5u);
    EXPECT_GT(doc.fingerprint().first, second_view);
}

namespace {

// One page showing "A" in a Helvetica whose Unicode map reads it as "X".
std::string mapped_font_document(PdfBuilder& b, std::uint32_t& map_id, std::uint32_t& page_id) {
    // The ids of the map and of the page are handed back through the reference parameters, so that
    // the test can change exactly one of these two objects later. The map is a stream of its own,
    // which lets it change while the font dictionary that refers to it stays as it was.
    const auto pages = b.reserve();
    map_id = b.add_stream("", unicode_map("0058"));
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " + b.ref(map_id) + " >>");
    const auto content = b.add_stream("", "BT /F1 24 Tf 72 700 Td (A) Tj ET");
    page_id = b.add("<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
                    b.ref(font) + " >> >> /Contents " + b.ref(content) + " >>");
    b.set(pages, "<< /Type /Pages /Kids [" + b.ref(page_id) + "] /Count 1 >>");
    b.trailer("/Root " + b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " >>")));
    return b.build();
}

}  // namespace

// Runs the same edit path twice, once changing the page and once the map, and compares both the
// text read afterwards and whether the new engine took a font from the cache.
TEST(OpenDocumentViews, PatchedViewReadsAgainOnlyTheFontsTheUpdateLeftAlone) {
    // The view patched after a recorded change takes over the fonts of the
    // view before, unless the change touched an object a font was read
    // from: a Unicode map changed in place must be read again.
    for (const bool touch_the_map : {false, true}) {
        SCOPED_TRACE(touch_the_map ? "map changed" : "page changed");
        PdfBuilder b;
        std::uint32_t map_id = 0, page_id = 0;
        OpenDocument doc = open_ok(to_bytes(mapped_font_document(b, map_id, page_id)));
        auto text_of = [&] {
            // Gives the text only when the page has exactly one span. A failed extraction, no span
            // or a split into several yields the marker, which equals none of the expected
            // letters.
            auto spans = doc.extract_page_text_spans(0);
            return spans && spans->size() == 1 ? (*spans)[0].text : std::string("<no single span>");
        };
        ASSERT_EQ(text_of(), "X");
        // The journal has to be started before the objects are fetched for writing and closed
        // after the last write. The result then describes the changes in between, and the sync
        // below works from it.
        DocSnapshot started = doc.begin_journaled_snapshot();
        if (touch_the_map) {
            auto map = doc.document_mut().get_object_mut({map_id, 0});
            ASSERT_TRUE(map && (*map)->if_stream());
            // The new map sends the same code to "Y". The page content and the font dictionary are
            // untouched, so a font taken over from the earlier view would give itself away by
            // still reading "X".
            const std::string text = unicode_map("0059");
            (*map)->if_stream()->set_plain_content(Bytes(text.begin(), text.end()));
        } else {
            // Rotation 0 is what a page has without the entry, so the page looks the same as
            // before, yet its object has changed. That leaves the font untouched and makes its
            // reuse allowed.
            auto page = doc.document_mut().get_dictionary_mut({page_id, 0});
            ASSERT_TRUE(page.has_value());
            (*page)->set("Rotate", Object(0));
        }
        DocSnapshot changes = doc.journaled_snapshot(std::move(started));
        // The patched view is what is under test, so the test stops here if the journal did not
        // yield a sparse snapshot.
        ASSERT_TRUE(changes.sparse);
        const auto engine = doc.engine();
        ASSERT_TRUE(doc.sync_after_changes(changes).has_value());
        // The engine must be a new one; otherwise the text below would come from the view made
        // before the change and the cache count would say nothing.
        ASSERT_NE(doc.engine(), engine);
        EXPECT_EQ(text_of(), touch_the_map ? "Y" : "X");
        // Both directions count: hits are required when only the page changed, and none at all are
        // allowed when the map did.
        EXPECT_EQ(doc.engine()->settings().cache->font_hits() > 0, !touch_the_map);
    }
}

// A buffer whose pages go back to the system when let go: a view made
// before the buffer moved on still reads all of it, the new buffer holds the
// old bytes and the update, and the heap serves blocks of the same size
// afterwards with what is written into them.
TEST(OpenDocumentViews, AnOldBufferStaysWholeUntilItsLastViewLetsGo) {
    using folivane_lib::pdf_session::Bytes;
    using folivane_lib::pdf_session::ViewBytes;
    // Byte i is (i * 31 + seed) modulo 256, so seed 7 starts 7, 38, 69. As 31 is odd, 256
    // neighbouring bytes are all different, and bytes that are shifted, zeroed or overwritten do
    // not match. Two seeds differ in every position.
    const auto pattern = [](std::size_t size, std::uint8_t seed) {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + seed);
        return bytes;
    };
    // 3 MiB for the first buffer and 1 MiB for the update. The first ends on a full cycle of the
    // pattern; carried on it would give 7 next, while the update starts with 11, so a join at the
    // wrong place shows.
    const Bytes first = pattern(std::size_t{3} << 20, 7);
    const Bytes update = pattern(std::size_t{1} << 20, 11);
    for (const bool held_past : {false, true}) {
        SCOPED_TRACE(held_past ? "a view holds the old buffer" : "nothing holds it");
        // The view is built from a copy, so that first stays as the reference for the comparisons
        // below.
        ViewBytes view{Bytes(first)};
        // The share is taken before the append, which makes it a reader of the earlier buffer. It
        // sits in an optional so that it can be let go at a chosen moment and not at the end of
        // the scope.
        std::optional<pdf_syntax::SharedBytes> earlier = view.share();
        view.append(update);
        ASSERT_EQ(view.size(), first.size() + update.size());
        EXPECT_TRUE(std::equal(first.begin(), first.end(), view.bytes().begin()));
        EXPECT_TRUE(std::equal(update.begin(), update.end(), view.bytes().begin() + first.size()));
        // In this round the view moves on twice, by the append and by the assignment, so the first
        // buffer is two generations old when it is read again.
        if (held_past) {
            // Replaced a second time while the earliest view still reads the first buffer.
            view = Bytes(update);
            EXPECT_EQ(view.bytes(), update);
        }
        ASSERT_EQ(earlier->size(), first.size());
        EXPECT_TRUE(std::equal(first.begin(), first.end(), earlier->data()));
        // The view has already moved to another buffer, so this was the last reader of the first
        // one and its memory can go back now.
        earlier.reset();
        std::vector<Bytes> again;
        // Four blocks of the released size, all kept alive together and compared only after the
        // last was filled. If two shared memory, or if part of one were given back to the system
        // while in use, an earlier pattern would no longer match.
        for (std::uint8_t seed = 0; seed < 4; ++seed) again.push_back(pattern(first.size(), seed));
        for (std::uint8_t seed = 0; seed < 4; ++seed) EXPECT_EQ(again[seed], pattern(first.size(), seed));
    }
}

// A change that cannot be written must leave the reader with what was there. The engine and a copy
// of the view's bytes are taken beforehand to compare with.
TEST(OpenDocumentViews, FailedRebuildKeepsTheOldViews) {
    OpenDocument doc = open_ok(to_bytes(folivane_test::simple_document(1)));
    const auto engine = doc.engine();
    const Bytes bytes = doc.view_bytes();
    // A binary mark of plain ASCII bytes cannot be written.
    doc.document_mut().binary_mark = {0x41};
    // 0x41 is the letter "A", below 128, and so not a byte a binary mark may consist of. The sync
    // fails while writing the document; the expectations below show that neither the views nor the
    // counters move on such a failure.
    auto rebuilt = doc.sync_after_mutation();
    ASSERT_FALSE(rebuilt.has_value());
    EXPECT_EQ(rebuilt.error(), "Failed to serialize document: Invalid binary mark");
    EXPECT_EQ(doc.engine(), engine);
    EXPECT_EQ(doc.view_bytes(), bytes);
    EXPECT_EQ(doc.revision(), 0u);
    EXPECT_EQ(doc.views_generation(), 0u);
}

// Walks two edits back and forth. The saved revision is 0 throughout, so the modified flag follows
// from the revision alone: set at 1 and 2, clear at 0.
TEST(OpenDocumentUndo, UndoAndRedoRestoreRevisionAndModified) {
    OpenDocument doc = open_ok(to_bytes(folivane_test::simple_document(1)));
    // An undo with an empty history is no error: the result holds a value, and that value is
    // false.
    auto nothing = doc.undo();
    ASSERT_TRUE(nothing.has_value());
    EXPECT_FALSE(*nothing);

    edit_title(doc, "First");
    edit_title(doc, "Second", "rename");
    EXPECT_EQ(doc.revision(), 2u);
    EXPECT_EQ(engine_title(doc), "Second");

    ASSERT_EQ(step(doc.undo()), "applied");
    // An undo takes back the revision number stored in the snapshot, from 2 to 1, and does not
    // count as a change of its own. That is what lets the document find its way back to the saved
    // revision.
    EXPECT_EQ(doc.revision(), 1u);
    EXPECT_TRUE(doc.modified());
    EXPECT_EQ(engine_title(doc), "First");
    auto state = doc.history_state();
    EXPECT_TRUE(state.can_redo);
    // The labels follow the edits across: "rename" was undone and now stands on the redo side,
    // while "set-title" is the next to be undone.
    EXPECT_EQ(state.redo_label, std::optional<std::string>("rename"));
    EXPECT_EQ(state.undo_label, std::optional<std::string>("set-title"));

    ASSERT_EQ(step(doc.undo()), "applied");
    EXPECT_EQ(doc.revision(), 0u);
    // Back at revision 0, which is the saved one, so the document counts as unmodified although
    // two redo steps are waiting.
    EXPECT_FALSE(doc.modified());
    EXPECT_EQ(engine_title(doc), "<none>");
    EXPECT_FALSE(doc.history_state().can_undo);

    ASSERT_EQ(step(doc.redo()), "applied");
    ASSERT_EQ(step(doc.redo()), "applied");
    EXPECT_EQ(doc.revision(), 2u);
    EXPECT_TRUE(doc.modified());
    EXPECT_EQ(engine_title(doc), "Second");

    // A new edit after an undo gets a number no snapshot carries.
    ASSERT_EQ(step(doc.undo()), "applied");
    edit_title(doc, "Third");
    // After the undo the document stands at revision 1 and number 2 belongs to the title "Second",
    // so the new edit gets 3. Were 2 given out again, two different states would share a number
    // and the comparison with the saved revision could mistake one for the other. The edit also
    // drops the redo side.
    EXPECT_EQ(doc.revision(), 3u);
    EXPECT_FALSE(doc.history_state().can_redo);
}

// The save makes revision 1 the saved one. The undo then leads to 0, which differs from it, and
// the redo back to 1, so the flag is a comparison and not something that a change sets and a save
// clears.
TEST(OpenDocumentUndo, UndoPastASaveSetsModifiedAndRedoClearsIt) {
    ScratchDir dir;
    OpenDocument doc = open_ok(to_bytes(folivane_test::simple_document(1)));
    edit_title(doc, "Saved title");
    ASSERT_TRUE(doc.save_to(dir.path() / "out.pdf").has_value());
    EXPECT_FALSE(doc.modified());
    ASSERT_EQ(step(doc.undo()), "applied");
    EXPECT_TRUE(doc.modified());
    ASSERT_EQ(step(doc.redo()), "applied");
    EXPECT_FALSE(doc.modified());
}

// An undo asked for during a grouped edit ends the group even if there is nothing to undo.
// Otherwise the next edit with the same label could still join a group that the reader thought was
// over.
TEST(OpenDocumentUndo, EmptyUndoStillClosesTheEditGroup) {
    OpenDocument doc = open_ok(to_bytes(folivane_test::simple_document(1)));
    doc.history().begin_group("draw-ink");
    ASSERT_EQ(step(doc.undo()), "nothing");
    EXPECT_FALSE(doc.history().group().has_value());
}

// Puts an entry into the history that cannot be restored and checks that the failed undo leaves
// the model, the views and the revision as they were.
TEST(OpenDocumentUndo, FailedRestoreKeepsTheCurrentState) {
    OpenDocument doc = open_ok(to_bytes(folivane_test::simple_document(1)));
    const auto mark = doc.document().binary_mark;
    DocSnapshot broken = doc.capture_snapshot();
    // The snapshot is a copy of a good state with a mark that cannot be written, so restoring it
    // fails at the point where the views are to be built.
    broken.document.binary_mark = {0x41};
    // A number the document never reaches in this test; if it showed up after the failure, the
    // restore would have been left half done.
    broken.revision = 7;
    doc.history().record("break", std::move(broken), 10);
    edit_title(doc, "Kept");
    // The top entry is the title edit; drop it so the broken one is next.
    ASSERT_EQ(step(doc.undo()), "applied");
    auto failed = doc.undo();
    ASSERT_FALSE(failed.has_value());
    // The reason from the writer is passed on whole, with the name of the step put before it.
    EXPECT_EQ(failed.error(), "Undo failed: Failed to serialize document: Invalid binary mark");
    EXPECT_EQ(doc.revision(), 0u);
    // The mark is compared with the one read at the start, which shows that the model itself was
    // put back and not only the views kept.
    EXPECT_EQ(doc.document().binary_mark, mark);
    EXPECT_EQ(engine_title(doc), "<none>");
    // The entry that failed is gone from the history, so asking again does not run into the same
    // failure.
    EXPECT_FALSE(doc.history_state().can_undo);
}

// The permissions belong to the snapshot as much as the objects do: decrypting gives full access,
// and undoing it has to bring back both the encryption and the user's restrictions.
TEST(OpenDocumentUndo, UndoOfDecryptionRestoresThePermissions) {
    OpenDocument doc = open_ok(encrypted_document("user", "owner", PRINT_ONLY), "user");
    ASSERT_TRUE(doc.access().read_only);
    // Taken while the document is still encrypted and read-only, and recorded by hand after the
    // decryption, in the same order as the helper for titles does it.
    DocSnapshot before = doc.capture_snapshot();
    const auto cost = doc.snapshot_cost();
    ASSERT_TRUE(doc.decrypt("owner").has_value());
    doc.history().record("decrypt", std::move(before), cost);
    EXPECT_FALSE(doc.access().read_only);
    EXPECT_FALSE(doc.document().encryption_state.has_value());
    ASSERT_EQ(step(doc.undo()), "applied");
    EXPECT_TRUE(doc.access().read_only);
    EXPECT_TRUE(doc.document().encryption_state.has_value());
}

TEST(OpenDocumentEncryption, DecryptRefusals) {
    OpenDocument plain = open_ok(to_bytes(folivane_test::simple_document(1)));
    auto not_encrypted = plain.decrypt("");
    ASSERT_FALSE(not_encrypted.has_value());
    EXPECT_EQ(not_encrypted.error().kind, folivane_lib::save_error::SaveErrorKind::NotEncrypted);
    EXPECT_EQ(not_encrypted.error().message(), "Document is not encrypted");
    // A refused decryption does not count as a change.
    EXPECT_EQ(plain.revision(), 0u);

    OpenDocument user = open_ok(encrypted_document("user", "owner", ALL), "user");
    // The user password opens this file, and with all permissions, yet it does not decrypt it:
    // removing the encryption takes the owner password. The error has the same wording as a wrong
    // password at opening.
    auto wrong = user.decrypt("user");
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().kind, folivane_lib::save_error::SaveErrorKind::PasswordIncorrect);
    EXPECT_EQ(wrong.error().message(), "password-incorrect: that password does not open this PDF.");
    EXPECT_TRUE(user.access().encrypted);

    OpenDocument owner = open_ok(encrypted_document("user", "owner", ALL), "owner");
    // Opened as owner, the right to decrypt is already shown, so the password given here is not
    // asked to match. The decryption counts as one change.
    ASSERT_TRUE(owner.decrypt("anything").has_value());
    EXPECT_FALSE(owner.access().encrypted);
    EXPECT_EQ(owner.revision(), 1u);
}

// Writing an encrypted copy gives the new passwords to the copy alone. The open document keeps its
// own encryption and its revision.
TEST(OpenDocumentEncryption, EncryptedCopyTakesOnlyTheNewPasswords) {
    ScratchDir dir;
    OpenDocument doc = open_ok(encrypted_document("old-user", "old-owner", ALL), "old-user");
    const auto out = dir.path() / "copy.pdf";
    ASSERT_TRUE(doc.encrypt("new-user", "new-owner", out).has_value());
    EXPECT_TRUE(doc.access().encrypted);
    EXPECT_EQ(doc.revision(), 0u);
    const Bytes copy = read_file(out);
    EXPECT_FALSE(OpenDocument::open_bytes_checked(copy, "old-user").has_value());
    // The new passwords keep their roles in the copy: the first opens it as user, the second as
    // owner.
    auto reopened = OpenDocument::open_bytes_checked(copy, "new-user");
    ASSERT_TRUE(reopened.has_value()) << reopened.error().detail;
    EXPECT_FALSE(reopened->access().owner);
    auto as_owner = OpenDocument::open_bytes_checked(copy, "new-owner");
    ASSERT_TRUE(as_owner.has_value());
    EXPECT_TRUE(as_owner->access().owner);

    // The target folder does not exist, so the copy cannot be written. Only the start of the
    // message is compared, since the reason after it is not fixed here.
    auto failed = doc.encrypt("u", "o", dir.path() / "missing-folder" / "copy.pdf");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, folivane_lib::save_error::SaveErrorKind::EncryptedCopyNotWritten);
    EXPECT_TRUE(failed.error().message().starts_with("Failed to write encrypted PDF: ")) << failed.error().message();
}

TEST(OpenDocumentInfo, TitleAndAuthorAsPdfTextStrings) {
    struct Case {
        std::string text;
        std::string stored;  // the string's bytes
    };
    // The text is stored in single bytes where these read back as the same text, and otherwise in
    // UTF-16 with the higher byte first, after the mark FE FF. "a — b" has five units, so 2 + 5 *
    // 2 = 12 bytes, with the dash as 20 14. The lengths are written out because these literals
    // contain zero bytes, at which a plain string literal would end.
    const std::vector<Case> cases = {
        {"Plain title", "Plain title"},
        {"Zo\xC3\xAB caf\xC3\xA9", "Zo\xEB caf\xE9"},
        // An em dash has a PDFDocEncoding code that Latin-1 readers take for a control.
        {"a \xE2\x80\x94 b", std::string("\xFE\xFF\x00\x61\x00\x20\x20\x14\x00\x20\x00\x62", 12)},
        // "Ã©" in single bytes would read back as UTF-8 "é".
        {"\xC3\x83\xC2\xA9", std::string("\xFE\xFF\x00\xC3\x00\xA9", 6)},
        {"\xE6\x97\xA5\xE6\x9C\xAC", std::string("\xFE\xFF\x65\xE5\x67\x2C", 6)},
        {"\xC3\xBE\xC3\xBF", std::string("\xFE\xFF\x00\xFE\x00\xFF", 6)},  // þÿ would read back as a mark
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        OpenDocument doc = open_ok(to_bytes(folivane_test::simple_document(1)));
        // Title and author are set in one call, which makes one revision and not two.
        ASSERT_TRUE(doc.set_document_info(c.text, std::string("Author")).has_value());
        // The document information ends up as an object of its own that the trailer refers to. The
        // stored bytes are read from there directly, because document_info gives the decoded text
        // and could not show which encoding was chosen.
        const auto* info_ref = doc.document().trailer.find("Info")->if_reference();
        ASSERT_NE(info_ref, nullptr);
        const auto* info = *doc.document().get_dictionary(*info_ref);
        EXPECT_EQ(info->find("Title")->if_string()->bytes, c.stored);
        EXPECT_EQ(doc.document_info().title, std::optional<std::string>(c.text));
        EXPECT_EQ(doc.document_info().author, std::optional<std::string>("Author"));
        EXPECT_EQ(doc.revision(), 1u);
    }
}

// A value left out means "leave as it is" and not "remove": the second call names only the author,
// and the title from the first call is still there.
TEST(OpenDocumentInfo, SettingOnlyTheAuthorKeepsTheTitle) {
    OpenDocument doc = open_ok(to_bytes(folivane_test::simple_document(1)));
    ASSERT_TRUE(doc.set_document_info(std::string("T"), std::nullopt).has_value());
    ASSERT_TRUE(doc.set_document_info(std::nullopt, std::string("A")).has_value());
    const auto info = doc.document_info();
    EXPECT_EQ(info.title, std::optional<std::string>("T"));
    EXPECT_EQ(info.author, std::optional<std::string>("A"));
}

// The information dictionary may stand in the trailer itself or be an object the trailer refers
// to. Both forms have to lose the title and the author, together with the catalog's metadata
// stream.
TEST(OpenDocumentInfo, RedactMetadataClearsDirectAndIndirectInfo) {
    for (bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "direct" : "indirect");
        PdfBuilder b;
        const auto pages = b.reserve();
        const auto page = b.add("<< /Type /Page /Parent 1 0 R /MediaBox [0 0 612 792] >>");
        b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
        const auto meta = b.add_stream("/Type /Metadata /Subtype /XML", "<x:xmpmeta/>");
        const auto catalog = b.add("<< /Type /Catalog /Pages 1 0 R /Metadata " + PdfBuilder::ref(meta) + " >>");
        const std::string info_body = "<< /Title (Secret) /Author (Someone) /Producer (P) /Custom (kept) >>";
        if (direct) {
            b.trailer("/Root " + PdfBuilder::ref(catalog) + " /Info " + info_body);
        } else {
            b.trailer("/Root " + PdfBuilder::ref(catalog) + " /Info " + PdfBuilder::ref(b.add(info_body)));
        }
        OpenDocument doc = open_ok(to_bytes(b.build()));
        ASSERT_TRUE(doc.redact_metadata().has_value());
        // An update appended to the file would leave the old objects readable in the bytes before
        // it, so the removal requires that the next save writes the whole document anew.
        EXPECT_TRUE(doc.needs_full_rewrite());
        EXPECT_EQ(doc.document_info().title, std::nullopt);
        EXPECT_EQ(doc.document_info().author, std::nullopt);
        EXPECT_FALSE(doc.catalog()->has("Metadata"));
        // The bytes are searched as well as the model, since a value can be gone from the model
        // and still stand in the file. The custom entry must remain, which shows that the
        // dictionary was edited and not dropped.
        const std::string written = to_string(doc.view_bytes());
        EXPECT_EQ(written.find("Secret"), std::string::npos);
        EXPECT_EQ(written.find("Someone"), std::string::npos);
        EXPECT_NE(written.find("kept"), std::string::npos);
    }
}

// Sizes are those of the page as it is shown, after cropping and rotation, and the JSON has its
// keys in a fixed order.
TEST(OpenDocumentInfo, PageSizesAsDrawnAndJson) {
    PdfBuilder b;
    const auto pages = b.reserve();
    const auto upright = b.add("<< /Type /Page /Parent 1 0 R /MediaBox [0 0 612 792] >>");
    // A quarter turn swaps the sides: 612 by 792 is reported as 792 by 612.
    const auto turned = b.add("<< /Type /Page /Parent 1 0 R /MediaBox [0 0 612 792] /Rotate 90 >>");
    // The crop box decides the size: 400 - 100 = 300 wide and 500 - 100 = 400 high.
    const auto cropped = b.add("<< /Type /Page /Parent 1 0 R /MediaBox [0 0 612 792] /CropBox [100 100 400 500] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(upright) + " " + PdfBuilder::ref(turned) + " " +
                     PdfBuilder::ref(cropped) + "] /Count 3 >>");
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages 1 0 R >>")));
    OpenDocument doc = open_ok(to_bytes(b.build()));
    const auto info = doc.document_info();
    ASSERT_EQ(info.page_count, 3u);
    ASSERT_EQ(info.pages.size(), 3u);
    EXPECT_EQ(info.pages[0], (folivane_lib::pdf_session::PageInfo{0, 612, 792}));
    EXPECT_EQ(info.pages[1], (folivane_lib::pdf_session::PageInfo{1, 792, 612}));
    EXPECT_EQ(info.pages[2], (folivane_lib::pdf_session::PageInfo{2, 300, 400}));

    const auto json = info.to_json();
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    // The order of the keys is part of the check. Neither the certification nor the session id is
    // listed, because both are written only when they are set.
    EXPECT_EQ(keys, (std::vector<std::string>{"page_count", "pages", "title", "author", "form_type", "xfa_detected",
                                              "xfa_notice", "active_content", "access", "signed", "usage_rights"}));
    EXPECT_EQ(json["signed"], false);
    EXPECT_EQ(json["usage_rights"], false);
    EXPECT_TRUE(json["title"].is_null());
    EXPECT_EQ(json["form_type"], "none");
    // Without encryption the reader counts as owner and everything is allowed.
    EXPECT_EQ(json["access"].dump(),
              R"({"encrypted":false,"owner":true,"can_print":true,"can_modify":true,"can_copy":true,)"
              R"("can_annotate":true,"can_fill_forms":true,"can_assemble":true,"read_only":false})");
    // The session id is set on a copy, and only then does the key appear in the JSON.
    auto with_session = info;
    with_session.session_id = 7;
    EXPECT_EQ(with_session.to_json()["session_id"], 7);
}

// The form's template is empty, so nothing can be laid out from it. The document must still open,
// say that it is such a form, and refuse to print.
TEST(OpenDocumentInfo, XfaFormWithoutAFlattenedCopy) {
    PdfBuilder b;
    const auto pages = b.reserve();
    const auto page = b.add("<< /Type /Page /Parent 1 0 R /MediaBox [0 0 300 400] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    const auto tmpl = b.add_stream("", "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"/>");
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages 1 0 R /AcroForm << /Fields [] /XFA "
                                               "[(template) " +
                                               PdfBuilder::ref(tmpl) + "] >> >>")));
    OpenDocument doc = open_ok(to_bytes(b.build()));
    // No flattened copy can be made here: pages are drawn from the engine view.
    EXPECT_EQ(doc.render_doc(), doc.engine());
    const auto info = doc.document_info();
    EXPECT_TRUE(info.xfa_detected);
    EXPECT_EQ(info.xfa_notice, std::optional<std::string>(
                                   "XFA document: all pages are shown read-only. Convert to a standard PDF to edit "
                                   "and search."));
    // The form technology also counts as active content, and its flag comes last in the list.
    EXPECT_TRUE(info.active_content.has_xfa);
    ASSERT_FALSE(info.active_content.flags.empty());
    EXPECT_EQ(info.active_content.flags.back(), "xfa");
    ASSERT_EQ(info.pages.size(), 1u);
    EXPECT_EQ(info.pages[0].width_pt, 300);
    // Printing needs the laid-out form, and what the stored page shows is no replacement for it.
    // So the call fails with a kind of its own instead of handing out the stored page.
    auto printed = doc.print_copy();
    ASSERT_FALSE(printed.has_value());
    EXPECT_EQ(printed.error().kind, folivane_lib::save_error::SaveErrorKind::FormNotPrintable);
    EXPECT_TRUE(printed.error().message().starts_with("Failed to prepare the form for printing: "))
        << printed.error().message();
}

TEST(OpenDocumentInfo, XfaFormWithAUserPasswordRendersAndPrintsFlattened) {
    if (!folivane_test::have_tool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
    folivane_test::XfaPdfOptions options;
    // The file is marked as needing a viewer that lays out the form, and its one stored page holds
    // just a placeholder text. That text later tells whether the stored page or the form was
    // drawn.
    options.needs_rendering = true;
    options.page_content = "BT /F1 12 Tf 72 720 Td (Please wait...) Tj ET";
    const std::string xdp =
        folivane_test::read_file(std::string(FOLIVANE_SOURCE_DIR) + "/tests/fixtures/xfa/flatten-tour.xdp");
    // The encryption is put on last, around the finished file, so the form's data can be reached
    // only with the password the document is opened with.
    const auto locked = folivane_test::encrypted(folivane_test::xfa_pdf(xdp, options).bytes, "user", "owner");
    ASSERT_TRUE(locked) << locked.error();
    OpenDocument doc = open_ok(to_bytes(*locked), std::string("user"));
    // The view draws the laid-out form: two pages instead of the one
    // "please wait" page the file stores.
    ASSERT_NE(doc.render_doc(), doc.engine());
    EXPECT_EQ(doc.engine()->page_count(), 1u);
    EXPECT_EQ(doc.render_doc()->page_count(), 2u);
    const auto text = doc.render_doc()->extract_text(0);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("ACME Widgets"), std::string::npos) << *text;
    // The engine's own render path takes the flattened copy too.
    pdf_engine::document::RenderOptions render;
    EXPECT_TRUE(doc.engine()->render_page(0, render));
    // The copy for printing is made from the form as laid out, not from the stored page.
    auto printed = doc.print_copy();
    ASSERT_TRUE(printed) << printed.error().message();
    folivane_test::TempDir dir("xfa-print");
    // The length is given explicitly, as the bytes of a PDF may contain zeros.
    folivane_test::write_file(dir.file("printed.pdf"),
                              std::string_view(reinterpret_cast<const char*>(printed->data()), printed->size()));
    // The tool is given no password, so finding the text also shows that the copy opens without
    // one. The dash sends the text to the output instead of a file.
    const auto printed_text = folivane_test::run_tool("pdftotext -layout '" + dir.file("printed.pdf").string() + "' -",
                                                      folivane_test::Stderr::Discard);
    // The second string stands for the later part of the form, and the placeholder has to be
    // missing: it would appear if the stored page had been printed.
    EXPECT_NE(printed_text.output.find("ACME Widgets"), std::string::npos) << printed_text.output;
    EXPECT_NE(printed_text.output.find("Item 12"), std::string::npos);
    EXPECT_EQ(printed_text.output.find("Please wait"), std::string::npos);
}

TEST(OpenDocumentInfo, ActiveContentScan) {
    PdfBuilder b;
    const auto pages = b.reserve();
    // Refers to object 9 before it exists; it is filled in further down under that fixed number.
    // The objects added in between number seven in all, so 9 stays free, but two more added before
    // it would collide.
    const auto page = b.add("<< /Type /Page /Parent 1 0 R /MediaBox [0 0 612 792] /AA << /O 9 0 R >> >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    const auto names = b.add("<< /JavaScript << /Names [] >> >>");
    // Two objects that refer to each other. A walk that did not remember where it had been would
    // go round them without end.
    const auto cycle_a = b.reserve();
    // The lower-case name is not the action type, since names in a PDF are compared with their
    // case. The script flag of this document comes from the catalog's name dictionary.
    const auto cycle_b = b.add("<< /Next " + PdfBuilder::ref(cycle_a) + " /S /javascript >>");
    b.set(cycle_a, "<< /Next " + PdfBuilder::ref(cycle_b) + " >>");
    std::string deep = "(bottom)";
    // A hundred arrays inside one another, in an object that nothing refers to. The scan must get
    // through such nesting and still report what the other objects hold.
    for (int i = 0; i < 100; ++i) deep = "[" + deep + "]";
    b.add(deep);
    const auto catalog = b.add("<< /Type /Catalog /Pages 1 0 R /Names " + PdfBuilder::ref(names) +
                               " /OpenAction << /S /URI /URI (https://example.com) >> >>");
    b.set(9, "<< /S /Launch /F (x.exe) >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    OpenDocument doc = open_ok(to_bytes(b.build()));
    const auto active = doc.document_info().active_content;
    EXPECT_TRUE(active.has_active_content);
    EXPECT_TRUE(active.has_javascript);
    EXPECT_TRUE(active.has_open_action);
    EXPECT_TRUE(active.has_uri_actions);
    EXPECT_TRUE(active.has_additional_actions);
    EXPECT_TRUE(active.has_launch_actions);
    EXPECT_FALSE(active.has_submit_form);
    EXPECT_FALSE(active.has_xfa);
    // Each flag is listed once, however many places in the document give rise to it.
    for (const std::string kind : {"javascript", "open-action", "uri", "additional-actions", "launch"})
        EXPECT_EQ(std::count(active.flags.begin(), active.flags.end(), kind), 1) << kind;

    // Lower-case /S /javascript alone does not count.
    PdfBuilder c;
    const auto p2 = c.reserve();
    const auto pg = c.add("<< /Type /Page /Parent 1 0 R /MediaBox [0 0 612 792] >>");
    c.set(p2, "<< /Type /Pages /Kids [" + PdfBuilder::ref(pg) + "] /Count 1 >>");
    c.add("<< /S /javascript >>");
    c.trailer("/Root " + PdfBuilder::ref(c.add("<< /Type /Catalog /Pages 1 0 R >>")));
    EXPECT_FALSE(open_ok(to_bytes(c.build())).document_info().active_content.has_active_content);
}

// Checks two things at once: that an action too deep for the walk from the trailer is still found,
// and that the flags come in the order of that walk.
TEST(OpenDocumentInfo, ActiveContentCutOffDeepInAChainIsFoundAndListedInTheOrderFound) {
    // The catalog reaches, through a chain of 16 objects, one that holds a
    // launch action 15 arrays down: followed from the trailer the walk is cut
    // short inside that object, and its own scan from the start still finds
    // the action, listed after the catalog's URI action.
    PdfBuilder b;
    const auto pages = b.reserve();
    const auto page = b.add("<< /Type /Page /Parent 1 0 R /MediaBox [0 0 612 792] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    std::string deep = "<< /S /Launch /F (x.exe) >>";
    for (int i = 0; i < 15; ++i) deep = "[" + deep + "]";
    auto next = b.add(deep);
    // Each step wraps the one before, so next ends up as the outermost link, the one the catalog
    // refers to, 16 references away from the launch action.
    for (int i = 0; i < 16; ++i) next = b.add("<< /Next " + PdfBuilder::ref(next) + " >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages 1 0 R /Chain " + PdfBuilder::ref(next) +
                               " /OpenAction << /S /URI /URI (https://example.com) >> >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    OpenDocument doc = open_ok(to_bytes(b.build()));
    const auto active = doc.document_info().active_content;
    EXPECT_TRUE(active.has_launch_actions);
    // The object with the launch action was added long before the catalog and has the lower
    // number. A plain pass over the objects by number would list "launch" first; here it comes
    // last, behind what the catalog itself holds.
    EXPECT_EQ(active.flags, (std::vector<std::string>{"open-action", "uri", "launch"}));
}

// Each outline item says how far below the top of its page, as shown, its
// destination lies: the crop box's offset and the page's rotation count, and a
// null coordinate keeps the reader where it is.
TEST(OpenDocumentInfo, OutlineItemsCarryTheirPlaceOnThePage) {
    PdfBuilder b;
    const auto pages = b.reserve();
    // Upright with a crop box starting at y 100 (shown 500 high); turned a
    // quarter (shown 792 high, x running down); upside down.
    const auto upright = b.add("<< /Type /Page /Parent 1 0 R /MediaBox [0 0 612 792] /CropBox [0 100 612 600] >>");
    const auto quarter = b.add("<< /Type /Page /Parent 1 0 R /MediaBox [0 0 612 792] /Rotate 90 >>");
    const auto turned = b.add("<< /Type /Page /Parent 1 0 R /MediaBox [0 0 612 792] /Rotate 180 >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(upright) + " " + PdfBuilder::ref(quarter) + " " +
                     PdfBuilder::ref(turned) + "] /Count 3 >>");
    // One destination, the index of the page it leads to, and the distance from the top of the
    // page as shown. No value means that the destination does not set a position.
    struct Case {
        std::string dest;
        std::uint32_t page;
        std::optional<double> top;
    };
    // On the upright page the crop box ends at 600, so 450 gives 600 - 450 = 150, and 900 would
    // give -300 and is held at 0. The /FitR row has its edges the wrong way round, 300 and 250;
    // the higher one counts, 600 - 300 = 300. On the quarter turn x runs down, so x 200 gives 200
    // and a null x gives nothing, although y is there. Upside down, y itself is the distance: 700.
    const std::vector<Case> cases{
        {"[" + PdfBuilder::ref(upright) + " /XYZ 0 450 0]", 0, 150.0},
        {"[" + PdfBuilder::ref(upright) + " /FitH 580]", 0, 20.0},
        {"[" + PdfBuilder::ref(upright) + " /FitBH 900]", 0, 0.0},  // above the shown page: its top
        {"[" + PdfBuilder::ref(upright) + " /FitR 10 300 200 250]", 0, 300.0},
        {"[" + PdfBuilder::ref(upright) + " /XYZ null null null]", 0, std::nullopt},
        {"[" + PdfBuilder::ref(upright) + " /Fit]", 0, 0.0},
        {"[" + PdfBuilder::ref(quarter) + " /XYZ 200 700 0]", 1, 200.0},
        {"[" + PdfBuilder::ref(quarter) + " /XYZ null 700 0]", 1, std::nullopt},
        {"[" + PdfBuilder::ref(turned) + " /XYZ 0 700 0]", 2, 700.0},
    };
    std::vector<std::uint32_t> items;
    // The numbers are reserved first because each item names the one after it, which has not been
    // written yet.
    for (std::size_t i = 0; i < cases.size(); ++i) items.push_back(b.reserve());
    const auto outlines = b.reserve();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string item = "<< /Title (Item " + std::to_string(i) + ") /Parent " + PdfBuilder::ref(outlines) +
                           " /Dest " + cases[i].dest;
        // The last item has no /Next, which ends the chain. The outline root gives only /First, so
        // the items have to be found by following the links.
        if (i + 1 < cases.size()) item += " /Next " + PdfBuilder::ref(items[i + 1]);
        b.set(items[i], item + " >>");
    }
    b.set(outlines, "<< /Type /Outlines /First " + PdfBuilder::ref(items.front()) + " >>");
    b.trailer("/Root " +
              PdfBuilder::ref(b.add("<< /Type /Catalog /Pages 1 0 R /Outlines " + PdfBuilder::ref(outlines) + " >>")));
    OpenDocument doc = open_ok(to_bytes(b.build()));
    const auto got = doc.outline();
    ASSERT_EQ(got.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].dest);
        EXPECT_EQ(got[i].page_index, cases[i].page);
        // Asserted before the values are read, since an optional without a value must not be
        // dereferenced.
        ASSERT_EQ(got[i].top.has_value(), cases[i].top.has_value());
        if (cases[i].top) {
            EXPECT_NEAR(*got[i].top, *cases[i].top, 1e-6);
        }
    }
    // The fifth destination has null coordinates. Its JSON keeps the key with a null value, so a
    // reader of it can tell "no position" from the top of the page, which is 0.
    EXPECT_EQ(got[4].to_json()["top"], nullptr);
}

// Covers the tree form of the outline and, on the same document, some small lookups: the
// usage-rights signature, four numbers read from an object, and the catalog.
TEST(OpenDocumentInfo, NestedOutlineAndLookups) {
    PdfBuilder b;
    const auto pages = b.reserve();
    const auto p1 = b.add("<< /Type /Page /Parent 1 0 R /MediaBox [0 0 612 792] >>");
    const auto p2 = b.add("<< /Type /Page /Parent 1 0 R /MediaBox [0 0 612 792] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(p1) + " " + PdfBuilder::ref(p2) + "] /Count 2 >>");
    const auto outlines = b.reserve();
    const auto top = b.reserve();
    const auto child = b.reserve();
    const auto second = b.reserve();
    b.set(outlines,
          "<< /Type /Outlines /First " + PdfBuilder::ref(top) + " /Last " + PdfBuilder::ref(second) + " /Count 3 >>");
    // The chapter has both a child and a next sibling. Following only one of the two links would
    // lose either the section or the appendix.
    b.set(top, "<< /Title (Chapter) /Parent " + PdfBuilder::ref(outlines) + " /Next " + PdfBuilder::ref(second) +
                   " /First " + PdfBuilder::ref(child) + " /Last " + PdfBuilder::ref(child) + " /Dest [" +
                   PdfBuilder::ref(p1) + " /Fit] >>");
    b.set(child,
          "<< /Title (Section) /Parent " + PdfBuilder::ref(top) + " /Dest [" + PdfBuilder::ref(p2) + " /Fit] >>");
    b.set(second, "<< /Title (Appendix) /Parent " + PdfBuilder::ref(outlines) + " /Prev " + PdfBuilder::ref(top) +
                      " /Dest [" + PdfBuilder::ref(p2) + " /Fit] >>");
    const auto ur3 = b.add("<< /Type /Sig >>");
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages 1 0 R /Outlines " + PdfBuilder::ref(outlines) +
                                               " /Perms << /UR3 " + PdfBuilder::ref(ur3) + " >> >>")));
    OpenDocument doc = open_ok(to_bytes(b.build()));
    const auto items = doc.outline();
    // The section stays the chapter's child.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].title, "Chapter");
    EXPECT_EQ(items[0].page_index, 0u);
    ASSERT_EQ(items[0].children.size(), 1u);
    EXPECT_EQ(items[0].children[0].title, "Section");
    EXPECT_EQ(items[0].children[0].page_index, 1u);
    EXPECT_TRUE(items[0].children[0].children.empty());
    EXPECT_EQ(items[1].title, "Appendix");
    EXPECT_EQ(items[1].page_index, 1u);
    // Children are written as an array even when there are none, and the keys come in a fixed
    // order.
    EXPECT_EQ(
        items[0].to_json().dump(),
        R"({"title":"Chapter","page_index":0,"top":0.0,"children":[{"title":"Section","page_index":1,"top":0.0,"children":[]}]})");
    // The signature is known by its object id, here with generation 0, taken from /Perms /UR3
    // alone; no form field names it.
    EXPECT_EQ(doc.usage_rights_signature_ids(), (std::set<folivane_objkit::object::ObjectId>{{ur3, 0}}));
    // /Pages is a dictionary and not an array of four numbers, so there is no result. The array
    // below mixes whole numbers and fractions, and all four come out as floats.
    EXPECT_EQ(folivane_lib::pdf_session::numbers4(doc.document(), doc.catalog()->find("Pages")), std::nullopt);
    const Object rect(folivane_objkit::object::Array{1, 2.5, 3, 4});
    EXPECT_EQ(folivane_lib::pdf_session::numbers4(doc.document(), &rect), (std::array<float, 4>{1, 2.5f, 3, 4}));

    // A direct catalog is not a catalog here.
    OpenDocument direct = open_ok(to_bytes(folivane_test::simple_document(1)));
    // Puts the catalog dictionary itself into the trailer in place of the reference. The catalog
    // is then a null pointer, and the lookup of the signatures has to cope with that and give an
    // empty set.
    direct.document_mut().trailer.set("Root", *(*direct.document().catalog()));
    EXPECT_EQ(direct.catalog(), nullptr);
    EXPECT_TRUE(direct.usage_rights_signature_ids().empty());
}

// A viewed document never reads its writable model: what the viewer asks of
// the model at open (information, outline, attachments, form scripts, the
// images of a page) is answered as the model would answer it, and the
// first read of the model finds it as opened.
TEST(OpenDocumentModel, ViewingLeavesTheModelUnreadWithTheSameAnswers) {
    // The document holds one thing for each question a viewer asks at the start: an outline, an
    // attachment, a field with a script, a page without an image and one with. An answer that
    // needed the model would then show.
    PdfBuilder b;
    const auto pages = b.reserve();
    const auto text = b.add_stream("", "BT /F1 12 Tf 72 700 Td (Do not draw) Tj ET");
    // Two by three pixels of one byte each, which is why the data is six bytes long.
    const auto image = b.add_stream(
        "/Type /XObject /Subtype /Image /Width 2 /Height 3 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8",
        "abcdef");
    const auto drawn = b.add_stream("", "q 20 0 0 30 100 100 cm /Im1 Do Q");
    const auto p1 =
        b.add("<< /Type /Page /Parent 1 0 R /MediaBox [0 0 612 792] /Contents " + PdfBuilder::ref(text) + " >>");
    const auto p2 = b.add("<< /Type /Page /Parent 1 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 " +
                          PdfBuilder::ref(image) + " >> >> /Contents " + PdfBuilder::ref(drawn) + " >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(p1) + " " + PdfBuilder::ref(p2) + "] /Count 2 >>");
    const auto outlines = b.reserve();
    const auto top = b.add("<< /Title (Chapter) /Parent " + PdfBuilder::ref(outlines) + " /Dest [" +
                           PdfBuilder::ref(p2) + " /Fit] >>");
    b.set(outlines,
          "<< /Type /Outlines /First " + PdfBuilder::ref(top) + " /Last " + PdfBuilder::ref(top) + " /Count 1 >>");
    // The #2F in the name is an escaped slash, so the type reads text/plain. The size of 5 matches
    // the length of "hello".
    const auto file = b.add_stream("/Type /EmbeddedFile /Subtype /text#2Fplain /Params << /Size 5 >>", "hello");
    const auto spec =
        b.add("<< /Type /Filespec /F (a.txt) /Desc (notes) /EF << /F " + PdfBuilder::ref(file) + " >> >>");
    // The script hangs on the field's keystroke action. It is the one script in the document and
    // gives the last number in the counts "0/0/1".
    const auto field = b.add("<< /FT /Tx /T (name) /Rect [0 0 10 10] /Subtype /Widget /P " + PdfBuilder::ref(p1) +
                             " /AA << /K << /S /JavaScript /JS (event.rc = true;) >> >> >>");
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages 1 0 R /Outlines " + PdfBuilder::ref(outlines) +
                                               " /Names << /EmbeddedFiles << /Names [(a.txt) " + PdfBuilder::ref(spec) +
                                               "] >> >> /AcroForm << /Fields [" + PdfBuilder::ref(field) + "] >> >>")));
    const Bytes bytes = to_bytes(b.build());
    OpenDocument doc = open_ok(bytes);
    // Has to come before anything that touches doc.document(), as the first such call reads the
    // model.
    EXPECT_FALSE(doc.model_held());

    // Information, outline, attachments and form scripts, as written.
    auto answers_of = [](OpenDocument& doc) {
        // Puts the four answers into strings, so that documents in different states can be
        // compared as a whole. It takes the document as a parameter because it runs on two of
        // them.
        std::array<std::string, 4> a;
        a[0] = doc.document_info().to_json().dump();
        for (const auto& item : doc.outline()) a[1] += item.to_json().dump();
        a[2] = folivane_lib::pdf_session::to_json(doc.attachments()).dump();
        const auto counts = doc.form_script_counts();
        a[3] = fmt::format("{}/{}/{}", counts.javascript, counts.formcalc, counts.acroform);
        return a;
    };
    auto answers = [&] { return answers_of(doc); };
    // The answers given without the model. They are the reference both for the document opened
    // with its model and for this one after its model has been read.
    const auto unread = answers();
    // An open that keeps its model (the command-line tool's) answers alike.
    OpenLimits keep;
    keep.keep_model = true;
    auto kept = OpenDocument::open_bytes_checked(bytes, std::nullopt, keep);
    ASSERT_TRUE(kept.has_value());
    EXPECT_TRUE(kept->model_held());
    EXPECT_EQ(answers_of(*kept), unread);
    // The first page has only text, so the list is empty, and finding that out must not read the
    // model either.
    auto plain = folivane_lib::pdf_session::list_page_images(doc, 0);
    ASSERT_TRUE(plain.has_value());
    EXPECT_TRUE(plain->empty());
    EXPECT_FALSE(doc.model_held());

    // The page that draws an image is listed from the engine's view too.
    auto drawing = folivane_lib::pdf_session::list_page_images(doc, 1);
    ASSERT_TRUE(drawing.has_value());
    ASSERT_EQ(drawing->size(), 1u);
    EXPECT_EQ((*drawing)[0].pixel_width, 2u);
    EXPECT_FALSE(doc.model_held());

    // The model, once read, is read as opened.
    (void)doc.document();
    // Asking for the document is what reads the model; from here on the same questions are put to
    // a document that holds it.
    EXPECT_TRUE(doc.model_held());
    const auto read = answers();
    EXPECT_EQ(unread, read);
    // Equal answers alone could also be equally empty. These lines check that the form, the
    // script, the outline, the attachment's description and the script count really are in them.
    EXPECT_NE(read[0].find(R"("form_type":"acro_form")"), std::string::npos) << read[0];
    EXPECT_NE(read[0].find(R"("javascript")"), std::string::npos) << read[0];
    EXPECT_EQ(read[1], R"({"title":"Chapter","page_index":1,"top":0.0,"children":[]})");
    EXPECT_NE(read[2].find("notes"), std::string::npos) << read[2];
    EXPECT_EQ(read[3], "0/0/1");
    EXPECT_TRUE(folivane_lib::pdf_session::list_page_images(doc, 0)->empty());
}

// The first edit of an unread model reads it and works on it as on one read
// at open: the edit, its undo and its redo, and the save.
TEST(OpenDocumentModel, FirstEditReadsTheModelAsOpened) {
    ScratchDir dir;
    OpenDocument doc = open_ok(to_bytes(folivane_test::simple_document(2)));
    ASSERT_FALSE(doc.model_held());
    // The helper's snapshot and edit are the first to need the model, so the state recorded for
    // the undo comes from a model read at that moment, and not from one held since opening.
    edit_title(doc, "After");
    EXPECT_TRUE(doc.model_held());
    EXPECT_EQ(engine_title(doc), "After");
    // The value is true only if a step was in fact undone, so an empty history fails here just as
    // an error does.
    ASSERT_TRUE(doc.undo().value());
    EXPECT_EQ(engine_title(doc), "<none>");
    ASSERT_TRUE(doc.redo().value());
    const auto out = dir.path() / "out.pdf";
    ASSERT_TRUE(doc.save_to(out).has_value());
    // Opened again from the written file, which shows that the title was saved and that both pages
    // came through.
    OpenDocument saved = open_ok(read_file(out));
    EXPECT_EQ(engine_title(saved), "After");
    EXPECT_EQ(saved.document_info().page_count, 2u);

    // Opened with a password, the model is kept: reading it again would
    // mean keeping the password.
    OpenDocument locked = open_ok(encrypted_document("user", "owner", ALL), "user");
    EXPECT_TRUE(locked.model_held());
}
}  // namespace

}  // namespace open_document_test
