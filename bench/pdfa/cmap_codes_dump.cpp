// The codes a CMap's code-to-CID map splits shown strings into:
//
//   pdfa_cmap_codes CMAPFILE < strings
//
// reads one shown string a line in hexadecimal and prints, once each and
// in order, every code codes_or_superset gives for them as
// "LENGTH HEXCODE CID" (CID "-" when the map gives none).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "pdf_manip/cmap_codes.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pdfa_cmap_codes CMAPFILE < strings\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto map = pdf_manip::cmap_codes::CodeCidMap::parse_at_depth(text, pdf_manip::cmap_codes::bundled, 0);
    if (!map) {
        std::fprintf(stderr, "pdfa_cmap_codes: %s gives no map\n", argv[1]);
        return 1;
    }
    pdf_manip::cmap_codes::CodeSet codes;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::vector<std::uint8_t> shown;
        for (std::size_t i = 0; i + 1 < line.size(); i += 2)
            shown.push_back(static_cast<std::uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
        map->codes_or_superset(shown, codes);
    }
    for (const auto& [length, code] : codes) {
        const auto cid = map->lookup(length, code);
        if (cid)
            std::printf("%u %0*X %u\n", unsigned(length), int(length) * 2, code, *cid);
        else
            std::printf("%u %0*X -\n", unsigned(length), int(length) * 2, code);
    }
    return 0;
}
