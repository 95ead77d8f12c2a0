// Which command-line arguments become files to open, and how.
#include <gtest/gtest.h>

#include "folivane_lib/launch_args.hpp"

namespace launch_args_test {

namespace {

using folivane_lib::pdf_paths_from_launch_args;
using Paths = std::vector<std::string>;

// Feeds whole argument lists, program path first, to pdf_paths_from_launch_args and compares the
// paths it returns, in order. The first argument is skipped, the rest are kept when they end in
// .pdf in any letter case, and relative ones are joined to the working folder if there is one.
TEST(LaunchArgs, Table) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::filesystem::path> cwd;
        Paths expected;
    };
    const Case cases[] = {
        {"pdfs kept in order, relative joined, others dropped",
         {"/usr/bin/folivane-desktop", "Report.PDF", "notes.txt", "/srv/docs/a.pdf"},
         "/home/u",
         {"/home/u/Report.PDF", "/srv/docs/a.pdf"}},
        {"four bytes pass", {"prog", ".pdf"}, "/w", {"/w/.pdf"}},
        {"three bytes never", {"prog", "pdf", "PDF", ".pd"}, "/w", {}},
        {"no working folder keeps paths relative",
         {"prog", "sub/b.pdf", "/abs/c.Pdf"},
         std::nullopt,
         {"sub/b.pdf", "/abs/c.Pdf"}},
        {"the program path is never a file", {"/tmp/x.pdf"}, "/w", {}},
        {"options are dropped", {"prog", "--frontend-dir", "/d", "--http-bridge"}, "/w", {}},
        {"no arguments", {}, "/w", {}},
    };
    // The case name is printed on failure, since the loop runs all cases in one test.
    for (const auto& c : cases) {
        EXPECT_EQ(pdf_paths_from_launch_args(c.args, c.cwd), c.expected) << c.name;
    }
}

TEST(LaunchArgs, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    // In UTF-8 the byte E9 would open a three-byte character, but a dot follows, so that one byte
    // becomes one replacement character, EF BF BD. The .pdf ending survives and the argument is
    // still kept.
    const std::string bad = "caf\xE9.pdf";  // Latin-1 e-acute
    EXPECT_EQ(pdf_paths_from_launch_args({"prog", bad}, "/w"), Paths{"/w/caf\xEF\xBF\xBD.pdf"});
    EXPECT_EQ(pdf_paths_from_launch_args({"prog", "/\xFF/x.pdf"}, std::nullopt), Paths{"/\xEF\xBF\xBD/x.pdf"});
    // A working folder that is not UTF-8 either.
    EXPECT_EQ(pdf_paths_from_launch_args({"prog", "x.pdf"}, std::filesystem::path("/h\xC3")),
              Paths{"/h\xEF\xBF\xBD/x.pdf"});
}

}  // namespace

}  // namespace launch_args_test
