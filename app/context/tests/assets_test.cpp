/*
 * Checks how request paths turn into front-end answers: which file is chosen, its content type,
 * its status and its policy header. A fixture compresses a few small files with Brotli into a
 * table like the embedded one, and most tests read it through EmbeddedAssets. One test uses a
 * temporary folder on disk instead, to show which keys may reach a file. The last one goes through
 * FrontendProvider, which adds the generated host configuration.
 */
#include "folivane_context/assets.hpp"
#include "folivane_context/context.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace assets_test {

using namespace folivane_context;

namespace {

// The size variable goes in as the buffer's capacity and comes back as the number of bytes
// written, so the string must be cut to it afterwards.
std::string brotli(std::string_view content) {
    std::string out(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, content.size(),
                                      reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

// The explicit length is needed because the data holds zero bytes, at which a plain literal would
// end. The 16 bytes are the 8-byte PNG signature, a 4-byte chunk length and "IHDR".
const std::string PNG_BYTES = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

// A small front end as the build would embed it, in a sorted table.
struct Fixture {
    // A std::map iterates in key order, so the table built from it comes out sorted.
    std::map<std::string, std::string> files{
        {"/index.html", "<!doctype html><title>Folivane</title>"},
        {"/assets/index-Ab12.css", "body{margin:0}"},
        {"/assets/index-Cd34.js", "console.log(1)"},
        {"/favicon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
        {"/favicon.png", PNG_BYTES},
        {"/releases/.gitkeep", ""},
        {"/guide.html", "<p>guide</p>"},
        {"/docs/index.html", "<p>docs</p>"},
        {"/données.json", "{}"},
    };
    std::map<std::string, std::string> compressed;
    std::vector<EmbeddedAsset> table;

    // Table entries point into the strings of the compressed map, so the fixture must outlive
    // every table copied from it. The map is filled before the pointers are taken and is not
    // changed afterwards.
    Fixture() {
        for (const auto& [key, content] : files) compressed[key] = brotli(content);
        for (const auto& [key, content] : files) {
            const auto& c = compressed[key];
            table.push_back({key, reinterpret_cast<const unsigned char*>(c.data()), c.size(), content.size()});
        }
    }
};

// Ignores case, as HTTP header names do, so a forbidden header is found in any spelling.
bool has_header(const AssetAnswer& a, std::string_view name) {
    for (const auto& [n, v] : a.headers)
        if (strcasecmp(n.c_str(), std::string(name).c_str()) == 0) return true;
    return false;
}

}  // namespace

// A path is percent-decoded and looked up as it is, then as a page name: "/guide" finds
// "/guide.html" and "/docs" finds "/docs/index.html". Whatever finds nothing gets the entry page
// with status 200, so that client-side routes work. That includes broken escapes such as "/%zz"
// and bytes that are not UTF-8, such as "/%ff%fe".
TEST(Assets, ResolvesRequestsAsTheSinglePageApplicationNeeds) {
    Fixture fx;
    EmbeddedAssets source(fx.table);
    auto policy = release_policy(std::nullopt);
    struct Case {
        const char* path;
        const char* key;
        const char* type;
    } cases[] = {
        {"/", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/no/such/page", "/index.html", "text/html"},
        {"/assets/index-Ab12.css/", "/assets/index-Ab12.css", "text/css"},
        {"/assets/index-Cd34.js", "/assets/index-Cd34.js", "text/javascript"},
        {"/favicon%2Esvg", "/favicon.svg", "image/svg+xml"},
        {"/favicon%2esvg", "/favicon.svg", "image/svg+xml"},
        {"/favicon.png", "/favicon.png", "image/png"},
        {"/%zz", "/index.html", "text/html"},
        {"/favicon.svg%", "/index.html", "text/html"},
        {"/favicon.svg%2", "/index.html", "text/html"},
        {"/%ff%fe", "/index.html", "text/html"},
        {"/guide", "/guide.html", "text/html"},
        {"/docs", "/docs/index.html", "text/html"},
        {"/docs/", "/docs/index.html", "text/html"},
        {"/donn%C3%A9es.json", "/données.json", "application/json"},
        {"/releases/.gitkeep", "/releases/.gitkeep", "text/html"},
        {"//index.html", "/index.html", "text/html"},
        {"/../index.html", "/index.html", "text/html"},
    };
    for (const auto& c : cases) {
        auto a = serve_asset(source, c.path, policy);
        EXPECT_EQ(a.status, 200) << c.path;
        EXPECT_EQ(a.key, c.key) << c.path;
        EXPECT_EQ(a.content_type, c.type) << c.path;
        EXPECT_EQ(a.body, fx.files[c.key]) << c.path;
        EXPECT_FALSE(has_header(a, "Access-Control-Allow-Origin")) << c.path;
        // The policy header is expected exactly on HTML answers. "/releases/.gitkeep" counts among
        // them, because its type falls back to text/html.
        EXPECT_EQ(has_header(a, "Content-Security-Policy"), std::string_view(c.type) == "text/html") << c.path;
    }
    auto index = serve_asset(source, "/", policy);
    ASSERT_EQ(index.headers.size(), 1u);
    EXPECT_EQ(index.headers[0].second, policy.to_string());
}

// Extensions are matched with their case, so "/a.JS" is not JavaScript. An unknown or missing
// extension gives text/html, whereas ".bin" is known and gives application/octet-stream.
TEST(Assets, ContentTypeByNameBytesAndExtension) {
    struct Case {
        const char* key;
        // A std::string and not a C string, because the icon and WebP samples contain zero bytes
        // and are built with explicit lengths.
        std::string content;
        const char* type;
    } cases[] = {
        {"/a.html", "<p>", "text/html"},
        {"/a.js", "x", "text/javascript"},
        {"/a.mjs", "x", "text/javascript"},
        {"/a.css", "x", "text/css"},
        {"/a.json", "{}", "application/json"},
        {"/a.ico", std::string("\0\0\1\0", 4), "image/vnd.microsoft.icon"},
        {"/a.txt", "x", "text/plain"},
        {"/a.bin", "x", "application/octet-stream"},
        {"/a.svg", "<svg/>", "image/svg+xml"},
        {"/a.svg", PNG_BYTES, "image/svg+xml"},  // the name wins for SVG
        {"/logo.dat", PNG_BYTES, "image/png"},   // the bytes win for everything else
        {"/a.js", PNG_BYTES, "image/png"},
        {"/a.woff2", "wOF2....", "font/woff2"},
        {"/a.webp", std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "image/webp"},
        {"/a.unknown", "x", "text/html"},
        {"/releases/.gitkeep", "", "text/html"},
        {"/LICENSE", "x", "text/html"},
        {"/a.JS", "x", "text/html"},
    };
    for (const auto& c : cases) EXPECT_EQ(content_type_for(c.key, c.content), c.type) << c.key;
}

TEST(Assets, DamagedStreamCountsAsAbsentAndMissingEntryPageIs404) {
    Fixture fx;
    // Works on a copy of the table, so the fixture's own entries stay intact for the later parts
    // of the test.
    auto table = fx.table;
    std::string broken = "\x1b\x03\x00\xf8";  // truncated stream
    for (auto& a : table)
        if (a.key == "/assets/index-Cd34.js") {
            a.data = reinterpret_cast<const unsigned char*>(broken.data());
            a.compressed_size = broken.size();
        }
    EmbeddedAssets source(table);
    auto policy = release_policy(std::nullopt);
    // The damaged script is not an error of its own: the lookup goes on as for an unknown path and
    // ends at the entry page.
    EXPECT_EQ(serve_asset(source, "/assets/index-Cd34.js", policy).key, "/index.html");

    std::vector<EmbeddedAsset> no_index;
    for (const auto& a : fx.table)
        if (a.key != "/index.html") no_index.push_back(a);
    // With no entry page there is nothing left to fall back to, so an unknown path gives 404,
    // while files that do exist are still served.
    auto missing = serve_asset(EmbeddedAssets(no_index), "/nowhere", policy);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(serve_asset(EmbeddedAssets(no_index), "/favicon.svg", policy).status, 200);

    // A size that does not match the stream is damage too.
    auto wrong = fx.table;
    for (auto& a : wrong)
        if (a.key == "/favicon.svg") a.size += 1;
    EXPECT_FALSE(EmbeddedAssets(wrong).get("/favicon.svg"));
}

// The secret file lies beside the served folder, not in it, so each way of leaving the folder has
// a real file to hit. A missing target would make the refusals pass for the wrong reason.
TEST(Assets, FolderSourceStaysInsideItsFolder) {
    // The process id keeps test processes that run at the same time out of each other's folders.
    auto root = std::filesystem::temp_directory_path() / ("folivane-assets-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "site" / "sub");
    std::ofstream(root / "secret.txt") << "secret";
    std::ofstream(root / "site" / "index.html") << "<p>entry</p>";
    std::ofstream(root / "site" / "sub" / "a.css") << "a{}";
    // The two links differ only in where they lead: out.txt leaves the folder and must be refused,
    // in.css stays inside and must be served.
    std::filesystem::create_symlink(root / "secret.txt", root / "site" / "out.txt");
    std::filesystem::create_symlink(root / "site" / "sub" / "a.css", root / "site" / "in.css");
    FolderAssets source(root / "site");
    EXPECT_EQ(source.get("/in.css"), "a{}");
    EXPECT_EQ(source.get("/sub/a.css"), "a{}");
    // Besides the escapes, this refuses keys that are not in plain form: a doubled slash, a "."
    // segment or no leading slash, even though "/sub/a.css" itself exists. A directory is not a
    // file either.
    for (const char* key : {"/../secret.txt", "/sub/../../secret.txt", "/sub//a.css", "/./sub/a.css", "sub/a.css",
                            "/sub", "/nothing", "/out.txt"})
        EXPECT_FALSE(source.get(key)) << key;
    // The escaped dots decode to "/../secret.txt", which the folder source refuses, so the request
    // ends at the entry page like any unknown path.
    auto a = serve_asset(source, "/%2E%2E/secret.txt", release_policy(std::nullopt));
    EXPECT_EQ(a.body, "<p>entry</p>");
    EXPECT_EQ(a.content_type, "text/html");
    EXPECT_FALSE(a.headers.empty());
    std::filesystem::remove_all(root);
}

// The host configuration is generated from the app configuration; the fixture holds no file of
// that name.
TEST(Assets, ProviderServesHostConfig) {
    Fixture fx;
    auto config = build_app_config("http://127.0.0.1:45678");
    ASSERT_TRUE(config);
    FrontendProvider provider(std::make_shared<EmbeddedAssets>(fx.table), *config);
    auto a = provider.answer("/host-config.json");
    EXPECT_EQ(a.content_type, "application/json");
    EXPECT_EQ(a.body,
              R"({"reportOrigin":"http://127.0.0.1:45678","website":"https://)" + config->website.substr(8) + R"("})");
    auto index = provider.answer("/");
    ASSERT_EQ(index.headers.size(), 1u);
    // The semicolon in the searched text matters: it shows that the report origin is the last
    // source of connect-src.
    EXPECT_NE(index.headers[0].second.find("connect-src 'self' http://127.0.0.1:45678;"), std::string::npos);

    auto none = build_app_config(nullptr);
    // Without a report origin the field is still present and holds a JSON null, not an empty
    // string.
    EXPECT_EQ(FrontendProvider(std::make_shared<EmbeddedAssets>(fx.table), *none).host_config_json(),
              R"({"reportOrigin":null,"website":")" + none->website + R"("})");
}

}  // namespace assets_test
