/*
 * Pins the wording of the error texts and the lookup of a model error through wrapping errors.
 * Most expected texts are whole literals, so rewording a message in the library means updating it
 * here as well.
 */
#include <gtest/gtest.h>

#include <memory>

#include "pdf_ocr/error.hpp"
#include "pdf_ocr/runtime.hpp"

namespace error_test {

namespace {

using pdf_ocr::error::OcrError;
using namespace pdf_ocr::runtime;

TEST(OcrError, DisplayTexts) {
    EXPECT_EQ(OcrError::page_out_of_range(7, 3).to_string(), "page 7 out of range (document has 3 pages)");
    EXPECT_EQ(OcrError::engine("boom").to_string(), "OCR engine error: boom");
    EXPECT_EQ(OcrError::render("no page").to_string(), "render error: no page");
    EXPECT_EQ(OcrError::message("as is").to_string(), "as is");
    // The part after the prefix comes from the standard library's error category, so its wording
    // depends on the platform.
    EXPECT_EQ(OcrError::io(std::make_error_code(std::errc::no_such_file_or_directory)).to_string(),
              "IO error: No such file or directory");
    // Only the prefix is compared, which leaves the wording of the wrapped PDF error free to
    // change.
    EXPECT_TRUE(OcrError::pdf(folivane_objkit::Error(folivane_objkit::error::ParseError{}))
                    .to_string()
                    .starts_with("PDF error: "));
}

TEST(ModelError, DisplayTexts) {
    // model, path and install_command stay unset, so the first two print as <unknown> and no
    // reinstall hint follows.
    ModelError mismatch;
    mismatch.kind = ModelErrorKind::ChecksumMismatch;
    mismatch.detail = "abc";
    mismatch.expected_sha256 = "def";
    EXPECT_EQ(mismatch.to_string(), "model '<unknown>' failed its checksum: <unknown> has sha256 abc, expected def");
    // The same object is reused with the gaps swapped: now the expected hash is the missing part.
    mismatch.model = "tables";
    mismatch.path = "/m/t.bin";
    mismatch.expected_sha256.reset();
    mismatch.install_command = "get t";
    EXPECT_EQ(
        mismatch.to_string(),
        "model 'tables' failed its checksum: /m/t.bin has sha256 abc, expected <unknown>. Reinstall it with: get t");

    ModelError runtime_error;
    runtime_error.kind = ModelErrorKind::Runtime;
    runtime_error.detail = "session failed";
    // Set on purpose, to show that a Runtime error prints its detail alone.
    runtime_error.install_command = "ignored";
    EXPECT_EQ(runtime_error.to_string(), "session failed");

    const ModelError missing = feature_not_compiled({"layout", "install layout"}, "learned");
    EXPECT_EQ(missing.kind, ModelErrorKind::ModelNotAvailable);
    EXPECT_EQ(missing.model, "layout");
    // Fields that belong to other kinds of failure must stay unset.
    EXPECT_FALSE(missing.expected_sha256 || missing.path || missing.expected_ort || missing.found_ort);
    const std::string text = missing.to_string();
    EXPECT_NE(text.find("layout"), std::string::npos);
    EXPECT_NE(text.find("\"learned\""), std::string::npos);
    EXPECT_TRUE(text.ends_with(". Install it with: install layout")) << text;
}

TEST(ModelError, FoundThroughWrappingIoErrors) {
    // The model error sits two wrappers deep, so the search has to pass outer and the inner
    // IoError to reach it.
    auto model = std::make_shared<ModelError>(feature_not_compiled({"m", "i"}, "f"));
    const IoError outer(std::make_error_code(std::errc::io_error),
                        std::make_shared<IoError>(std::make_error_code(std::errc::io_error), model));
    // Comparing addresses proves that the very object in the chain is returned, not an equal copy.
    EXPECT_EQ(model_error(outer), model.get());
    EXPECT_EQ(model_error(*model), model.get());
    // With nothing wrapped, the chain ends at the IoError and the result is null.
    EXPECT_EQ(model_error(IoError(std::make_error_code(std::errc::io_error))), nullptr);
}

}  // namespace

}  // namespace error_test
