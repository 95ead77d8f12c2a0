#include "pdf_manip/output_file.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "helpers.hpp"

namespace output_file_test {

namespace {

using namespace manip_test;
namespace output = pdf_manip::output_file;
namespace error = pdf_manip::error;

// Each failure is typed by what failed (the platform's number, or the
// writer's own error) and shows the same text the callers put in their
// messages; nothing is left at the target.
TEST(OutputFile, FailuresAreTypedAndKeepTheirText) {
    TempDir dir("output-file-errors");
    const auto blocker = dir.file("plain-file");
    write_file(blocker, "not a folder");
    const auto missing = dir.path() / "missing" / "out.bin";
    const std::vector<std::uint8_t> bytes = {'x'};
    Document document = load(text_document({"One"}));

    const struct {
        const char* what;
        std::expected<void, pdf_manip::ManipError> result;
        std::filesystem::path target;
        int code;
        const char* text;
    } cases[] = {
        {"write into a missing folder", output::write_atomic(missing, bytes), missing, ENOENT,
         "No such file or directory (os error 2)"},
        {"folder under a file", output::ensure_folder(blocker / "sub"), blocker / "sub", ENOTDIR,
         "Not a directory (os error 20)"},
        {"save into a missing folder", output::save_document(document, missing), missing, ENOENT,
         "No such file or directory (os error 2)"},
        {"one of many saves into a missing folder", output::FolderSaves(missing.parent_path()).save(document, missing),
         missing, ENOENT, "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.result.has_value());
        const pdf_manip::ManipError& e = c.result.error();
        if (const auto* os = e.get_if<error::Os>()) {
            EXPECT_EQ(os->code, c.code);
        } else {
            const auto* write = e.get_if<error::Write>();
            ASSERT_NE(write, nullptr);
            EXPECT_EQ(write->error.os_error, c.code);
        }
        EXPECT_EQ(e.to_string(), c.text);
        EXPECT_FALSE(std::filesystem::exists(c.target));
    }
}

TEST(OutputFile, WritesAndCreatesWhatIsAskedFor) {
    TempDir dir("output-file-writes");
    const auto folder = dir.path() / "a" / "b";
    ASSERT_TRUE(output::ensure_folder(folder).has_value());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    const std::vector<std::uint8_t> bytes = {'p', 'd', 'f'};
    ASSERT_TRUE(output::write_atomic(folder / "x.bin", bytes).has_value());
    EXPECT_EQ(read_file(folder / "x.bin"), "pdf");
    Document document = load(text_document({"One", "Two"}));
    ASSERT_TRUE(output::save_document(document, folder / "x.pdf").has_value());
    EXPECT_EQ(page_labels(load(read_file(folder / "x.pdf"))), (std::vector<std::string>{"One", "Two"}));
}

// Saves of many files into one folder, the folder flushed once at the end:
// each file is whole under its name, and a name that is a link keeps the
// link and replaces the file it names, in the folder the link leads to.
TEST(OutputFile, ManySavesIntoOneFolder) {
    TempDir dir("output-file-folder-saves");
    const auto folder = dir.path() / "parts";
    const auto elsewhere = dir.path() / "elsewhere";
    ASSERT_TRUE(output::ensure_folder(folder).has_value());
    ASSERT_TRUE(output::ensure_folder(elsewhere).has_value());
    write_file(elsewhere / "target.pdf", "old");
    std::filesystem::create_symlink(elsewhere / "target.pdf", folder / "part_2.pdf");

    output::FolderSaves saves(folder);
    EXPECT_TRUE(saves.finish().has_value());
    Document first = load(text_document({"One"}));
    Document second = load(text_document({"Two", "Three"}));
    ASSERT_TRUE(saves.save(first, folder / "part_1.pdf").has_value());
    ASSERT_TRUE(saves.save(second, folder / "part_2.pdf").has_value());
    ASSERT_TRUE(saves.finish().has_value());

    EXPECT_EQ(page_labels(load(read_file(folder / "part_1.pdf"))), (std::vector<std::string>{"One"}));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "part_2.pdf"));
    EXPECT_EQ(page_labels(load(read_file(elsewhere / "target.pdf"))), (std::vector<std::string>{"Two", "Three"}));
    std::size_t entries = 0;
    for (const auto& folder_entry : std::filesystem::directory_iterator(folder)) {
        (void)folder_entry;
        ++entries;
    }
    EXPECT_EQ(entries, 2u) << "no temporary file is left";
}

}  // namespace

}  // namespace output_file_test
