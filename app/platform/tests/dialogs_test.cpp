// The extension a save dialog's chosen name gets when the user typed none,
// and where a save dialog opens for the page's proposal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "folivane_platform/dialogs.hpp"

namespace {

using folivane_platform::FileFilter;
using folivane_platform::proposed_save_path;
using folivane_platform::proposed_start_folder;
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

TEST(SaveDialog, AProposalBesideTheDocumentOpensInItsFolderAnythingElseProposesANameOnly) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("folivane-proposal-" + std::to_string(::getpid()));
    fs::create_directories(folder / "sub");
    const std::string dir = folder.string();
    struct Case {
        std::string proposal;
        std::string expected;
    };
    const Case cases[] = {
        {dir + "/report.docx", dir + "/report.docx"},
        {dir + "/sub/../report-pdfa.pdf", dir + "/report-pdfa.pdf"},
        // A folder that is not there: the dialog's own folder, the name kept.
        {dir + "/gone/report.docx", "report.docx"},
        {"report.docx", "report.docx"},
        {"docs/report.docx", "report.docx"},
        {"", ""},
        {dir + "/", ""},
        {dir + "/..", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(proposed_save_path(c.proposal), c.expected) << c.proposal;
    // A proposal that names an existing file stays a proposal: the dialog
    // asks before replacing it.
    std::ofstream(folder / "taken.pdf") << "x";
    EXPECT_EQ(proposed_save_path(dir + "/taken.pdf"), dir + "/taken.pdf");
    fs::remove_all(folder);
}

TEST(FolderDialog, TheDocumentsFolderIsWhereItOpensAnythingElseLeavesItToTheDialog) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("folivane-start-" + std::to_string(::getpid()));
    fs::create_directories(folder / "sub");
    std::ofstream(folder / "file.pdf") << "x";
    const std::string dir = folder.string();
    struct Case {
        std::string proposal;
        std::string expected;
    };
    const Case cases[] = {
        {dir, dir},
        {dir + "/", dir},
        {dir + "/sub/..", dir},
        {"/", "/"},
        // A folder that is not there, a file, a relative path: no proposal.
        {dir + "/gone", ""},
        {dir + "/file.pdf", ""},
        {"sub", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(proposed_start_folder(c.proposal), c.expected) << c.proposal;
    fs::remove_all(folder);
}

}  // namespace
