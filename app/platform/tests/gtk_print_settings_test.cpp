// The GTK print panel's settings as CUPS job options (no display needed:
// the settings are a plain object).
#include <gtest/gtest.h>

#include "gtk_print_settings.hpp"

namespace gtk_print_settings_test {

namespace {

namespace print = folivane_platform::print;

// Owns the one reference that gtk_print_settings_new returns and drops it in the destructor, so a
// test that leaves early through a failed ASSERT still frees the object. get() only lends the
// pointer: callers must not unref it or keep it past the wrapper.
class Settings {
public:
    Settings() : s_(gtk_print_settings_new()) {}
    ~Settings() { g_object_unref(s_); }
    GtkPrintSettings* get() const { return s_; }

private:
    GtkPrintSettings* s_;
};

TEST(GtkJobChoice, DialogSettingsBecomeJobOptions) {
    Settings s;
    gtk_print_settings_set_n_copies(s.get(), 2);
    gtk_print_settings_set_collate(s.get(), FALSE);
    gtk_print_settings_set_print_pages(s.get(), GTK_PRINT_PAGES_RANGES);
    // GTK counts pages from zero and includes both ends. {1, 2} is therefore pages 2 to 3, and {6,
    // 9} starts at page 7 and runs past the seven-page document, so only "7" is left of it.
    GtkPageRange ranges[] = {{1, 2}, {6, 9}};
    gtk_print_settings_set_page_ranges(s.get(), ranges, 2);
    gtk_print_settings_set_duplex(s.get(), GTK_PRINT_DUPLEX_VERTICAL);
    gtk_print_settings_set_use_color(s.get(), FALSE);
    auto choice = print::job_choice(s.get(), 7);
    ASSERT_TRUE(choice.has_value()) << choice.error();
    EXPECT_EQ(choice->copies, 2);
    EXPECT_FALSE(choice->collate);
    EXPECT_EQ(choice->page_ranges, "2-3,7");
    EXPECT_EQ(choice->sides, "two-sided-long-edge");
    EXPECT_EQ(choice->color_mode, "monochrome");
    EXPECT_FALSE(choice->output_file.has_value());

    // Pages outside the document are refused before anything is sent.
    GtkPageRange beyond[] = {{9, 12}};
    // This replaces the two ranges set above. Indexes 9 to 12 are pages 10 to 13: unlike {6, 9},
    // no part of the range lies within the seven pages, so the answer is an error instead of a
    // shortened range.
    gtk_print_settings_set_page_ranges(s.get(), beyond, 1);
    EXPECT_EQ(print::job_choice(s.get(), 7).error(), "the chosen pages are not in the document, which has 7 pages");
}

TEST(GtkJobChoice, CurrentPagePrintsThePageShown) {
    Settings s;
    gtk_print_settings_set_print_pages(s.get(), GTK_PRINT_PAGES_CURRENT);
    // The third argument is the zero-based index of the page shown, so 4 comes back as page "5".
    auto choice = print::job_choice(s.get(), 7, 4);
    ASSERT_TRUE(choice.has_value()) << choice.error();
    EXPECT_EQ(choice->page_ranges, "5");
    // A page beyond the document is refused, not printed as another page.
    EXPECT_EQ(print::job_choice(s.get(), 3, 4).error(), "the chosen pages are not in the document, which has 3 pages");
}

TEST(GtkJobChoice, PrintToFileKeepsThePagesChosen) {
    Settings s;
    // The output file arrives as a URI, so the path must be decoded: "%20" has to come back as a
    // space in output_file.
    gtk_print_settings_set(s.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, "file:///tmp/some%20where/out.pdf");
    const struct {
        GtkPrintPages pages;
        const char* want;
    } table[] = {{GTK_PRINT_PAGES_ALL, ""}, {GTK_PRINT_PAGES_RANGES, "2"}, {GTK_PRINT_PAGES_CURRENT, "4"}};
    GtkPageRange second[] = {{1, 1}};
    // The range is set once and stays in the settings for each row; the print-pages mode decides
    // whether it counts. Index 1 gives page "2" in the ranges row, while the current-page row
    // ignores it and takes index 3, page "4".
    gtk_print_settings_set_page_ranges(s.get(), second, 1);
    for (const auto& row : table) {
        gtk_print_settings_set_print_pages(s.get(), row.pages);
        auto choice = print::file_choice(s.get(), 5, 3);
        ASSERT_TRUE(choice.has_value()) << choice.error();
        EXPECT_EQ(choice->page_ranges, row.want);
        EXPECT_EQ(choice->output_file, "/tmp/some where/out.pdf");
        EXPECT_EQ(choice->output_format, "pdf");
    }
    // No file path: the caller names the printer in its refusal.
    Settings bare;
    // Settings without an output URI still give a value and no error, so a caller must check
    // output_file before using it.
    auto none = print::file_choice(bare.get(), 5);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->output_file.has_value());
}

TEST(GtkJobChoice, UntouchedSettingsLeaveThePrinterDefaults) {
    Settings s;
    auto choice = print::job_choice(s.get(), 3);
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->copies, 1);
    EXPECT_TRUE(choice->page_ranges.empty());
    EXPECT_TRUE(choice->sides.empty());
    EXPECT_TRUE(choice->color_mode.empty());
    const struct {
        GtkPrintDuplex duplex;
        const char* sides;
    } table[] = {{GTK_PRINT_DUPLEX_SIMPLEX, "one-sided"},
                 {GTK_PRINT_DUPLEX_VERTICAL, "two-sided-long-edge"},
                 {GTK_PRINT_DUPLEX_HORIZONTAL, "two-sided-short-edge"}};
    // "one-sided" comes from an explicit simplex choice; settings in which duplex was never set
    // leave sides empty, as checked above.
    for (const auto& row : table) EXPECT_EQ(print::sides_of(row.duplex), row.sides);
}

}  // namespace

}  // namespace gtk_print_settings_test
