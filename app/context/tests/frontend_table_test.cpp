// The table built into the program from this checkout's front end.
#include "folivane_context/context.hpp"
#include "folivane_context/embedded_frontend.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace frontend_table_test {

using namespace folivane_context;

namespace {

// Returns one part of the fingerprint, counted from 0 and separated by '|': in
// "idx120|assets/a.css:30|assets/b.js:40", index 1 gives "assets/a.css:30". For the last part the
// second search finds nothing, and the huge length is cut at the end of the string. The index must
// exist, because a failed search plus 1 wraps round to 0.
std::string fingerprint_part(std::size_t index) {
    std::string fp(frontend_fingerprint());
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) start = fp.find('|', start) + 1;
    return fp.substr(start, fp.find('|', start) - start);
}

}  // namespace

TEST(FrontendTable, SortedCompleteAndDecompressing) {
    auto table = frontend_asset_table();
    ASSERT_FALSE(table.empty());
    EmbeddedAssets source(table);
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (i > 0) {
            // Strictly less, so a duplicate key fails just as a wrong order does.
            EXPECT_LT(table[i - 1].key, table[i].key);
        }
        auto content = source.get(table[i].key);
        // An entry that does not decompress counts as absent, so this also proves that each stream
        // is intact.
        ASSERT_TRUE(content) << table[i].key;
        EXPECT_EQ(content->size(), table[i].size) << table[i].key;
    }
    for (const char* key : {"/index.html", "/ipc.js", "/startup-heartbeat.js", "/favicon.svg"})
        EXPECT_TRUE(source.get(key)) << key;
}

TEST(FrontendTable, FingerprintNamesTheEmbeddedFiles) {
    // Fixes the layout that fingerprint_part depends on: the entry page's size, then a stylesheet,
    // then a script, each with a byte count.
    EXPECT_TRUE(std::regex_match(std::string(frontend_fingerprint()),
                                 std::regex(R"re(idx\d+\|assets/[^|:]+\.css:\d+\|assets/[^|:]+\.js:\d+)re")))
        << frontend_fingerprint();
    EmbeddedAssets source(frontend_asset_table());
    auto index = source.get("/index.html");
    ASSERT_TRUE(index);
    EXPECT_EQ(fingerprint_part(0), "idx" + std::to_string(index->size()));
    for (std::size_t part : {1u, 2u}) {
        std::string entry = fingerprint_part(part);
        std::string key = entry.substr(0, entry.find(':'));
        auto content = source.get("/" + key);
        ASSERT_TRUE(content) << key;
        // The count in the fingerprint is the size after decompression, not the size stored in the
        // table.
        EXPECT_EQ(entry, key + ":" + std::to_string(content->size()));
        // The entry page must refer to the same file, or the fingerprint would describe files that
        // the page does not load.
        EXPECT_NE(index->find("/" + key), std::string::npos) << "the entry page names " << key;
    }
}

TEST(FrontendTable, AnswersOfTheEmbeddedFrontEnd) {
    auto config = build_app_config(nullptr);
    ASSERT_TRUE(config);
    FrontendProvider provider(std::make_shared<EmbeddedAssets>(frontend_asset_table()), *config);
    // The stylesheet's name is taken from the fingerprint, so the case below holds whatever the
    // file is called.
    std::string style = fingerprint_part(1).substr(0, fingerprint_part(1).find(':'));
    struct Case {
        std::string path, key, type;
    } cases[] = {
        {"/", "/index.html", "text/html"},
        {"/no/such/page", "/index.html", "text/html"},
        {"/" + style + "/", "/" + style, "text/css"},
        {"/favicon%2Esvg", "/favicon.svg", "image/svg+xml"},
        {"/ipc.js", "/ipc.js", "text/javascript"},
        {"/%E0%A4%A", "/index.html", "text/html"},
    };
    for (const auto& c : cases) {
        auto a = provider.answer(c.path);
        EXPECT_EQ(a.status, 200) << c.path;
        EXPECT_EQ(a.key, c.key) << c.path;
        EXPECT_EQ(a.content_type, c.type) << c.path;
        bool csp = false;
        for (const auto& [name, value] : a.headers) {
            EXPECT_NE(name, "Access-Control-Allow-Origin");
            // The flag is set only when the value equals the configured policy, so an HTML answer
            // with a different policy fails below, just like one without the header.
            if (name == "Content-Security-Policy") csp = value == config->security_policy.to_string();
        }
        EXPECT_EQ(csp, c.type == "text/html") << c.path;
    }
}

}  // namespace frontend_table_test
