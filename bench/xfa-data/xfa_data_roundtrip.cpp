// xfa-data-roundtrip FILE: reads a datasets packet into the data DOM and
// writes it again as XML (into memory); prints the node count and the size
// written. The process the comparison with xmllint times.
#include <fmt/format.h>

#include <fstream>
#include <string>

#include "xfa_dom_resolver/data_dom.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        fmt::print(stderr, "usage: xfa-data-roundtrip FILE\n");
        return 2;
    }
    // Read in one go, as xmllint reads its file: a character-by-character
    // read would be timed as the model's cost.
    std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
    std::string text(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    auto dom = xfa_dom_resolver::data_dom::DataDom::from_xml(text);
    if (!dom) {
        fmt::print(stderr, "{}\n", dom.error().display());
        return 1;
    }
    std::string out;
    // The writer indents one element a line, so the text grows a little.
    out.reserve(text.size() + text.size() / 4);
    if (dom->root) dom->write_xml_node(*dom->root, out, 0, dom->has_nil_value());
    fmt::print("{} nodes, {} bytes written\n", dom->nodes.size(), out.size());
    return 0;
}
