#include "folivane_platform/asset_provider.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

using namespace folivane_platform;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, std::string_view content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

std::string body(const std::optional<Asset>& a) { return a ? std::string(a->bytes.begin(), a->bytes.end()) : "<none>"; }

}  // namespace

TEST(FolderAssetProvider, ServesFilesWithEntryPageFallbackAndNeverLeavesTheFolder) {
    fs::path base = fs::temp_directory_path() / ("folivane-assets-" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::path root = base / "site";
    write(root / "index.html", "entry");
    write(root / "app.js", "script");
    write(root / "docs" / "index.html", "docs");
    write(root / "about.html", "about");
    write(root / "fav.icon.svg", "svg");
    write(base / "secret.txt", "secret");
    fs::create_symlink(base / "secret.txt", root / "link.txt");

    FolderAssetProvider p(root);
    struct Case {
        std::string path, body, type;
    };
    const Case cases[] = {
        {"/", "entry", "text/html"},
        {"/index.html", "entry", "text/html"},
        {"/app.js", "script", "text/javascript"},
        {"/app%2Ejs", "script", "text/javascript"},
        {"/app.js/", "script", "text/javascript"},
        {"/docs", "docs", "text/html"},
        {"/about", "about", "text/html"},
        {"/fav.icon.svg", "svg", "image/svg+xml"},
        {"/no/such/page", "entry", "text/html"},
        // Escapes out of the folder fall back to the entry page, never the file.
        {"/../secret.txt", "entry", "text/html"},
        {"/%2e%2e/secret.txt", "entry", "text/html"},
        {"/link.txt", "entry", "text/html"},
        {"/%00", "entry", "text/html"},
    };
    for (const auto& c : cases) {
        auto a = p.get(c.path);
        EXPECT_EQ(body(a), c.body) << c.path;
        if (a) {
            EXPECT_EQ(a->content_type, c.type) << c.path;
        }
    }
    EXPECT_FALSE(p.get("/%zz"));
    fs::remove_all(base);
}

TEST(PercentDecode, RejectsMalformedEscapes) {
    EXPECT_EQ(percent_decode("a%20b%2F"), "a b/");
    for (const char* bad : {"%", "%2", "%g0", "a%"}) EXPECT_FALSE(percent_decode(bad)) << bad;
}
