// xml-tree-parse FILE: reads the file, builds the XML tree (the text moves
// into the tree, as the XFA readers hand over their packets) and prints the
// node count; exit status 1 with the parse error.
#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <string>

#include "folivane_support/xml.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        fmt::print(stderr, "usage: xml-tree-parse FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        fmt::print(stderr, "cannot open {}\n", argv[1]);
        return 1;
    }
    in.seekg(0, std::ios::end);
    std::string text(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    const std::size_t bytes = text.size();
    folivane_support::xml::ParseOptions options;
    options.max_nodes = 100'000'000;
    auto doc = folivane_support::xml::parse(std::move(text), options);
    if (!doc) {
        fmt::print(stderr, "{}\n", doc.error().text());
        return 1;
    }
    fmt::print("{} bytes, {} nodes\n", bytes, doc->node_count());
    return 0;
}
