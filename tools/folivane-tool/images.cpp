// "folivane-tool images FILE --out DIR [--password P]": the open document's
// image extraction, as the app runs it; prints the list of written images as
// JSON.
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "folivane_lib/open_document.hpp"
#include "folivane_lib/open_document_pages.hpp"
#include "folivane_lib/open_error.hpp"
#include "open_document.hpp"
#include "verbs.hpp"

namespace folivane_tool {

int run_images(std::span<char*> args) {
    std::optional<std::string> file, out, password;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--out" && i + 1 < args.size()) {
            out = args[++i];
        } else if (arg == "--password" && i + 1 < args.size()) {
            password = args[++i];
        } else if (!arg.starts_with("--") && !file) {
            file = std::string(arg);
        } else {
            fmt::print(stderr, "folivane-tool images: unexpected argument '{}'\n", arg);
            return 2;
        }
    }
    if (!file || !out) {
        fmt::print(stderr, "usage: folivane-tool images FILE --out DIR [--password P]\n");
        return 2;
    }
    using folivane_lib::pdf_session::OpenDocument;
    // The extraction reads the model at once: it is kept from the open.
    auto doc = OpenDocument::open_checked(*file, password, {.keep_model = true});
    if (!doc) {
        fmt::print(
            stderr, "folivane-tool images: {}\n",
            app_open_failure(doc.error(), *file, password ? std::string_view(*password) : std::string_view()).message);
        return 1;
    }
    auto written = folivane_lib::pdf_session::extract_images(*doc, *out);
    if (!written) {
        fmt::print(stderr, "folivane-tool images: {}\n", written.error());
        return 1;
    }
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& image : *written) list.push_back(image.to_json());
    fmt::print("{}\n", list.dump());
    return 0;
}

}  // namespace folivane_tool
