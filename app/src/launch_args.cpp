/*
 * Picks the arguments ending in .pdf, in any ASCII case, and keeps their order and duplicates.
 * Nothing here looks at the disk.
 */
#include "folivane_lib/launch_args.hpp"

#include "folivane_lib/security.hpp"

namespace folivane_lib {

namespace {

bool names_pdf(std::string_view arg) {
    if (arg.size() < 4) return false;
    std::string_view tail = arg.substr(arg.size() - 4);
    static constexpr std::string_view PDF = ".pdf";
    for (std::size_t i = 0; i < 4; ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != PDF[i]) return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> pdf_paths_from_launch_args(const std::vector<std::string>& args,
                                                    const std::optional<std::filesystem::path>& working_dir) {
    std::vector<std::string> out;
    // Starts at 1 because the first argument is by convention the program's own name.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!names_pdf(arg)) continue;
        // With working directory /home, "a.pdf" becomes "/home/a.pdf"; without one it stays
        // relative.
        if (!arg.starts_with('/') && working_dir) {
            out.push_back(security::lossy_utf8((*working_dir / arg).native()));
        } else {
            out.push_back(security::lossy_utf8(arg));
        }
    }
    return out;
}

}  // namespace folivane_lib
