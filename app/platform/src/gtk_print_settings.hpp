// The job options of a CUPS printer from the GTK print panel's settings.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <expected>
#include <string>

#include "folivane_platform/print.hpp"

namespace folivane_platform::print {

// The IPP "sides" keyword of GTK's duplex setting.
std::string sides_of(GtkPrintDuplex duplex);

// Copies, collation, page ranges (checked against the document's pages),
// sides and colour mode; the printer is left empty. "Current page" prints
// `current_page` (0-based) alone.
std::expected<PrintChoice, std::string> job_choice(GtkPrintSettings* settings, std::size_t page_count,
                                                   std::optional<std::size_t> current_page = std::nullopt);

// "Print to File": the job choice's pages, with the target file (none when
// the settings name no file path) and its format.
std::expected<PrintChoice, std::string> file_choice(GtkPrintSettings* settings, std::size_t page_count,
                                                    std::optional<std::size_t> current_page = std::nullopt);

}  // namespace folivane_platform::print
