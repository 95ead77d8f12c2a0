// folivane-tool annots FILE [--password P]: the get_annotations answer of a
// file, every page's records with their boxes in the displayed page's space.
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "folivane_lib/open_document.hpp"
#include "folivane_lib/open_document_annotations.hpp"
#include "open_document.hpp"
#include "verbs.hpp"

namespace folivane_tool {

// Reads the file name and optional password, opens the document and writes its annotations to
// standard output as a single JSON line. Bad arguments end with status 2 before anything is
// opened, while a failed open returns the status of report_failure.
int run_annots(std::span<char*> args) {
    std::optional<std::string> file;
    std::optional<std::string> password;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        // A trailing --password without a value fails this test and, as it starts with "--", falls
        // through to the usage message. A second file name ends there too.
        if (a == "--password" && i + 1 < args.size()) {
            password = args[++i];
        } else if (!a.starts_with("--") && !file) {
            file = std::string(a);
        } else {
            fmt::print(stderr, "usage: folivane-tool annots FILE [--password P]\n");
            return 2;
        }
    }
    if (!file) {
        fmt::print(stderr, "usage: folivane-tool annots FILE [--password P]\n");
        return 2;
    }
    auto doc = folivane_lib::pdf_session::OpenDocument::open_checked(*file, password);
    if (!doc)
        return report_failure(
            app_open_failure(doc.error(), *file, password ? std::string_view(*password) : std::string_view()));
    // The replace handler puts U+FFFD in place of invalid UTF-8; the default handler would throw
    // on it.
    fmt::print("{}\n", folivane_lib::pdf_session::annotations_answer(*doc, std::nullopt)
                           .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    return 0;
}

}  // namespace folivane_tool
