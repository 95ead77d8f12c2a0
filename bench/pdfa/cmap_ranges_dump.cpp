// For each CMap file named on the command line: its path, a tab, and the
// number of CID ranges the font repairs read from it, or "none".
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "pdf_manip/pdfa_fonts/type0_cmaps.hpp"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const auto ranges = pdf_manip::pdfa_fonts::parse_predefined_cmap_cid_ranges(bytes);
        if (ranges)
            std::printf("%s\t%zu\n", argv[i], ranges->size());
        else
            std::printf("%s\tnone\n", argv[i]);
    }
    return 0;
}
