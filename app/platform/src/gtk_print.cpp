/*
 * Turns what the user picks in the GTK print dialog into a PrintChoice. The panel runs the dialog
 * modally, then hands the selected printer and the settings to choice_of, which takes the file
 * route for a virtual printer and the job route otherwise. Both routes build on job_choice, so
 * pages, sides and colour are read in one place, and page ranges are clipped to the document by
 * page_ranges_text. Errors travel back as text in std::expected, while a dismissed dialog is a
 * success that holds no choice.
 */
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include "folivane_platform/print.hpp"
#include "gtk_print_settings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

namespace folivane_platform::print {

// Takes 0-based inclusive ranges and writes 1-based text, in the order given and without merging
// overlaps. With 10 pages, {2,4} and {8,-1} give "3-5,9-10". When nothing is left, as with an
// empty list, the result is an error and not an empty string.
std::expected<std::string, std::string> page_ranges_text(const std::vector<std::pair<int, int>>& ranges,
                                                         std::size_t page_count) {
    // Signed, so that an empty document gives -1 and every range below is dropped; an unsigned
    // count would wrap to a huge last page.
    const long long last_page = static_cast<long long>(page_count) - 1;
    std::string text;
    for (auto [first, last] : ranges) {
        long long a = std::max(first, 0);
        // A negative end means up to the last page, and an end past it is clipped: {8,20} in 10
        // pages becomes 9-10.
        long long b = last < 0 ? last_page : std::min<long long>(last, last_page);
        // Drops a range that starts past the document's end as well as a reversed one.
        if (a > b) continue;
        if (!text.empty()) text += ',';
        text += a == b ? fmt::format("{}", a + 1) : fmt::format("{}-{}", a + 1, b + 1);
    }
    if (text.empty()) {
        return std::unexpected(fmt::format("the chosen pages are not in the document, which has {} page{}", page_count,
                                           page_count == 1 ? "" : "s"));
    }
    return text;
}

std::string sides_of(GtkPrintDuplex duplex) {
    switch (duplex) {
        case GTK_PRINT_DUPLEX_SIMPLEX:
            return "one-sided";
        // GTK's CUPS backend maps DuplexNoTumble (bound on the long edge) to
        // "vertical" and DuplexTumble to "horizontal".
        case GTK_PRINT_DUPLEX_VERTICAL:
            return "two-sided-long-edge";
        case GTK_PRINT_DUPLEX_HORIZONTAL:
            return "two-sided-short-edge";
    }
    return "";
}

std::expected<PrintChoice, std::string> job_choice(GtkPrintSettings* settings, std::size_t page_count,
                                                   std::optional<std::size_t> current_page) {
    PrintChoice choice;
    choice.copies = gtk_print_settings_get_n_copies(settings);
    choice.collate = gtk_print_settings_get_collate(settings);
    const GtkPrintPages pages = gtk_print_settings_get_print_pages(settings);
    if (pages == GTK_PRINT_PAGES_CURRENT && current_page) {
        const int page = static_cast<int>(*current_page);
        // The single page goes through the same check as typed ranges, so index 4 becomes "5" and
        // an index past the end is an error.
        auto text = page_ranges_text({{page, page}}, page_count);
        if (!text) return std::unexpected(text.error());
        choice.page_ranges = *text;
    } else if (pages == GTK_PRINT_PAGES_RANGES) {
        gint count = 0;
        GtkPageRange* ranges = gtk_print_settings_get_page_ranges(settings, &count);
        std::vector<std::pair<int, int>> list;
        for (gint i = 0; i < count; ++i) list.emplace_back(ranges[i].start, ranges[i].end);
        // GTK returns a newly allocated array; it is freed once copied, ahead of the early return
        // below.
        g_free(ranges);
        auto text = page_ranges_text(list, page_count);
        if (!text) return std::unexpected(text.error());
        choice.page_ranges = *text;
    }
    // The getter reports a default for a missing key, so the key is tested first and sides is set
    // only when the settings really carry one. Colour below works the same way.
    if (gtk_print_settings_has_key(settings, GTK_PRINT_SETTINGS_DUPLEX)) {
        choice.sides = sides_of(gtk_print_settings_get_duplex(settings));
    }
    if (gtk_print_settings_has_key(settings, GTK_PRINT_SETTINGS_USE_COLOR)) {
        choice.color_mode = gtk_print_settings_get_use_color(settings) ? "color" : "monochrome";
    }
    return choice;
}

std::expected<PrintChoice, std::string> file_choice(GtkPrintSettings* settings, std::size_t page_count,
                                                    std::optional<std::size_t> current_page) {
    // The pages chosen hold for a file as for paper: "Pages: 2" must not
    // write the whole document.
    auto choice = job_choice(settings, page_count, current_page);
    if (!choice) return choice;
    // GTK's "Print to File": the target comes as a URI.
    const gchar* uri = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI);
    // Null for a URI that names no local file; output_file then stays unset, which choice_of
    // reports as an error. The converted name is ours to free, the URI belongs to the settings.
    gchar* file = uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
    if (file) choice->output_file = file;
    g_free(file);
    const gchar* format = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT);
    choice->output_format = format ? format : "pdf";
    return choice;
}

namespace {

// May be null, when there is no GTK application or it has no active window; the dialog then opens
// without a parent.
GtkWindow* parent_window() {
    GApplication* app = g_application_get_default();
    if (app && GTK_IS_APPLICATION(app)) return gtk_application_get_active_window(GTK_APPLICATION(app));
    return nullptr;
}

// The choice from the dialog's settings for the chosen printer.
std::expected<PrintChoice, std::string> choice_of(GtkPrinter* printer, GtkPrintSettings* settings,
                                                  std::size_t page_count, std::optional<std::size_t> current_page) {
    if (gtk_printer_is_virtual(printer)) {
        auto file = file_choice(settings, page_count, current_page);
        if (file && !file->output_file) {
            return std::unexpected(std::string("the print job could not be sent: ") + gtk_printer_get_name(printer) +
                                   " is not a CUPS printer");
        }
        return file;
    }
    auto job = job_choice(settings, page_count, current_page);
    if (job) job->printer = gtk_printer_get_name(printer);
    return job;
}

class GtkPanel final : public PrintPanel {
public:
    std::expected<std::optional<PrintChoice>, std::string> run(const PanelRequest& request) override {
        if (!gdk_display_get_default()) return std::unexpected(std::string("the print dialog is not available"));
        GtkWidget* widget = gtk_print_unix_dialog_new(nullptr, parent_window());
        GtkPrintUnixDialog* dialog = GTK_PRINT_UNIX_DIALOG(widget);
        // The job is the PDF file itself; copies and collation go to CUPS as
        // job options, and "Print to File" writes PDF.
        gtk_print_unix_dialog_set_manual_capabilities(
            dialog, static_cast<GtkPrintCapabilities>(GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE |
                                                      GTK_PRINT_CAPABILITY_GENERATE_PDF));
        // With the page shown, "Current page" can be chosen.
        if (request.current_page)
            gtk_print_unix_dialog_set_current_page(dialog, static_cast<gint>(*request.current_page));
        gtk_window_set_modal(GTK_WINDOW(widget), TRUE);
        const gint response = gtk_dialog_run(GTK_DIALOG(widget));
        if (response != GTK_RESPONSE_OK) {
            gtk_widget_destroy(widget);
            // An empty optional inside a successful result, so the caller can tell a cancelled
            // dialog from a failed one.
            return std::optional<PrintChoice>();
        }
        GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog);
        if (!printer) {
            gtk_widget_destroy(widget);
            return std::unexpected(std::string("the print job could not be sent: no printer was chosen"));
        }
        GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(dialog);  // a new reference
        // The printer is borrowed from the dialog, so its name has to be read before the widget is
        // destroyed below.
        auto choice = choice_of(printer, settings, request.page_count, request.current_page);
        g_object_unref(settings);
        gtk_widget_destroy(widget);
        if (!choice) return std::unexpected(choice.error());
        return std::optional<PrintChoice>(std::move(*choice));
    }
};

}  // namespace

std::unique_ptr<PrintPanel> gtk_print_panel() { return std::make_unique<GtkPanel>(); }

bool gtk_print_panel_available() { return gdk_display_get_default() != nullptr; }

}  // namespace folivane_platform::print
