// Compression, passwords, metadata removal, attachments, image export, web
// links, page text, search, outline and the watermark through the dispatcher.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "command_harness.hpp"
#include "doc_fixtures.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/commands/session_commands.hpp"
#include "folivane_lib/pdf_session.hpp"
#include "folivane_test/peer_tools.hpp"
#include "open_document_fixtures.hpp"

namespace document_commands_test {

namespace {

using namespace command_test;
namespace odt = open_document_test;
namespace df = doc_fixtures;
namespace fs = std::filesystem;

// Drops the "ok:" prefix and parses the rest. An error answer is recorded as a failure, with its
// text, and yields a null value instead of being parsed.
nlohmann::json ok_json(const std::string& answer) {
    EXPECT_TRUE(answer.starts_with("ok:")) << answer;
    return answer.starts_with("ok:") ? nlohmann::json::parse(answer.substr(3)) : nlohmann::json();
}

// Errors travel as JSON strings, so the expected text is quoted and escaped here too: err("No PDF
// file open") gives err:"No PDF file open". Checks that compare only the start of an error write
// the opening quote by hand.
std::string err(std::string_view text) { return "err:" + nlohmann::json(std::string(text)).dump(); }

// Returns the path as a JSON string with its quotes, ready to be spliced into the raw argument
// literals.
std::string quoted(const fs::path& p) { return nlohmann::json(p.string()).dump(); }

struct DocHarness : Harness {
    DocHarness() {
        register_document_commands(dispatcher);
        register_session_commands(dispatcher);
    }
    void open_bytes(const std::string& pdf, std::optional<std::string> password = std::nullopt) {
        open(odt::open_ok(odt::to_bytes(pdf), std::move(password)));
    }
    nlohmann::json history() { return ok_json(call("get_document_history")); }
    // Renders each page of the open document to Base64 image data, one string per page, so that
    // two states can be compared as plain strings. At a scale of 0.25 a 612 by 792 point page is
    // only about 153 by 198 pixels. It needs an open document whose pages all render, because the
    // results are unwrapped without a check.
    std::vector<std::string> renders() {
        return *state->with_document([](const OpenDocument& d) -> std::expected<std::vector<std::string>, std::string> {
            std::vector<std::string> out;
            for (std::uint32_t i = 0; i < d.engine()->page_count(); ++i)
                out.push_back(pdf_session::render_page(*d.render_doc(), i, 0.25F).value().data_base64);
            return out;
        });
    }
};

TEST(CompressCommand, WritesTheCopyAndReplacesTheOpenModelOnlyWhenAsked) {
    df::ScratchHome home;
    DocHarness h;
    h.open_bytes(df::text_document({"One", "Two"}));
    const fs::path out = home.docs("small.pdf");
    const auto result = ok_json(h.call("compress_pdf", R"({"outputPath":)" + quoted(out) + "}"));
    // The reported size must be that of the file on disk, not an estimate.
    EXPECT_EQ(result["bytes_after"], fs::file_size(out));
    // Writing a copy is not an edit: it adds no undo step and leaves nothing recorded on the
    // handle.
    EXPECT_EQ(h.history()["canUndo"], false);
    EXPECT_TRUE(h.handle->take().empty());
    EXPECT_EQ(odt::open_ok(odt::read_file(out)).document_info().page_count, 2u);

    // The output is the copy written a moment ago. It may be overwritten, since the document was
    // opened from bytes and this is not its own file.
    const auto replaced =
        ok_json(h.call("compress_pdf", R"({"outputPath":)" + quoted(out) + R"(,"replaceOpen":true})"));
    EXPECT_EQ(replaced["bytes_after"], fs::file_size(out));
    EXPECT_EQ(h.history()["undoLabel"], "compress");
    EXPECT_EQ(h.history()["modified"], true);
    // Replacing the model is one undo step, and taking it back also clears the modified mark.
    ok_json(h.call("undo_document"));
    EXPECT_EQ(h.history()["modified"], false);

    const fs::path txt = home.docs("small.txt");
    EXPECT_EQ(h.call("compress_pdf", R"({"outputPath":)" + quoted(txt) + "}"),
              err("Unsupported file extension '.txt'. Allowed: pdf"));
    // The extension is refused before anything is created at the output path.
    EXPECT_FALSE(fs::exists(txt));
}

// A copy written over the open document's own file would be undone, unseen,
// by the next save: the copy mode refuses it, under any spelling of the
// path, and leaves the file as it was; the replace mode writes there.
TEST(CompressCommand, ACopyIsNeverWrittenOverTheOpenDocumentsOwnFile) {
    df::ScratchHome home;
    DocHarness h;
    const fs::path own = home.docs("own.pdf");
    {
        std::ofstream file(own, std::ios::binary);
        // The 3000 equal letters sit in an uncompressed content stream, which leaves plenty to
        // save. Without them the compressed copy might not be smaller, and the command would then
        // refuse for another reason.
        file << df::text_document({std::string(3000, 'a'), "Two"});
    }
    const auto before = odt::read_file(own);
    // The path passed here is what ties the open document to its file; the bytes alone would not
    // make the output its own file.
    h.open(odt::open_ok(before), own.string());
    const std::string refused =
        err("Failed to compress PDF: the output is the open document's own file; choose another name for the "
            "compressed copy, or compress and replace the open document");
    // The second spelling is ".../Documents/./own.pdf". It differs as text but names the same
    // file, so comparing the strings would miss it.
    for (const fs::path& spelled : {own, own.parent_path() / "." / own.filename()}) {
        EXPECT_EQ(h.call("compress_pdf", R"({"outputPath":)" + quoted(spelled) + "}"), refused);
        EXPECT_EQ(odt::read_file(own), before);
    }
    ok_json(h.call("compress_pdf", R"({"outputPath":)" + quoted(own) + R"(,"replaceOpen":true})"));
    // The replace mode has really rewritten the file: it is now smaller than the bytes read
    // before.
    EXPECT_LT(fs::file_size(own), before.size());
    EXPECT_EQ(h.history()["undoLabel"], "compress");
}

// A document that cannot shrink: its own compressed copy. Neither mode writes
// a file or changes the open document, and the answer says by how much the
// copy would have grown.
TEST(CompressCommand, WritesNothingWhenTheCopyIsNotSmaller) {
    df::ScratchHome home;
    const fs::path first = home.docs("first.pdf");
    {
        // The first harness only produces the compressed file and ends with this block. The second
        // one starts with an empty history, so the canUndo checks below concern its own calls
        // alone.
        DocHarness h;
        h.open_bytes(df::text_document({std::string(3000, 'a'), "Two"}));
        ok_json(h.call("compress_pdf", R"({"outputPath":)" + quoted(first) + "}"));
    }
    DocHarness h;
    h.open(odt::open_ok(odt::read_file(first)));
    const fs::path again = home.docs("again.pdf");
    // Both modes use the same output path. The second round can check that the file is absent only
    // because the first round wrote nothing.
    for (const char* replace : {"false", "true"}) {
        const std::string answer =
            h.call("compress_pdf", R"({"outputPath":)" + quoted(again) + R"(,"replaceOpen":)" + replace + "}");
        // The marker and the tail are searched for separately, because the number of bytes between
        // them is not fixed here.
        EXPECT_TRUE(answer.find("document-already-compact: ") != std::string::npos) << answer;
        EXPECT_TRUE(answer.find(" bytes larger; the copy was not written") != std::string::npos) << answer;
        EXPECT_FALSE(fs::exists(again));
        EXPECT_EQ(h.history()["canUndo"], false);
    }
}

TEST(PasswordCommands, ProtectedCopiesAndRemovingTheProtection) {
    df::ScratchHome home;
    DocHarness h;
    h.open_bytes(df::text_document({"Secret"}));
    EXPECT_EQ(h.call("password_removal_state"), R"(ok:"not-protected")");
    struct Case {
        std::string user, owner;
        // Passwords that open the copy with the owner's rights.
        std::vector<std::string> owners;
    };
    // With both passwords set, only "o1" gives the owner's rights. With the owner password left
    // empty, the user password "u2" takes that role, so the copy never ends up with an empty owner
    // password.
    const Case cases[] = {{"u1", "o1", {"o1"}}, {"u2", "", {"u2"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user + "/" + c.owner);
        // Both cases write to the same name, so the second also shows that an earlier protected
        // copy can be overwritten.
        const fs::path out = home.docs("locked.pdf");
        EXPECT_EQ(
            h.call("encrypt_pdf",
                   nlohmann::json({{"userPassword", c.user}, {"ownerPassword", c.owner}, {"outputPath", out.string()}})
                       .dump()),
            "ok:null");
        const auto bytes = odt::read_file(out);
        // Without a password the copy must not open, while the user password opens it in both
        // cases.
        EXPECT_FALSE(pdf_session::OpenDocument::open_bytes_checked(bytes, std::nullopt).has_value());
        auto opened = pdf_session::OpenDocument::open_bytes_checked(bytes, c.user);
        ASSERT_TRUE(opened.has_value());
        // The empty password is never an owner password of the copy.
        EXPECT_FALSE(pdf_session::opened_as_owner(opened->document(), ""));
        for (const auto& owner : c.owners) EXPECT_TRUE(pdf_session::opened_as_owner(opened->document(), owner));
    }
    // Only the written copies are protected. The open document keeps its state and gets no undo
    // step, which is why decrypt_pdf then finds nothing to remove.
    EXPECT_EQ(h.call("password_removal_state"), R"(ok:"not-protected")");
    EXPECT_EQ(h.history()["canUndo"], false);
    EXPECT_EQ(h.call("decrypt_pdf"), err("Document is not encrypted"));
    EXPECT_EQ(h.call("encrypt_pdf",
                     R"({"userPassword":"a","ownerPassword":"b","outputPath":)" + quoted(home.docs("x.txt")) + "}"),
              err("Unsupported file extension '.txt'. Allowed: pdf"));
}

// The protected copy never replaces the open document's own file, by
// whichever name the file chooser gives it: the document stays unprotected,
// and its next save would write it back unseen.
TEST(PasswordCommands, TheProtectedCopyNeverReplacesTheOpenDocumentsFile) {
    df::ScratchHome home;
    const std::string pdf = df::text_document({"Mine"});
    const fs::path own = home.docs("report.pdf");
    { std::ofstream(own, std::ios::binary) << pdf; }
    // The two links reach the same file in different ways. Resolving the symbolic link leads back
    // to the original path, but a hard link is an equal second name that no path resolution
    // reveals, so only the identity of the file itself can tell. Both lie in Desktop, an allowed
    // export location, so the location is not what gets them refused.
    fs::create_directory_symlink(home.docs(), home.desktop("linked"));
    fs::create_hard_link(own, home.desktop("second-name.pdf"));
    DocHarness h;
    h.open(odt::open_ok(odt::to_bytes(pdf)), own.string());
    const std::string refused =
        err("Failed to write encrypted PDF: the output is the open document's own file; choose another name for the "
            "protected copy");
    struct Case {
        std::string name;
        fs::path output;
        std::string expected;
    };
    // The path with ".." also leads to the open file, but it is turned down for its form before
    // the files are compared, hence the different message.
    const Case cases[] = {
        {"the same path", own, refused},
        {"through a linked folder", home.desktop("linked") / "report.pdf", refused},
        {"a second name of the file", home.desktop("second-name.pdf"), refused},
        {"through a parent step", home.docs() / ".." / "Documents" / "report.pdf",
         err("Path traversal components are not accepted")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            h.call("encrypt_pdf",
                   nlohmann::json({{"userPassword", "u"}, {"ownerPassword", "o"}, {"outputPath", c.output.string()}})
                       .dump()),
            c.expected);
        // The bytes are compared after each refusal, since an error answer alone would not show
        // that the file was left untouched.
        EXPECT_EQ(odt::read_file(own), odt::to_bytes(pdf));
    }
    // Beside it, the copy is written as before.
    EXPECT_EQ(h.call("encrypt_pdf", nlohmann::json({{"userPassword", "u"},
                                                    {"ownerPassword", "o"},
                                                    {"outputPath", home.docs("report-protected.pdf").string()}})
                                        .dump()),
              "ok:null");
    // An answer of "ok:null" does not prove protection; the written file must also fail to open
    // without a password.
    EXPECT_FALSE(
        pdf_session::OpenDocument::open_bytes_checked(odt::read_file(home.docs("report-protected.pdf")), std::nullopt)
            .has_value());
}

TEST(PasswordCommands, ADocumentOpenedWithItsUserPassword) {
    df::ScratchHome home;
    // A protected file with text, a title and an XFA-less form.
    df::TextDocOptions options;
    // The first extra object is number 3, after the page tree and the font, so the trailer says
    // "/Info 3 0 R".
    options.info = df::extra_ref(0);
    options.extra_objects = {"<< /Title (Quarterly) /Author (Ada) >>"};
    auto plain = odt::open_ok(odt::to_bytes(df::text_document({"Hello", "World"}, options)));
    const fs::path locked = home.docs("locked.pdf");
    // The file is protected through the document model and not through the command, so this test
    // does not depend on encrypt_pdf.
    ASSERT_TRUE(plain.encrypt("user", "owner", locked).has_value());

    DocHarness h;
    // The user password is enough to read text, labels and document information, but not to remove
    // the protection.
    h.open(odt::open_ok(odt::read_file(locked), "user"));
    EXPECT_TRUE(h.call("extract_page_text", R"({"pageIndex":1})").starts_with(R"(ok:"World)"));
    EXPECT_EQ(h.call("get_page_labels"), R"(ok:["1","2"])");
    EXPECT_EQ(h.call("check_xfa"), "ok:false");
    const auto info = ok_json(h.call("get_document_info"));
    EXPECT_EQ(info["title"], "Quarterly");
    EXPECT_EQ(info["author"], "Ada");
    EXPECT_EQ(h.call("password_removal_state"), R"(ok:"needs-owner-password")");

    // "user" did open this document, yet it is refused here because removal asks for the owner
    // password. The wrong attempt leaves the history empty.
    EXPECT_EQ(h.call("decrypt_pdf", R"({"password":"user"})"),
              err("password-incorrect: that password does not open this PDF."));
    EXPECT_EQ(h.history()["canUndo"], false);
    EXPECT_EQ(h.call("decrypt_pdf", R"({"password":"owner"})"), "ok:null");
    EXPECT_EQ(h.call("password_removal_state"), R"(ok:"not-protected")");
    EXPECT_EQ(h.history()["undoLabel"], "remove-password");
    // Undo brings back the protection along with the rights the document was opened with, so the
    // owner password is needed again.
    ok_json(h.call("undo_document"));
    EXPECT_EQ(h.call("password_removal_state"), R"(ok:"needs-owner-password")");

    // Opened with the owner password, the document already has the rights for removal, and
    // decrypt_pdf needs no password argument.
    DocHarness owner;
    owner.open(odt::open_ok(odt::read_file(locked), "owner"));
    EXPECT_EQ(owner.call("password_removal_state"), R"(ok:"ready")");
    EXPECT_EQ(owner.call("decrypt_pdf"), "ok:null");
}

TEST(MetadataCommand, RemovesTheIdentifyingEntriesWhereverInfoIs) {
    struct Case {
        std::string name;
        df::TextDocOptions options;
    };
    df::TextDocOptions referenced;
    // Here the information dictionary is object 3 and the metadata stream, which the catalog
    // points to, is object 4.
    referenced.info = df::extra_ref(0);
    referenced.extra_objects = {"<< /Title (T) /Author (A) /Subject (S) /Keywords (K) /Creator (C) /Producer (P) >>",
                                "<< /Type /Metadata /Subtype /XML /Length 0 >>\nstream\n\nendstream"};
    referenced.catalog_extra = "/Metadata " + df::extra_ref(1);
    df::TextDocOptions direct;
    // Here the dictionary stands in the trailer itself and has no object number, so a removal that
    // only edits numbered objects would miss it.
    direct.info = "<< /Title (T) /Author (A) /Producer (P) >>";
    for (const Case& c : {Case{"referenced", referenced}, Case{"direct", direct}}) {
        SCOPED_TRACE(c.name);
        DocHarness h;
        h.open_bytes(df::text_document({"x"}, c.options));
        EXPECT_EQ(ok_json(h.call("get_document_info"))["title"], "T");
        EXPECT_EQ(h.call("redact_metadata"), "ok:null");
        EXPECT_EQ(h.history()["undoLabel"], "remove-metadata");
        const auto after = ok_json(h.call("get_document_info"));
        EXPECT_TRUE(after["title"].is_null());
        EXPECT_TRUE(after["author"].is_null());
        // Looks into the model itself, because get_document_info could answer null while entries
        // were still stored. The catalog's metadata stream has to go as well, since it can repeat
        // the same facts.
        h.state->with_document([](const OpenDocument& d) -> std::expected<void, std::string> {
            EXPECT_FALSE(d.catalog()->has("Metadata"));
            const auto* info = d.document().trailer.find("Info");
            // Either outcome passes: the whole Info entry is gone, or it remains without the six
            // identifying keys.
            if (info) {
                auto resolved = d.document().dereference(*info);
                if (resolved && resolved->second->if_dict()) {
                    for (const char* key : {"Title", "Author", "Subject", "Keywords", "Creator", "Producer"})
                        EXPECT_FALSE(resolved->second->if_dict()->has(key)) << key;
                }
            }
            return {};
        });
    }
}

TEST(AttachmentCommands, AddListExtractRemove) {
    DocHarness h;
    // No document is open yet, and still the answer is about the name: the extension is checked
    // first. The next call shows the usual answer without a document.
    EXPECT_EQ(h.call("extract_attachment", R"({"name":"run.exe"})"),
              err("Attachment 'run.exe' has a blocked executable/script extension"));
    EXPECT_EQ(h.call("list_layers"), err("No PDF file open"));
    h.open_bytes(df::text_document({"x"}));
    EXPECT_EQ(h.call("list_attachments"), "ok:[]");
    EXPECT_EQ(h.call("list_layers"), "ok:[]");
    // The content travels as an array of byte values. The data includes 0 and 255, the two ends of
    // the range, and has to come back unchanged from extract_attachment.
    EXPECT_EQ(h.call("add_attachment", R"({"name":"notes.txt","data":[0,1,2,255],"mimeType":"text/plain"})"),
              "ok:null");
    EXPECT_EQ(h.history()["undoLabel"], "add-attachment");
    const auto list = ok_json(h.call("list_attachments"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["name"], "notes.txt");
    EXPECT_EQ(list[0]["size_bytes"], 4);
    EXPECT_EQ(list[0]["mime_type"], "text/plain");
    EXPECT_EQ(h.call("extract_attachment", R"({"name":"notes.txt"})"), "ok:[0,1,2,255]");
    EXPECT_EQ(h.call("add_attachment", R"({"name":"x.exe","data":[1],"mimeType":"a/b"})"),
              err("Attachment 'x.exe' has a blocked executable/script extension"));
    // 256 does not fit in a byte, so the call already fails while its arguments are read, and the
    // error names the argument.
    EXPECT_TRUE(h.call("add_attachment", R"({"name":"a.txt","data":[256],"mimeType":"a/b"})")
                    .starts_with("err:\"invalid args `data` for command `add_attachment`: "));

    // Empties what the handle has recorded so far, so that the count taken below covers only the
    // calls after this line.
    h.handle->take();
    EXPECT_EQ(h.call("remove_attachment", R"({"name":"x"})"), err("Attachment 'x' not found"));
    // The failed removal adds no undo step: the latest one is still the adding of the attachment.
    EXPECT_EQ(h.history()["undoLabel"], "add-attachment");
    EXPECT_EQ(h.handle->take().size(), 1u);
    EXPECT_EQ(h.call("remove_attachment", R"({"name":"notes.txt"})"), "ok:null");
    EXPECT_EQ(h.call("list_attachments"), "ok:[]");
    // Undoing the removal puts the attachment back in the list.
    ok_json(h.call("undo_document"));
    EXPECT_EQ(ok_json(h.call("list_attachments")).size(), 1u);
}

TEST(ImageExportCommands, FormatsPathsAndFolders) {
    df::ScratchHome home;
    DocHarness h;
    h.open_bytes(df::text_document({"Picture"}));
    const fs::path png = home.docs("page.png");
    // The format is checked although the output name is a valid one, and no file is left behind.
    EXPECT_EQ(h.call("export_page_as_image", R"({"pageIndex":0,"format":"gif","outputPath":)" + quoted(png) + "}"),
              err("Unsupported image format: gif. Use png or jpeg."));
    EXPECT_FALSE(fs::exists(png));
    EXPECT_EQ(h.call("export_page_as_image",
                     R"({"pageIndex":0,"format":"png","outputPath":)" + quoted(home.docs("page.gif")) + "}"),
              err("Unsupported file extension '.gif'. Allowed: png, jpg, jpeg"));
    // The content follows the format, whatever the extension says.
    const fs::path jpg = home.docs("page.jpg");
    // The format name is accepted in capitals as well.
    EXPECT_EQ(h.call("export_page_as_image", R"({"pageIndex":0,"format":"PNG","outputPath":)" + quoted(jpg) + "}"),
              "ok:null");
    // A PNG file starts with the byte 0x89 followed by the letters "PNG", so the comparison skips
    // the first byte.
    EXPECT_EQ(folivane_test::read_file(jpg).substr(1, 3), "PNG");
    EXPECT_TRUE(h.call("export_page_as_image", R"({"pageIndex":5,"format":"png","outputPath":)" + quoted(png) + "}")
                    .starts_with("err:\"Failed to render page 5: "));

    const fs::path images = home.docs("images");
    // A document without pictures is not an error: the list is empty, and the folder is created
    // all the same.
    EXPECT_EQ(h.call("extract_images", R"({"outputDir":)" + quoted(images) + "}"), "ok:[]");
    EXPECT_TRUE(fs::is_directory(images));
    // Music exists in the scratch home but is not an export location. The request must be refused
    // before the folder is created there.
    const fs::path outside = home.music("images");
    EXPECT_TRUE(h.call("extract_images", R"({"outputDir":)" + quoted(outside) + "}").starts_with("err:"));
    EXPECT_FALSE(fs::exists(outside));
}

TEST(ReadingCommands, LinksTextSearchAndOutline) {
    df::TextDocOptions options;
    // The first rectangle has its corners swapped and comes back in order, from [100 200 10 20] to
    // [10, 20, 100, 200]. The jump inside the document and the text note carry no URI and are left
    // out, while the mailto link is kept.
    options.first_page_annots = {
        "<< /Type /Annot /Subtype /Link /Rect [100 200 10 20] /A << /S /URI /URI (https://example.org/a) >> >>",
        "<< /Type /Annot /Subtype /Link /Rect [0 0 5 5] /A << /S /GoTo /D [0 /Fit] >> >>",
        "<< /Type /Annot /Subtype /Text /Rect [0 0 5 5] /Contents (note) >>",
        "<< /Type /Annot /Subtype /Link /Rect [1 2 3 4] /A << /S /URI /URI (mailto:x@y.z) >> >>",
    };
    DocHarness h;
    h.open_bytes(df::text_document({"Invoice 7", "nothing", "INVOICE total"}, options));
    EXPECT_EQ(h.call("get_link_annotations"),
              R"(ok:[{"pageIndex":0,"rect":[10.0,20.0,100.0,200.0],"uri":"https://example.org/a"},)"
              R"({"pageIndex":0,"rect":[1.0,2.0,3.0,4.0],"uri":"mailto:x@y.z"}])");
    // The search ignores case: "Invoice" finds "Invoice 7" on page 0 and "INVOICE total" on page
    // 2. The answer lists zero-based page indices.
    EXPECT_EQ(h.call("search_text", R"({"query":"Invoice"})"), "ok:[0,2]");
    EXPECT_EQ(h.call("search_text", R"({"query":"absent"})"), "ok:[]");
    EXPECT_EQ(h.call("get_outline", R"({"documentId":"d"})"), "ok:[]");
    // The documentId argument is required, even though the call above gets an empty outline for an
    // arbitrary one.
    EXPECT_TRUE(h.call("get_outline").starts_with("err:\"invalid args `documentId` for command `get_outline`"));
    // The first 17 characters are the four of ok:" and the thirteen of the page text. Whatever the
    // extraction adds after them, such as a line end, is left open.
    EXPECT_EQ(h.call("extract_page_text", R"({"pageIndex":2})").substr(0, 17), R"(ok:"INVOICE total)");
    // Three pages have the indices 0 to 2. This message counts from one, so index 3 is reported as
    // page 4.
    const std::string past = h.call("extract_page_text", R"({"pageIndex":3})");
    EXPECT_TRUE(past.starts_with("err:\"facade page: Page 4 does not exist")) << past;

    DocHarness plain;
    plain.open_bytes(df::text_document({"no links"}));
    EXPECT_EQ(plain.call("get_link_annotations"), "ok:[]");
}

TEST(WatermarkCommand, MarksEveryPageAndOneUndoTakesItAway) {
    DocHarness h;
    // Both pages are blank, so any difference between the renders comes from the watermark.
    h.open_bytes(df::text_document({"", ""}));
    const auto before = h.renders();
    // An opacity above 1 is accepted and does not make the command fail.
    const auto info = ok_json(h.call("add_watermark", R"({"text":"DRAFT","opacity":1.7})"));
    EXPECT_EQ(info["page_count"], 2);
    EXPECT_EQ(h.history()["undoLabel"], "add-watermark");
    const auto marked = h.renders();
    // Each page is compared on its own, so a mark on the first page alone would not pass.
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_NE(marked[i], before[i]) << i;
    ok_json(h.call("undo_document"));
    // A single undo clears both pages: the watermark is one step for the whole document, not one
    // per page.
    EXPECT_EQ(h.renders(), before);
}

}  // namespace

}  // namespace document_commands_test
