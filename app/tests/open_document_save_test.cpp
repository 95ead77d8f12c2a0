// Saving the open document: full rewrites checked by qpdf, incremental
// updates of signed files whose signatures stay valid, and the copies.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <tuple>

#include "folivane_lib/open_document.hpp"
#include "folivane_lib/open_document_annotations.hpp"
#include "folivane_lib/page_space.hpp"
#include "folivane_objkit/document.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "open_document_fixtures.hpp"

namespace open_document_save_test {

namespace {

using namespace open_document_test;
using folivane_lib::pdf_session::OpenDocument;
using folivane_objkit::object::ObjectId;

constexpr std::int64_t ALL = 0xF3C;
constexpr std::int64_t PRINT_ONLY = 4;

#define REQUIRE_QPDF() \
    if (!have_qpdf()) GTEST_SKIP() << "qpdf is not installed; the comparison needs it"

void expect_qpdf_clean(const fs::path& file, const std::optional<std::string>& password = std::nullopt) {
    if (!have_qpdf()) return;
    std::vector<std::string> args = {"--check"};
    if (password) args.push_back("--password=" + *password);
    args.push_back(file.string());
    const auto result = run_qpdf(args);
    EXPECT_EQ(result.exit_code, 0) << result.output;
}

// The file written again by the writable model, ending in a cross-reference
// stream (empty when it does not load or save).
Bytes over_a_stream(const Bytes& file) {
    auto model = folivane_objkit::document::Document::load_mem(file);
    if (!model) return {};
    model->reference_table.format = folivane_objkit::xref::XrefFormat::Stream;
    Bytes out;
    folivane_objkit::writer::VecSink sink(out);
    if (!model->save_internal(sink)) return {};
    return out;
}

// The update section appended after `base`.
std::string appended(const Bytes& saved, const Bytes& base) {
    return std::string(saved.begin() + static_cast<std::ptrdiff_t>(base.size()), saved.end());
}

TEST(OpenDocumentSave, FullRewritePlainAndReEncrypted) {
    REQUIRE_QPDF();
    ScratchDir dir;
    OpenDocument plain = open_ok(to_bytes(folivane_test::simple_document(2, "0 0 1 rg 10 10 50 50 re f")));
    ASSERT_TRUE(plain.set_document_info(std::string("Plain"), std::nullopt).has_value());
    const auto plain_out = dir.path() / "plain.pdf";
    ASSERT_TRUE(plain.save_to(plain_out).has_value());
    expect_qpdf_clean(plain_out);
    EXPECT_FALSE(plain.modified());
    EXPECT_EQ(plain.saved_revision(), std::optional<std::uint64_t>(1));
    EXPECT_EQ(plain.view_bytes(), read_file(plain_out));

    OpenDocument locked = open_ok(encrypted_document("user", "owner", ALL), "user");
    ASSERT_TRUE(locked.set_document_info(std::string("Still locked"), std::nullopt).has_value());
    const auto locked_out = dir.path() / "locked.pdf";
    ASSERT_TRUE(locked.save_to(locked_out).has_value());
    expect_qpdf_clean(locked_out, "user");
    const auto show = run_qpdf({"--show-encryption", "--password=user", locked_out.string()});
    EXPECT_EQ(show.output.find("File is not encrypted"), std::string::npos) << show.output;
    // Encrypted strings are written in hexadecimal form, and the file opens
    // again with the old password and keeps the new title.
    EXPECT_EQ(to_string(read_file(locked_out)).find("(Still locked)"), std::string::npos);
    auto reopened = OpenDocument::open_bytes_checked(read_file(locked_out), "user");
    ASSERT_TRUE(reopened.has_value()) << reopened.error().detail;
    EXPECT_EQ(reopened->document_info().title, std::optional<std::string>("Still locked"));
    // The open document itself stays decrypted.
    EXPECT_TRUE(locked.document().encryption_state.has_value());
    EXPECT_FALSE(locked.document().trailer.has("Encrypt"));
}

// Save and save-as write a file that packed its objects into object streams
// with object streams again (qpdf lists its objects as compressed), and a
// file without them with none; both pass qpdf's check.
TEST(OpenDocumentSave, FullSaveKeepsObjectStreamsOnlyWhenTheInputHadThem) {
    REQUIRE_QPDF();
    ScratchDir dir;
    const auto classic =
        dir.write("classic.pdf", to_bytes(folivane_test::simple_document(12, "0 0 1 rg 10 10 50 50 re f")));
    const auto packed = dir.path() / "packed.pdf";
    ASSERT_EQ(run_qpdf({"--object-streams=generate", classic.string(), packed.string()}).exit_code, 0);
    const auto compressed = [](const fs::path& file) {
        const std::string listing = run_qpdf({"--show-xref", file.string()}).output;
        std::size_t n = 0;
        for (auto at = listing.find(": compressed"); at != std::string::npos; at = listing.find(": compressed", at + 1))
            ++n;
        return n;
    };
    ASSERT_GT(compressed(packed), 0u);
    for (const auto& [input, keeps] : {std::pair{classic, false}, std::pair{packed, true}}) {
        SCOPED_TRACE(input.filename().string());
        OpenDocument doc = open_ok(read_file(input));
        ASSERT_TRUE(doc.set_document_info(std::string("Saved again"), std::nullopt).has_value());
        const auto saved_as = dir.path() / ("as-" + input.filename().string());
        // The model is written as it stands, and what the writer set on it
        // for the file is put back.
        const auto version = std::as_const(doc).document().version;
        const auto trailer = std::as_const(doc).document().trailer;
        const auto max_id = std::as_const(doc).document().max_id;
        ASSERT_TRUE(doc.save_to(saved_as).has_value());
        EXPECT_EQ(std::as_const(doc).document().version, version);
        EXPECT_TRUE(std::as_const(doc).document().trailer == trailer);
        EXPECT_EQ(std::as_const(doc).document().max_id, max_id);
        expect_qpdf_clean(saved_as);
        EXPECT_EQ(compressed(saved_as) > 0, keeps);
        // A second save of the same open document keeps the form too.
        ASSERT_TRUE(doc.set_document_info(std::string("Saved twice"), std::nullopt).has_value());
        ASSERT_TRUE(doc.save_to(saved_as).has_value());
        expect_qpdf_clean(saved_as);
        EXPECT_EQ(compressed(saved_as) > 0, keeps);
    }
}

// An encrypted file that packed its objects is saved packed and encrypted
// again, for each kind of key qpdf makes: its objects inside object streams
// that qpdf decrypts, the new title read back with the password.
TEST(OpenDocumentSave, AnEncryptedPackedFileStaysPackedAndEncrypted) {
    REQUIRE_QPDF();
    ScratchDir dir;
    const auto classic =
        dir.write("classic.pdf", to_bytes(folivane_test::simple_document(6, "0 0 1 rg 10 10 50 50 re f")));
    for (const char* bits : {"40", "128", "256"}) {
        SCOPED_TRACE(bits);
        const auto packed = dir.path() / fmt::format("packed-{}.pdf", bits);
        std::vector<std::string> args = {
            "--object-streams=generate", "--allow-weak-crypto", "--encrypt", "user", "owner", bits};
        if (std::string_view(bits) == "128") args.push_back("--use-aes=y");
        args.insert(args.end(), {"--", classic.string(), packed.string()});
        ASSERT_EQ(run_qpdf(args).exit_code, 0);
        OpenDocument doc = open_ok(read_file(packed), "user");
        ASSERT_TRUE(doc.set_document_info(std::string("Packed and locked"), std::nullopt).has_value());
        const auto saved = dir.path() / fmt::format("saved-{}.pdf", bits);
        ASSERT_TRUE(doc.save_to(saved).has_value());
        expect_qpdf_clean(saved, "user");
        const std::string listing = run_qpdf({"--show-xref", "--password=user", saved.string()}).output;
        EXPECT_NE(listing.find(": compressed"), std::string::npos) << listing;
        const auto show = run_qpdf({"--show-encryption", "--password=user", saved.string()});
        EXPECT_EQ(show.output.find("File is not encrypted"), std::string::npos) << show.output;
        auto reopened = OpenDocument::open_bytes_checked(read_file(saved), "user");
        ASSERT_TRUE(reopened.has_value()) << reopened.error().detail;
        EXPECT_EQ(reopened->document_info().title, std::optional<std::string>("Packed and locked"));
    }
}

TEST(OpenDocumentSave, DecryptThenSaveIsNotEncrypted) {
    REQUIRE_QPDF();
    ScratchDir dir;
    OpenDocument doc = open_ok(encrypted_document("user", "owner", ALL), "owner");
    ASSERT_TRUE(doc.decrypt("").has_value());
    const auto out = dir.path() / "open.pdf";
    ASSERT_TRUE(doc.save_to(out).has_value());
    expect_qpdf_clean(out);
    const auto show = run_qpdf({"--show-encryption", out.string()});
    EXPECT_NE(show.output.find("File is not encrypted"), std::string::npos) << show.output;
}

TEST(OpenDocumentSave, ReadOnlyIsRefusedBeforeWriting) {
    ScratchDir dir;
    OpenDocument doc = open_ok(encrypted_document("user", "owner", PRINT_ONLY), "user");
    auto refused = doc.save_to(dir.path() / "x.pdf");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, folivane_lib::save_error::SaveErrorKind::ReadOnly);
    EXPECT_EQ(refused.error().message(),
              "document-read-only: this PDF's permissions do not allow changes. Open it with the owner password to "
              "save changes.");
    EXPECT_FALSE(fs::exists(dir.path() / "x.pdf"));
}

TEST(OpenDocumentSave, FailedWriteChangesNothing) {
    ScratchDir dir;
    OpenDocument doc = open_ok(to_bytes(folivane_test::simple_document(1)));
    ASSERT_TRUE(doc.set_document_info(std::string("T"), std::nullopt).has_value());
    const Bytes view = doc.view_bytes();
    auto failed = doc.save_to(dir.path() / "no-such-folder" / "x.pdf");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, folivane_lib::save_error::SaveErrorKind::SaveFailed);
    EXPECT_TRUE(failed.error().message().starts_with("Failed to save PDF: ")) << failed.error().message();
    EXPECT_TRUE(doc.modified());
    EXPECT_EQ(doc.saved_revision(), std::optional<std::uint64_t>(0));
    EXPECT_EQ(doc.view_bytes(), view);
}

TEST(OpenDocumentSave, SignedFileGetsAnIncrementalUpdateThatKeepsItsSignature) {
    ScratchDir dir;
    const SignedFixture fixture = signed_document();
    const auto range = byte_range(fixture.bytes);
    ASSERT_TRUE(range.has_value());
    ASSERT_TRUE(signature_verifies(fixture.bytes, *range));
    const std::string digest = byte_range_digest(fixture.bytes, *range);

    const auto path = dir.write("signed.pdf", fixture.bytes);
    auto opened = OpenDocument::open_checked(path.string(), std::nullopt);
    ASSERT_TRUE(opened.has_value()) << opened.error().detail;
    OpenDocument& doc = *opened;
    ASSERT_TRUE(doc.base_bytes().has_value());
    ASSERT_TRUE(doc.set_document_info(std::string("Changed after signing"), std::nullopt).has_value());
    // An object that goes away is freed in the update's table.
    ASSERT_TRUE(doc.document_mut().objects.erase(ObjectId{fixture.orphan_number, 0}) == 1);
    ASSERT_TRUE(doc.sync_after_mutation().has_value());
    // The save builds the update from the record of what the edits reached,
    // without reading the base again: the same bytes as comparing with it.
    const auto compared = folivane_lib::pdf_session::incremental_update(fixture.bytes, doc.document());
    ASSERT_TRUE(compared.has_value());
    // The recovery copy, the signing and the signatures' check take the same update.
    const auto on_base = doc.update_on_base();
    ASSERT_TRUE(on_base.has_value());
    EXPECT_EQ(to_string(*on_base), to_string(*compared));
    ASSERT_TRUE(doc.save_to(path).has_value());

    const Bytes saved = read_file(path);
    EXPECT_EQ(to_string(saved), to_string(*compared));
    ASSERT_GT(saved.size(), fixture.bytes.size());
    EXPECT_TRUE(std::equal(fixture.bytes.begin(), fixture.bytes.end(), saved.begin()));
    EXPECT_EQ(byte_range_digest(saved, *range), digest);
    EXPECT_TRUE(signature_verifies(saved, *range));
    const std::string update = appended(saved, fixture.bytes);
    EXPECT_EQ(update.find("%PDF-"), std::string::npos) << "a header line inside the update";
    EXPECT_NE(update.find("(Changed after signing)"), std::string::npos);
    const std::string base_text = to_string(fixture.bytes);
    const std::string base_xref = base_text.substr(base_text.rfind("startxref\n") + 10);
    EXPECT_NE(update.find("/Prev " + base_xref.substr(0, base_xref.find('\n'))), std::string::npos) << update;
    // The orphan (the last object) is freed: generation 1 next time, end of the list.
    EXPECT_NE(update.find(fmt::format("0000000000 00001 f\r\ntrailer")), std::string::npos) << update;
    EXPECT_NE(update.find(fmt::format("xref\n0 1\n{:010} 65535 f\r\n", fixture.orphan_number)), std::string::npos)
        << update;
    if (have_qpdf()) {
        const auto shown = run_qpdf({"--show-object=" + std::to_string(fixture.orphan_number), path.string()});
        EXPECT_EQ(shown.output.find("nothing refers to me"), std::string::npos) << shown.output;
    }
    EXPECT_TRUE(update.ends_with("%%EOF"));
    expect_qpdf_clean(path);

    // The saved file is the base of the next update.
    EXPECT_EQ(*doc.base_bytes(), saved);
    EXPECT_FALSE(doc.modified());
    auto reopened = OpenDocument::open_bytes_checked(saved, std::nullopt);
    ASSERT_TRUE(reopened.has_value()) << reopened.error().detail;
    EXPECT_EQ(reopened->document_info().title, std::optional<std::string>("Changed after signing"));
    // Reading the update back honours its free entry: the orphan stays gone.
    EXPECT_FALSE(reopened->document().objects.contains(ObjectId{fixture.orphan_number, 0}));
    EXPECT_EQ(reopened->document().reference_table.get(fixture.orphan_number), nullptr);

    // Undo after the incremental save keeps the saved file as the base.
    ASSERT_TRUE(doc.set_document_info(std::string("Second"), std::nullopt).has_value());
    doc.history().record("t", doc.capture_snapshot(), 1);
    ASSERT_EQ(step(doc.undo()), "applied");
    EXPECT_EQ(*doc.base_bytes(), saved);
}

// An update section with nothing in it still leaves the signatures covering
// less than the whole file, which readers take for a change after signing.
// A save of the untouched document leaves its file alone (not even written
// again), and a new name gets the signed bytes as they are; the next edit is
// appended to them.
TEST(OpenDocumentSave, UnchangedSignedFileKeepsItsSignedBytes) {
    ScratchDir dir;
    for (bool without_newline : {false, true}) {
        SCOPED_TRACE(without_newline ? "base without final line feed" : "base ends with a line feed");
        const SignedFixture fixture = signed_document(without_newline);
        const auto range = byte_range(fixture.bytes);
        ASSERT_TRUE(range.has_value());
        const auto path = dir.write("same.pdf", fixture.bytes);
        const auto long_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
        std::filesystem::last_write_time(path, long_ago);
        auto opened = OpenDocument::open_checked(path.string(), std::nullopt);
        ASSERT_TRUE(opened.has_value()) << opened.error().detail;
        OpenDocument& doc = *opened;
        ASSERT_FALSE(doc.modified());
        ASSERT_TRUE(doc.save_to(path).has_value());
        EXPECT_EQ(read_file(path), fixture.bytes);
        EXPECT_EQ(std::filesystem::last_write_time(path), long_ago) << "the unchanged file was written again";
        EXPECT_FALSE(doc.modified());

        const auto copy = dir.path() / "copy.pdf";
        ASSERT_TRUE(doc.save_to(copy).has_value());
        EXPECT_EQ(read_file(copy), fixture.bytes);
        EXPECT_TRUE(signature_verifies(read_file(copy), *range));

        ASSERT_TRUE(doc.set_document_info(std::string("Edited"), std::nullopt).has_value());
        ASSERT_TRUE(doc.save_to(path).has_value());
        const Bytes saved = read_file(path);
        ASSERT_GT(saved.size(), fixture.bytes.size());
        EXPECT_TRUE(std::equal(fixture.bytes.begin(), fixture.bytes.end(), saved.begin()));
        const std::string update = appended(saved, fixture.bytes);
        EXPECT_NE(update.find("(Edited)"), std::string::npos) << update;
        EXPECT_TRUE(signature_verifies(saved, *range));
        expect_qpdf_clean(path);
    }
}

TEST(OpenDocumentSave, ASignedBaseWhoseTableWasRebuiltIsSavedWhole) {
    // The table is gone and only a linearized file's placeholder "startxref 0"
    // is left: an update would have nothing to link to, and other readers
    // would have to rebuild the table under it. The open mended the file, so
    // the save writes it whole, and the next save appends to that.
    const SignedFixture fixture = signed_document();
    std::string text = to_string(fixture.bytes);
    text = text.substr(0, text.rfind("xref\n0 ")) + "startxref\n0\n%%EOF\n";
    ScratchDir dir;
    const auto path = dir.write("cut.pdf", to_bytes(text));
    OpenDocument doc = open_ok(to_bytes(text));
    ASSERT_TRUE(doc.base_bytes().has_value());
    EXPECT_TRUE(doc.document_info().repaired);
    ASSERT_TRUE(doc.save_to(path).has_value());
    const Bytes whole = read_file(path);
    EXPECT_NE(whole, to_bytes(text));
    EXPECT_FALSE(doc.document_info().repaired);
    expect_qpdf_clean(path);
    ASSERT_TRUE(doc.set_document_info("Again", std::nullopt).has_value());
    ASSERT_TRUE(doc.save_to(path).has_value());
    const Bytes again = read_file(path);
    ASSERT_GT(again.size(), whole.size());
    EXPECT_TRUE(std::equal(whole.begin(), whole.end(), again.begin()));
    expect_qpdf_clean(path);
}

TEST(OpenDocumentSave, IncrementalUpdateOverACrossReferenceStream) {
    // The signed file written again by the writable model, ending in a
    // cross-reference stream (the signature itself does not matter here).
    const SignedFixture fixture = signed_document();
    const Bytes base = over_a_stream(fixture.bytes);
    ASSERT_FALSE(base.empty());

    ScratchDir dir;
    OpenDocument doc = open_ok(base);
    ASSERT_TRUE(doc.base_bytes().has_value());
    ASSERT_TRUE(doc.set_document_info(std::string("Over a stream"), std::nullopt).has_value());
    doc.document_mut().objects.erase(ObjectId{fixture.orphan_number, 0});
    const auto path = dir.path() / "stream.pdf";
    ASSERT_TRUE(doc.save_to(path).has_value());
    const Bytes saved = read_file(path);
    ASSERT_TRUE(std::equal(base.begin(), base.end(), saved.begin()));
    EXPECT_NE(appended(saved, base).find("/Type/XRef"), std::string::npos);
    expect_qpdf_clean(path);
    auto reopened = OpenDocument::open_bytes_checked(saved, std::nullopt);
    ASSERT_TRUE(reopened.has_value()) << reopened.error().detail;
    EXPECT_EQ(reopened->document_info().title, std::optional<std::string>("Over a stream"));
    if (have_qpdf()) {
        const auto shown = run_qpdf({"--show-object=" + std::to_string(fixture.orphan_number), path.string()});
        EXPECT_EQ(shown.output.find("nothing refers to me"), std::string::npos) << shown.output;
    }
}

// A new title written from the newest revision alone is the update the opened
// document writes for the same edit, over a classic table and over a
// cross-reference stream, and the signature over the base still holds; files
// that need the whole model (encrypted, a table that must be rebuilt) are
// left to it.
TEST(OpenDocumentSave, TitleUpdateFromTheNewestRevisionIsTheOpenedDocumentsUpdate) {
    using folivane_lib::pdf_session::document_info_reads_back;
    using folivane_lib::pdf_session::document_info_tail;
    const SignedFixture fixture = signed_document();
    const Bytes over_stream = over_a_stream(fixture.bytes);
    ASSERT_FALSE(over_stream.empty());

    for (const auto& [name, base] : {std::pair{"classic table", fixture.bytes}, std::pair{"stream", over_stream}}) {
        SCOPED_TRACE(name);
        const std::optional<std::string> title("Titled from the head");
        const auto tail = document_info_tail(base, title, std::nullopt);
        ASSERT_TRUE(tail.has_value());
        Bytes saved = base;
        saved.insert(saved.end(), tail->begin(), tail->end());
        EXPECT_TRUE(document_info_reads_back(saved, title, std::nullopt));
        EXPECT_FALSE(document_info_reads_back(saved, std::string("Another title"), std::nullopt));

        OpenDocument doc = open_ok(base);
        ASSERT_TRUE(doc.set_document_info(title, std::nullopt).has_value());
        auto whole = folivane_lib::pdf_session::incremental_update(base, doc.document());
        ASSERT_TRUE(whole.has_value());
        if (base == fixture.bytes) {
            EXPECT_EQ(to_string(saved), to_string(*whole));
            const auto range = byte_range(saved);
            ASSERT_TRUE(range.has_value());
            EXPECT_TRUE(signature_verifies(saved, *range));
        } else {
            // The opened document's views took a number for their own
            // cross-reference stream, so its update numbers the new one a
            // step higher; the objects written are the same.
            const std::string ours = appended(saved, base);
            const std::string theirs = appended(*whole, base);
            EXPECT_EQ(ours.substr(0, ours.find("endobj")), theirs.substr(0, theirs.find("endobj")));
        }
        auto reopened = OpenDocument::open_bytes_checked(saved, std::nullopt);
        ASSERT_TRUE(reopened.has_value()) << reopened.error().detail;
        EXPECT_EQ(reopened->document_info().title, title);
        ScratchDir dir;
        expect_qpdf_clean(dir.write("titled.pdf", saved));
    }

    const Bytes encrypted = encrypted_document("", "owner", ALL);
    EXPECT_FALSE(document_info_tail(encrypted, std::string("t"), std::nullopt).has_value());
    std::string cut = to_string(fixture.bytes);
    cut = cut.substr(0, cut.rfind("startxref"));
    EXPECT_FALSE(document_info_tail(to_bytes(cut), std::string("t"), std::nullopt).has_value());
    // A table whose newest section reads but whose load would be mended (the
    // second page's entry 3 bytes off its object), the opened document saves
    // whole.
    folivane_test::PdfBuilder b;
    const auto pages = b.reserve();
    const auto first = b.add("<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 612 792] >>");
    const auto page = b.add("<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 612 792] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + b.ref(first) + " " + b.ref(page) + "] /Count 2 >>");
    b.trailer("/Root " + b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " >>")));
    std::string moved = b.build();
    const std::string row = fmt::format("{:010} 00000 n", b.offsets().at(page));
    const std::size_t at = moved.find(row, b.xref_offset());
    ASSERT_NE(at, std::string::npos);
    EXPECT_TRUE(document_info_tail(to_bytes(moved), std::string("t"), std::nullopt).has_value());
    moved.replace(at, 10, fmt::format("{:010}", b.offsets().at(page) + 3));
    EXPECT_TRUE(open_ok(to_bytes(moved)).document().repaired.structure);
    EXPECT_FALSE(document_info_tail(to_bytes(moved), std::string("t"), std::nullopt).has_value());
}

TEST(OpenDocumentSave, EncryptedSignedFileAppendsEncryptedObjects) {
    // A signed file protected with an empty user password: the update is
    // encrypted with the file's own key and names its /Encrypt.
    const SignedFixture fixture = signed_document();
    auto model = folivane_objkit::document::Document::load_mem(fixture.bytes);
    ASSERT_TRUE(model.has_value());
    auto state = folivane_objkit::encryption::aes256_encryption_state("owner", "", ALL);
    ASSERT_TRUE(state.has_value());
    ASSERT_TRUE(model->encrypt(*state).has_value());
    Bytes base;
    folivane_objkit::writer::VecSink sink(base);
    ASSERT_TRUE(model->save_internal(sink).has_value());

    ScratchDir dir;
    OpenDocument doc = open_ok(base);
    ASSERT_TRUE(doc.base_bytes().has_value());
    ASSERT_TRUE(doc.set_document_info(std::string("Secret title"), std::nullopt).has_value());
    const auto path = dir.path() / "encrypted-signed.pdf";
    ASSERT_TRUE(doc.save_to(path).has_value());
    const Bytes saved = read_file(path);
    ASSERT_TRUE(std::equal(base.begin(), base.end(), saved.begin()));
    const std::string update = appended(saved, base);
    EXPECT_EQ(update.find("Secret title"), std::string::npos);
    EXPECT_NE(update.find("/Encrypt"), std::string::npos);
    expect_qpdf_clean(path);
    auto reopened = OpenDocument::open_bytes_checked(saved, std::nullopt);
    ASSERT_TRUE(reopened.has_value()) << reopened.error().detail;
    EXPECT_EQ(reopened->document_info().title, std::optional<std::string>("Secret title"));
}

// A signed file that opens only with its user password is saved in place:
// the signed revision is read again with the key the open decoded (the
// password is not kept) and the update is encrypted under it. Revision 6 of
// our own protection, and qpdf's revisions 4 and 3.
TEST(OpenDocumentSave, SignedFileOpenedWithItsUserPasswordIsSavedInPlace) {
    const SignedFixture fixture = signed_document();
    ScratchDir dir;
    const auto ours = [&]() -> Bytes {
        auto model = folivane_objkit::document::Document::load_mem(fixture.bytes);
        auto state = folivane_objkit::encryption::aes256_encryption_state("owner", "user", ALL);
        if (!model || !state || !model->encrypt(*state)) return {};
        Bytes out;
        folivane_objkit::writer::VecSink sink(out);
        if (!model->save_internal(sink)) return {};
        return out;
    };
    const auto by_qpdf = [&](const std::vector<std::string>& how) -> Bytes {
        const fs::path in = dir.write("plain-signed.pdf", fixture.bytes);
        const fs::path out = dir.path() / "by-qpdf.pdf";
        std::vector<std::string> args = {"--allow-weak-crypto", "--encrypt", "user", "owner"};
        args.insert(args.end(), how.begin(), how.end());
        args.insert(args.end(), {"--", in.string(), out.string()});
        if (run_qpdf(args).exit_code != 0) return {};
        return read_file(out);
    };
    // Whether some annotation of the model holds the comment.
    const auto has_comment = [](const folivane_objkit::document::Document& model, std::string_view text) {
        return std::ranges::any_of(model.objects, [&](const auto& entry) {
            const auto* dict = entry.second.if_dict();
            const auto* contents = dict ? dict->find("Contents") : nullptr;
            return dict && dict->has_type("Annot") && contents && contents->if_string() &&
                   contents->if_string()->bytes == text;
        });
    };
    const std::tuple<const char*, bool, std::function<Bytes()>> cases[] = {
        {"AES-256, revision 6", false, ours},
        {"AES-128, revision 4", true,
         [&] {
             return by_qpdf({"128", "--use-aes=y"});
         }},
        {"RC4-128, revision 3", true,
         [&] {
             return by_qpdf({"128", "--use-aes=n"});
         }},
    };
    for (const auto& [label, needs_qpdf, make] : cases) {
        SCOPED_TRACE(label);
        if (needs_qpdf && !have_qpdf()) continue;
        const Bytes base = make();
        ASSERT_FALSE(base.empty());
        OpenDocument doc = open_ok(base, "user");
        ASSERT_TRUE(doc.base_bytes().has_value());
        ASSERT_FALSE(doc.access().owner);
        ASSERT_TRUE(folivane_lib::pdf_session::add_comment_annotation(doc, 0, "Secret note", 72, 72).has_value());
        ASSERT_TRUE(doc.set_document_info(std::string("Secret title"), std::nullopt).has_value());
        const fs::path path = dir.write("saved.pdf", base);
        const auto saved_once = doc.save_to(path);
        ASSERT_TRUE(saved_once.has_value()) << saved_once.error().message();
        const Bytes saved = read_file(path);
        ASSERT_GT(saved.size(), base.size());
        EXPECT_TRUE(std::equal(base.begin(), base.end(), saved.begin())) << "the signed bytes are not kept";
        const std::string update = appended(saved, base);
        EXPECT_EQ(update.find("Secret"), std::string::npos) << "written in the clear";
        EXPECT_NE(update.find("/Encrypt"), std::string::npos);
        expect_qpdf_clean(path, std::string("user"));

        const auto reread = [](const Bytes& bytes) {
            auto reopened = OpenDocument::open_bytes_checked(bytes, std::string("user"));
            EXPECT_TRUE(reopened.has_value()) << reopened.error().detail;
            return reopened;
        };
        auto reopened = reread(saved);
        ASSERT_TRUE(reopened.has_value());
        EXPECT_EQ(reopened->document_info().title, std::optional<std::string>("Secret title"));
        EXPECT_TRUE(has_comment(reopened->document(), "Secret note"));
        EXPECT_FALSE(OpenDocument::open_bytes_checked(saved, std::nullopt).has_value()) << "opens without a password";

        // The next save builds on the saved file with the same key.
        ASSERT_TRUE(doc.set_document_info(std::string("Secret title 2"), std::nullopt).has_value());
        ASSERT_TRUE(doc.save_to(path).has_value());
        const Bytes twice = read_file(path);
        EXPECT_TRUE(std::equal(saved.begin(), saved.end(), twice.begin()));
        auto again = reread(twice);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->document_info().title, std::optional<std::string>("Secret title 2"));
        expect_qpdf_clean(path, std::string("user"));
    }
}

TEST(OpenDocumentSave, SignedAfterRedactionNeedsACopyWithoutSignatures) {
    ScratchDir dir;
    const SignedFixture fixture = signed_document();
    const auto path = dir.write("signed.pdf", fixture.bytes);
    OpenDocument doc = open_ok(fixture.bytes);
    ASSERT_TRUE(doc.redact_metadata().has_value());
    auto refused = doc.save_to(path);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, folivane_lib::save_error::SaveErrorKind::SignedNeedsFullRewrite);
    EXPECT_TRUE(refused.error().message().starts_with("signed-document-needs-full-rewrite: "))
        << refused.error().message();
    EXPECT_EQ(read_file(path), fixture.bytes);

    // A failed copy leaves the document signed and untouched.
    auto failed = doc.save_unsigned_copy(dir.path() / "missing" / "copy.pdf");
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().message().starts_with("Failed to save PDF: ")) << failed.error().message();
    EXPECT_TRUE(doc.base_bytes().has_value());
    EXPECT_NE(to_string(doc.view_bytes()).find("/ByteRange"), std::string::npos);
    bool has_value_entry = false;
    for (const auto& [id, object] : doc.document().objects)
        if (const auto* d = object.if_dict(); d && d->has("FT")) has_value_entry = d->has("V");
    EXPECT_TRUE(has_value_entry);

    doc.history().record("x", doc.capture_snapshot(), 1);
    const auto copy = dir.path() / "unsigned.pdf";
    ASSERT_TRUE(doc.save_unsigned_copy(copy).has_value());
    const std::string written = to_string(read_file(copy));
    EXPECT_EQ(written.find("/ByteRange"), std::string::npos);
    EXPECT_EQ(written.find("/SigFlags"), std::string::npos);
    EXPECT_FALSE(doc.base_bytes().has_value());
    EXPECT_FALSE(doc.modified());
    EXPECT_FALSE(doc.history_state().can_undo);
    EXPECT_EQ(doc.saved_revision(), std::optional<std::uint64_t>(doc.revision()));
    EXPECT_EQ(doc.revision(), 2u);
    expect_qpdf_clean(copy);
    // Later saves are full rewrites.
    ASSERT_TRUE(doc.save_to(path).has_value());
    EXPECT_EQ(to_string(read_file(path)).find("/ByteRange"), std::string::npos);
}

TEST(OpenDocumentSave, ObjectStreamsAndCrossReferenceStreamsAreNeverAppended) {
    const SignedFixture fixture = signed_document();
    auto model = folivane_objkit::document::Document::load_mem(fixture.bytes);
    ASSERT_TRUE(model.has_value());
    model->add_object(folivane_objkit::object::Stream(
        folivane_objkit::object::Dictionary{{"Type", "ObjStm"}, {"N", 0}, {"First", 0}}, {}));
    model->add_object(folivane_objkit::object::Dictionary{{"Type", "XRef"}});
    auto update = folivane_lib::pdf_session::incremental_update(fixture.bytes, *model);
    ASSERT_TRUE(update.has_value()) << update.error().message();
    const std::string tail = appended(*update, fixture.bytes);
    EXPECT_EQ(tail.find("/ObjStm"), std::string::npos);
    EXPECT_EQ(tail.find("/XRef"), std::string::npos);
}

TEST(OpenDocumentSave, Copies) {
    ScratchDir dir;
    // Print copies: refused without the right to print, plain bytes otherwise.
    OpenDocument no_print = open_ok(encrypted_document("", "owner", 0));
    auto refused = no_print.print_copy();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, folivane_lib::save_error::SaveErrorKind::PrintNotPermitted);
    EXPECT_EQ(refused.error().message(), "print-not-permitted: this PDF's permissions do not allow printing.");
    OpenDocument as_owner = open_ok(encrypted_document("", "owner", 0), "owner");
    auto printable = as_owner.print_copy();
    ASSERT_TRUE(printable.has_value()) << printable.error().message();
    EXPECT_EQ(to_string(*printable).find("/Encrypt"), std::string::npos);

    // A compressed copy shrinks the streams and leaves the document alone.
    const std::string content(4000, 'x');
    OpenDocument doc = open_ok(to_bytes(folivane_test::simple_document(2, "0 0 m " + content)));
    const auto out = dir.path() / "small.pdf";
    auto compressed = doc.compress_to(out);
    ASSERT_TRUE(compressed.has_value()) << compressed.error().message();
    const auto& result = compressed->second;
    EXPECT_EQ(result.streams_compressed, 2u);
    EXPECT_EQ(result.duplicates_merged, 1u);
    EXPECT_EQ(result.bytes_before, doc.view_bytes().size());
    EXPECT_EQ(result.bytes_after, fs::file_size(out));
    EXPECT_LT(result.bytes_after, result.bytes_before);
    EXPECT_EQ(result.to_json().dump().substr(0, 18), R"({"objects_before":)");
    EXPECT_EQ(doc.revision(), 0u);
    expect_qpdf_clean(out);

    auto empty = folivane_lib::pdf_session::write_export_bytes({}, dir.path() / "a.docx", "DOCX",
                                                               "The document may not contain extractable content.");
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().kind, folivane_lib::save_error::SaveErrorKind::ExportEmpty);
    EXPECT_EQ(empty.error().message(),
              "Conversion produced an empty DOCX file. The document may not contain extractable content.");
    EXPECT_FALSE(fs::exists(dir.path() / "a.docx"));
    const Bytes package = to_bytes("PK");
    EXPECT_TRUE(folivane_lib::pdf_session::write_export_bytes(package, dir.path() / "a.xlsx", "XLSX", "").has_value());
    auto unwritten =
        folivane_lib::pdf_session::write_export_bytes(package, dir.path() / "missing" / "a.xlsx", "XLSX", "");
    ASSERT_FALSE(unwritten.has_value());
    EXPECT_EQ(unwritten.error().kind, folivane_lib::save_error::SaveErrorKind::ExportNotWritten);
    EXPECT_TRUE(unwritten.error().message().starts_with("Failed to save XLSX file: ")) << unwritten.error().message();
}

// The texts of the kinds that carry a detail or a format: what users read.
TEST(OpenDocumentSave, ErrorTexts) {
    using folivane_lib::save_error::SaveError;
    using folivane_lib::save_error::SaveErrorKind;
    const struct {
        SaveError error;
        const char* text;
    } cases[] = {
        {{SaveErrorKind::EncryptFailed, "bad key"}, "Failed to encrypt PDF: bad key"},
        {{SaveErrorKind::EncryptedCopyNotWritten, "disk full"}, "Failed to write encrypted PDF: disk full"},
        {{SaveErrorKind::ExportEmpty, "Try another page.", "DOCX"},
         "Conversion produced an empty DOCX file. Try another page."},
        {{SaveErrorKind::ExportNotWritten, "Permission denied (os error 13)", "XLSX"},
         "Failed to save XLSX file: Permission denied (os error 13)"},
        {{SaveErrorKind::ExportNotVerified, "No such file or directory", "PPTX"},
         "Failed to verify PPTX output: No such file or directory"},
        {{SaveErrorKind::ExportWrittenEmpty, "", "DOCX"}, "Written DOCX file is empty (0 bytes)."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

TEST(OpenDocumentSave, HexEncodedStrings) {
    folivane_objkit::object::Object value(folivane_objkit::object::Dictionary{
        {"A", folivane_objkit::object::Object::string("x")},
        {"B", folivane_objkit::object::Array{folivane_objkit::object::Object::string("y"), 1}}});
    folivane_lib::pdf_session::hex_encode_strings(value);
    EXPECT_EQ(to_string(folivane_objkit::writer::to_bytes(value)), "<</A<78>/B[<79> 1]>>");
}

// A three-page file in two levels whose form names a signature dictionary:
// the last page turned and cropped, its /Annots an array object of its own.
// `edit` changes the text before it is built.
Bytes signed_tree(const std::function<void(std::string&)>& edit = {}) {
    std::string text =
        "%PDF-1.7\n"
        "1 0 obj << /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R] >> >> endobj\n"
        "2 0 obj << /Type /Pages /Kids [3 0 R 6 0 R] /Count 3 /MediaBox [0 0 612 792] >> endobj\n"
        "3 0 obj << /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 >> endobj\n"
        "4 0 obj << /Type /Page /Parent 3 0 R /Annots [7 0 R] >> endobj\n"
        "5 0 obj << /Type /Page /Parent 3 0 R >> endobj\n"
        "6 0 obj << /Type /Page /Parent 2 0 R /Rotate 90 /CropBox [50 60 550 700] /Annots 9 0 R >> endobj\n"
        "7 0 obj << /FT /Sig /T (S) /V 8 0 R /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /P 4 0 R >> endobj\n"
        "8 0 obj << /Type /Sig /ByteRange [0 10 20 30] /Contents <00> >> endobj\n"
        "9 0 obj [] endobj\n";
    if (edit) edit(text);
    std::string table = "xref\n0 10\n0000000000 65535 f \n";
    for (int n = 1; n <= 9; ++n) table += fmt::format("{:010} 00000 n \n", text.find(fmt::format("\n{} 0 obj", n)) + 1);
    const std::size_t start = text.size();
    text += table + "trailer << /Size 10 /Root 1 0 R >>\nstartxref\n" + std::to_string(start) + "\n%%EOF\n";
    return to_bytes(text);
}

// A comment written from the newest revision is what the opened document
// saves for the same call, on a page reached through the tree's counts and
// on a turned, cropped page (the point given in the displayed page's space);
// files the opened document would mend or save whole, and pages the tree
// does not hold, are left to it.
TEST(OpenDocumentSave, CommentFromTheNewestRevisionIsTheOpenedDocumentsSave) {
    using folivane_lib::pdf_session::comment_reads_back;
    using folivane_lib::pdf_session::comment_tail_from_head;
    const Bytes base = signed_tree();
    for (const std::uint32_t page : {0u, 1u, 2u}) {
        SCOPED_TRACE(page);
        const auto tail = comment_tail_from_head(base, page, "Checked é", 100, 40);
        ASSERT_TRUE(tail.has_value());
        Bytes saved = base;
        saved.insert(saved.end(), tail->begin(), tail->end());
        EXPECT_TRUE(comment_reads_back(saved, page, "Checked é"));
        EXPECT_FALSE(comment_reads_back(saved, page, "Another"));

        OpenDocument doc = open_ok(base);
        const auto user = folivane_lib::page_space::of_page_or_identity(doc, page).to_user(100, 40);
        ASSERT_TRUE(folivane_lib::pdf_session::add_comment_annotation(
                        doc, page, "Checked é", static_cast<float>(user[0]), static_cast<float>(user[1]))
                        .has_value());
        ScratchDir dir;
        ASSERT_TRUE(doc.save_to(dir.path() / "whole.pdf").has_value());
        EXPECT_EQ(to_string(saved), to_string(read_file(dir.path() / "whole.pdf")));
        expect_qpdf_clean(dir.write("head.pdf", saved));
    }

    const auto replaced = [](std::string from, std::string to) {
        return [from, to](std::string& text) { text.replace(text.find(from), from.size(), to); };
    };
    // Each with the page it is asked for.
    const std::tuple<const char*, Bytes, std::uint32_t> declined[] = {
        {"no signature", signed_tree(replaced("/V 8 0 R ", "")), 0},
        {"a count the kids do not add up to", signed_tree(replaced("/Count 3", "/Count 4")), 0},
        {"a page whose /Parent is another node",
         signed_tree(replaced("5 0 obj << /Type /Page /Parent 3 0 R", "5 0 obj << /Type /Page /Parent 2 0 R")), 1},
        {"a page given inside /Kids beside the one asked for",
         signed_tree(replaced("[4 0 R 5 0 R]", "[4 0 R << /Type /Page >>]")), 0},
    };
    for (const auto& [name, file, page] : declined) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(comment_tail_from_head(file, page, "x", 1, 1).has_value());
    }
    EXPECT_FALSE(comment_tail_from_head(base, 3, "x", 1, 1).has_value());
}

}  // namespace

}  // namespace open_document_save_test
