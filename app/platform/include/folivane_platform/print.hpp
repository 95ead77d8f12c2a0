// Printing a PDF file: the print panel (GtkPrintUnixDialog) asks where and
// how, then the file itself goes to CUPS through libcups with the panel's
// choices as job options, or, for GTK's "Print to File", is written to the
// chosen file with the atomic replace. The panel is an interface so that
// tests and the developer tool can answer it without a display.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace folivane_platform::print {

// What the user chose in the panel.
struct PrintChoice {
    // The CUPS destination (queue name). Unused when `output_file` is set.
    std::string printer;
    // "Print to File": the target path and the format asked for ("pdf", "ps", ...).
    std::optional<std::string> output_file;
    std::string output_format = "pdf";
    int copies = 1;
    bool collate = true;
    // 1-based page ranges as CUPS takes them ("2-3,5"); empty: all pages.
    std::string page_ranges;
    // IPP "sides" and "print-color-mode" keywords; empty: the printer's default.
    std::string sides;
    std::string color_mode;
};

// What the panel is shown for.
struct PanelRequest {
    std::string path;
    std::size_t page_count = 0;
    // The page shown (0-based): the panel offers "Current page" with it.
    std::optional<std::size_t> current_page;
};

class PrintPanel {
public:
    virtual ~PrintPanel() = default;
    // Runs the panel on the main thread: the choice, none when cancelled, or
    // a failure text when it cannot be shown.
    virtual std::expected<std::optional<PrintChoice>, std::string> run(const PanelRequest& request) = 0;
};

// The GTK print panel: modal, transient for the application's active window.
// Answers "the print dialog is not available" without a display.
std::unique_ptr<PrintPanel> gtk_print_panel();

// Whether the GTK print panel can be shown: there is a display. On the main
// thread.
bool gtk_print_panel_available();

// A panel that answers with the given choice (or cancels) without showing
// anything, and remembers what it was asked.
class ScriptedPanel final : public PrintPanel {
public:
    explicit ScriptedPanel(std::optional<PrintChoice> answer) : answer_(std::move(answer)) {}
    std::expected<std::optional<PrintChoice>, std::string> run(const PanelRequest& request) override {
        asked_.push_back(request);
        return answer_;
    }
    const std::vector<PanelRequest>& asked() const { return asked_; }

private:
    std::optional<PrintChoice> answer_;
    std::vector<PanelRequest> asked_;
};

// The CUPS job options of a choice, in the order they are sent: copies,
// collate (with more than one copy), page-ranges, sides, print-color-mode,
// and always "print-scaling" "auto-fit" (shrink to the paper, never enlarge).
std::vector<std::pair<std::string, std::string>> cups_options(const PrintChoice& choice);

// Page ranges of the panel (0-based first and last page, -1 as last meaning
// the end) clipped to the document: "2-3,5" (1-based), or a failure text when
// no chosen page is in the document.
std::expected<std::string, std::string> page_ranges_text(const std::vector<std::pair<int, int>>& ranges,
                                                         std::size_t page_count);

// Sends the file to the choice's CUPS destination; answers the job id, or
// "the print job could not be sent: {CUPS message}".
std::expected<int, std::string> send_to_cups(const std::string& path, const PrintChoice& choice);

namespace imp {

// On the main thread: counts the file's pages, runs the panel and hands the
// choice on. True when printed (or written to a file), false when the panel
// was cancelled.
std::expected<bool, std::string> print_pdf(const std::string& path, PrintPanel& panel,
                                           std::optional<std::size_t> current_page = std::nullopt);

// The same with the GTK print panel.
std::expected<bool, std::string> print_pdf(const std::string& path,
                                           std::optional<std::size_t> current_page = std::nullopt);

}  // namespace imp

}  // namespace folivane_platform::print
