// pdfa_colour_census FILE...: for each file, loaded as the PDF/A
// conversion loads it, one tab-separated line: the file, the device colour
// families the conversion's census finds ("gray=0 rgb=1 cmyk=0") and the
// census's milliseconds (median of 5). census_check.py holds the flags
// against mutool trace; the times are the census's benchmark against qpdf.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <vector>

#include "pdf_manip/pdfa.hpp"
#include "pdf_manip/pdfa_colorspace.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        fmt::print(stderr, "usage: pdfa_colour_census FILE...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        auto loaded = pdf_manip::pdfa::load_for_conversion(bytes);
        if (!loaded) {
            fmt::print("{}\terror: {}\n", argv[i], loaded.error().to_string());
            status = 1;
            continue;
        }
        pdf_manip::pdfa_colorspace::DeviceColorUse use;
        std::vector<double> ms;
        for (int run = 0; run < 5; ++run) {
            const auto start = std::chrono::steady_clock::now();
            use = pdf_manip::pdfa_colorspace::census_device_colors(loaded->document);
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(ms.begin(), ms.end());
        fmt::print("{}\tgray={} rgb={} cmyk={}\t{:.2f}\n", argv[i], int(use.gray), int(use.rgb), int(use.cmyk), ms[2]);
    }
    return status;
}
