// The generated XFA fixtures against independent readers: qpdf, poppler,
// xmllint and lxml. None of our XFA code takes part.
#include "folivane_test/xfa_generator.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "folivane_test/peer_tools.hpp"

namespace {

using namespace folivane_test;
using namespace folivane_test::xfa;

// Tests the form generator in two ways: by comparing its results with each other (same seed, other
// seeds, one construct on or off) and by handing its files to outside programs. A test calls
// generate with a seed and options, reads the template text or the boxes from the form it gets,
// and wraps that form with generated_pdf where a PDF is needed. The tests share only this table.
// Two of them pick a mix with a literal modulo 5, so a change of its length has to be followed
// there.
constexpr Mix MIXES[] = {Mix::Static, Mix::Dynamic, Mix::Layout, Mix::Merge, Mix::Scripts};

TEST(XfaGenerator, SameSeedSameBytes) {
    for (Mix mix : MIXES) {
        // Both ends of the 64-bit seed range stand beside ordinary values, so arithmetic on the
        // seed is also tried at its limits.
        for (std::uint64_t seed : {0ull, 1ull, 117ull, 0xFFFFFFFFFFFFFFFFull}) {
            const GeneratorOptions options{mix};
            const auto a = generate(seed, options);
            const auto b = generate(seed, options);
            EXPECT_EQ(a.xdp, b.xdp);
            EXPECT_EQ(generated_pdf(a, XfaShape::Array).bytes, generated_pdf(b, XfaShape::Array).bytes);
            EXPECT_EQ(generated_pdf(a, XfaShape::Stream, true).bytes, generated_pdf(b, XfaShape::Stream, true).bytes);
        }
    }
}

TEST(XfaGenerator, ThousandSeedsThousandTemplates) {
    std::set<std::string> templates;
    // The mixes rotate, giving each 200 seeds: seed 7 takes MIXES[2], Layout. The set drops
    // duplicates, so two equal templates, even from different mixes, leave it below 1000.
    for (std::uint64_t seed = 0; seed < 1000; ++seed)
        templates.insert(generate(seed, GeneratorOptions{MIXES[seed % 5]}).template_packet);
    EXPECT_EQ(templates.size(), 1000u);
}

TEST(XfaGenerator, EachConstructCanBeLeftOut) {
    // Each construct's marks: with every construct on, each mark shows in
    // some of 60 flowed forms; with its construct off, in none of them.
    struct Case {
        Construct construct;
        // Searched as plain substrings of the template text, attribute order and spacing included,
        // so a change in how the generator writes an element may need a new mark here.
        std::vector<std::string_view> marks;
    };
    const std::vector<Case> cases = {
        {Construct::Fonts, {"<font "}},
        {Construct::Paras, {"<para "}},
        {Construct::Margins, {"<margin "}},
        {Construct::Borders, {"<border>"}},
        {Construct::Captions, {"<caption "}},
        {Construct::Draws, {"<draw name=\"draw", "name=\"pageHeader\""}},
        {Construct::Images, {"<image "}},
        {Construct::Groups, {"name=\"group"}},
        {Construct::Rows, {"name=\"rows"}},
        {Construct::Tables, {"layout=\"table\""}},
        {Construct::Binds,
         {"<bind match=\"none\"/>", "<bind match=\"once\"/>", "<bind match=\"global\"/>", "Data\"/>"}},
        {Construct::ExclGroups, {"<exclGroup "}},
        {Construct::SubformSets, {"<subformSet "}},
        {Construct::Breaks, {"<breakBefore ", "<breakAfter ", "<break "}},
        {Construct::Keeps, {"<keep "}},
        {Construct::Overflow, {"<overflow "}},
        {Construct::Bookends, {"<bookend "}},
        {Construct::SecondPageArea, {"name=\"Page2\""}},
        {Construct::Scripts, {"<calculate>", "<event "}},
        {Construct::Variables, {"<variables>"}},
        {Construct::Columns, {"<contentArea name=\"right\""}},
        {Construct::ColumnWidths, {" colSpan=\"2\""}},
    };
    // A construct added without a row here makes the counts differ and ends the test before the
    // loop.
    ASSERT_EQ(cases.size(), CONSTRUCT_COUNT);
    for (const Case& c : cases) {
        ConstructSet without = all_constructs();
        // The enumerator's numeric value is its bit position in the set.
        without.reset(static_cast<std::size_t>(c.construct));
        std::vector<int> seen(c.marks.size(), 0);
        for (std::uint64_t seed = 0; seed < 60; ++seed) {
            GeneratorOptions on{Mix::Dynamic};
            on.constructs = all_constructs();
            // Copied from the first options, so the two forms of a seed differ in nothing but the
            // construct under test.
            GeneratorOptions off = on;
            off.constructs = without;
            const auto with_it = generate(seed, on).template_packet;
            const auto without_it = generate(seed, off).template_packet;
            for (std::size_t m = 0; m < c.marks.size(); ++m) {
                // The comparison adds 0 or 1, so this counts forms that show the mark, not its
                // occurrences.
                seen[m] += with_it.find(c.marks[m]) != std::string::npos;
                EXPECT_EQ(without_it.find(c.marks[m]), std::string::npos)
                    << construct_name(c.construct) << " off, seed " << seed << ": " << c.marks[m];
            }
        }
        // Gives the absence check its meaning: a misspelt mark is missing from every form and
        // would pass that check, but its count stays 0 and fails here.
        for (std::size_t m = 0; m < c.marks.size(); ++m)
            EXPECT_GT(seen[m], 0) << construct_name(c.construct) << " never wrote " << c.marks[m];
        ConstructSet parsed;
        ASSERT_TRUE(parse_constructs(construct_name(c.construct), parsed));
        // The printed name must parse back to exactly its own bit, so names shown in failures can
        // be used as parser input.
        EXPECT_EQ(parsed, ConstructSet().set(static_cast<std::size_t>(c.construct)));
    }
    ConstructSet parsed;
    EXPECT_TRUE(parse_constructs("none", parsed));
    EXPECT_TRUE(parsed.none());
    EXPECT_TRUE(parse_constructs("keeps,breaks", parsed));
    EXPECT_EQ(parsed.count(), 2u);
    // An empty entry after a comma is refused, and names are case-sensitive.
    EXPECT_FALSE(parse_constructs("keeps,", parsed));
    EXPECT_FALSE(parse_constructs("Keeps", parsed));
    // Unset constructs are the mix's own: the same bytes as asking for them.
    for (Mix mix : MIXES) {
        GeneratorOptions explicit_set{mix};
        explicit_set.constructs = mix_constructs(mix);
        EXPECT_EQ(generate(5, GeneratorOptions{mix}).xdp, generate(5, explicit_set).xdp) << mix_name(mix);
    }
}

TEST(XfaGenerator, StaticBoxesLieInTheContentArea) {
    for (std::uint64_t seed = 0; seed < 50; ++seed) {
        const auto form = generate(seed, GeneratorOptions{Mix::Static});
        EXPECT_FALSE(form.dynamic);
        // An empty list would let the loop below pass without checking a box.
        ASSERT_FALSE(form.boxes.empty());
        for (const Box& b : form.boxes) {
            // Boxes are in page coordinates with the content area starting at 18, so right edges
            // may reach 594 and bottom edges 774. A box at x 500 with width 94 just fits.
            EXPECT_GE(b.x, 18);
            EXPECT_LE(b.x + b.w, 18 + 576);
            EXPECT_LE(b.y + b.h, 18 + 756);
            EXPECT_NE(form.template_packet.find(fmt::format("name=\"{}\"", b.name)), std::string::npos);
        }
    }
}

// The element names of every generated template, by lxml (namespace-aware),
// one line per file: "OK name name ..." or "ERROR message".
constexpr const char* LXML_SCRIPT = R"PY(
import sys
from lxml import etree
NS = '{http://www.xfa.org/schema/xfa-template/3.3/}'
for path in sys.argv[1:]:
    try:
        root = etree.parse(path).getroot()
    except Exception as e:
        print('ERROR', path, e)
        continue
    names = set()
    for el in root.iter():
        if not isinstance(el.tag, str):
            continue
        names.add(el.tag[len(NS):] if el.tag.startswith(NS) else '{other}' + el.tag)
    print('OK', ' '.join(sorted(names)))
)PY";

// 200 generated forms (40 of each mix, the two shapes in turn), checked by
// qpdf, pdfinfo, xmllint and lxml.
TEST(XfaGenerator, GeneratedFixturesPassThePeers) {
    for (const char* tool : {"qpdf", "pdfinfo", "xmllint", "/usr/bin/python3"})
        if (!have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
    // The interpreter can be present without the module, so the import is tried by itself.
    if (run_tool("/usr/bin/python3 -c 'import lxml'", Stderr::Discard).status != 0)
        GTEST_SKIP() << "python3-lxml is missing";
    TempDir dir("xfa-generated");
    std::vector<std::string> templates, packets;
    for (int i = 0; i < 200; ++i) {
        const Mix mix = MIXES[i % 5];
        // The shape changes every five files, after each mix has had its turn: file 7 is Layout as
        // an array, file 2 Layout as a stream. Together with the modulo 3 below, every combination
        // comes up within 30 files.
        const bool array = (i / 5) % 2 == 1;
        const auto form = generate(static_cast<std::uint64_t>(i) * 7919u, GeneratorOptions{mix});
        const auto pdf = generated_pdf(form, array ? XfaShape::Array : XfaShape::Stream, i % 3 == 0);
        const auto file = dir.file(fmt::format("{:04}.pdf", i));
        write_file(file, pdf.bytes);
        const auto check = run_tool("qpdf --check " + file.string(), Stderr::Merge);
        EXPECT_EQ(check.status, 0) << file << ": " << check.output;
        // Searched in the merged output, so a warning counts wherever qpdf prints it.
        EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << file << ": " << check.output;
        const auto info = run_tool("pdfinfo " + file.string(), Stderr::Merge);
        EXPECT_TRUE(std::regex_search(info.output, std::regex("(^|\n)Form: +XFA\n"))) << file << ": " << info.output;
        // The packets as qpdf decodes them: each array pair but the preamble and
        // postamble, or the whole XDP stream.
        std::vector<std::pair<std::string, std::uint32_t>> streams = pdf.pairs;
        // A single made-up pair lets the loop below serve both shapes.
        if (!array) streams = {{"xdp", pdf.xdp_object}};
        for (const auto& [name, object] : streams) {
            // These two hold only the opening and closing parts of the XDP wrapper, which are not
            // well-formed XML on their own.
            if (name == "preamble" || name == "postamble") continue;
            // Error output is dropped because this text is saved as the packet and compared byte
            // for byte.
            const auto data = run_tool(
                fmt::format("qpdf --show-object={} --filtered-stream-data {}", object, file.string()), Stderr::Discard);
            const auto packet = dir.file(fmt::format("{:04}-{}.xml", i, name));
            write_file(packet, data.output);
            packets.push_back(packet.string());
            if (name == "template" || name == "xdp") {
                EXPECT_EQ(data.output, array ? form.template_packet : form.xdp);
            }
        }
        // Written for the stream shape too, which has no separate template packet. The script
        // marks elements outside the template namespace as {other}, so a whole XDP would fail the
        // grammar check.
        const auto t = dir.file(fmt::format("{:04}-template-alone.xml", i));
        write_file(t, form.template_packet);
        templates.push_back(t.string());
    }
    std::string all;
    for (const auto& p : packets) all += " " + p;
    const auto lint = run_tool("xmllint --noout --nonet" + all, Stderr::Merge);
    EXPECT_EQ(lint.status, 0) << lint.output.substr(0, 2000);
    // With --noout a run without complaints prints nothing, so this also catches messages that
    // leave the status at 0.
    EXPECT_EQ(lint.output, "");

    const auto script = dir.file("names.py");
    write_file(script, LXML_SCRIPT);
    std::string args;
    for (const auto& t : templates) args += " " + t;
    const auto names = run_tool("/usr/bin/python3 " + script.string() + args, Stderr::Merge);
    ASSERT_EQ(names.status, 0) << names.output;
    const auto& grammar = template_element_names();
    const std::set<std::string_view> allowed(grammar.begin(), grammar.end());
    std::set<std::string> used;
    std::size_t lines = 0;
    std::istringstream in(names.output);
    for (std::string line; std::getline(in, line); ++lines) {
        // The script catches parse errors and still exits with 0, so a bad file shows only in its
        // line.
        ASSERT_TRUE(line.starts_with("OK")) << line;
        std::istringstream words(line.substr(2));
        for (std::string w; words >> w;) {
            EXPECT_TRUE(allowed.count(w)) << "element not in the template grammar: " << w;
            used.insert(w);
        }
    }
    // One line is due per file; a lost line would otherwise go unnoticed.
    EXPECT_EQ(lines, templates.size());
    // The mixes together use the whole grammar table.
    for (std::string_view n : grammar) EXPECT_TRUE(used.count(std::string(n))) << "never generated: " << n;
}

}  // namespace
