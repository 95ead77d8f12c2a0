// The data DOM against libxml2: every datasets packet of the hand-written
// fixtures and of 200 generated forms, read and written again, is XML that
// xmllint accepts and that reads back to the same model; and xmllint's value
// at each value's path is the value our SOM look-up finds there.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "folivane_test/peer_tools.hpp"
#include "folivane_test/xfa_generator.hpp"
#include "folivane_test/xfa_pdf.hpp"
#include "pdf_xfa/extract.hpp"
#include "xfa_dom_resolver/data_dom.hpp"
#include "xfa_dom_resolver/som.hpp"
#include "xfa_fixtures.hpp"

namespace {

using folivane_test::run_tool;
using folivane_test::Stderr;
using folivane_test::TempDir;
using xfa_dom_resolver::data_dom::DataDom;
using xfa_dom_resolver::data_dom::DataNodeId;

// Gives a label and the packet text for each sample: first the .xdp fixtures, each wrapped in a
// PDF and read back by the extractor, then the generated forms. A fixture that does not extract,
// or that has no datasets packet, is skipped without a failure here; the lower bound on the packet
// count at the end of the test is what notices too many of them going missing.
std::vector<std::pair<std::string, std::string>> datasets_packets() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(FOLIVANE_SOURCE_DIR) + "/tests/fixtures/xfa")) {
        if (entry.path().extension() != ".xdp") continue;
        const auto name = entry.path().filename().string();
        const auto file = folivane_test::xfa_pdf(pdf_xfa_test::fixture(name));
        auto packets = pdf_xfa::extract::extract_xfa_from_bytes(pdf_syntax::SharedBytes::copy_of(file.bytes));
        if (packets && packets->datasets_packet()) out.emplace_back(name, packets->datasets_packet()->content);
    }
    using folivane_test::xfa::Mix;
    constexpr Mix MIXES[] = {Mix::Static, Mix::Dynamic, Mix::Layout, Mix::Merge, Mix::Scripts};
    // The seeds are fixed, 3000 to 3199, so a failure can be made again from its label: "generated
    // 7" is seed 3007 with Mix::Layout and at most 3 records. As i % 5 picks both, each mix always
    // comes with the same record limit, from 1 for Static to 5 for Scripts.
    for (int i = 0; i < 200; ++i) {
        folivane_test::xfa::GeneratorOptions options{MIXES[i % 5]};
        options.max_records = 1 + i % 5;
        out.emplace_back(fmt::format("generated {}", i),
                         folivane_test::xfa::generate(static_cast<std::uint64_t>(i) + 3000, options).datasets_packet);
    }
    return out;
}

// What the serialisation keeps of a subtree: names, values, nil marks and
// the nesting (an empty group reads back as an empty value).
std::string shape(const DataDom& dom, DataNodeId id) {
    std::string out;
    // An explicit stack in place of recursion. Children are pushed last to first so that they are
    // popped in document order; the order matters because the two shapes are compared as plain
    // text.
    std::vector<std::pair<DataNodeId, int>> stack{{id, 0}};
    while (!stack.empty()) {
        const auto [n, depth] = stack.back();
        stack.pop_back();
        const auto& node = dom.nodes[n];
        out += fmt::format("{}{}", std::string(2 * depth, ' '), node.name());
        // A group without children falls through to the last branch and prints "=", exactly what a
        // value with empty text prints, so the two compare equal. A nil value prints "=nil:" and
        // its text is left out.
        if (const auto* g = node.group(); g && !g->children.empty()) {
            out += "{\n";
            for (auto it = g->children.rbegin(); it != g->children.rend(); ++it) stack.emplace_back(*it, depth + 1);
        } else if (const auto* v = node.value()) {
            out += fmt::format("={}{}\n", v->is_nil ? "nil:" : "", v->is_nil ? "" : v->value);
        } else {
            out += "=\n";
        }
    }
    return out;
}

// Inside single quotes the shell changes nothing, so the double quotes of an XPath pass through;
// only a single quote has to be closed, escaped and opened again: a'b becomes 'a'\''b'.
std::string quoted_for_shell(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A value's XPath from the root element (elements only, counted by name)
// and its SOM path from the data root (children counted as SOM counts them).
struct Paths {
    std::string xpath;
    std::string som;
    bool usable = true;
};

// Climbs from the node to the topmost ancestor, then walks that chain back down, adding one step
// to each path. The caller must pass an element value below the data root, as whether the node
// itself is an attribute is not looked at here.
Paths paths_of(const DataDom& dom, DataNodeId id) {
    std::vector<DataNodeId> chain;
    for (std::optional<DataNodeId> n = id; n; n = dom.nodes[*n].parent()) chain.push_back(*n);
    Paths p;
    p.som = "$data";
    bool below_root = false;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const auto& node = dom.nodes[*it];
        // Both count the earlier siblings of the same name, but SOM indexes start at 0 and XPath
        // positions at 1: the second of two row elements is row[1] in SOM and position [2] in
        // XPath.
        std::size_t element_index = 0, som_index = 0;
        if (const auto parent = node.parent()) {
            for (const DataNodeId s : dom.children_by_name(*parent, node.name())) {
                if (s == *it) break;
                ++som_index;
                const auto* v = dom.nodes[s].value();
                if (v && v->is_attribute) p.usable = false;  // SOM counts attributes, XPath does not
                if (!v || !v->is_attribute) ++element_index;
            }
        }
        // Matching on local-name() works whatever prefix the packet uses. The second predicate
        // counts only the elements that passed the first one, so the position is that among
        // siblings of the same name.
        p.xpath += fmt::format("/*[local-name()=\"{}\"][{}]", node.name(), element_index + 1);
        if (below_root) p.som += fmt::format(".{}[{}]", node.name(), som_index);
        // Set after the step is added, so the data root itself gets no SOM step: $data already
        // stands for it. The XPath has to name it, since it starts from the document's top.
        if (*it == *dom.root) below_root = true;
    }
    return p;
}

TEST(DataDomAgainstLibxml2, RoundTripAndValuesAtPaths) {
    if (!folivane_test::have_tool("xmllint")) GTEST_SKIP() << "xmllint is not installed";
    TempDir dir("data-dom-xmllint");
    const auto file = dir.file("packet.xml");
    std::size_t packets = 0, values = 0;
    for (const auto& [name, packet] : datasets_packets()) {
        const auto dom = DataDom::from_xml(packet);
        ASSERT_TRUE(dom) << name << ": " << dom.error().display();
        ASSERT_TRUE(dom->root) << name;
        std::string written;
        dom->write_xml_node(*dom->root, written, 0, dom->has_nil_value());
        folivane_test::write_file(file, written);
        const auto lint = run_tool("xmllint --noout " + file.string(), Stderr::Merge);
        EXPECT_EQ(lint.status, 0) << name << ": " << lint.output << "\n" << written;
        const auto back = DataDom::from_xml(written);
        ASSERT_TRUE(back) << name << ": " << back.error().display();
        // Compared as text from the root down rather than by node id, because the second reading
        // need not number its nodes as the first did.
        EXPECT_EQ(shape(*back, *back->root), shape(*dom, *dom->root)) << name;
        ++packets;

        // Values of the original text at their paths, in one xmllint call.
        folivane_test::write_file(file, packet);
        std::vector<std::pair<std::string, std::string>> expected;  // xpath, our value
        // At most 40 values are taken from a packet, which bounds the length of the single shell
        // argument built from them below.
        for (DataNodeId id = 0; id < dom->nodes.size() && expected.size() < 40; ++id) {
            const auto* v = dom->nodes[id].value();
            if (!v || v->is_attribute) continue;
            const Paths p = paths_of(*dom, id);
            bool under_root = false;
            // Nodes outside the data root cannot be reached from $data, so they are left out
            // rather than counted as failed look-ups.
            for (std::optional<DataNodeId> n = id; n; n = dom->nodes[*n].parent()) under_root |= *n == *dom->root;
            if (!p.usable || !under_root) continue;
            const auto found = xfa_dom_resolver::som::resolve_data_path(*dom, p.som, std::nullopt);
            ASSERT_TRUE(found) << name << " " << p.som << ": " << found.error().display();
            // Each step carries an index, so the path has to select one node and no more.
            ASSERT_EQ(found->size(), 1u) << name << " " << p.som;
            EXPECT_EQ((*found)[0], id) << name << " " << p.som;
            expected.emplace_back(p.xpath, std::string(*dom->value((*found)[0])));
        }
        if (expected.empty()) continue;
        // Builds concat(string(path1), "@@SEP@@", string(path2), "@@SEP@@", ""). Each value is
        // followed by its own separator, and the final empty string takes up the last comma.
        std::string expr = "concat(";
        for (const auto& [xpath, value] : expected) expr += fmt::format("string({}), \"@@SEP@@\", ", xpath);
        expr += "\"\")";
        const auto r =
            run_tool(fmt::format("xmllint --xpath {} {}", quoted_for_shell(expr), file.string()), Stderr::Discard);
        std::string out = r.output;
        if (out.ends_with('\n')) out.pop_back();
        std::vector<std::string> got;
        // A piece ends at each separator, so an empty value still gives an entry and the indexes
        // of both lists stay in step. The separator is 7 characters long, hence next + 7; what
        // follows the last one is ignored.
        for (std::size_t at = 0, next; (next = out.find("@@SEP@@", at)) != std::string::npos; at = next + 7)
            got.push_back(out.substr(at, next - at));
        ASSERT_EQ(got.size(), expected.size()) << name << ": " << r.output;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], expected[i].second) << name << " " << expected[i].first;
        values += got.size();
    }
    std::cout << packets << " datasets packets round-tripped, " << values << " values compared with xmllint\n";
    // The generated forms account for 200, so at least 10 fixtures must have given a datasets
    // packet.
    EXPECT_GE(packets, 210u);
}

}  // namespace
