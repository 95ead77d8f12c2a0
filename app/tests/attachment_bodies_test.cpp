// The attachment dialogs with scripted dialog answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "folivane_lib/app_state.hpp"
#include "folivane_lib/atomic_file.hpp"
#include "folivane_lib/bodies/attachment_bodies.hpp"
#include "folivane_lib/commands/history_commands.hpp"
#include "folivane_lib/open_document_pages.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "open_document_fixtures.hpp"
#include "scripted_handle.hpp"

namespace attachment_bodies_test {

namespace {

using namespace bodies_test;
using open_document_test::Bytes;
using open_document_test::ScratchDir;
using open_document_test::to_bytes;
namespace fs = std::filesystem;

// The save test compares whole answers, so the order and spacing of this list have to match the
// refusal text exactly.
const std::string ALLOWED_TEXT = "Allowed: pdf, txt, xml, json, csv, png, jpg, jpeg, bin, zip";

// Each test gets its own state, dispatcher and scripted handle. The history commands are
// registered as well because one test undoes an added attachment through the dispatcher.
class AttachmentBodies : public ::testing::Test {
protected:
    AttachmentBodies() : dispatcher(2, 2) {
        state = std::make_shared<AppState>();
        handle = std::make_shared<ScriptedHandle>();
        state->set_app_handle(handle);
        dispatcher.manage(state);
        register_history_commands(dispatcher);
        bodies::register_attachment_bodies(dispatcher);
    }
    // Puts a one-page document into the session book. Without a path the document has no file of
    // its own. A failed ASSERT in here ends only this helper, and the test that called it goes on.
    void open_with(std::vector<std::pair<std::string, std::string>> attachments,
                   std::optional<std::string> path = std::nullopt) {
        std::string text = folivane_test::simple_document(1);
        auto doc = OpenDocument::open_bytes_with_password(Bytes(text.begin(), text.end()), std::nullopt);
        ASSERT_TRUE(doc.has_value()) << doc.error();
        // The attachments go in while this function still owns the document. After the move into
        // the book, `doc` must not be used again.
        for (const auto& [name, data] : attachments) {
            auto added = pdf_session::add_attachment(*doc, name, to_bytes(data), "application/octet-stream");
            ASSERT_TRUE(added.has_value()) << added.error();
        }
        state->with_sessions([&](AppState::Book& book, AppState::DocSlot& slot, AppState::PathSlot& p) {
            return book.open(slot, p, std::move(*doc), std::move(path));
        });
    }
    // The answer comes back as one string: "ok:" or "err:" followed by the JSON of the result or
    // of the error.
    std::string call(std::string name, std::string json = "{}") {
        return call_and_wait(dispatcher, handle, std::move(name), std::move(json));
    }
    // An error becomes a single entry in angle brackets, so a test that expects an empty list
    // fails when the document could not be read, instead of passing by accident.
    std::vector<std::string> names() {
        auto list =
            state->with_document([](const OpenDocument& doc) -> std::expected<std::vector<std::string>, std::string> {
                std::vector<std::string> out;
                for (const auto& a : pdf_session::list_attachments(doc)) out.push_back(a.name);
                return out;
            });
        return list ? *list : std::vector<std::string>{"<" + list.error() + ">"};
    }

    Dispatcher dispatcher;
    std::shared_ptr<AppState> state;
    std::shared_ptr<ScriptedHandle> handle;
    ScratchDir scratch;
};

TEST_F(AttachmentBodies, SaveChecksTheNameThenThePathThenReplacesTheFile) {
    // The three names part ways at different checks: run.sh is stopped by its own name although it
    // is attached, report.docx gets as far as the chosen path, and report.zip goes through.
    open_with({{"run.sh", "echo hi"}, {"report.docx", "PK-docx"}, {"report.zip", "PK-zip"}});
    // The old content has 24 bytes and the new only 6, so a write over the old file without
    // cutting it short would leave a tail that the last comparison sees.
    const fs::path existing = scratch.write("report.zip", to_bytes("older and longer content"));
    struct Case {
        std::string name;
        std::optional<std::string> answer;  // none: no dialog may show
        std::string expected;
    };
    // The first four names are refused before a dialog shows; a name of two spaces counts as
    // empty. The fifth is refused only after the user has chosen a path, because of that path's
    // extension.
    const Case cases[] = {
        {"run.sh", std::nullopt, "err:\"Attachment 'run.sh' has a blocked executable/script extension\""},
        {"  ", std::nullopt, "err:\"Attachment name is empty\""},
        {"a/b.txt", std::nullopt, "err:\"Attachment name must not contain path separators\""},
        {"missing.txt", std::nullopt, "err:\"Attachment 'missing.txt' not found\""},
        {"report.docx", (scratch.path() / "report.docx").string(),
         "err:\"Unsupported file extension '.docx'. " + ALLOWED_TEXT + "\""},
        {"report.zip", existing.string(), "ok:" + nlohmann::json(existing.string()).dump()},
    };
    for (const auto& c : cases) {
        // The handle keeps its list of dialogs across the loop, so each case is judged by the
        // growth: one more with a scripted answer, none without.
        const std::size_t asked_before = handle->asked().size();
        if (c.answer) handle->script({*c.answer});
        EXPECT_EQ(call("save_attachment_dialog", nlohmann::json{{"name", c.name}}.dump()), c.expected) << c.name;
        auto asked = handle->asked();
        EXPECT_EQ(asked.size(), asked_before + (c.answer ? 1 : 0)) << c.name;
        if (c.answer) {
            // The dialog proposes the attachment's own name as the file name.
            EXPECT_EQ(asked.back().request.default_name, c.name);
        }
    }
    EXPECT_FALSE(fs::exists(scratch.path() / "report.docx"));
    EXPECT_EQ(open_document_test::read_file(existing), to_bytes("PK-zip"));
}

TEST_F(AttachmentBodies, AFailedWriteLeavesTheChosenFileAsItWas) {
    open_with({{"data.bin", "new bytes"}});
    const fs::path existing = scratch.write("data.bin", to_bytes("the user's old file"));
    // The hook returns an error number for the one step that is to fail and 0 for the others. It
    // is set through a free function and not on the fixture, so it must be taken out by hand, here
    // right after the call.
    atomic_file::testing::set_fault_hook(
        [](atomic_file::testing::Step step) { return step == atomic_file::testing::Step::WriteTemp ? ENOSPC : 0; });
    handle->script({existing.string()});
    const std::string got = call("save_attachment_dialog", R"({"name":"data.bin"})");
    atomic_file::testing::set_fault_hook({});
    // Only the prefix is compared; the reason that follows it is left open.
    EXPECT_TRUE(got.starts_with("err:\"Failed to write attachment: ")) << got;
    EXPECT_EQ(open_document_test::read_file(existing), to_bytes("the user's old file"));
}

// An attached PDF saved by the open document's own name, or by a second
// name of its file, would replace it unseen: the next save writes it back.
TEST_F(AttachmentBodies, SavingNeverReplacesTheOpenDocumentsFile) {
    const Bytes own_bytes = to_bytes(folivane_test::simple_document(1));
    const fs::path own = scratch.write("report.pdf", own_bytes);
    const fs::path second = scratch.path() / "second-name.pdf";
    // A hard link is a second name for the same file. The two paths differ as text, so only a
    // comparison of the files themselves can tell that both mean the open document.
    fs::create_hard_link(own, second);
    open_with({{"inner.pdf", "attached bytes"}}, own.string());
    for (const fs::path& chosen : {own, second}) {
        SCOPED_TRACE(chosen.string());
        handle->script({chosen.string()});
        EXPECT_EQ(call("save_attachment_dialog", R"({"name":"inner.pdf"})"),
                  "err:\"Failed to write attachment: the output is the open document's own file; choose another "
                  "name for the attachment\"");
        EXPECT_EQ(open_document_test::read_file(own), own_bytes);
    }
    // The same attachment goes to a new name in the same folder, which shows that the refusal
    // depends on the file chosen and not on the folder or the .pdf extension.
    const fs::path beside = scratch.path() / "inner.pdf";
    handle->script({beside.string()});
    EXPECT_EQ(call("save_attachment_dialog", R"({"name":"inner.pdf"})"),
              "ok:" + nlohmann::json(beside.string()).dump());
    EXPECT_EQ(open_document_test::read_file(beside), to_bytes("attached bytes"));
}

TEST_F(AttachmentBodies, AddEmbedsThePickedFileAsOneUndoableStep) {
    open_with({});
    const fs::path picked = scratch.write("notes.txt", to_bytes("attached text"));
    // Throws away the events recorded so far, so that the count below covers the add alone.
    handle->take_events();
    // The picker may answer with a file URL; the body has to turn it into a plain path before it
    // reads the file.
    handle->script({"file://" + picked.string()});
    const std::string got = call("add_attachment_dialog");
    // The size is the length of "attached text", 8 + 1 + 4 = 13 bytes. The type is the general one
    // even for a .txt file.
    EXPECT_EQ(got,
              "ok:[{\"name\":\"notes.txt\",\"size_bytes\":13,\"description\":\"\","
              "\"mime_type\":\"application/octet-stream\",\"creation_date\":\"\"}]")
        << got;
    auto events = handle->take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].second.find("\"undoLabel\":\"add-attachment\""), std::string::npos) << events[0].second;
    // A single undo takes the attachment out again, so the add was recorded as one step.
    EXPECT_TRUE(call("undo_document").starts_with("ok:{\"applied\":true"));
    EXPECT_TRUE(names().empty());
}

TEST_F(AttachmentBodies, AddRefusesBeforeReadingOrChanging) {
    open_with({});
    // The extension is in capitals, so the blocked list has to match without regard to case.
    const fs::path exe = scratch.write("Setup.EXE", to_bytes("MZ"));
    const fs::path big = scratch.path() / "big.bin";
    { std::ofstream(big, std::ios::binary) << "x"; }
    // Growing the file with truncate gives it a size without writing the data. It needs an
    // existing file, hence the one-byte write first. The size is one byte over the limit:
    // 268435456 + 1.
    ASSERT_EQ(::truncate(big.c_str(), 268'435'457), 0);
    struct Case {
        std::string answer;
        std::string expected_prefix;
    };
    // Each answer fails at a different point: the name's extension, the size, opening the file, a
    // path that ends in a slash and so has no file name, and a URL that is not a file URL.
    const Case cases[] = {
        {exe.string(), "err:\"Attachment 'Setup.EXE' has a blocked executable/script extension\""},
        {big.string(),
         "err:\"Failed to read selected attachment: the file is 268435457 bytes; the limit is 268435456\""},
        {(scratch.path() / "gone.txt").string(), "err:\"Failed to read selected attachment: No such file or directory"},
        {scratch.path().string() + "/", "err:\"Attachment path has no valid file name\""},
        {"https://example.com/a.txt", "err:\"Invalid attachment path: URL is not a valid path\""},
    };
    handle->take_events();
    for (const auto& c : cases) {
        handle->script({c.answer});
        const std::string got = call("add_attachment_dialog");
        // A prefix is enough because the text for a missing file may go on after the system's
        // message.
        EXPECT_TRUE(got.starts_with(c.expected_prefix)) << c.answer << " -> " << got;
    }
    // Checked once after the loop: events were cleared before it, so a change made by any of the
    // five answers would still show here.
    EXPECT_TRUE(handle->take_events().empty());
    EXPECT_TRUE(names().empty());
}

TEST_F(AttachmentBodies, SaveWithoutADocumentShowsNoDialog) {
    // The name itself is acceptable, so the answer comes from the missing document, and it comes
    // before the user is asked for a path.
    EXPECT_EQ(call("save_attachment_dialog", R"({"name":"a.txt"})"), "err:\"No PDF file open\"");
    EXPECT_TRUE(handle->asked().empty());
}

}  // namespace

}  // namespace attachment_bodies_test
