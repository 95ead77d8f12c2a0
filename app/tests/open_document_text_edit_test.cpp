// Text replacement on the open document through the registered commands:
// the document checks, the answer record, the log line, undo steps and the
// saved bytes of refused edits.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <future>

#include "folivane_lib/open_document_text_edit.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "open_document_fixtures.hpp"
#include "pdf_manip/content_editor.hpp"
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
                          const std::vector<std::string>& extra = {}) {
    PdfBuilder b;
    const auto catalog = b.reserve();
    const auto pages = b.reserve();
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    std::string kids;
    for (const auto& c : contents) {
        const auto stream = b.add_stream("", c);
        const auto page =
            b.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Contents {} "
                              "/Resources << /Font << /F1 {} >> >> >>",
                              PdfBuilder::ref(pages), PdfBuilder::ref(stream), PdfBuilder::ref(font)));
        kids += PdfBuilder::ref(page) + " ";
    }
    for (const auto& e : extra) b.add(e);
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, contents.size()));
    b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} {} >>", PdfBuilder::ref(pages), catalog_extra));
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

constexpr const char* LINE = "BT /F1 12 Tf 72 700 Td (Hello world) Tj ET";
// Objects 3 (font), 4 and 5 (content and page) come first; the signature
// dictionary is object 6.
constexpr const char* SIGNATURE = "<< /Type /Sig /Filter /Adobe.PPKLite /ByteRange [0 10 20 30] /Contents <00> {} >>";

struct EditHarness : LoggedHarness {
    EditHarness() { folivane_lib::pdf_session::register_text_edit_commands(dispatcher); }
    std::vector<std::string> log_lines() {
        std::ifstream in(log_file());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find("] ") + 2));
        return lines;
    }
    std::vector<std::uint8_t> saved_bytes() {
        return *state->with_document_mut([](OpenDocument& d) -> std::expected<std::vector<std::uint8_t>, std::string> {
            auto bytes = d.serialize_full();
            if (!bytes) return std::unexpected(std::string("serialize failed"));
            return *bytes;
        });
    }
};

std::string span_request(std::uint32_t page, std::string_view original, std::string_view replacement) {
    return fmt::format(R"({{"request":{{"page_index":{},"original_text":"{}","replacement_text":"{}"}}}})", page,
                       original, replacement);
}

}  // namespace

TEST(OpenDocumentTextEdit, ReplacementAnswersLogsAndRecordsOneStep) {
    EditHarness h;
    const std::string page4 = "BT /F1 12 Tf 72 700 Td (Hello world) Tj 0 -20 Td (Hello world) Tj ET";
    h.open(odt::open_ok(odt::to_bytes(text_document({LINE, LINE, LINE, page4}))));
    const std::string got = h.ask("replace_text_span", span_request(3, "world", "there"));
    EXPECT_EQ(got,
              R"(ok:{"replaced":true,"reason":null,"detail":null,"occurrence_index":0,"occurrence_count":2,)"
              R"("font_used":"Helvetica","font_substituted":false,"fit_applied":"none","signatures_present":false,)"
              R"("usage_rights_invalidated":false,"tags_affected":false,"diagnostics":[]})");
    EXPECT_EQ(h.undo_steps(), 1u);
    const auto lines = h.log_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        R"(replace_text_span p3 occurrence Some(0)/Some(2) -> replaced font=Some("Helvetica") )"
                        R"(substituted=Some(false))"),
              lines.end());
    // The engine's view reads the new text.
    const auto spans = *h.state->with_document([](const OpenDocument& d) -> std::expected<std::string, std::string> {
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
    struct Case {
        const char* name;
        std::string pdf;
        std::optional<std::string> password;
        std::string command;
        std::string request;
        const char* reason;
    };
    const std::string three_lines =
        "BT /F1 12 Tf 72 700 Td (one two three) Tj 0 -14 Td (four five six) Tj 0 -14 Td (seven eight) Tj ET";
    const std::string paragraph = R"({"request":{"page_index":0,"lines":[)"
                                  R"({"text":"one two three","anchor":{"x":72,"y":700,"width":80,"height":12}},)"
                                  R"({"text":"four five six","anchor":{"x":72,"y":686,"width":80,"height":12}},)"
                                  R"({"text":"seven eight","anchor":{"x":72,"y":672,"width":80,"height":12}}],)"
                                  R"("replacement_text":"one two three four five six seven eight nine ten eleven"}})";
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
    };
    for (const auto& c : cases) {
        EditHarness h;
        h.open(odt::open_ok(odt::to_bytes(c.pdf), c.password));
        const auto before = h.saved_bytes();
        const std::string got = h.ask(c.command, c.request);
        EXPECT_EQ(got.rfind(fmt::format(R"(ok:{{"replaced":false,"reason":"{}")", c.reason), 0), 0u) << c.name << "\n"
                                                                                                     << got;
        EXPECT_EQ(h.undo_steps(), 0u) << c.name;
        // An encrypted save draws fresh initialisation vectors: only the
        // revision tells there.
        if (!c.password) {
            EXPECT_EQ(h.saved_bytes(), before) << c.name;
        }
        EXPECT_EQ(*h.state->with_document(
                      [](const OpenDocument& d) -> std::expected<bool, std::string> { return d.modified(); }),
                  false)
            << c.name;
    }
}

// A signed file is edited (its save appends an update over the signed
// bytes); usage-rights signatures are reported as invalidated.
TEST(OpenDocumentTextEdit, SignedFilesAreEditedAndSaySo) {
    struct Case {
        std::string catalog;
        bool usage_rights;
    };
    const Case cases[] = {{"/AcroForm << /Fields [] /SigFlags 3 >>", false}, {"/Perms << /UR3 6 0 R >>", true}};
    for (const auto& c : cases) {
        EditHarness h;
        h.open(
            odt::open_ok(odt::to_bytes(text_document({LINE}, c.catalog, {fmt::format(fmt::runtime(SIGNATURE), "")}))));
        const std::string got = h.ask("replace_text_span", span_request(0, "world", "there"));
        EXPECT_NE(got.find(R"("replaced":true)"), std::string::npos) << got;
        EXPECT_NE(got.find(R"("signatures_present":true)"), std::string::npos) << got;
        EXPECT_NE(got.find(fmt::format(R"("usage_rights_invalidated":{})", c.usage_rights)), std::string::npos) << got;
    }
}

}  // namespace open_document_text_edit_test

namespace open_document_text_edit_test {

TEST(OpenDocumentTextEdit, FormatTextSpan) {
    {
        EditHarness h;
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
        EXPECT_NE(content.find("1.0 0.0 0.0 rg\n/F1 18.0 Tf\n(Hello world) Tj\n0 g\n/F1 12.0 Tf\n[2472.5] TJ\n(!) Tj"),
                  std::string::npos)
            << content;
    }
    {
        EditHarness h;
        h.open(odt::open_ok(odt::to_bytes(text_document({LINE}))));
        const auto before = h.saved_bytes();
        const std::string got =
            h.ask("format_text_span", R"({"request":{"page_index":0,"original_text":"Goodbye","font_size":18}})");
        EXPECT_EQ(got, R"(err:"Text run not found on page 0: 'Goodbye'")");
        EXPECT_EQ(h.undo_steps(), 0u);
        EXPECT_EQ(h.saved_bytes(), before);
    }
}

}  // namespace open_document_text_edit_test
