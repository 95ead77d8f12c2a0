// Text replacement on the open document through the registered commands:
// the document checks, the answer record, the log line, undo steps and the
// saved bytes of refused edits.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <fstream>
#include <future>
#include <iterator>

#include "folivane_lib/open_document_text_edit.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/peer_tools.hpp"
#include "folivane_test/xfa_pdf.hpp"
#include "open_document_fixtures.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/text_run.hpp"
#include "text_edit_harness.hpp"

namespace open_document_text_edit_test {

using namespace command_test;
namespace odt = open_document_test;
namespace fs = std::filesystem;
using folivane_test::PdfBuilder;

namespace {

// Pages that show their texts in Helvetica; `catalog_extra` goes into the
// catalog and `extra` objects come after the pages.
std::string text_document(const std::vector<std::string>& contents, const std::string& catalog_extra = "",
                          const std::vector<std::string>& extra = {},
                          const std::string& font_dict =
                              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>") {
    // Objects get their numbers in the order of the reserve and add calls: catalog 1, page tree 2,
    // font 3, then a content and a page for each text. The first extra object is therefore 4 + 2n
    // for n texts. Catalog entries that name an extra object by number, such as "6 0 R", hold only
    // for a document of one page.
    PdfBuilder b;
    // Reserved before anything else because each page names its parent and the trailer names the
    // catalog, while the bodies of both depend on the finished list of pages. They are filled in
    // by the set calls further down.
    const auto catalog = b.reserve();
    const auto pages = b.reserve();
    const auto font = b.add(font_dict);
    std::string kids;
    for (const auto& c : contents) {
        const auto stream = b.add_stream("", c);
        const auto page =
            b.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Contents {} "
                              "/Resources << /Font << /F1 {} >> >> >>",
                              PdfBuilder::ref(pages), PdfBuilder::ref(stream), PdfBuilder::ref(font)));
        kids += PdfBuilder::ref(page) + " ";
    }
    // Extras follow the last page so that the numbers of the font, contents and pages do not
    // depend on them.
    for (const auto& e : extra) b.add(e);
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, contents.size()));
    b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} {} >>", PdfBuilder::ref(pages), catalog_extra));
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

// The text "world" stands once in this line, so a request for it without an anchor has a single
// candidate on the page.
constexpr const char* LINE = "BT /F1 12 Tf 72 700 Td (Hello world) Tj ET";
// Objects 3 (font), 4 and 5 (content and page) come first; the signature
// dictionary is object 6.
constexpr const char* SIGNATURE = "<< /Type /Sig /Filter /Adobe.PPKLite /ByteRange [0 10 20 30] /Contents <00> {} >>";

// Opens a document behind the command dispatcher and reads back what a command left behind: log,
// undo steps, saved bytes. With `registered` false the text edit commands are not put into the
// dispatcher, so that a derived harness can register its own handlers under those names.
struct EditHarness : LoggedHarness {
    explicit EditHarness(bool registered = true) {
        if (registered) folivane_lib::pdf_session::register_text_edit_commands(dispatcher);
    }
    // Each line is cut after its first "] ", so that tests compare the message alone and not the
    // prefix, which may differ from run to run. Lines are expected to carry that mark.
    std::vector<std::string> log_lines() {
        std::ifstream in(log_file());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find("] ") + 2));
        return lines;
    }
    // Serializes the whole document as it stands now. Tests take this once after opening and once
    // after a refusal, so they compare two saves with each other and not a save with the input
    // file, which the serializer may lay out differently.
    std::vector<std::uint8_t> saved_bytes() {
        return *state->with_document_mut([](OpenDocument& d) -> std::expected<std::vector<std::uint8_t>, std::string> {
            auto bytes = d.serialize_full();
            if (!bytes) return std::unexpected(std::string("serialize failed"));
            return *bytes;
        });
    }
};

// Doubled braces are literal ones for fmt: page 3, "world" and "there" give
// {"request":{"page_index":3,"original_text":"world","replacement_text":"there"}}. The texts go in
// without JSON escaping, so they must hold no quote, backslash or control character. The page
// index counts from 0.
std::string span_request(std::uint32_t page, std::string_view original, std::string_view replacement) {
    return fmt::format(R"({{"request":{{"page_index":{},"original_text":"{}","replacement_text":"{}"}}}})", page,
                       original, replacement);
}

}  // namespace

TEST(OpenDocumentTextEdit, ReplacementAnswersLogsAndRecordsOneStep) {
    EditHarness h;
    // The text stands twice on the fourth page and once on each page before it. The expected
    // occurrence_count of 2 thus shows that only the requested page is counted, and with no anchor
    // given the first occurrence, index 0, is taken.
    const std::string page4 = "BT /F1 12 Tf 72 700 Td (Hello world) Tj 0 -20 Td (Hello world) Tj ET";
    h.open(odt::open_ok(odt::to_bytes(text_document({LINE, LINE, LINE, page4}))));
    const std::string got = h.ask("replace_text_span", span_request(3, "world", "there"));
    // The whole answer is compared as a string, so the order of the fields, the explicit nulls and
    // the empty diagnostics list are part of what is checked. Adding or moving a field in the
    // answer means changing this text too.
    EXPECT_EQ(got,
              R"(ok:{"replaced":true,"reason":null,"detail":null,"occurrence_index":0,"occurrence_count":2,)"
              R"("font_used":"Helvetica","font_substituted":false,"fit_applied":"none","signatures_present":false,)"
              R"("usage_rights_invalidated":false,"tags_affected":false,"diagnostics":[]})");
    EXPECT_EQ(h.undo_steps(), 1u);
    // The expected line is looked for anywhere in the log, since opening the document may log
    // lines of its own. Its page number is the zero-based index of the request, hence p3 for the
    // fourth page.
    const auto lines = h.log_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        R"(replace_text_span p3 occurrence Some(0)/Some(2) -> replaced font=Some("Helvetica") )"
                        R"(substituted=Some(false))"),
              lines.end());
    // The engine's view reads the new text.
    const auto spans = *h.state->with_document([](const OpenDocument& d) -> std::expected<std::string, std::string> {
        // The span extraction counts pages from 0, like the requests. The content editor and the
        // font map used in later tests count from 1.
        auto records = d.extract_page_text_spans(3);
        std::string all;
        if (records)
            for (const auto& r : *records) all += r.text + "|";
        return all;
    });
    EXPECT_NE(spans.find("there"), std::string::npos) << spans;
}

// Refusals: the answer carries the reason, the saved bytes stay exactly as
// they were and no undo step is recorded.
TEST(OpenDocumentTextEdit, RefusalsChangeNothing) {
    // `password` is set only for the encrypted file and also decides whether saved bytes can be
    // compared. `reason` is the code that must follow "replaced":false in the answer.
    struct Case {
        const char* name;
        std::string pdf;
        std::optional<std::string> password;
        std::string command;
        std::string request;
        const char* reason;
    };
    // The baselines lie 14 points apart, at 700, 686 and 672, which are the y values of the three
    // anchors in the paragraph request. The replacement has eleven words where the original has
    // eight, too many for three lines of this width.
    const std::string three_lines =
        "BT /F1 12 Tf 72 700 Td (one two three) Tj 0 -14 Td (four five six) Tj 0 -14 Td (seven eight) Tj ET";
    const std::string paragraph = R"({"request":{"page_index":0,"lines":[)"
                                  R"({"text":"one two three","anchor":{"x":72,"y":700,"width":80,"height":12}},)"
                                  R"({"text":"four five six","anchor":{"x":72,"y":686,"width":80,"height":12}},)"
                                  R"({"text":"seven eight","anchor":{"x":72,"y":672,"width":80,"height":12}}],)"
                                  R"("replacement_text":"one two three four five six seven eight nine ten eleven"}})";
    // The page content holds LINE, and so the word asked for. The refusal therefore comes from the
    // form being laid out and not from a text that cannot be found.
    folivane_test::XfaPdfOptions xfa;
    xfa.needs_rendering = true;
    xfa.page_content = LINE;
    const std::string xfa_form =
        folivane_test::xfa_pdf(
            folivane_test::read_file(std::string(FOLIVANE_SOURCE_DIR) + "/tests/fixtures/xfa/flatten-tour.xdp"), xfa)
            .bytes;
    // Each case breaks one condition and leaves the rest in order. The certified file allows no
    // changes through /P 1 of its DocMDP transform. The encrypted one clears only the permission
    // bit of value 8, modifying contents, and is opened with the user password because the owner's
    // would lift the limits. Page index 1 is the first past the end of a one-page file. The kanji
    // has no code in WinAnsiEncoding. The stray anchor lies at (400, 100), far from the text at
    // (72, 700).
    const std::vector<Case> cases = {
        {"certified",
         text_document({LINE}, "/Perms << /DocMDP 6 0 R >>",
                       {fmt::format(fmt::runtime(SIGNATURE),
                                    "/Reference [<< /Type /SigRef /TransformMethod /DocMDP "
                                    "/TransformParams << /Type /TransformParams /P 1 /V /1.2 >> >>]")}),
         std::nullopt, "replace_text_span", span_request(0, "world", "there"), "document-signed"},
        {"no modify right", odt::to_string(odt::encrypted_document("user", "owner", -1 & ~8)), "user",
         "replace_text_span", span_request(0, "world", "there"), "permissions-denied"},
        {"page past the end", text_document({LINE}), std::nullopt, "replace_text_span",
         span_request(1, "world", "there"), "page-not-found"},
        {"empty original", text_document({LINE}), std::nullopt, "replace_text_span", span_request(0, "", "there"),
         "empty-original-text"},
        {"kanji", text_document({LINE}), std::nullopt, "replace_text_span", span_request(0, "world", "\xE6\xBC\xA2"),
         "encoding-not-supported"},
        {"anchor on no occurrence", text_document({LINE}), std::nullopt, "replace_text_span",
         R"({"request":{"page_index":0,"original_text":"world","replacement_text":"there",)"
         R"("anchor":{"x":400,"y":100,"width":50,"height":12}}})",
         "text-not-found-in-content-stream"},
        {"paragraph needs a fourth line", text_document({three_lines}), std::nullopt, "replace_text_paragraph",
         paragraph, "replacement-too-long"},
        // The pages shown are the form's laid-out copy, not the page content.
        {"xfa form laid out", xfa_form, std::nullopt, "replace_text_span", span_request(0, "world", "there"),
         "unsupported-container"},
    };
    for (const auto& c : cases) {
        EditHarness h;
        h.open(odt::open_ok(odt::to_bytes(c.pdf), c.password));
        // Taken after opening and before the command, so that any difference later can only come
        // from the command or from the saving itself.
        const auto before = h.saved_bytes();
        const std::string got = h.ask(c.command, c.request);
        // rfind with position 0 matches only at the start, so this tests a prefix. The fields
        // after the reason, such as the detail text, are left open. The leading "ok:" matters: a
        // refused replacement is a normal answer of the command and not an error.
        EXPECT_EQ(got.rfind(fmt::format(R"(ok:{{"replaced":false,"reason":"{}")", c.reason), 0), 0u) << c.name << "\n"
                                                                                                     << got;
        EXPECT_EQ(h.undo_steps(), 0u) << c.name;
        // An encrypted save draws fresh initialisation vectors: only the
        // revision tells there.
        if (!c.password) {
            EXPECT_EQ(h.saved_bytes(), before) << c.name;
        }
        // This check runs for the encrypted file as well, where the bytes cannot be compared, and
        // catches an edit that was made and not recorded as an undo step.
        EXPECT_EQ(*h.state->with_document(
                      [](const OpenDocument& d) -> std::expected<bool, std::string> { return d.modified(); }),
                  false)
            << c.name;
    }
}

// A signed file is edited (its save appends an update over the signed
// bytes); usage-rights signatures are reported as invalidated, and are no
// signature of a signer: the document with them alone is not signed.
TEST(OpenDocumentTextEdit, SignedFilesAreEditedAndSaySo) {
    // One flag gives both expectations: signatures_present must be its opposite and
    // usage_rights_invalidated must equal it.
    struct Case {
        std::string catalog;
        bool usage_rights;
    };
    // Both files contain the signature dictionary as object 6, but only the second refers to it,
    // through /UR3. In the first, the field list is empty and /SigFlags 3 (signatures exist,
    // append only) is the one entry of the catalog that tells of a signature.
    const Case cases[] = {{"/AcroForm << /Fields [] /SigFlags 3 >>", false}, {"/Perms << /UR3 6 0 R >>", true}};
    for (const auto& c : cases) {
        EditHarness h;
        h.open(
            odt::open_ok(odt::to_bytes(text_document({LINE}, c.catalog, {fmt::format(fmt::runtime(SIGNATURE), "")}))));
        const std::string got = h.ask("replace_text_span", span_request(0, "world", "there"));
        EXPECT_NE(got.find(R"("replaced":true)"), std::string::npos) << got;
        EXPECT_NE(got.find(fmt::format(R"("signatures_present":{})", !c.usage_rights)), std::string::npos) << got;
        EXPECT_NE(got.find(fmt::format(R"("usage_rights_invalidated":{})", c.usage_rights)), std::string::npos) << got;
    }
}

// The span list places its spans on the page as shown; the replacement
// picks the occurrence under the listed box on pages whose visible box does
// not start at (0, 0) or that are turned, as on a plain page.
TEST(OpenDocumentTextEdit, TheListedBoxPicksItsOccurrenceOnCroppedAndTurnedPages) {
    // The turned page draws its lines turned back, so that they read
    // upright as shown, as scanned landscape pages do.
    struct Case {
        std::string page_extra;
        std::string lines;
    };
    // With the crop box, a line at (150, 600) shows at (50, 500) from the visible corner. On the
    // turned page the text matrix puts the first line at (200, 250), running upwards, and the move
    // of -150 puts the second at (350, 250). Turned 90 degrees clockwise, larger x means lower on
    // the page, so there too the second line of the content is the lower one.
    const Case cases[] = {
        {"", "BT /F1 12 Tf 150 600 Td (Hello world) Tj 0 -200 Td (Hello world) Tj ET"},
        {"/CropBox [100 100 500 700]", "BT /F1 12 Tf 150 600 Td (Hello world) Tj 0 -200 Td (Hello world) Tj ET"},
        {"/CropBox [100 100 500 700] /Rotate 90",
         "BT /F1 12 Tf 0 1 -1 0 200 250 Tm (Hello world) Tj 0 -150 Td (Hello world) Tj ET"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page_extra);
        PdfBuilder b;
        const auto tree = b.reserve();
        const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
        const auto content = b.add_stream("", c.lines);
        const auto page = b.add("<< /Type /Page /Parent " + PdfBuilder::ref(tree) + " /MediaBox [0 0 612 792] " +
                                c.page_extra + " /Resources << /Font << /F1 " + PdfBuilder::ref(font) +
                                " >> >> /Contents " + PdfBuilder::ref(content) + " >>");
        b.set(tree, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
        b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(tree) + " >>")));
        EditHarness h;
        h.open(odt::open_ok(odt::to_bytes(b.build())));
        // Reads the list afresh at each call, since it is needed both before and after the edit.
        // An extraction error is passed on with its message.
        const auto spans = [&h] {
            return *h.state->with_document(
                [](const OpenDocument& d)
                    -> std::expected<std::vector<pdf_engine::text_info::TextSpanInfo>, std::string> {
                    auto records = d.extract_page_text_spans(0);
                    if (!records) return std::unexpected(records.error().message());
                    return *records;
                });
        };
        const auto before = spans();
        // Must stop the test here if it fails, because the next statement indexes both spans.
        ASSERT_EQ(before.size(), 2u);
        // The lower line as shown, the second occurrence in the content.
        const pdf_engine::text_info::TextSpanInfo picked = before[0].y < before[1].y ? before[0] : before[1];
        // The anchor is the listed box passed back unchanged, as a caller would do who lets the
        // user click a span. It is in the coordinates of the page as shown, so the command has to
        // bring it and the content to the same system before comparing.
        const std::string got =
            h.ask("replace_text_span",
                  fmt::format(
                      R"({{"request":{{"page_index":0,"original_text":"Hello world","replacement_text":"Hallo world",)"
                      R"("anchor":{{"x":{},"y":{},"width":{},"height":{}}}}}}})",
                      picked.x, picked.y, picked.width, picked.height));
        EXPECT_NE(got.find(R"("replaced":true)"), std::string::npos) << got;
        // Both lines hold the same text and the wanted one is second in the content, so index 1
        // can only come from the anchor. A search that ignored it would stop at index 0.
        EXPECT_NE(got.find(R"("occurrence_index":1)"), std::string::npos) << got;
        // A span counts as the edited one if its origin lies within a total of 1 point of the
        // picked box. The lines are at least 150 points apart, so the two cannot be confused. This
        // checks both that the right line changed and that the other kept its text.
        for (const auto& r : spans())
            EXPECT_EQ(r.text, std::abs(r.x - picked.x) + std::abs(r.y - picked.y) < 1 ? "Hallo world" : "Hello world");
    }
}

}  // namespace open_document_text_edit_test

namespace open_document_text_edit_test {

// Three separate documents: one run restyled in size and color, one text spread over two runs, and
// one text that is not on the page.
TEST(OpenDocumentTextEdit, FormatTextSpan) {
    {
        EditHarness h;
        // The "!" has no position of its own and starts where the first run ends. Enlarging that
        // run would push it to the right unless the edit makes up for the added width.
        h.open(odt::open_ok(odt::to_bytes(text_document({"BT /F1 12 Tf 72 700 Td (Hello world) Tj (!) Tj ET"}))));
        const std::string got =
            h.ask("format_text_span",
                  R"({"request":{"page_index":0,"original_text":"Hello world","font_size":18,"color":[1,0,0]}})");
        EXPECT_EQ(got, R"(ok:{"formatted":true})");
        EXPECT_EQ(h.undo_steps(), 1u);
        const auto content =
            *h.state->with_document([](const OpenDocument& d) -> std::expected<std::string, std::string> {
                auto editor = pdf_manip::content_editor::editor_for_page(d.document(), 1);
                auto bytes = editor->encode();
                return std::string(bytes->begin(), bytes->end());
            });
        // After the run, color and font go back to what they were, then a TJ move undoes the
        // growth. "Hello world" is 4945 units wide in Helvetica, so going from 12 to 18 points
        // adds 4945 * 6 / 1000 = 29.67 points. In thousandths of the restored size 12 that is
        // 2472.5, and a positive TJ number moves left.
        EXPECT_NE(content.find("1.0 0.0 0.0 rg\n/F1 18.0 Tf\n(Hello world) Tj\n0 g\n/F1 12.0 Tf\n[2472.5] TJ\n(!) Tj"),
                  std::string::npos)
            << content;
    }
    {
        // A paragraph's text is shown by a run per line: each is restyled,
        // in one step.
        EditHarness h;
        // The requested text joins the two lines with a space that neither run contains, so
        // matching has to look across runs. Each line starts by its own Td, which counts from the
        // start of the line before and not from the end of its text.
        h.open(odt::open_ok(odt::to_bytes(
            text_document({"BT /F1 12 Tf 72 700 Td (The first line) Tj 0 -14 Td (and the second) Tj ET"}))));
        EXPECT_EQ(
            h.ask("format_text_span",
                  R"({"request":{"page_index":0,"original_text":"The first line and the second","font_size":14}})"),
            R"(ok:{"formatted":true})");
        EXPECT_EQ(h.undo_steps(), 1u);
        const auto content =
            *h.state->with_document([](const OpenDocument& d) -> std::expected<std::string, std::string> {
                auto editor = pdf_manip::content_editor::editor_for_page(d.document(), 1);
                auto bytes = editor->encode();
                return std::string(bytes->begin(), bytes->end());
            });
        EXPECT_NE(content.find("/F1 14.0 Tf\n(The first line) Tj"), std::string::npos) << content;
        EXPECT_NE(content.find("/F1 14.0 Tf\n(and the second) Tj"), std::string::npos) << content;
    }
    {
        EditHarness h;
        h.open(odt::open_ok(odt::to_bytes(text_document({LINE}))));
        const auto before = h.saved_bytes();
        const std::string got =
            h.ask("format_text_span", R"({"request":{"page_index":0,"original_text":"Goodbye","font_size":18}})");
        // Unlike replace_text_span, this command answers a text it cannot find with an error and
        // not with an "ok:" answer that carries a reason. The page in the message is the
        // zero-based index.
        EXPECT_EQ(got, R"(err:"Text run not found on page 0: 'Goodbye'")");
        EXPECT_EQ(h.undo_steps(), 0u);
        EXPECT_EQ(h.saved_bytes(), before);
    }
}

}  // namespace open_document_text_edit_test

namespace open_document_text_edit_test {

namespace {

// The font tests need these files on the machine and assert that before they start, so that an
// absent font package shows as such and not as a wrong answer of a command.
constexpr const char* SERIF = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
constexpr const char* SERIF_BOLD = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf";

// A file that cannot be opened gives an empty vector and no error.
std::vector<std::uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A copy of a face with other OS/2 fsType bits (FreeType reads them without
// checking the table's checksum).
std::vector<std::uint8_t> with_fs_type(std::vector<std::uint8_t> bytes, std::uint16_t fs_type) {
    // Font files store numbers with the high byte first: 0x01 0x23 reads as 0x0123. `bytes` must
    // hold a complete single font, since no offset is checked against its size.
    const auto u16 = [&](std::size_t at) { return static_cast<unsigned>(bytes[at] << 8 | bytes[at + 1]); };
    // The table count is at byte 4 and the directory starts at byte 12 with 16 bytes per table:
    // tag, checksum, offset, length. That is why the offset is read at record + 8. A font without
    // an OS/2 table comes back unchanged.
    const unsigned tables = u16(4);
    for (unsigned i = 0; i < tables; ++i) {
        const std::size_t record = 12 + 16 * i;
        if (std::string(bytes.begin() + record, bytes.begin() + record + 4) != "OS/2") continue;
        // The 32-bit offset is put together from two halves: 0x0001 and 0x2340 give 0x12340.
        // fsType is the fifth 16-bit field of the OS/2 table, so it lies at bytes 8 and 9 from
        // there.
        const std::size_t offset = u16(record + 8) << 16 | u16(record + 10);
        bytes[offset + 8] = static_cast<std::uint8_t>(fs_type >> 8);
        bytes[offset + 9] = static_cast<std::uint8_t>(fs_type & 0xFF);
    }
    return bytes;
}

// The registered body and operations over a font list of the test:
// Liberation Serif regular and bold, "restricted" (Liberation Sans with
// fsType 2, though listed as embeddable, as a file changed after the scan
// would be), "listed-locked" (listed as not embeddable) and "gone" (a file
// that is not there).
struct FontHarness : EditHarness {
    // The base registers nothing, so the handlers set up below are the ones the tests reach. `ops`
    // gets a function that returns the list by reference, which lets the body fill `fonts`
    // afterwards. The function and the handlers capture `this`, so the harness must stay where it
    // was built.
    explicit FontHarness(const fs::path& restricted_file)
        : EditHarness(false), ops([this]() -> const folivane_lib::system_fonts::FontList& { return fonts; }) {
        // Leaves all other fields at their defaults, among them those for italic and embedding.
        // The one face listed as not embeddable is changed by hand after the families are built.
        const auto face = [](std::string id, std::string family, std::uint32_t weight) {
            commands::SystemFontFace f;
            f.id = std::move(id);
            f.family = std::move(family);
            f.weight = weight;
            return f;
        };
        commands::SystemFontFamily serif{
            "Liberation Serif",
            {face("LiberationSerif", "Liberation Serif", 400), face("LiberationSerif-Bold", "Liberation Serif", 700)}};
        commands::SystemFontFamily sans{
            "Liberation Sans",
            {face("restricted", "Liberation Sans", 400), face("listed-locked", "Liberation Sans", 400),
             face("gone", "Liberation Sans", 400)}};
        // Index 1 is "listed-locked", so the order of the faces above matters. That id also gets
        // no entry in `fonts.files`: its refusal has to come from the listing alone.
        sans.faces[1].embeddable = false;
        sans.faces[1].refusal = commands::EmbeddingRefusal::NoSubsetting;
        fonts.families = {serif, sans};
        fonts.files["LiberationSerif"] = {SERIF, 0};
        fonts.files["LiberationSerif-Bold"] = {SERIF_BOLD, 0};
        fonts.files["restricted"] = {restricted_file.string(), 0};
        // Listed like a usable face, so the lookup by id succeeds and the failure comes only when
        // the file is to be read.
        fonts.files["gone"] = {"/nonexistent/Gone.ttf", 0};
        // The lookup hands out a copy of the face, or nullopt for an id the list does not know,
        // which leads to the "font-not-found" refusal.
        dispatcher.register_handler("set_text_run_font", [this](commands::Call& c) {
            folivane_lib::bodies::set_text_run_font_with(
                c, ops, [this](const std::string& id) -> std::optional<commands::SystemFontFace> {
                    const auto* found = fonts.find(id);
                    return found ? std::optional(*found) : std::nullopt;
                });
        });
        dispatcher.register_handler("set_text_run_style",
                                    [this](commands::Call& c) { folivane_lib::bodies::set_text_run_style(c, ops); });
    }
    // The operations of the first page written out as text. The editor counts pages from 1, so
    // this is the page that requests call index 0.
    std::string content() {
        return *state->with_document([](const OpenDocument& d) -> std::expected<std::string, std::string> {
            auto editor = pdf_manip::content_editor::editor_for_page(d.document(), 1);
            auto bytes = editor->encode();
            return std::string(bytes->begin(), bytes->end());
        });
    }
    // Declared before `ops` so that it is constructed first and destroyed last, as `ops` holds a
    // function that refers to it.
    folivane_lib::system_fonts::FontList fonts;
    folivane_lib::pdf_session::DocumentTextEditOps ops;
};

// Always asks for page index 0. As in span_request, the texts are inserted without JSON escaping.
std::string font_request(std::string_view original, std::string_view id) {
    return fmt::format(R"({{"request":{{"page_index":0,"original_text":"{}","font_id":"{}"}}}})", original, id);
}

// The runs the first page shows; the TJ moves that keep later text in place
// show nothing and are left out.
template <typename Harness>
std::vector<pdf_manip::text_run::TextRun> shown_runs(Harness& h) {
    // The runs are decoded with the fonts of the page as it is at the moment of the call, so a
    // font resource added by an edit is known here. The result is handed out by value and can be
    // kept for comparison after the document has changed.
    return *h.state->with_document(
        [&](const OpenDocument& d) -> std::expected<std::vector<pdf_manip::text_run::TextRun>, std::string> {
            auto editor = pdf_manip::content_editor::editor_for_page(d.document(), 1);
            auto fonts = pdf_manip::text_run::FontMap::from_page(d.document(), 1);
            auto runs = pdf_manip::text_run::extract_text_runs(editor->operations, *fonts);
            std::erase_if(runs, [](const auto& r) { return r.text.empty(); });
            return runs;
        });
}

}  // namespace

TEST(OpenDocumentTextEdit, SetTextRunFontDrawsTheRunInAnEmbeddedSubsetAndKeepsTheNextRunInPlace) {
    ASSERT_TRUE(fs::exists(SERIF));
    odt::ScratchDir scratch;
    // No file is written at this path. The harness only stores the name, and this test never asks
    // for "restricted".
    FontHarness h(scratch.path() / "restricted.ttf");
    h.open(odt::open_ok(odt::to_bytes(text_document({"BT /F1 12 Tf 72 700 Td (Hello world) Tj (!) Tj ET"}))));
    const auto runs_of = [&] { return shown_runs(h); };
    const auto before = runs_of();
    EXPECT_EQ(h.ask("set_text_run_font", font_request("Hello world", "LiberationSerif")),
              R"(ok:{"applied":true,"refusal":null})");
    EXPECT_EQ(h.undo_steps(), 1u);
    const std::string content = h.content();
    // The run is now shown as a hex string under the new resource name, at the old size. The check
    // after it looks for the old font being set again and for the TJ array that moves the next run
    // back.
    EXPECT_NE(content.find("/FTF1 12.0 Tf\n<"), std::string::npos) << content;
    EXPECT_NE(content.find("> Tj\n/F1 12.0 Tf\n["), std::string::npos) << content;
    const auto after = runs_of();
    ASSERT_EQ(before.size(), 2u);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].text, "Hello world");
    EXPECT_EQ(after[0].font, "FTF1");
    EXPECT_NEAR(after[0].x, before[0].x, 1e-6);
    EXPECT_EQ(after[1].text, "!");
    EXPECT_NEAR(after[1].x, before[1].x, 0.01);
    // Guards the test itself: if both faces gave the run the same width, the "!" would stay in
    // place without any correction and the position check above would prove nothing.
    EXPECT_NE(std::abs(after[0].width - before[0].width), 0.0);

    // Bold on the embedded face: the family's bold face, a third font
    // resource; the text after it still in place. Asking again changes
    // nothing.
    EXPECT_EQ(h.ask("set_text_run_style",
                    R"({"request":{"page_index":0,"original_text":"Hello world","bold":true,"italic":null}})"),
              R"(ok:{"styled":true})");
    EXPECT_EQ(h.undo_steps(), 2u);
    const auto bold = runs_of();
    ASSERT_EQ(bold.size(), 2u);
    EXPECT_EQ(bold[0].font, "FTF2");
    EXPECT_NEAR(bold[1].x, before[1].x, 0.01);
    // Looks a resource name up in the page's fonts and returns its base font, which shows which
    // face of the family really stands behind FTF1 and FTF2.
    const auto base_of = [&](std::string_view name) {
        return *h.state->with_document([&](const OpenDocument& d) -> std::expected<std::string, std::string> {
            auto fonts = pdf_manip::text_run::FontMap::from_page(d.document(), 1);
            return fonts->find(name)->info.base_font.value_or("");
        });
    };
    EXPECT_EQ(base_of("FTF1"), "LiberationSerif");
    EXPECT_EQ(base_of("FTF2"), "LiberationSerif-Bold");
    // The run is bold already, and the font list sets up no italic face for this family, so there
    // is nothing to apply. The answer is false and the number of undo steps stays at 2.
    EXPECT_EQ(h.ask("set_text_run_style",
                    R"({"request":{"page_index":0,"original_text":"Hello world","bold":true,"italic":true}})"),
              R"(ok:{"styled":false})");
    EXPECT_EQ(h.undo_steps(), 2u);
}

// Bold on a run in a face neither standard nor installed (TeX's Computer
// Modern) is drawn in the Liberation face of its kind, bold: the style is
// applied, not answered as impossible.
TEST(OpenDocumentTextEdit, BoldOnAFaceNotInstalledTakesTheLiberationFaceOfItsKind) {
    ASSERT_TRUE(fs::exists(SERIF_BOLD));
    odt::ScratchDir scratch;
    FontHarness h(scratch.path() / "restricted.ttf");
    // One width for each code from 32 to 126, 95 in all, to match /FirstChar and /LastChar. The
    // font has no embedded program and its name carries a subset tag before the "+".
    std::string widths;
    for (int code = 32; code <= 126; ++code) widths += "500 ";
    const std::string cmr =
        "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+CMR10 /FirstChar 32 /LastChar 126 /Widths [" + widths +
        "] >>";
    h.open(odt::open_ok(
        odt::to_bytes(text_document({"BT /F1 12 Tf 72 700 Td [(We)-333(prove)] TJ (!) Tj ET"}, "", {}, cmr))));
    // The space in "We prove" is not in the content: it stands for the move of -333 between the
    // two strings. The request still has to find the run by the text as it reads.
    EXPECT_EQ(h.ask("set_text_run_style",
                    R"({"request":{"page_index":0,"original_text":"We prove","bold":true,"italic":null}})"),
              R"(ok:{"styled":true})");
    EXPECT_EQ(h.undo_steps(), 1u);
    // The name of the first shown run's font leads to its base font. That has to be the bold
    // serif, since "CMR10" must be recognised as a serif face and not replaced by a sans one.
    const auto runs = shown_runs(h);
    ASSERT_FALSE(runs.empty());
    const std::string base =
        *h.state->with_document([&](const OpenDocument& d) -> std::expected<std::string, std::string> {
            auto fonts = pdf_manip::text_run::FontMap::from_page(d.document(), 1);
            return fonts->find(runs[0].font)->info.base_font.value_or("");
        });
    EXPECT_EQ(base, "LiberationSerif-Bold");
}

// Words a TJ sets apart by its moves (TeX's spaces: its fonts have no space
// glyph) stay apart in the new face: the moves are kept between the words'
// new codes, and the text after the run stays in place.
TEST(OpenDocumentTextEdit, SetTextRunFontKeepsTheMovesBetweenWords) {
    ASSERT_TRUE(fs::exists(SERIF));
    odt::ScratchDir scratch;
    FontHarness h(scratch.path() / "restricted.ttf");
    h.open(odt::open_ok(odt::to_bytes(text_document({"BT /F1 12 Tf 72 700 Td [(We)-333(prove)] TJ (!) Tj ET"}))));
    // The last shown run is the "!", which follows the edited run without a position of its own.
    const auto last_x = [&] { return shown_runs(h).back().x; };
    const double before = last_x();
    EXPECT_EQ(h.ask("set_text_run_font", font_request("We prove", "LiberationSerif")),
              R"(ok:{"applied":true,"refusal":null})");
    const std::string content = h.content();
    // Also the starting point of the next search, so it must be found first. The "[<" shows that
    // the run is still a TJ array, now of hex strings.
    const auto tf = content.find("/FTF1 12.0 Tf\n[<");
    ASSERT_NE(tf, std::string::npos) << content;
    // The move keeps its number because the font size stays 12: -333 widens the gap by 333 / 1000
    // * 12, about 4 points, in the old face and in the new one.
    EXPECT_NE(content.find("> -333<", tf), std::string::npos) << content;
    EXPECT_NEAR(last_x(), before, 0.01);
}

TEST(OpenDocumentTextEdit, SetTextRunFontRefusalsLeaveTheDocumentAsItWas) {
    ASSERT_TRUE(fs::exists(SERIF));
    odt::ScratchDir scratch;
    const fs::path restricted = scratch.path() / "restricted.ttf";
    {
        // fsType 2 stands for restricted license embedding. The list still calls this face
        // embeddable, so the refusal can only come from reading the bits in the file itself.
        const auto bytes =
            with_fs_type(file_bytes("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"), 0x0002);
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before a harness opens it.
        std::ofstream(restricted, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // An empty `answer` means that the text cannot be given in full, because it includes the error
    // for the file. `log` is only the beginning of the expected line, for the same reason.
    struct Case {
        std::string original;
        std::string id;
        std::string answer;
        std::string log;
    };
    const std::vector<Case> cases = {
        {"Hello world", "restricted",
         R"(ok:{"applied":false,"refusal":{"code":"embedding-not-permitted","family":"Liberation Sans","reason":"restricted"}})",
         "set_text_run_font refused: font-embedding-not-permitted: Liberation Sans (Restricted)"},
        {"Hello world", "listed-locked",
         R"(ok:{"applied":false,"refusal":{"code":"embedding-not-permitted","family":"Liberation Sans","reason":"no-subsetting"}})",
         "set_text_run_font refused: font-embedding-not-permitted: Liberation Sans (NoSubsetting)"},
        {"Hello world", "gone", "", "set_text_run_font refused: font-unusable: Liberation Sans: "},
        {"Goodbye", "LiberationSerif", R"(ok:{"applied":false,"refusal":{"code":"text-not-found","pageIndex":0}})",
         "set_text_run_font refused: text-not-found on page 0"},
        {"Hello world", "unknown", R"(ok:{"applied":false,"refusal":{"code":"font-not-found","fontId":"unknown"}})",
         "set_text_run_font refused: font-not-found: unknown"},
    };
    // Every case gets a harness and a document of its own, so the undo count and the saved bytes
    // tell of that one request.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        FontHarness h(restricted);
        h.open(odt::open_ok(odt::to_bytes(text_document({LINE}))));
        const auto bytes = h.saved_bytes();
        const std::string got = h.ask("set_text_run_font", font_request(c.original, c.id));
        // For the unreadable file only the refusal code and the file's name in the message are
        // fixed; the wording of the error is left open.
        if (c.answer.empty()) {
            EXPECT_TRUE(got.starts_with(R"(ok:{"applied":false,"refusal":{"code":"font-unusable")")) << got;
            EXPECT_NE(got.find("Gone.ttf"), std::string::npos) << got;
        } else {
            EXPECT_EQ(got, c.answer);
        }
        // The refusal has to be the last thing logged, so that nothing is reported as done after
        // it. The list is checked first because back() needs at least one line.
        const auto lines = h.log_lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines.back().starts_with(c.log)) << lines.back();
        EXPECT_EQ(h.undo_steps(), 0u);
        EXPECT_EQ(h.saved_bytes(), bytes);
    }
}

}  // namespace open_document_text_edit_test
