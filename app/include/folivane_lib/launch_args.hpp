// The PDF files named on the command line, which the front end opens once it
// is up (they start the queue of pending opens).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace folivane_lib {

// Skips the program path, keeps the arguments whose lower-case form ends in
// ".pdf" (at least 4 bytes), joins relative ones to the working folder when
// one is known, and answers them as text: bytes that are not UTF-8 become
// U+FFFD, so an odd argument never stops the start.
std::vector<std::string> pdf_paths_from_launch_args(const std::vector<std::string>& args,
                                                    const std::optional<std::filesystem::path>& working_dir);

}  // namespace folivane_lib
