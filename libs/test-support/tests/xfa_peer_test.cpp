// The generated and hand-written XFA fixtures read by a second XFA engine,
// pdf.js under Node (tests/xfa-peer), as a black box.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "folivane_test/peer_tools.hpp"
#include "folivane_test/xfa_generator.hpp"
#include "folivane_test/xfa_peer.hpp"

namespace {

using namespace folivane_test;
using namespace folivane_test::xfa;

const std::string PEER_DIR = std::string(FOLIVANE_SOURCE_DIR) + "/tests/xfa-peer";

bool peer_available(std::string& why) {
    if (!have_tool("node")) {
        why = "node is not installed";
        return false;
    }
    if (!std::filesystem::exists(PEER_DIR + "/node_modules/pdfjs-dist/legacy/build/pdf.mjs")) {
        why = "pdfjs-dist is not installed in tests/xfa-peer (scripts/setup installs it)";
        return false;
    }
    return true;
}

// The peer's view of each PDF, in order, from one run over all of them; a
// reply that is no JSON stands as an error that names it.
std::vector<nlohmann::json> peer(const TempDir& dir, const std::vector<std::string>& pdfs) {
    std::vector<std::filesystem::path> files;
    for (std::size_t i = 0; i < pdfs.size(); ++i) {
        files.push_back(dir.file(fmt::format("peer-{:02}.pdf", i)));
        write_file(files.back(), pdfs[i]);
    }
    auto shown = xfa_peer_read(PEER_DIR, files);
    for (auto& out : shown)
        if (out.is_discarded()) out = nlohmann::json{{"error", "no JSON from the peer"}};
    return shown;
}

constexpr Mix DYNAMIC_MIXES[] = {Mix::Dynamic, Mix::Layout, Mix::Merge, Mix::Scripts};

TEST(XfaPeer, DynamicFixturesArePureXfa) {
    std::string why;
    if (!peer_available(why)) GTEST_SKIP() << why;
    TempDir dir("xfa-peer-dynamic");
    std::vector<std::string> pdfs;
    for (int i = 0; i < 16; ++i) {
        GeneratorOptions options{DYNAMIC_MIXES[i % 4]};
        options.peer_readable = true;
        const auto form = generate(static_cast<std::uint64_t>(i) + 500, options);
        const auto shape = i % 2 ? XfaShape::Array : XfaShape::Stream;
        pdfs.push_back(generated_pdf(form, shape, i % 3 == 0).bytes);
    }
    const auto shown = peer(dir, pdfs);
    for (int i = 0; i < 16; ++i) {
        const auto& out = shown[static_cast<std::size_t>(i)];
        ASSERT_FALSE(out.contains("error")) << i << ": " << out.dump();
        EXPECT_TRUE(out["isPureXfa"].get<bool>()) << i;
        EXPECT_GE(out["numPages"].get<int>(), 1) << i;
    }
}

// Positioned static forms: the peer's field boxes (px = pt) are the x, y, w
// and h the template gives, counted from the content area.
TEST(XfaPeer, StaticFieldBoxesMatchTheTemplate) {
    std::string why;
    if (!peer_available(why)) GTEST_SKIP() << why;
    TempDir dir("xfa-peer-static");
    std::vector<GeneratedForm> forms;
    std::vector<std::string> pdfs;  // per form: the plain stream, then the positioned one
    for (int i = 0; i < 8; ++i) {
        GeneratorOptions options{Mix::Static};
        options.peer_readable = true;
        forms.push_back(generate(static_cast<std::uint64_t>(i) + 900, options));
        pdfs.push_back(generated_pdf(forms.back(), XfaShape::Stream).bytes);
        pdfs.push_back(generated_pdf(forms.back(), i % 2 ? XfaShape::Array : XfaShape::Stream, false, true).bytes);
    }
    const auto shown = peer(dir, pdfs);
    std::size_t compared = 0;
    for (std::size_t i = 0; i < forms.size(); ++i) {
        const auto& plain = shown[2 * i];
        ASSERT_FALSE(plain.contains("error")) << plain.dump();
        EXPECT_GE(plain["numPages"].get<int>(), 1);
        const auto& out = shown[2 * i + 1];
        ASSERT_FALSE(out.contains("error")) << i << ": " << out.dump();
        ASSERT_GE(out["pages"].size(), 1u);
        for (const Box& box : forms[i].boxes) {
            if (!box.name.starts_with("field")) continue;
            const nlohmann::json* found = nullptr;
            for (const auto& e : out["pages"][0])
                if (e["field"] == box.name && !e["left"].is_null() && !found) found = &e;
            ASSERT_NE(found, nullptr) << i << ": no box for " << box.name << " in " << out.dump();
            EXPECT_NEAR((*found)["left"].get<double>(), box.x - 18, 0.01) << box.name;
            EXPECT_NEAR((*found)["top"].get<double>(), box.y - 18, 0.01) << box.name;
            EXPECT_NEAR((*found)["width"].get<double>(), box.w, 0.01) << box.name;
            EXPECT_NEAR((*found)["height"].get<double>(), box.h, 0.01) << box.name;
            ++compared;
        }
    }
    EXPECT_GT(compared, 0u);
}

}  // namespace
