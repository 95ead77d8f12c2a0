// Printing: where a print copy is written, and the hand-over of that file
// from a command's thread to the print panel on the main thread.
//
// Print copies are the bytes the printer gets, so for a protected document
// they are its decrypted content: the print folder is private (0700), the
// copy is written 0600 by the atomic replace, and the command removes it as
// soon as the print system has taken the job or the panel was cancelled.
// Earlier copies are swept here as the fallback for a copy that outlived
// its print (a crash in between).
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "folivane_lib/app_handle.hpp"

namespace folivane_lib {

// "<cache folder>/print/print-{pid}-{ms}.pdf"; removes every earlier
// "print-…" entry of the folder on the way (a failure is logged).
std::expected<std::filesystem::path, std::string> print_copy_path(const AppHandle& app);

// Shows the print panel for the file on the main thread and waits until it
// has closed; a cancelled panel is a success. Refused at once when called on
// the main thread, which could never run the panel while it waits.
std::expected<void, std::string> platform_print(AppHandle& app, const std::string& path,
                                                std::optional<std::size_t> current_page = std::nullopt);

}  // namespace folivane_lib
