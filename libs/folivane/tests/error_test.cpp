// Display texts, documentation codes and conversions of the library's errors.
#include "folivane/error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace error_test {

namespace {

using namespace folivane::error;
namespace engine = pdf_engine::error;
namespace limits = pdf_engine::limits;

// Rebuilds the link from DOCS_BASE_URL, so the expected texts follow a change of the base while
// the "/errors#" part and the code stay fixed here. The views are turned into std::string first
// because operator+ needs an owning string on at least one side.
std::string docs(std::string_view code) { return std::string(DOCS_BASE_URL) + "/errors#" + std::string(code); }

// Compares whole messages, so a change of a space, line break or full stop fails a row. Rows come
// in groups where the wording depends on the data: an I/O error with and without a path, an
// invalid PDF with and without an offset, "1 page" against "4 pages". For page ranges, 5..=3 of 10
// gets the "is empty" text and 3..=12 of 10 the "does not fit" text. The range 2..=1 of 1 page is
// both reversed and past the end, and the reversed wording must win.
TEST(FacadeErrorTest, DisplayTexts) {
    const struct {
        // Each row gives a concrete error kind that converts implicitly to Error; an explicit
        // constructor would stop the table from compiling.
        Error error;
        // Owns its text because several rows join literals with the result of docs(); a view would
        // be left pointing at a destroyed temporary.
        std::string text;
    } cases[] = {
        {Io{{engine::IoError::Kind::NotFound, "No such file", {}}, std::nullopt}, "I/O error: No such file"},
        {Io{{engine::IoError::Kind::NotFound, "No such file", {}}, "/tmp/a.pdf"},
         "I/O error on /tmp/a.pdf: No such file"},
        {FileNotFound{"/tmp/b.pdf"}, "File not found: /tmp/b.pdf"},
        {InvalidPdf{"bad xref", std::nullopt}, "Invalid PDF: bad xref"},
        {InvalidPdf{"bad xref", 1024}, "Invalid PDF at byte 1024: bad xref"},
        {UnsupportedVersion{"3.0", "2.0"}, "Unsupported PDF version 3.0 (this build supports up to 2.0)"},
        {PdfAValidationFailed{folivane::compliance::PdfAProfile::A1b, 3},
         "PDF/A validation failed for profile A1b with 3 violation(s)"},
        {PdfAValidationFailed{folivane::compliance::PdfAProfile::A3b, 0},
         "PDF/A validation failed for profile A3b with 0 violation(s)"},
        {DecryptionFailed{DecryptionFailureReason::PasswordRequired},
         "Decryption failed: this document requires a password"},
        {DecryptionFailed{DecryptionFailureReason::WrongPassword}, "Decryption failed: wrong password"},
        {DecryptionFailed{DecryptionFailureReason::UnsupportedAlgorithm},
         "Decryption failed: unsupported encryption algorithm"},
        {DecryptionFailed{DecryptionFailureReason::MalformedDictionary},
         "Decryption failed: malformed encryption dictionary"},
        {InvalidSignature{"Sig1", "digest mismatch"}, "Signature 'Sig1' is invalid: digest mismatch"},
        {UnsupportedOnWasm{"render"},
         "Operation `render` is not supported on wasm32 targets.\n  Docs: " + docs("E-ENV-UNSUPPORTED-ON-WASM")},
        {TextEditFailed{"no run"}, "Text edit failed: no run"},
        {MissingDependency{"tesseract", "apt-get install tesseract-ocr"},
         "Missing dependency: tesseract.\n  Install: apt-get install tesseract-ocr\n  Docs: " +
             docs("E-ENV-MISSING-DEPENDENCY")},
        {MemoryBudgetExceeded{2000, 1000}, "Memory budget exceeded: requested 2000 bytes, limit is 1000"},
        {ResourceLimitExceeded{ResourceLimitKind::StreamTooLarge, 300, 200},
         "Resource limit exceeded: decompressed stream too large (observed 300, limit 200).\n  Docs: " +
             docs("E-BUDGET-RESOURCE-LIMIT")},
        {PageOutOfRange{5, 4},
         "Page 5 does not exist: pages are numbered from 1, and this document has 4 pages.\n  Docs: " +
             docs("E-PAGE-OUT-OF-RANGE")},
        {PageOutOfRange{2, 1},
         "Page 2 does not exist: pages are numbered from 1, and this document has 1 page.\n  Docs: " +
             docs("E-PAGE-OUT-OF-RANGE")},
        {PageRangeInvalid{5, 3, 10},
         "Page range 5..=3 is empty: it ends before it starts. Pages are numbered from 1, and this document has 10 "
         "pages.\n  Docs: " +
             docs("E-PAGE-RANGE-INVALID")},
        {PageRangeInvalid{3, 12, 10},
         "Page range 3..=12 does not fit this document: pages are numbered from 1, and this document has 10 "
         "pages.\n  Docs: " +
             docs("E-PAGE-RANGE-INVALID")},
        {PageRangeInvalid{2, 1, 1},
         "Page range 2..=1 is empty: it ends before it starts. Pages are numbered from 1, and this document has 1 "
         "page.\n  Docs: " +
             docs("E-PAGE-RANGE-INVALID")},
        {PageRangeInvalid{1, 2, 1},
         "Page range 1..=2 does not fit this document: pages are numbered from 1, and this document has 1 "
         "page.\n  Docs: " +
             docs("E-PAGE-RANGE-INVALID")},
        {Unsupported{"no"}, "Unsupported operation: no"},
        {Internal{"boom", "0.1.0"}, "Internal error (please report): boom [folivane 0.1.0]"},
    };
    // EXPECT lets the remaining rows run after a mismatch, so one run reports every text that
    // differs.
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

// The code belongs to the error kind and not to its values, so the arguments here are arbitrary
// fillers.
TEST(FacadeErrorTest, DocumentationCodes) {
    EXPECT_EQ(Error(UnsupportedOnWasm{"x"}).code(), "E-ENV-UNSUPPORTED-ON-WASM");
    EXPECT_EQ(Error(MissingDependency{"a", "b"}).code(), "E-ENV-MISSING-DEPENDENCY");
    EXPECT_EQ(Error(ResourceLimitExceeded{}).code(), "E-BUDGET-RESOURCE-LIMIT");
    EXPECT_EQ(Error(PageOutOfRange{1, 0}).code(), "E-PAGE-OUT-OF-RANGE");
    EXPECT_EQ(Error(PageRangeInvalid{1, 2, 3}).code(), "E-PAGE-RANGE-INVALID");
    // Kinds without a documentation code answer with an empty optional, and their texts in
    // DisplayTexts carry no "Docs:" line.
    EXPECT_FALSE(Error(InvalidPdf{"x", std::nullopt}).code());
    EXPECT_FALSE(Error(DecryptionFailed{}).code());
    // The two spaces and the link ending of the documentation line.
    const std::string text = Error(ResourceLimitExceeded{ResourceLimitKind::StreamTooLarge, 300, 200}).message();
    // Spelled out without the docs() helper, so the layout is checked on its own: the limit text
    // closes with ").", then a new line starts with two spaces.
    EXPECT_NE(text.find(").\n  Docs: "), std::string::npos);
    // The link must be the very end of the message, with no full stop or line break after it.
    EXPECT_TRUE(text.ends_with("/errors#E-BUDGET-RESOURCE-LIMIT"));
}

// These phrases are what the full message embeds: "decompressed stream too large" becomes
// "Resource limit exceeded: decompressed stream too large (observed 300, limit 200)." A change
// here therefore changes the message too.
TEST(FacadeErrorTest, LimitKindTexts) {
    const std::pair<ResourceLimitKind, std::string_view> cases[] = {
        {ResourceLimitKind::FileTooLarge, "file too large"},
        {ResourceLimitKind::StreamTooLarge, "decompressed stream too large"},
        {ResourceLimitKind::ImageTooLarge, "image too large (pixel count)"},
        {ResourceLimitKind::ObjectDepthExceeded, "object reference depth exceeded"},
        {ResourceLimitKind::TooManyOperators, "content stream operator count exceeded"},
        {ResourceLimitKind::XfaNestingTooDeep, "XFA template nesting too deep"},
        {ResourceLimitKind::FormCalcRecursionTooDeep, "FormCalc recursion too deep"},
    };
    for (const auto& [kind, text] : cases) EXPECT_EQ(to_string(kind), text);
}

// Each engine limit must arrive as ResourceLimitExceeded with the matching kind and its two
// numbers in order. Observed and bound differ in every row, so swapping them fails. The image row
// carries four numbers, of which the pixel count is kept: 5000 times 4000 gives 20,000,000
// observed, against a bound of 16,777,216.
TEST(FacadeErrorTest, FromEngineLimits) {
    const struct {
        limits::LimitError limit;
        ResourceLimitKind kind;
        std::size_t observed;
        std::size_t bound;
    } cases[] = {
        {limits::FileTooLarge{10, 5}, ResourceLimitKind::FileTooLarge, 10, 5},
        {limits::StreamTooLarge{300, 200}, ResourceLimitKind::StreamTooLarge, 300, 200},
        {limits::ImageTooLarge{5000, 4000, 20'000'000, 16'777'216}, ResourceLimitKind::ImageTooLarge, 20'000'000,
         16'777'216},
        {limits::ObjectDepthExceeded{300, 256}, ResourceLimitKind::ObjectDepthExceeded, 300, 256},
        {limits::TooManyOperators{11, 10}, ResourceLimitKind::TooManyOperators, 11, 10},
        {limits::XfaNestingTooDeep{65, 64}, ResourceLimitKind::XfaNestingTooDeep, 65, 64},
        {limits::FormCalcRecursionTooDeep{9, 8}, ResourceLimitKind::FormCalcRecursionTooDeep, 9, 8},
    };
    for (const auto& c : cases) {
        // Held in a local because the pointer taken from it next is read until the end of the
        // round.
        const Error e = Error::from_engine(pdf_engine::EngineError(c.limit));
        const auto* r = e.get_if<ResourceLimitExceeded>();
        // ASSERT leaves the test on a null pointer, which the checks below would dereference. The
        // engine's debug text names the failing row.
        ASSERT_NE(r, nullptr) << c.limit.debug();
        EXPECT_EQ(r->kind, c.kind);
        EXPECT_EQ(r->observed, c.observed);
        EXPECT_EQ(r->limit, c.bound);
    }
}

// Checks the mapping through the resulting message. Options and OCR errors become "Unsupported
// operation", and a model error becomes an I/O error. Kinds such as RenderError end up as "Invalid
// PDF" followed by the engine's debug form, so a change to that form shows in these texts as well.
TEST(FacadeErrorTest, FromEngineOtherKinds) {
    const struct {
        pdf_engine::EngineError error;
        std::string text;
    } cases[] = {
        {engine::InvalidPdf{"Invalid"}, "Invalid PDF: Invalid"},
        // Whatever the engine's message.
        {engine::Encrypted{"PasswordProtected"}, "Decryption failed: wrong password"},
        {engine::Encrypted{"UnsupportedAlgorithm"}, "Decryption failed: wrong password"},
        {engine::PageOutOfRange{5, 3}, "Invalid PDF: PageOutOfRange { index: 5, count: 3 }"},
        {engine::RenderError{"x"}, "Invalid PDF: RenderError(\"x\")"},
        {engine::XfaFlattenFailed{"y"}, "Invalid PDF: XfaFlattenFailed(\"y\")"},
        {engine::IoError::options(engine::OptionsError::conflicting_page_selection()),
         "Unsupported operation: cannot combine pages with first_page/page_count: pass one or the other"},
        {engine::IoError::ocr(engine::OcrError{"no engine"}), "Unsupported operation: OCR error: no engine"},
        {engine::IoError::model(engine::ModelError{"feature `ort-layout` is not compiled in"}),
         "I/O error: feature `ort-layout` is not compiled in"},
        {engine::IoError{engine::IoError::Kind::Other, "disk", {}},
         "Invalid PDF: Io(Error { kind: Other, message: \"disk\" })"},
    };
    for (const auto& c : cases) EXPECT_EQ(Error::from_engine(c.error).message(), c.text) << c.error.debug();
    const Error model = Error::from_engine(engine::IoError::model(engine::ModelError{"m"}));
    // Confirms the kind itself, which the table sees only through its text, and guards the
    // dereference on the next line.
    ASSERT_TRUE(model.is<Io>());
    // A model error names no file, so the path stays empty and the message reads "I/O error: "
    // rather than "I/O error on ".
    EXPECT_FALSE(model.get_if<Io>()->path);
}

// An error of the object model becomes InvalidPdf with the model's own message as its reason.
TEST(FacadeErrorTest, FromWritableModel) {
    const folivane_objkit::Error model_error = folivane_objkit::error::ObjectNotFound{12, 0};
    const Error e = Error::from_objkit(model_error);
    ASSERT_TRUE(e.is<InvalidPdf>());
    // The expected text is built from the model's message, so rewording it there does not break
    // this test.
    EXPECT_EQ(e.message(), "Invalid PDF: " + model_error.message());
    // No byte position is known for a missing object; with an offset the text would begin "Invalid
    // PDF at byte".
    EXPECT_FALSE(e.get_if<InvalidPdf>()->offset);
}

}  // namespace

}  // namespace error_test
