// The hand-written XFA fixtures of tests/fixtures/xfa, packed in both
// shapes, checked by qpdf, poppler, xmllint and the pdf.js peer.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "folivane_test/peer_tools.hpp"
#include "folivane_test/xfa_pdf.hpp"
#include "folivane_test/xfa_peer.hpp"

namespace {

using namespace folivane_test;

std::vector<std::filesystem::path> fixtures() {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(std::string(FOLIVANE_SOURCE_DIR) + "/tests/fixtures/xfa"))
        if (e.path().extension() == ".xdp") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// What the peer does not read, kept as findings so the later comparisons
// leave these fixtures out (and notice when a newer peer reads them). Its XFA
// layer fails ("Cannot read properties of undefined (reading 'length')") on a
// template without a pageSet (packets-no-declaration: with one added it reads
// the form) and on a growable rich-text draw (rich-text: with a fixed h it
// reads it); and it takes the Latin-1 document for no XFA at all, as it reads
// the bytes as UTF-8 whatever the declaration says (the same text recoded
// to UTF-8 is XFA to it, and then fails for want of a pageSet). Captions
// without a reserve and growable fields fail the same way only when the PDF
// has no AcroForm /DR font, which these PDFs carry (XfaPdfOptions::form_font).
const std::set<std::string> PEER_FAILS = {"packets-no-declaration.xdp", "rich-text.xdp"};
const std::set<std::string> PEER_NOT_XFA = {"packets-latin1.xdp"};

bool dynamic(const std::filesystem::path& f) {
    const std::string name = f.filename().string();
    return !name.starts_with("static-") && !name.starts_with("packets-");
}

// Marked for rendering (pdf.js lays out XFA only then): every fixture but the static one.
bool needs_rendering(const std::filesystem::path& f) { return !f.filename().string().starts_with("static-"); }

TEST(XfaFixtures, HandWrittenFixturesPassThePeers) {
    for (const char* tool : {"qpdf", "pdfinfo", "xmllint"})
        if (!have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
    const std::string peer_dir = std::string(FOLIVANE_SOURCE_DIR) + "/tests/xfa-peer";
    const bool peer = have_tool("node") && std::filesystem::exists(peer_dir + "/node_modules/pdfjs-dist");
    TempDir dir("xfa-fixtures");
    const auto all = fixtures();
    ASSERT_GE(all.size(), 19u);
    // Each fixture in each shape, for the peer to read in one run at the end.
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> for_peer;
    for (const auto& f : all) {
        const std::string xdp = read_file(f);
        for (auto shape : {XfaShape::Stream, XfaShape::Array}) {
            XfaPdfOptions options(shape, shape == XfaShape::Array);
            options.needs_rendering = needs_rendering(f);
            if (dynamic(f)) options.page_content = std::string(PLEASE_WAIT_CONTENT);
            const auto pdf = xfa_pdf(xdp, options);
            const auto file = dir.file("f.pdf");
            write_file(file, pdf.bytes);
            const auto check = run_tool("qpdf --check " + file.string(), Stderr::Merge);
            EXPECT_EQ(check.status, 0) << f << ": " << check.output;
            EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << f << ": " << check.output;
            if (dynamic(f) && have_tool("pdftotext")) {
                const auto text = run_tool("pdftotext -l 1 " + file.string() + " -", Stderr::Merge);
                EXPECT_NE(text.output.find("Please wait..."), std::string::npos) << f << ": " << text.output;
            }
            const auto info = run_tool("pdfinfo " + file.string(), Stderr::Merge);
            EXPECT_TRUE(std::regex_search(info.output, std::regex("(^|\n)Form: +XFA\n"))) << f << ": " << info.output;
            auto streams = pdf.pairs;
            if (shape == XfaShape::Stream) {
                streams = {{"xdp", pdf.xdp_object}};
            } else {
                EXPECT_GE(streams.size(), 4u) << f;
            }
            for (const auto& [name, object] : streams) {
                if (name == "preamble" || name == "postamble") continue;
                const auto data =
                    run_tool(fmt::format("qpdf --show-object={} --filtered-stream-data {}", object, file.string()),
                             Stderr::Discard);
                const auto packet = dir.file("packet.xml");
                // A piece of an array carries no declaration of its own: the
                // document's (in the preamble) says how its bytes are encoded.
                const bool latin1 = xdp.starts_with("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
                write_file(packet, (latin1 && name != "xdp" ? "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" : "") +
                                       data.output);
                const auto lint = run_tool("xmllint --noout --nonet " + packet.string(), Stderr::Merge);
                EXPECT_EQ(lint.status, 0) << f << " " << name << ": " << lint.output;
            }
            if (!peer) continue;
            const auto kept =
                dir.file(fmt::format("{}-{}.pdf", f.stem().string(), shape == XfaShape::Array ? "array" : "stream"));
            std::filesystem::rename(file, kept);
            for_peer.emplace_back(f, kept);
        }
    }
    std::vector<std::filesystem::path> files;
    for (const auto& [f, kept] : for_peer) files.push_back(kept);
    const auto shown = xfa_peer_read(peer_dir, files);
    for (std::size_t i = 0; i < for_peer.size(); ++i) {
        const auto& f = for_peer[i].first;
        const auto& out = shown[i];
        ASSERT_FALSE(out.is_discarded()) << f << ": the peer gave no JSON for " << for_peer[i].second;
        const std::string name = f.filename().string();
        EXPECT_EQ(out.contains("error"), PEER_FAILS.count(name) == 1) << f << ": " << out.dump();
        if (out.contains("error")) continue;
        EXPECT_GE(out["numPages"].get<int>(), 1) << f;
        if (dynamic(f) || name == "packets-basic.xdp") {
            EXPECT_EQ(out["isPureXfa"].get<bool>(), PEER_NOT_XFA.count(name) == 0) << f;
        }
    }
    if (!peer) GTEST_SKIP() << "the pdf.js peer is not installed: only qpdf, pdfinfo and xmllint ran";
}

}  // namespace
