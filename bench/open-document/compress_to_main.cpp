// compress-to IN OUT: opens IN as the application does and writes its
// compressed copy (OpenDocument::compress_to) to OUT; prints the result's
// JSON, or {"error": …}. The stream optimisers' output is compared across
// changes with cmp on real files.
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <string>

#include "folivane_lib/open_document.hpp"

int main(int argc, char** argv) {
    using folivane_lib::pdf_session::OpenDocument;
    if (argc != 3) {
        fmt::print(stderr, "usage: compress-to IN OUT\n");
        return 2;
    }
    auto doc = OpenDocument::open_checked(argv[1], std::nullopt);
    if (!doc) {
        fmt::print("{}\n", nlohmann::ordered_json{{"error", "open"}}.dump());
        return 1;
    }
    auto compressed = doc->compress_to(std::filesystem::absolute(argv[2]));
    if (!compressed) {
        fmt::print("{}\n", nlohmann::ordered_json{{"error", compressed.error().message()}}.dump());
        return 1;
    }
    fmt::print("{}\n", compressed->second.to_json().dump());
    return 0;
}
