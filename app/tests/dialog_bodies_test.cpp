// The file-dialog commands with scripted dialog answers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "folivane_lib/app_state.hpp"
#include "folivane_lib/bodies/attachment_bodies.hpp"
#include "folivane_lib/bodies/dialog_bodies.hpp"
#include "folivane_lib/bodies/print_bodies.hpp"
#include "folivane_lib/commands/history_commands.hpp"
#include "folivane_lib/commands/session_commands.hpp"
#include "folivane_lib/dialog_path.hpp"
#include "folivane_lib/open_document_pages.hpp"
#include "folivane_lib/recovery.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "open_document_fixtures.hpp"
#include "scripted_handle.hpp"

namespace dialog_bodies_test {

namespace {

using namespace bodies_test;
using open_document_test::Bytes;
using open_document_test::ScratchDir;
namespace fs = std::filesystem;

// Builds the document in memory, with two pages unless told otherwise. Tests ask for three pages
// when they need bytes that differ from the document they opened.
Bytes simple_pdf(std::size_t pages = 2) {
    std::string text = folivane_test::simple_document(pages);
    return Bytes(text.begin(), text.end());
}

// Command answers carry JSON, so an expected path or message has to be quoted and escaped in the
// same way before the two are compared.
std::string quoted(const std::string& text) { return nlohmann::json(text).dump(); }

// Makes a file of an exact size that begins with the given head. A failed assertion here leaves
// only this helper, not the test that called it.
void write_sized(const fs::path& path, std::string head, std::uint64_t size) {
    {
        // The inner block closes the stream, so the head is on disk before truncate sets the final
        // size.
        std::ofstream out(path, std::ios::binary);
        out << head;
    }
    // Sparse: the size is what matters, not the content after the head.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

// Counts each entry below the folder, subfolders included, so a stray folder would show up as well
// as a stray file. The folder has to exist, as the iterator throws otherwise.
std::size_t files_in(const fs::path& dir) {
    std::size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) ++n;
    return n;
}

// Sets up one application state, one scripted handle and one dispatcher for each test. The state
// must know the handle and be managed by the dispatcher before a command is called. Commands from
// other groups are registered by the tests that need them.
class DialogBodies : public ::testing::Test {
protected:
    DialogBodies() : dispatcher(2, 2) {
        state = std::make_shared<AppState>();
        handle = std::make_shared<ScriptedHandle>();
        state->set_app_handle(handle);
        dispatcher.manage(state);
        register_history_commands(dispatcher);
        bodies::register_dialog_bodies(dispatcher);
        bodies::register_attachment_bodies(dispatcher);
    }

    // Opens the bytes as a session without going through a command. The path is only recorded, so
    // it may name a file that does not exist; without one the document counts as having no file
    // yet. A failed assertion returns from here while the test goes on.
    void open(Bytes bytes, std::optional<std::string> path = std::nullopt) {
        auto doc = OpenDocument::open_bytes_with_password(bytes, std::nullopt);
        ASSERT_TRUE(doc.has_value()) << doc.error();
        auto id = state->with_sessions([&](AppState::Book& book, AppState::DocSlot& slot, AppState::PathSlot& p) {
            return book.open(slot, p, std::move(*doc), std::move(path));
        });
        ASSERT_TRUE(id.has_value());
    }
    // Waits for the command to finish and returns its answer as text: "ok:" or "err:" followed by
    // JSON. A command that answers nothing gives "ok:null".
    std::string call(std::string name, std::string json = "{}") {
        return call_and_wait(dispatcher, handle, std::move(name), std::move(json));
    }
    // Returns a copy made while the guard is held, so the caller can compare it after the lock is
    // released.
    std::optional<std::string> current_path() {
        auto guard = state->current_path.lock();
        return **guard;
    }

    Dispatcher dispatcher;
    std::shared_ptr<AppState> state;
    std::shared_ptr<ScriptedHandle> handle;
    ScratchDir scratch;
};

// The host's text is a URL when it starts with a scheme, else a path.
TEST(DialogPath, ResultsTurnIntoPaths) {
    struct Case {
        std::string in;
        std::string out;  // "!" + error for a refusal
    };
    // The scheme is matched without regard to case and "localhost" is accepted as the host. An
    // escaped zero byte and a cut-off escape such as "%4" are refused. A byte that is not valid
    // UTF-8 is replaced by U+FFFD (EF BF BD), with the same result whether it came raw or as
    // "%E9".
    const Case cases[] = {
        {"/home/u/a.pdf", "/home/u/a.pdf"},
        {"file:///home/u/a%20b.pdf", "/home/u/a b.pdf"},
        {"FILE://localhost/x/y.pdf", "/x/y.pdf"},
        {"https://example.com/a.pdf", "!Invalid dialog path: URL is not a valid path"},
        {"file:///a%00b.pdf", "!Invalid dialog path: URL is not a valid path"},
        {"file:///a%4", "!Invalid dialog path: URL is not a valid path"},
        {"/tmp/caf\xE9.pdf", "/tmp/caf\xEF\xBF\xBD.pdf"},
        {"file:///tmp/caf%E9.pdf", "/tmp/caf\xEF\xBF\xBD.pdf"},
    };
    for (const auto& c : cases) {
        auto got = dialog_path_to_string(dialog_result_of(c.in));
        // A refusal is folded into the same string with "!" in front, so one table covers both
        // outcomes.
        EXPECT_EQ(got ? *got : "!" + got.error(), c.out) << c.in;
    }
}

// A host whose dialogs nobody answers (the loopback bridge's browser page)
// refuses every dialog command in words, before any dialog and without a
// change: a cancel there was one nobody chose, and the page went silent.
TEST_F(DialogBodies, WithoutFileDialogsEachDialogCommandIsRefusedInWords) {
    // The path is recorded but no file is written, which is why the folder must still be empty at
    // the end.
    open(simple_pdf(), (scratch.path() / "doc.pdf").string());
    handle->dialogs_answered = false;
    // An answer lies ready all the same: a command that did open its dialog would go on with it
    // and fail the checks below.
    handle->script({(scratch.path() / "other.pdf").string()});
    const std::string refused = "err:" + quoted(std::string(FILE_DIALOGS_UNAVAILABLE));
    for (const char* name : {"pick_pdf_dialog", "pick_image_dialog", "save_pdf_as_dialog",
                             "save_unsigned_copy_as_dialog", "add_attachment_dialog"})
        EXPECT_EQ(call(name), refused) << name;
    // Nothing was attached in this test, so the refusal has to come before the attachment is
    // looked up by name.
    EXPECT_EQ(call("save_attachment_dialog", R"({"name":"notes.txt"})"), refused);
    EXPECT_TRUE(handle->asked().empty());
    EXPECT_EQ(current_path(), (scratch.path() / "doc.pdf").string());
    EXPECT_EQ(files_in(scratch.path()), 0u);
}

TEST_F(DialogBodies, CancellingEachDialogAnswersNullAndWritesNothing) {
    open(simple_pdf());
    // The edit leaves something unsaved, so a save that went ahead after a cancel would have
    // something to write.
    ASSERT_EQ(call("set_metadata", R"({"title":"T","author":null})"), "ok:null");
    {
        // save_attachment_dialog needs an attachment of this name to get as far as its dialog.
        auto added = state->with_document_edit("add-attachment", [](OpenDocument& doc) {
            const std::uint8_t data[] = {'h', 'i'};
            return pdf_session::add_attachment(doc, "notes.txt", data, "text/plain");
        });
        ASSERT_TRUE(added.has_value()) << added.error();
    }
    // Drops the events of the setup, so the check after the loop sees only what the cancelled
    // commands sent.
    handle->take_events();
    auto revision = [&] {
        // The return type is spelled out because the lambda would otherwise return a bare number,
        // not the expected value declared here.
        return *state->with_document(
            [](const OpenDocument& doc) -> std::expected<std::uint64_t, std::string> { return doc.revision(); });
    };
    const std::uint64_t revision_before = revision();
    const std::size_t before = files_in(scratch.path());
    struct Case {
        std::string command, args, kind;
        std::vector<DialogFilter> filters;
        std::string default_name;
    };
    const std::vector<DialogFilter> pdf = {{"PDF", {"pdf"}}};
    // No answer is scripted in this test, and each dialog then counts as cancelled. Attachments
    // may be of any type, so their dialogs carry no filter, and only the one that saves proposes a
    // name.
    const Case cases[] = {
        {"pick_pdf_dialog", "{}", "open", pdf, ""},
        {"pick_image_dialog", "{}", "open", {{"Image", {"png", "jpg", "jpeg"}}}, ""},
        {"save_pdf_as_dialog", "{}", "save", pdf, ""},
        {"save_unsigned_copy_as_dialog", "{}", "save", pdf, ""},
        {"save_attachment_dialog", R"({"name":"notes.txt"})", "save", {}, "notes.txt"},
        {"add_attachment_dialog", "{}", "open", {}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call(c.command, c.args), "ok:null") << c.command;
        auto asked = handle->asked();
        ASSERT_FALSE(asked.empty()) << c.command;
        const auto& last = asked.back();
        EXPECT_EQ(last.kind, c.kind) << c.command;
        // Stops the test on a different number of filters, since the loop below indexes both lists
        // by the same position.
        ASSERT_EQ(last.request.filters.size(), c.filters.size()) << c.command;
        for (std::size_t i = 0; i < c.filters.size(); ++i) {
            EXPECT_EQ(last.request.filters[i].name, c.filters[i].name) << c.command;
            EXPECT_EQ(last.request.filters[i].extensions, c.filters[i].extensions) << c.command;
        }
        EXPECT_EQ(last.request.default_name, c.default_name) << c.command;
    }
    // One dialog for each command: none was skipped and none was asked twice.
    EXPECT_EQ(handle->asked().size(), std::size(cases));
    EXPECT_EQ(files_in(scratch.path()), before);
    EXPECT_TRUE(handle->take_events().empty());
    EXPECT_EQ(current_path(), std::nullopt);
    // An equal revision shows that the cancelled commands, adding an attachment among them, did
    // not edit the document.
    EXPECT_EQ(revision(), revision_before);
}

TEST_F(DialogBodies, PickPdfChecksThePathAsText) {
    struct Case {
        std::string answer;
        std::string expected;
    };
    // None of these files is created, so an accepted answer rests on the text alone. The extension
    // is compared without regard to case, and a leading dot is refused even when the extension
    // fits.
    const Case cases[] = {
        {"/docs/a.PDF", "ok:\"/docs/a.PDF\""},
        {"file:///docs/My%20File.pdf", "ok:\"/docs/My File.pdf\""},
        {"/docs/a.txt", "err:"},
        {"/docs/.hidden.pdf", "err:\"Hidden dot-files are not accepted for PDF workflows\""},
        {"smb://server/a.pdf", "err:\"Invalid dialog path: URL is not a valid path\""},
    };
    for (const auto& c : cases) {
        handle->script({c.answer});
        const std::string got = call("pick_pdf_dialog");
        // Only the beginning is compared; for the text file this asks for a refusal without fixing
        // its wording.
        EXPECT_TRUE(got.starts_with(c.expected)) << c.answer << " -> " << got;
    }
}

TEST_F(DialogBodies, PickImageReadsPngAndJpegByTheirFirstBytes) {
    const std::string png_head("\x89PNG\r\n\x1a\n", 8);
    const std::string jpeg_head("\xFF\xD8\xFF\xE0", 4);
    // The names mislead on purpose: a GIF and a JPEG called .png, and a PNG called .jpg. The
    // answer, and the type in the data URL, must follow the content.
    const fs::path gif = scratch.write("gif.png", open_document_test::to_bytes("GIF89a\x01\x00\x01\x00"));
    const fs::path jpeg = scratch.write("photo.png", open_document_test::to_bytes(jpeg_head + "rest"));
    const fs::path png = scratch.write("ok.jpg", open_document_test::to_bytes(png_head));
    // Two bytes that begin like a JPEG are too few to tell, so the file is refused as not being a
    // picture.
    const fs::path tiny = scratch.write("tiny.png", open_document_test::to_bytes("\xFF\xD8"));
    const fs::path at_limit = scratch.path() / "limit.png";
    // Exactly 32 × 1024 × 1024 bytes is still accepted; the next file is one byte longer and is
    // refused.
    write_sized(at_limit, png_head, 33'554'432);
    const fs::path over = scratch.path() / "over.png";
    write_sized(over, png_head, 33'554'433);
    const fs::path far_over = scratch.path() / "far.png";
    write_sized(far_over, png_head, 34'000'000);

    struct Case {
        std::string answer;
        std::string expected_prefix;
    };
    // The short pictures are compared in full: eight bytes give twelve base64 characters, the last
    // of them "=". The file at the limit starts with the same eight bytes but goes on with zeros,
    // so its expected text stops before the padding.
    const Case cases[] = {
        {gif.string(), "err:\"This file is not a PNG or JPEG picture.\""},
        {tiny.string(), "err:\"This file is not a PNG or JPEG picture.\""},
        {jpeg.string(), "ok:\"data:image/jpeg;base64,/9j/4HJlc3Q=\""},
        {"file://" + png.string(), "ok:\"data:image/png;base64,iVBORw0KGgo=\""},
        {over.string(), "err:\"This picture is 32 MB; the largest the editor places is 32 MB.\""},
        {far_over.string(), "err:\"This picture is 32 MB; the largest the editor places is 32 MB.\""},
        {(scratch.path() / "missing.png").string(), "err:\"The picture could not be read: No such file or directory"},
        {"http://example.com/a.png", "err:\"Invalid picture path: URL is not a valid path\""},
        {at_limit.string(), "ok:\"data:image/png;base64,iVBORw0KGgo"},
    };
    for (const auto& c : cases) {
        handle->script({c.answer});
        const std::string got = call("pick_image_dialog");
        // The message is cut to 200 characters because the largest answer runs to over 44 million.
        EXPECT_TRUE(got.starts_with(c.expected_prefix)) << c.answer << " -> " << got.substr(0, 200);
        if (c.answer == at_limit.string()) {
            // "ok:" + quoted data URL of 4/3 × 32 MiB.
            EXPECT_EQ(got.size(), 3 + 2 + std::string("data:image/png;base64,").size() + 44'739'244u);
        }
    }
}

TEST_F(DialogBodies, SaveAsWritesTheFileAndMakesItTheCurrentPath) {
    const fs::path original = scratch.write("original.pdf", simple_pdf());
    open(simple_pdf(), original.string());
    ASSERT_EQ(call("set_metadata", R"({"title":"Saved under a new name","author":null})"), "ok:null");
    // Removes the event of the title change, so that exactly one event, the one from the save, is
    // left to find.
    handle->take_events();
    const fs::path target = scratch.path() / "copy.pdf";
    // The dialog answers with a URL, while the command's answer and the current path must both be
    // the plain path.
    handle->script({"file://" + target.string()});
    EXPECT_EQ(call("save_pdf_as_dialog"), "ok:" + quoted(target.string()));
    // The dialog proposed the document's own name in its own folder.
    EXPECT_EQ(handle->asked().back().request.default_name, original.string());
    ASSERT_TRUE(fs::exists(target));
    EXPECT_EQ(current_path(), target.string());
    auto events = handle->take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "document-history");
    // After the save the history has to report the document as unmodified, since its content now
    // matches the new file.
    EXPECT_NE(events[0].second.find("\"modified\":false"), std::string::npos) << events[0].second;
    // The structural check runs only where qpdf is installed; the reopening below runs in any
    // case.
    if (open_document_test::have_qpdf()) {
        auto check = open_document_test::run_qpdf({"--check", target.string()});
        EXPECT_EQ(check.exit_code, 0) << check.output;
    }
    // Reading the title back from disk shows that the unsaved edit went into the file and not just
    // the bytes first opened.
    auto reopened = OpenDocument::open_bytes_with_password(open_document_test::read_file(target), std::nullopt);
    ASSERT_TRUE(reopened.has_value());
    EXPECT_EQ(reopened->document_info().title, "Saved under a new name");
}

// The file saved under a new name is the document's file from then on: a
// change another program makes to it is seen as one of the file opened, and
// Save does not write over it unasked.
TEST_F(DialogBodies, SaveAsTakesTheStampOfTheFileItWrote) {
    // The fixture does not register this group, which the test needs for save_pdf and
    // file_changed_on_disk.
    commands::register_save_commands(dispatcher);
    open(simple_pdf(), scratch.write("original.pdf", simple_pdf()).string());
    const fs::path target = scratch.path() / "copy.pdf";
    handle->script({target.string()});
    ASSERT_EQ(call("save_pdf_as_dialog"), "ok:" + quoted(target.string()));
    EXPECT_EQ(call("file_changed_on_disk"), "ok:false");

    // Three pages against our two, so the other program's bytes cannot equal what this document
    // would write.
    const Bytes theirs = simple_pdf(3);
    const fs::path written = scratch.write("theirs.tmp", theirs);
    // The rename puts a different file in place of the one saved, as programs do that write a
    // temporary file first.
    fs::rename(written, target);
    EXPECT_EQ(call("file_changed_on_disk"), "ok:true");
    // Gives the document a change of its own, so the save below has something it could write over
    // the other file.
    ASSERT_EQ(call("set_metadata", R"({"title":"mine","author":null})"), "ok:null");
    const std::string path_args = nlohmann::json({{"path", target.string()}}).dump();
    // The text before the colon is the fixed part of the refusal, so only that is compared.
    EXPECT_TRUE(call("save_pdf", path_args).starts_with("err:\"file-changed-on-disk: "));
    EXPECT_EQ(open_document_test::read_file(target), theirs);
}

// Save As onto the document's own file after another program changed it:
// the file chooser's question about replacing a file does not tell of that
// change, so it is refused as Save refuses it, and written only on the
// answer to overwrite.
TEST_F(DialogBodies, SaveAsOntoItsOwnChangedFileAsksAsSaveDoes) {
    commands::register_save_commands(dispatcher);
    // Both commands must keep the same rule. Each round opens a fresh document and uses its own
    // target name, so nothing carries over from the round before.
    for (const std::string command : {"save_pdf_as_dialog", "save_unsigned_copy_as_dialog"}) {
        SCOPED_TRACE(command);
        open(simple_pdf(), scratch.write("original.pdf", simple_pdf()).string());
        const fs::path own = scratch.path() / (command + ".pdf");
        // The first save makes this the document's own file; only then is choosing it again a save
        // onto itself.
        handle->script({own.string()});
        ASSERT_EQ(call(command), "ok:" + quoted(own.string()));

        const Bytes theirs = simple_pdf(3);
        fs::rename(scratch.write("theirs.tmp", theirs), own);
        ASSERT_EQ(call("set_metadata", R"({"title":"mine","author":null})"), "ok:null");
        handle->script({own.string()});
        const std::string refused = call(command);
        EXPECT_TRUE(refused.starts_with("err:\"file-changed-on-disk: ")) << refused;
        // The refusal must leave the other program's bytes exactly as they were, and the document
        // must keep its path.
        EXPECT_EQ(open_document_test::read_file(own), theirs);
        EXPECT_EQ(current_path(), own.string());

        handle->script({own.string()});
        // The same dialog answer as before, now with consent to overwrite, goes through although
        // the file on disk is still the changed one.
        EXPECT_EQ(call(command, R"({"overwriteChanged":true})"), "ok:" + quoted(own.string()));
        EXPECT_NE(open_document_test::read_file(own), theirs);
        // The overwrite takes a new stamp, so the file just written does not count as changed by
        // someone else.
        EXPECT_EQ(call("file_changed_on_disk"), "ok:false");
    }
}

TEST_F(DialogBodies, RecoveryCopiesAreWrittenAndSaveAsEmptiesTheActiveSlot) {
    bodies::register_print_bodies(dispatcher);
    // The folder is only named here, not created, so the counter below has to cope with its
    // absence.
    const fs::path root = scratch.path() / "recovery";
    auto copies = [&] {
        std::size_t n = 0;
        std::error_code ec;
        // With an error code the iterator does not throw on a missing folder but equals the end
        // iterator, and the count is 0.
        for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it)
            if (it->path().filename() == "document.pdf") ++n;
        return n;
    };
    // Without a managed recovery state the command answers with an error; the state is added only
    // after this check.
    EXPECT_EQ(call("write_recovery_copy"), "err:\"the recovery folder is not available\"");
    dispatcher.manage(std::make_shared<recovery::RecoveryState>(root));
    open(simple_pdf(), (scratch.path() / "a.pdf").string());
    // An unmodified document is no error: the command answers null but writes no copy. After the
    // title change the same call writes one.
    EXPECT_EQ(call("write_recovery_copy"), "ok:null");
    EXPECT_EQ(copies(), 0u);  // nothing unsaved yet
    ASSERT_EQ(call("set_metadata", R"({"title":"unsaved","author":null})"), "ok:null");
    EXPECT_EQ(call("write_recovery_copy"), "ok:null");
    EXPECT_EQ(copies(), 1u);
    // Once the work is saved under a new name its recovery copy is no longer needed, so the count
    // has to fall from 1 back to 0.
    handle->script({(scratch.path() / "b.pdf").string()});
    EXPECT_EQ(call("save_pdf_as_dialog"), "ok:" + quoted((scratch.path() / "b.pdf").string()));
    EXPECT_EQ(copies(), 0u);
}

TEST_F(DialogBodies, FailedSaveAsKeepsTheOldPath) {
    const fs::path original = scratch.write("original.pdf", simple_pdf());
    open(simple_pdf(), original.string());
    // A folder where the file should go: the save itself fails.
    fs::create_directory(scratch.path() / "taken.pdf");
    struct Case {
        std::string answer;
        std::string expected_prefix;
    };
    // The cases fail at different stages: writing onto a folder, reaching the output folder, the
    // extension, and a URL that names another host. At each of them the old path has to stay.
    const Case cases[] = {
        {(scratch.path() / "taken.pdf").string(), "err:\"Failed to save PDF"},
        {(scratch.path() / "no-such-folder" / "a.pdf").string(), "err:\"Cannot access output directory: "},
        {(scratch.path() / "a.txt").string(), "err:\"Unsupported file extension '.txt'. Allowed: pdf\""},
        {"file://elsewhere/a.pdf", "err:\"Invalid dialog path: URL is not a valid path\""},
    };
    for (const auto& c : cases) {
        // Emptied in each round, so the check at the end of the loop speaks for this save alone.
        handle->take_events();
        handle->script({c.answer});
        const std::string got = call("save_pdf_as_dialog");
        EXPECT_TRUE(got.starts_with(c.expected_prefix)) << c.answer << " -> " << got;
        EXPECT_EQ(current_path(), original.string());
        EXPECT_TRUE(handle->take_events().empty());
    }
    // The extension is refused before anything is written, so no file of that name is left behind.
    EXPECT_FALSE(fs::exists(scratch.path() / "a.txt"));
}

TEST_F(DialogBodies, SaveAsWithoutADocumentAnswersNoDocument) {
    // The dialog has an answer ready, so the error comes from the missing document and not from a
    // cancel.
    handle->script({(scratch.path() / "a.pdf").string()});
    EXPECT_EQ(call("save_pdf_as_dialog"), "err:\"No PDF file open\"");
    EXPECT_FALSE(fs::exists(scratch.path() / "a.pdf"));
}

TEST_F(DialogBodies, SaveUnsignedCopyDropsTheSignatureAndMovesThePath) {
    auto fixture = open_document_test::signed_document();
    const fs::path original = scratch.write("signed.pdf", fixture.bytes);
    open(fixture.bytes, original.string());
    const fs::path target = scratch.path() / "unsigned.pdf";
    handle->script({target.string()});
    EXPECT_EQ(call("save_unsigned_copy_as_dialog"), "ok:" + quoted(target.string()));
    // The proposed name stays in the original's folder and puts "-unsigned" before the extension:
    // signed.pdf becomes signed-unsigned.pdf.
    EXPECT_EQ(handle->asked().back().request.default_name, (scratch.path() / "signed-unsigned.pdf").string());
    EXPECT_EQ(current_path(), target.string());
    const std::string written = open_document_test::to_string(open_document_test::read_file(target));
    // /ByteRange is the entry in which a PDF signature states the bytes it covers, so it must not
    // appear in the written copy.
    EXPECT_EQ(written.find("/ByteRange"), std::string::npos);
    // The signed original stays on disk byte for byte; only the document's current path moves to
    // the copy.
    EXPECT_EQ(open_document_test::read_file(original), fixture.bytes);
}

}  // namespace

}  // namespace dialog_bodies_test
