// Opening through the library: size checks, passwords, limits, pages,
// metadata and diagnostics.
#include "folivane/document.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folivane_objkit/encryption.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_test/pdf_builder.hpp"

namespace document_test {

namespace {

using folivane::document::OpenOptions;
using folivane::document::PdfDocument;
using folivane::document::ResourceLimits;
using folivane_test::PdfBuilder;
namespace error = folivane::error;

// Views the string's bytes without a copy, so the string must outlive the use of the span. In a
// call such as span_of(document(4)) the temporary lives to the end of the full expression, which
// covers the whole open.
std::span<const std::uint8_t> span_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A document with `pages` empty pages; `info` is the trailer's Info value
// (a dictionary written inline, or a reference made by `info_object`).
std::string document(std::size_t pages, const std::string& info_entries = "", bool info_inline = false) {
    PdfBuilder b;
    // The tree's number is reserved first because the pages name it as their /Parent before its
    // own content, the list of kids, is known.
    const auto tree = b.reserve();
    std::string kids;
    for (std::size_t i = 0; i < pages; ++i) {
        const auto c = b.add_stream("", "");
        kids += PdfBuilder::ref(b.add("<< /Type /Page /Parent " + PdfBuilder::ref(tree) +
                                      " /MediaBox [0 0 612 792] /Contents " + PdfBuilder::ref(c) + " >>")) +
                " ";
    }
    b.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(tree) + " >>");
    std::string trailer = "/Root " + PdfBuilder::ref(catalog);
    // Without entries the trailer gets no Info key, whatever info_inline says.
    if (!info_entries.empty()) {
        if (info_inline)
            trailer += " /Info << " + info_entries + " >>";
        else
            trailer += " /Info " + PdfBuilder::ref(b.add("<< " + info_entries + " >>"));
    }
    b.trailer(trailer);
    return b.build();
}

// Rewrites the file through the writable model with AES-256 and both an owner and a user password.
// A step that fails returns an empty string, so the caller must check for that before using the
// result.
std::string encrypt(const std::string& file) {
    auto doc = folivane_objkit::document::Document::load_mem(span_of(file));
    if (!doc) return {};
    auto state = folivane_objkit::encryption::aes256_encryption_state("owner", "user", -4);
    if (!state || !doc->encrypt(*state)) return {};
    std::vector<std::uint8_t> out;
    folivane_objkit::writer::VecSink sink(out);
    if (!doc->save_internal(sink)) return {};
    return std::string(out.begin(), out.end());
}

// The same 2000 bytes fail for another reason each time an outer check is removed, which shows the
// order: file limit, memory budget, parser.
TEST(FacadeOpenTest, FileLimitBeforeParsing) {
    const std::string junk(2000, 'x');  // not even a PDF: no parsing happens
    OpenOptions options;
    options.limits = ResourceLimits{.max_file_bytes = 1000};
    auto doc = PdfDocument::from_bytes_with(span_of(junk), options);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().message(), "Resource limit exceeded: file too large (observed 2000, limit 1000).\n  Docs: " +
                                         error::docs_link("E-BUDGET-RESOURCE-LIMIT"));

    // Both over: only the file limit is reported.
    options.memory_budget = 500;
    doc = PdfDocument::from_bytes_with(span_of(junk), options);
    ASSERT_FALSE(doc);
    EXPECT_TRUE(doc.error().is<error::ResourceLimitExceeded>());

    // With the file limit gone, the 2000 bytes meet the budget of 500.
    options.limits.reset();
    doc = PdfDocument::from_bytes_with(span_of(junk), options);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().message(), "Memory budget exceeded: requested 2000 bytes, limit is 500");

    options.memory_budget.reset();
    // With neither check left, the bytes reach the parser and its refusal comes back as
    // InvalidPdf.
    doc = PdfDocument::from_bytes_with(span_of(junk), options);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().message(), "Invalid PDF: Invalid");
}

// Opens one encrypted file without a password, with a wrong one, and with the two right ones.
TEST(FacadeOpenTest, UserPasswordFile) {
    const std::string file = encrypt(document(2, "/Title (Secret) /CreationDate (D:20240102030405Z)"));
    ASSERT_FALSE(file.empty());

    // No password and a wrong password must read differently, though both take the same
    // PasswordProtected path in open_failure; the difference is whether the options held a
    // password.
    auto none = PdfDocument::from_bytes_with(span_of(file), {});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "Decryption failed: this document requires a password");

    auto wrong = PdfDocument::from_bytes_with(span_of(file), {.password = "guess"});
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message(), "Decryption failed: wrong password");

    // Either password must open the engine and the writable model, since from_bytes_with hands it
    // to both.
    for (const char* password : {"user", "owner"}) {
        auto doc = PdfDocument::from_bytes_with(span_of(file), {.password = password});
        ASSERT_TRUE(doc) << password << ": " << doc.error().message();
        EXPECT_EQ(doc->page_count(), 2u);
        // Both views are readable: the engine's strings and the model's dates.
        const auto m = doc->metadata();
        EXPECT_EQ(m.title, "Secret");
        EXPECT_EQ(m.creation_date, "D:20240102030405Z");
        // The model still has its encryption state after loading, although its objects are
        // readable by then.
        EXPECT_TRUE(doc->model().encryption_state.has_value());
        EXPECT_EQ(doc->model().get_pages().size(), 2u);
    }
}

// Follows the limits to three places: the parser's own limits, the engine's operator budget, and
// the record the document gives back.
TEST(FacadeOpenTest, LimitsReachTheEngine) {
    const std::string file = document(1);
    // No limits record: the engine's own bounds still apply.
    auto plain = PdfDocument::from_bytes_with(span_of(file), {});
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->limits());
    EXPECT_EQ(plain->engine().pdf().xref().limits(), pdf_engine::limits::EngineLimits{}.read_limits());
    EXPECT_EQ(plain->engine().settings().operator_budget, pdf_engine::limits::EngineLimits{}.max_operators);

    // Both 64-bit limits above what the read side holds follow one rule.
    ResourceLimits limits;
    // 1 << 33 is 8589934592, more than 32 bits can hold, so both limits must arrive as 4294967294.
    limits.max_stream_bytes = std::uint64_t{1} << 33;
    limits.max_image_pixels = std::uint64_t{1} << 33;
    limits.max_operators = 1234;
    limits.max_object_depth = 9;
    auto doc = PdfDocument::from_bytes_with(span_of(file), {.limits = limits});
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->engine().pdf().xref().limits(), (pdf_syntax::PdfLimits{9, 4'294'967'294u, 4'294'967'294u}));
    EXPECT_EQ(doc->engine().settings().operator_budget, 1234u);
    // The document returns the record as it was given, with 1 << 33 still in it; the cut applies
    // to the limits made for the engine.
    EXPECT_EQ(doc->limits(), limits);

    // 4294967295 is the largest 32-bit value, and even that is lowered by one, the same result as
    // for the larger values above.
    limits.max_stream_bytes = 4'294'967'295u;
    limits.max_image_pixels = 4'294'967'295u;
    EXPECT_EQ(limits.engine_limits().read_limits(), (pdf_syntax::PdfLimits{9, 4'294'967'294u, 4'294'967'294u}));
    // Two different small values show that the clamp leaves them alone and that pixels (88) and
    // stream bytes (77) do not change places.
    limits.max_stream_bytes = 77;
    limits.max_image_pixels = 88;
    EXPECT_EQ(limits.engine_limits().read_limits(), (pdf_syntax::PdfLimits{9, 88, 77}));
}

// Index 3 is the last of four pages and is accepted; index 4 is refused and reported as page 5.
TEST(FacadePageTest, NumberedFromOne) {
    auto four = PdfDocument::from_bytes_with(span_of(document(4)), {});
    ASSERT_TRUE(four);
    const auto page = four->page(3);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->index(), 3u);
    const auto missing = four->page(4);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
              "Page 5 does not exist: pages are numbered from 1, and this document has 4 pages.\n  Docs: " +
                  error::docs_link("E-PAGE-OUT-OF-RANGE"));

    // A document of one page checks the singular form, "1 page".
    auto one = PdfDocument::from_bytes_with(span_of(document(1)), {});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->page(1).error().message(),
              "Page 2 does not exist: pages are numbered from 1, and this document has 1 page.\n  Docs: " +
                  error::docs_link("E-PAGE-OUT-OF-RANGE"));
}

TEST(FacadeMetadataTest, KeywordLists) {
    using folivane::metadata::parse_keywords;
    // Spaces after a comma, an empty piece between two commas and a trailing comma must not add
    // entries.
    EXPECT_EQ(parse_keywords("alpha, beta,,  gamma ,"), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    EXPECT_EQ(parse_keywords(", ,"), (std::vector<std::string>{}));
    EXPECT_EQ(parse_keywords(""), (std::vector<std::string>{}));
    // Unicode white space (no-break space, ideographic space) is trimmed too;
    // inner spaces stay.
    EXPECT_EQ(parse_keywords("\xC2\xA0one two\xE3\x80\x80,\tthree\n"), (std::vector<std::string>{"one two", "three"}));
    // The last byte, 0xA9, is a continuation byte: trim has to step back to 0xC3 and see U+00E9,
    // which is no space, so both bytes stay.
    EXPECT_EQ(parse_keywords("caf\xC3\xA9"), (std::vector<std::string>{"caf\xC3\xA9"}));
}

// Uses the same entries once as a separate Info object and once written inside the trailer, since
// metadata() must resolve both forms.
TEST(FacadeMetadataTest, InformationAndDates) {
    const std::string entries =
        "/Title (T) /Author <FEFF0041> /Subject (S) /Keywords (alpha, beta,, gamma ,) /Creator (C) /Producer (P) "
        "/CreationDate (D:20200101000000Z) /ModDate (D:20210101000000Z)";
    for (const bool inline_info : {false, true}) {
        auto doc = PdfDocument::from_bytes_with(span_of(document(1, entries, inline_info)), {});
        ASSERT_TRUE(doc) << doc.error().message();
        const auto m = doc->metadata();
        EXPECT_EQ(m.title, "T");
        // <FEFF0041> is a hex string holding UTF-16BE with a byte order mark, so it must decode to
        // "A".
        EXPECT_EQ(m.author, "A");
        EXPECT_EQ(m.subject, "S");
        EXPECT_EQ(m.creator, "C");
        EXPECT_EQ(m.producer, "P");
        EXPECT_EQ(m.keywords, (std::vector<std::string>{"alpha", "beta", "gamma"}));
        EXPECT_EQ(m.creation_date, "D:20200101000000Z") << inline_info;
        EXPECT_EQ(m.modification_date, "D:20210101000000Z") << inline_info;
    }
    // No Info, a dangling reference, a date that is no string.
    auto bare = PdfDocument::from_bytes_with(span_of(document(1)), {});
    ASSERT_TRUE(bare);
    // Compared with a default Metadata: without Info, strings, keywords and dates must stay as
    // they were constructed.
    EXPECT_EQ(bare->metadata(), folivane::metadata::Metadata{});
    // 12 is a number and 99 0 R names an object the file does not have. The open must still
    // succeed, with both dates unset.
    auto odd = PdfDocument::from_bytes_with(span_of(document(1, "/CreationDate 12 /ModDate 99 0 R", true)), {});
    ASSERT_TRUE(odd);
    EXPECT_FALSE(odd->metadata().creation_date);
    EXPECT_FALSE(odd->metadata().modification_date);
}

TEST(FacadeDiagnosticsTest, BrokenTableIsRebuiltAndNoted) {
    std::string file = document(1);
    // Point startxref at nothing useful.
    const auto at = file.rfind("startxref\n");
    ASSERT_NE(at, std::string::npos);
    // Cuts at the last startxref and keeps the objects before it, so the scan can still find the
    // page. Offset 3 holds no cross-reference table, which forces the rebuild.
    file = file.substr(0, at) + "startxref\n3\n%%EOF\n";
    auto doc = PdfDocument::from_bytes_with(span_of(file), {});
    ASSERT_TRUE(doc) << doc.error().message();
    const auto notes = doc->diagnostics();
    ASSERT_FALSE(notes.empty());
    // The rebuild note is expected first because from_bytes_with pushes it ahead of the parser's
    // events.
    EXPECT_EQ(notes.front().code, "XREF_REBUILT");
    EXPECT_EQ(doc->page_count(), 1u);
}

// The stream limit lets the file open and stops the render, which shows that the sink still feeds
// the document's list after from_bytes_with has returned.
TEST(FacadeDiagnosticsTest, InterpreterWarningsReachTheList) {
    PdfBuilder b;
    const auto tree = b.reserve();
    // The form is small in the file, but its 5000 spaces and one fill come to more than the limit
    // of 1000 bytes once inflated.
    const auto form = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Filter /FlateDecode",
                                   folivane_test::flate(std::string(5000, ' ') + "0 0 5 5 re f"));
    const auto c = b.add_stream("", "/F1 Do");
    const auto page =
        b.add("<< /Type /Page /Parent " + PdfBuilder::ref(tree) + " /MediaBox [0 0 72 72] /Contents " +
              PdfBuilder::ref(c) + " /Resources << /XObject << /F1 " + PdfBuilder::ref(form) + " >> >> >>");
    b.set(tree, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(tree) + " >>")));
    const std::string file = b.build();

    ResourceLimits limits;
    limits.max_stream_bytes = 1000;
    auto doc = PdfDocument::from_bytes_with(span_of(file), {.limits = limits});
    ASSERT_TRUE(doc);
    // Empty before the render, so the note found further down must come from it.
    EXPECT_TRUE(doc->diagnostics().empty());
    const auto rendered = doc->engine().render_page(0, {});
    ASSERT_FALSE(rendered);
    // The same trouble shows twice: as the error the render returns and as a note in the
    // diagnostics list.
    EXPECT_EQ(error::Error::from_engine(rendered.error()).get_if<error::ResourceLimitExceeded>()->kind,
              error::ResourceLimitKind::StreamTooLarge);
    const auto notes = doc->diagnostics();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.front().code, "STREAM_TOO_LARGE");
    EXPECT_EQ(notes.front().severity, folivane::diagnostics::Severity::Severe);
}

}  // namespace

namespace {

// Empty pages give an empty list, not an error. The two failing calls then show how engine errors
// are sorted: conflicting options become Unsupported, and a page past the end becomes InvalidPdf.
TEST(FacadeBlocksTest, ExtractsAndConvertsOptionErrors) {
    auto doc = PdfDocument::from_bytes_with(span_of(document(2)), {});
    ASSERT_TRUE(doc);
    const auto blocks = doc->extract_blocks(pdf_engine::blocks::ExtractOptions{});
    ASSERT_TRUE(blocks) << blocks.error().message();
    EXPECT_TRUE(blocks->empty());  // empty pages

    pdf_engine::blocks::ExtractOptions conflicting;
    // Page 0 alone would be a valid choice; setting first_page next to it is what gets the call
    // refused.
    conflicting.pages = {{0}};
    conflicting.first_page = 1;
    const auto refused = doc->extract_blocks(conflicting);
    ASSERT_FALSE(refused);
    const auto* unsupported = refused.error().get_if<error::Unsupported>();
    ASSERT_NE(unsupported, nullptr) << refused.error().message();
    EXPECT_EQ(unsupported->message, "cannot combine pages with first_page/page_count: pass one or the other");

    pdf_engine::blocks::ExtractOptions beyond;
    // These indices count from 0, so 2 is one past the end of a document of two pages.
    beyond.pages = {{2}};
    const auto out_of_range = doc->extract_blocks(beyond);
    ASSERT_FALSE(out_of_range);
    const auto* invalid = out_of_range.error().get_if<error::InvalidPdf>();
    ASSERT_NE(invalid, nullptr) << out_of_range.error().message();
    // This is the engine's debug text, because from_engine has no branch for a page past the end.
    // PdfDocument::page words the same mistake itself and counts from 1.
    EXPECT_EQ(invalid->message, "PageOutOfRange { index: 2, count: 2 }");
}

// Needs a real font and text operators, since the empty pages of document() would give no Markdown
// to compare.
TEST(FacadeBlocksTest, MarkdownAndTheLayoutModelError) {
    PdfBuilder b;
    const auto tree = b.reserve();
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const auto content = b.add_stream("", "BT /F1 12 Tf 72 700 Td (Plain <b> text of the page.) Tj ET");
    const auto page = b.add("<< /Type /Page /Parent " + PdfBuilder::ref(tree) +
                            " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + PdfBuilder::ref(font) +
                            " >> >> /Contents " + PdfBuilder::ref(content) + " >>");
    b.set(tree, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(tree) + " >>")));
    auto doc = PdfDocument::from_bytes_with(span_of(b.build()), {});
    ASSERT_TRUE(doc);
    const auto md = doc->extract_markdown(pdf_engine::blocks::ExtractOptions{});
    ASSERT_TRUE(md) << md.error().message();
    // The "<" comes back with a backslash before it, so a Markdown reader does not take <b> for a
    // tag.
    EXPECT_EQ(*md, "Plain \\<b> text of the page.\n");

    pdf_engine::blocks::ExtractOptions balanced;
    // Quality 1 asks for the model layout. The expected refusal holds for a build made without the
    // optional feature that the message names.
    balanced.quality = 1;
    const auto refused = doc->extract_markdown(balanced);
    ASSERT_FALSE(refused);
    // The "I/O error: " prefix shows that from_engine kept the model error as Io without a path,
    // while the option error in the test above became Unsupported.
    EXPECT_EQ(refused.error().message(),
              "I/O error: the model layout is not available: this build was made without the optional feature "
              "\"ort-layout\"; a build made with that feature enabled provides it");
}

}  // namespace

}  // namespace document_test
