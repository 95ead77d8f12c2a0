// The extension a save dialog's chosen name gets when the user typed none.
#include <gtest/gtest.h>

#include "folivane_platform/dialogs.hpp"

namespace {

using folivane_platform::FileFilter;
using folivane_platform::with_filter_extension;

TEST(SaveDialog, ANameTypedWithoutItsExtensionGetsTheFiltersOne) {
    const std::vector<FileFilter> word{{"Word", {"docx"}}};
    const std::vector<FileFilter> none{};
    const std::vector<FileFilter> empty_first{{"All", {}}, {"PDF", {"pdf", "PDF"}}};
    struct Case {
        std::string chosen;
        const std::vector<FileFilter>* filters;
        std::string expected;
    };
    const Case cases[] = {
        {"/home/u/report", &word, "/home/u/report.docx"},
        {"/home/u/report.docx", &word, "/home/u/report.docx"},
        // Any extension is the user's choice; the export says if it refuses it.
        {"/home/u/report.pdf", &word, "/home/u/report.pdf"},
        {"/home/u/v1.2 notes", &word, "/home/u/v1.2 notes"},
        // A dot-file has no extension: it gets one (and is refused as hidden).
        {"/home/u/.report", &word, "/home/u/.report.docx"},
        {"/home/u/report", &none, "/home/u/report"},
        {"/home/u/archive", &empty_first, "/home/u/archive.pdf"},
        {"/home/u/", &word, "/home/u/"},
        {"/home/u/..", &word, "/home/u/.."},
    };
    for (const Case& c : cases) EXPECT_EQ(with_filter_extension(c.chosen, *c.filters), c.expected) << c.chosen;
}

}  // namespace
