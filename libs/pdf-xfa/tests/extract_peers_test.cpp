// Packets against independent readers: qpdf's decoded stream data, Python's
// expat for the element positions, libxml2's canonical form of the packet
// elements, and poppler's view of whether a document has an XFA form.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/peer_tools.hpp"
#include "folivane_test/xfa_pdf.hpp"
#include "pdf_xfa/extract.hpp"
#include "xfa_fixtures.hpp"

namespace {

using folivane_test::run_tool;
using folivane_test::Stderr;
using folivane_test::TempDir;
using folivane_test::XfaPdfOptions;
using folivane_test::XfaShape;
using pdf_xfa::extract::XfaPackets;

// The fixtures stored as UTF-8 (the Latin-1 one is transcoded, so its
// packets are not the stored bytes).
const char* const UTF8_FIXTURES[] = {"packets-basic.xdp", "packets-no-declaration.xdp"};

// Gives the packets or ends the whole test program. A fatal GoogleTest assertion can't be used
// here, because it returns without a value and this function has to return one; the EXPECT line
// prints the error before the abort.
XfaPackets extract(const std::string& bytes) {
    auto p = pdf_xfa::extract::extract_xfa_from_bytes(pdf_syntax::SharedBytes::copy_of(bytes));
    EXPECT_TRUE(p) << (p ? "" : p.error().display());
    if (!p) std::abort();
    return std::move(*p);
}

// The decoded data of one object, filters undone, as qpdf sees it. Its error output is dropped
// because the result is compared byte for byte, and a warning mixed in would look like stream
// content.
std::string qpdf_stream(const std::filesystem::path& pdf, std::uint32_t object) {
    const auto r =
        run_tool(fmt::format("qpdf --show-object={} --filtered-stream-data {}", object, pdf.string()), Stderr::Discard);
    EXPECT_EQ(r.status, 0);
    return r.output;
}

// True only if every listed tool is there. The tests skip in that case's absence, so a machine
// without the peers reports a skip and not a pass.
bool have_peers(std::initializer_list<const char*> tools) {
    for (const char* t : tools)
        if (!folivane_test::have_tool(t)) return false;
    return true;
}

TEST(XfaPacketsAgainstPeers, ArrayPairsEqualQpdfStreamData) {
    if (!have_peers({"qpdf"})) GTEST_SKIP() << "qpdf is not installed";
    TempDir dir("xfa-array-peers");
    for (const char* name : UTF8_FIXTURES) {
        for (bool flate : {false, true}) {
            const auto file =
                folivane_test::xfa_pdf(pdf_xfa_test::fixture(name), XfaPdfOptions{XfaShape::Array, flate});
            const auto path = dir.file("array.pdf");
            folivane_test::write_file(path, file.bytes);
            const auto p = extract(file.bytes);
            // In the array form the packets are separate streams, so there is no single XML text
            // to keep. The stream form below expects the opposite.
            EXPECT_FALSE(p.full_xml);
            // Number and order of the pairs must match before they are compared by index. It is an
            // assertion that ends the test, since a shorter packet list would be read past its
            // end.
            ASSERT_EQ(p.packets.size(), file.pairs.size()) << name;
            for (std::size_t i = 0; i < file.pairs.size(); ++i) {
                EXPECT_EQ(p.packets[i].name, file.pairs[i].first) << name;
                // The second part of a pair is the object number of its stream, which lets qpdf
                // read exactly the object the packet came from. The flate runs therefore compare
                // our decoding with qpdf's.
                EXPECT_EQ(p.packets[i].content, qpdf_stream(path, file.pairs[i].second))
                    << name << " pair " << file.pairs[i].first;
            }
        }
    }
}

// The elements under the root as Python's expat places them: name, the
// substring from the start handler's byte index to the end of the end tag,
// and whether the element was an empty-element tag.
constexpr const char* EXPAT_SCRIPT = R"PY(
import json, sys
import xml.parsers.expat
data = open(sys.argv[1], 'rb').read()
p = xml.parsers.expat.ParserCreate()
depth = 0
found = []
starts = []
def start(name, attrs):
    global depth
    depth += 1
    if depth == 2:
        starts.append(p.CurrentByteIndex)
def end(name):
    global depth
    if depth == 2:
        s = starts.pop()
        at = p.CurrentByteIndex
        empty = not data.startswith(b'</', at)
        e = data.index(b'>', at) + 1
        found.append({'name': name.split(':')[-1], 'text': data[s:e].decode('utf-8'), 'empty': empty})
    depth -= 1
p.StartElementHandler = start
p.EndElementHandler = end
p.Parse(data, True)
print(json.dumps(found))
)PY";

// Canonical XML evens out differences that carry no meaning, such as attribute order and quote
// style. Error output is merged, so a complaint from xmllint lands in the returned text and in the
// failure message.
std::string c14n(const std::string& command) {
    const auto r = run_tool(command + " | xmllint --c14n -", Stderr::Merge);
    EXPECT_EQ(r.status, 0) << command << ": " << r.output;
    return r.output;
}

// Checks one extraction at three levels: the whole stream against qpdf, the bounds of each packet
// against expat, and the packet as XML against libxml2. The later peers read the text qpdf
// decoded, so they don't depend on our own decoding.
TEST(XfaPacketsAgainstPeers, StreamFormAgainstQpdfExpatAndXmllint) {
    if (!have_peers({"qpdf", "python3", "xmllint"})) GTEST_SKIP() << "qpdf, python3 or xmllint is not installed";
    TempDir dir("xfa-stream-peers");
    const auto script = dir.file("positions.py");
    folivane_test::write_file(script, EXPAT_SCRIPT);
    for (const char* name : UTF8_FIXTURES) {
        for (bool flate : {false, true}) {
            const auto file =
                folivane_test::xfa_pdf(pdf_xfa_test::fixture(name), XfaPdfOptions{XfaShape::Stream, flate});
            const auto pdf = dir.file("stream.pdf");
            folivane_test::write_file(pdf, file.bytes);
            const auto p = extract(file.bytes);
            const std::string stream = qpdf_stream(pdf, file.xdp_object);
            // Must hold before the rest makes sense, because expat's positions are taken in qpdf's
            // text while our packets are cut from our own.
            ASSERT_EQ(p.full_xml, stream) << name;

            const auto whole = dir.file("whole.xml");
            folivane_test::write_file(whole, stream);
            const auto r = run_tool("python3 " + script.string() + " " + whole.string(), Stderr::Merge);
            ASSERT_EQ(r.status, 0) << r.output;
            std::vector<std::pair<std::string, std::string>> elements;
            // Empty-element tags are left out because extraction makes no packet from them:
            // <config/> is dropped, while <config></config> counts. Without this the sizes below
            // would differ for a file with such a tag.
            for (const auto& e : nlohmann::json::parse(r.output))
                if (!e["empty"].get<bool>()) elements.emplace_back(e["name"], e["text"]);
            ASSERT_EQ(p.packets.size(), elements.size()) << name;
            for (std::size_t i = 0; i < elements.size(); ++i) {
                EXPECT_EQ(p.packets[i].name, elements[i].first) << name;
                EXPECT_EQ(p.packets[i].content, elements[i].second) << name;
                // libxml2's canonical form of the packet alone and of the element in the whole document.
                const auto packet = dir.file("packet.xml");
                folivane_test::write_file(packet, p.packets[i].content);
                const std::string ours = c14n("cat " + packet.string());
                // The path picks the first child of the root with this local name, whatever its
                // prefix. It relies on packet names not repeating within a fixture, as a second
                // packet of the same name would be compared with the first element.
                const std::string theirs = c14n(fmt::format("xmllint --xpath '(/*/*[local-name()=\"{}\"])[1]' {}",
                                                            p.packets[i].name, whole.string()));
                // Two empty outputs would be equal, so this keeps a peer that produced nothing
                // from passing as agreement.
                EXPECT_FALSE(ours.empty());
                EXPECT_EQ(ours, theirs) << name << " packet " << p.packets[i].name;
            }
        }
    }
}

// poppler reports "Form: XFA" when /XFA is a stream or an array, whatever it
// holds; we find packets for every array and every stream that decodes to text.
TEST(XfaPacketsAgainstPeers, PdfinfoAndAcroformAgree) {
    if (!have_peers({"pdfinfo"})) GTEST_SKIP() << "pdfinfo is not installed";
    const std::string basic = pdf_xfa_test::fixture("packets-basic.xdp");
    struct Case {
        const char* name;
        std::string bytes;
        bool xfa_entry;  // /XFA is a stream or an array
        bool ours;       // extract_xfa_from_acroform gives packets
    };
    // One builder for each hand-made document, since each collects the objects of a single file.
    folivane_test::PdfBuilder no_template, as_string, undecodable;
    std::vector<Case> cases;
    // Takes all fixtures, not just the UTF-8 ones, because only the presence of a form is compared
    // here and not the bytes of the packets.
    for (const char* f : pdf_xfa_test::FIXTURES) {
        for (bool flate : {false, true}) {
            const std::string xdp = pdf_xfa_test::fixture(f);
            cases.push_back({f, folivane_test::xfa_pdf(xdp, XfaPdfOptions{XfaShape::Stream, flate}).bytes, true, true});
            cases.push_back({f, folivane_test::xfa_pdf(xdp, XfaPdfOptions{XfaShape::Array, flate}).bytes, true, true});
        }
    }
    cases.push_back({"damaged catalog", folivane_test::xfa_pdf(basic, XfaPdfOptions{XfaShape::DamagedCatalog}).bytes,
                     false, false});
    // Both members are strings and neither is a stream, and there is no template, yet packets are
    // still expected: the test asks whether any were found, not which.
    cases.push_back(
        {"array without template", folivane_test::xfa_document(no_template, "[(config) (<config/>)]"), true, true});
    cases.push_back(
        {"string", folivane_test::xfa_document(as_string, "(" + std::string("<xdp:xdp/>") + ")"), false, false});
    // The byte FF can't occur in UTF-8, so the stream doesn't decode to text. This is the one case
    // where poppler reports XFA and extraction gives nothing.
    cases.push_back({"stream that is not text",
                     folivane_test::xfa_document(undecodable, folivane_test::PdfBuilder::ref(undecodable.add_stream(
                                                                  "", "<xdp:xdp>\xFF</xdp:xdp>"))),
                     true, false});
    TempDir dir("xfa-pdfinfo");
    for (const Case& c : cases) {
        const auto path = dir.file("f.pdf");
        folivane_test::write_file(path, c.bytes);
        const auto r = run_tool("pdfinfo " + path.string(), Stderr::Discard);
        // Starts as false, so output without a "Form:" line, as from a file poppler can't read,
        // counts as no XFA.
        bool poppler_xfa = false;
        std::istringstream lines(r.output);
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with("Form:")) continue;
            // The search starts at 5, just past "Form:", and skips the padding. The rest has to be
            // exactly "XFA", so another kind of form, such as "AcroForm", gives false.
            const std::string value = line.substr(line.find_first_not_of(' ', 5));
            poppler_xfa = value == "XFA";
        }
        EXPECT_EQ(poppler_xfa, c.xfa_entry) << c.name << ": " << r.output;
        auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(c.bytes));
        ASSERT_TRUE(pdf) << c.name;
        EXPECT_EQ(pdf_xfa::extract::extract_xfa_from_acroform(*pdf).has_value(), c.ours) << c.name;
    }
}

}  // namespace
