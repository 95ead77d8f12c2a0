// The feedback commands read the current document's file on disk.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "command_harness.hpp"
#include "folivane_lib/commands/diagnostics_commands.hpp"
#include "folivane_lib/feedback.hpp"
#include "open_document_fixtures.hpp"

namespace feedback_commands_test {

namespace {

using namespace command_test;
namespace odt = open_document_test;
namespace fs = std::filesystem;

// Sets the current path directly, without opening a document, since the feedback commands go by
// that path. The first star unwraps the lock, so set_path must not be called once the lock is
// poisoned.
struct FeedbackHarness : Harness {
    FeedbackHarness() { register_diagnostics_commands(dispatcher); }
    void set_path(std::optional<std::string> path) { **state->current_path.lock() = std::move(path); }
};

// Reaches the size by seeking to the last byte and writing only that: for 10 it seeks to 9 and
// puts one character. Size 0 is left out because size - 1 would wrap around. Truncating lets one
// path serve for sizes that shrink.
void make_file(const fs::path& path, std::uint64_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (size > 0) {
        out.seekp(static_cast<std::streamoff>(size - 1));
        out.put('x');
    }
}

TEST(Feedback, TheSizeLimitDecidesWhatIsShared) {
    odt::ScratchDir dir;
    FeedbackHarness h;
    // The limit itself is still shareable and one byte more is not. An empty file is refused too,
    // with the same error as one that is too large.
    const struct {
        std::uint64_t size;
        bool shareable;
    } cases[] = {
        {feedback::MAX_DOCUMENT_BYTES, true},
        {feedback::MAX_DOCUMENT_BYTES + 1, false},
        {0, false},
        {1, true},
    };
    for (const auto& c : cases) {
        const fs::path file = dir.path() / "doc.pdf";
        make_file(file, c.size);
        h.set_path(file.string());
        // The answer is compared as text, so the keys must keep this order; a plain json object
        // would sort them.
        nlohmann::ordered_json info = {{"name", "doc.pdf"}, {"size", c.size}, {"shareable", c.shareable}};
        EXPECT_EQ(h.call("feedback_document_info"), "ok:" + info.dump()) << c.size;
        EXPECT_EQ(h.call("feedback_document_bytes"),
                  c.shareable ? "bytes:" + std::to_string(c.size) : R"(err:"feedback.document_too_large")")
            << c.size;
    }
    // The bytes are the file's own.
    const fs::path small = dir.path() / "small.pdf";
    { std::ofstream(small, std::ios::binary) << "%PDF-1.7\nabc"; }
    h.set_path(small.string());
    // The harness shows only the number of bytes answered, so the content is checked by calling
    // the function directly.
    auto bytes = feedback::document_bytes(small.string());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "%PDF-1.7\nabc");
}

TEST(Feedback, MissingFilesNamelessPathsAndNoDocument) {
    odt::ScratchDir dir;
    FeedbackHarness h;
    // Without a document the info command answers null, while the request for the bytes is an
    // error.
    EXPECT_EQ(h.call("feedback_document_info"), "ok:null");
    EXPECT_EQ(h.call("feedback_document_bytes"), R"(err:"feedback.no_document")");

    const fs::path gone = dir.path() / "gone.pdf";
    make_file(gone, 10);
    h.set_path(gone.string());
    fs::remove(gone);
    // The text contains a parenthesis followed by a quote, which would end a plain raw string,
    // hence the x delimiter.
    const std::string unreadable = R"x(err:"feedback.document_unreadable: No such file or directory (os error 2)")x";
    EXPECT_EQ(h.call("feedback_document_info"), unreadable);
    EXPECT_EQ(h.call("feedback_document_bytes"), unreadable);

    h.set_path((dir.path() / "..").string());
    EXPECT_EQ(h.call("feedback_document_info"), R"(err:"feedback.document_unreadable: path has no file name")");
    h.set_path("/");
    EXPECT_EQ(h.call("feedback_document_info"), R"(err:"feedback.document_unreadable: path has no file name")");

    // The exception destroys the guard while unwinding, which poisons the lock for good. This step
    // therefore has to come last in the test.
    try {
        auto guard = h.state->current_path.lock();
        throw std::runtime_error("inside");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(h.call("feedback_document_info"), R"(err:"poisoned lock: another task failed inside")");
    EXPECT_EQ(h.call("feedback_document_bytes"), R"(err:"poisoned lock: another task failed inside")");
}

}  // namespace

}  // namespace feedback_commands_test
